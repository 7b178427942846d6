// Handlers of the login server's commands and the logon burst.
#include "devserver/LoginServer.h"

#include <initializer_list>

#include "devserver/Route.h"
#include "devserver/TextCodec.h"
#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "net/mission/SendPacketHelper.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/TextField.h"
#include "record/CMD_GameRecord.h"
#include "record/video.pb.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

// A reply payload under construction.
class Payload {
public:
    // Copies the object's memory as it lies, so Record has to be a plain wire struct: a
    // std::string member would put its internal pointers into the packet, and compiler padding
    // would travel too.
    template <typename Record>
    void append(const Record& record) {
        appendBytes(&record, sizeof record);
    }
    // Appends to the end, so the order of the append calls is the byte order on the wire. The
    // source is copied and may go away afterwards.
    void appendBytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    // The width comes from the template argument, not from the value passed, which is why callers
    // spell it out: appendNumber<int32_t>(x) adds four bytes whatever type x has. Leaving the
    // argument to deduction could silently change a packet's layout.
    template <typename Number>
    void appendNumber(Number value) {
        unsigned char bytes[sizeof(Number)];
        engine::storeLE<Number>(bytes, value);
        appendBytes(bytes, sizeof bytes);
    }
    // A NUL-terminated text.
    void appendText(const std::string& text) {
        // A text with a NUL inside would be copied whole, while a reader that stops at the
        // terminator sees only the part before it. An empty text still adds one byte, the
        // terminator.
        appendBytes(text.data(), text.size());
        m_bytes.push_back(0);
    }
    // The extension entries a helper wrote.
    void appendEntries(const CSendPacketHelper& entries) {
        appendBytes(entries.GetDataBuffer(), entries.GetDataSize());
    }
    // The pointer is valid only until the next append, which may reallocate the vector.
    const unsigned char* data() const { return m_bytes.data(); }
    int size() const { return static_cast<int>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

bool sendPayload(Connection& connection, uint16_t mainCommand, uint16_t subCommand, const Payload& payload) {
    return connection.send(mainCommand, subCommand, payload.data(), payload.size());
}

// A received text field; false when the sender left it unterminated.
template <size_t N>
bool fieldText(const char (&field)[N], std::string& out) {
    // N is deduced from the array, so the bound is the size of the struct's own field. A bare
    // pointer does not compile here, which keeps a wrong length from being passed by hand.
    return takeFixedText(field, N, out);
}

// For log lines only: the account name itself is kept as the bytes the client sent. If decoding
// fails, the placeholder replaces whatever the decoder may have left in the output.
std::string describeAccount(const std::string& account) {
    std::string readable;
    if (!gb18030ToUtf8(account, readable)) readable = "(not GB18030)";
    return readable;
}

// Room for one entry of each of the given largest texts.
constexpr uint16_t entryRoom(std::initializer_list<size_t> texts) {
    // Each entry costs one tagDataDescribe plus its text: for {100, 50, 0} the room is 150 bytes
    // and three descriptors. The 0 stands for an entry without text. The sum has to stay below
    // 65536, since the cast to uint16_t drops higher bits without a diagnostic.
    size_t room = 0;
    for (size_t text : texts) room += sizeof(tagDataDescribe) + text;
    return static_cast<uint16_t>(room);
}

}  // namespace

// The notices are not written here: storeNotices does that as a separate step, because it can fail
// and reports the reason to its caller.
LoginServer::LoginServer(const ServerConfig& config, AccountStore& store, const PasswordHasher& hasher)
    : m_config(config), m_store(store), m_ownChecks(hasher, config.passwords) {}

// Copies the configured notices into the store, where onPublicNotice looks them up; until this has
// run, a query sees only what the store already held. It stops at the first failure, and the
// notices put before that one are not taken back.
bool LoginServer::storeNotices(std::string& error) {
    for (const auto& [key, text] : m_config.notices) {
        if (m_store.putNotice(key, text) != AccountStore::Result::Ok) {
            error = "cannot store the notices: " + m_store.lastError();
            return false;
        }
    }
    return true;
}

bool LoginServer::onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                                     const unsigned char* data, int size) {
    using net::SizeRule;
    // Handlers with a record parameter read its fields without checking the size themselves; they
    // rely on the size rule given here. A command with a variable tail needs AtLeast and a handler
    // that also takes data and size, as onModifyIndividual does.
    static constexpr Route<LoginServer> kRoutes[] = {
        route<SizeRule::Exact, &LoginServer::onReviewQuestion>(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, false),
        route<SizeRule::Exact, &LoginServer::onLogonAccounts>(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, false),
        route<SizeRule::Exact, &LoginServer::onRegisterAccounts>(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS,
                                                                 false),
        route<SizeRule::Exact, &LoginServer::onQueryIndividual>(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INDIVIDUAL,
                                                                false),
        route<SizeRule::Exact, &LoginServer::onQueryAccountInfo>(MDM_GP_USER_SERVICE,
                                                                 SUB_GP_QUERY_ACCOUNTINFO, false),
        // The fixed part, then the extension entries.
        route<SizeRule::AtLeast, &LoginServer::onModifyIndividual>(MDM_GP_USER_SERVICE,
                                                                   SUB_GP_MODIFY_INDIVIDUAL, false),
        route<SizeRule::Exact, &LoginServer::onQueryInGameServer>(MDM_GP_USER_SERVICE,
                                                                  SUB_GP_QUERY_INGAME_SERVERID, false),
        route<SizeRule::Exact, &LoginServer::onPublicNotice>(MDM_GP_USER_SERVICE, SUB_GP_PUBLIC_NOTICE,
                                                             false),
        route<SizeRule::Exact, &LoginServer::onModifySpreader>(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_SPREADER,
                                                               false),
        route<SizeRule::Exact, &LoginServer::onRecordCredential>(MDM_GP_USER_SERVICE,
                                                                 SUB_GP_GAME_RECORD_CREDENTIAL, false),
        route<SizeRule::Exact, &LoginServer::onRecordList>(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_LIST,
                                                           false),
        route<SizeRule::Exact, &LoginServer::onRecordHands>(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS,
                                                            false),
    };
    // The login server has no session: no route needs a logon.
    return dispatch(kRoutes, *this, connection, mainCommand, subCommand, data, size, true);
}

// (1,10) review question: empty. Answer CMD_MB_IsIosShenHe: byte 0, uint32 version @1.
bool LoginServer::onReviewQuestion(Connection& connection) {
    // Value-initialised, so a field left unset goes out as zero instead of stack contents.
    CMD_MB_IsIosShenHe answer{};
    answer.cbValue = 0;
    answer.dwVersion = m_config.reviewVersion;
    return connection.send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, &answer, sizeof answer);
}

// (1,2) CMD_GP_LogonAccounts, 106 bytes: password @37 (33), account @70 (32).
bool LoginServer::onLogonAccounts(Connection& connection, const CMD_GP_LogonAccounts& request) {
    // The two kinds of bad input are treated differently: a field without its terminator is a
    // malformed record and goes to refuse, while an empty name or password is a well-formed
    // request that gets a failure reply.
    std::string accountName;
    std::string password;
    if (!fieldText(request.szAccounts, accountName) || !fieldText(request.szPassword, password))
        return connection.refuse("logon with an unterminated text field");
    if (accountName.empty() || password.empty())
        return sendLogonFailure(connection, kLogonInvalidRequest, m_config.messages.invalidAccount);

    Account account;
    // Result::Ok is the only case that goes on to the password. The default case takes any store
    // result besides Ok and NotFound, logs the store's own error and sends the client just the
    // general fault text.
    switch (m_store.findByAccount(accountName, account)) {
        case AccountStore::Result::Ok:
            break;
        case AccountStore::Result::NotFound:
            return sendLogonFailure(connection, kLogonUnknownAccount, m_config.messages.unknownAccount);
        default:
            Log::writef(LogLevel::Error, "%s: account lookup failed: %s", connection.describe().c_str(),
                        m_store.lastError().c_str());
            return sendLogonFailure(connection, kLogonServerFault, m_config.messages.serverFault);
    }
    return checkLogonPassword(connection, account, std::move(password));
}

// Starts the check and returns; the outcome arrives in onLogonChecked. The return value therefore
// says only whether the connection is still usable, not whether the password matched.
bool LoginServer::checkLogonPassword(Connection& connection, const Account& account, std::string password) {
    // The lambda copies the user id because the account belongs to the caller's stack and may be
    // gone when the verdict comes. It captures no Connection either: the callback is handed the
    // one to answer on.
    m_checks->verify(connection, account.userId, account.passwordHash, std::move(password),
                     [this, userId = account.userId](Connection& checked, PasswordVerdict verdict) {
                         onLogonChecked(checked, userId, verdict);
                     });
    return !connection.isClosing();
}

void LoginServer::onLogonChecked(Connection& connection, uint32_t userId, PasswordVerdict verdict) {
    // Only a Mismatch is logged as a wrong password. Any other verdict that is not Match gets the
    // same reply without that log line, so nothing but Match leads to the burst.
    if (verdict != PasswordVerdict::Match) {
        if (verdict == PasswordVerdict::Mismatch)
            Log::writef(LogLevel::Info, "%s: wrong password for user %u", connection.describe().c_str(),
                        userId);
        sendLogonFailure(connection, kLogonWrongPassword, m_config.messages.wrongPassword);
        return;
    }
    // Read again: the account may have changed while its password was checked.
    Account account;
    // The account was found before the check, so NotFound at this point means it vanished
    // meanwhile. That case is answered as a server fault, like a failed read.
    if (m_store.findByUserId(userId, account) != AccountStore::Result::Ok) {
        Log::writef(LogLevel::Error, "%s: account lookup failed: %s", connection.describe().c_str(),
                    m_store.lastError().c_str());
        sendLogonFailure(connection, kLogonServerFault, m_config.messages.serverFault);
        return;
    }
    sendLogonBurst(connection, account);
}

// (1,3) CMD_GP_RegisterAccounts, 238 bytes: password @37 (33), account @106 (32), nickname @138 (32), the
// nickname in GB18030 (stored as UTF-8; one that does not decode is refused with code 5).
bool LoginServer::onRegisterAccounts(Connection& connection, const CMD_GP_RegisterAccounts& request) {
    // The name and the nickname are filled in here; the password hash, room cards and address
    // follow in onRegistrationHashed, just before the account is stored.
    Account account;
    std::string password;
    std::string nickname;
    if (!fieldText(request.szAccounts, account.account) || !fieldText(request.szPassword, password) ||
        !fieldText(request.szNickName, nickname))
        return connection.refuse("registration with an unterminated text field");
    if (account.account.empty() || password.empty())
        return sendLogonFailure(connection, kLogonInvalidRequest, m_config.messages.invalidAccount);
    // Decoding comes before the store lookup and the hashing, so a nickname that cannot be stored
    // costs neither.
    if (!nicknameFromWire(nickname, account.nickname)) {
        Log::writef(LogLevel::Info, "%s: registration with a nickname that is no GB18030 text",
                    connection.describe().c_str());
        return sendLogonFailure(connection, kLogonInvalidRequest, m_config.messages.nicknameInvalid);
    }

    Account existing;
    // This early lookup spares the hashing when the name is already taken. It does not reserve the
    // name: create() has the last word, and its Exists result is handled in onRegistrationHashed.
    const AccountStore::Result lookup = m_store.findByAccount(account.account, existing);
    if (lookup == AccountStore::Result::Ok)
        return sendLogonFailure(connection, kLogonAccountExists, m_config.messages.accountExists);
    if (lookup != AccountStore::Result::NotFound) {
        Log::writef(LogLevel::Error, "%s: registration failed before storing", connection.describe().c_str());
        return sendLogonFailure(connection, kLogonServerFault, m_config.messages.serverFault);
    }
    // The account is captured by value because the hash may arrive after this method has returned.
    // The lambda is mutable so that it can move its captured account onwards; it can therefore
    // serve only one call.
    m_checks->hash(connection, std::move(password),
                   [this, account](Connection& hashed, std::optional<std::string> hash) mutable {
                       onRegistrationHashed(hashed, std::move(account), std::move(hash));
                   });
    return !connection.isClosing();
}

// Second half of a registration, run once the hash is there. Each path sends one answer: a failure
// code, or the logon burst, so a new user is logged on without a second request.
void LoginServer::onRegistrationHashed(Connection& connection, Account account,
                                       std::optional<std::string> hash) {
    // An empty optional means that no hash could be made. Storing the account anyway would create
    // one without a usable password hash.
    if (!hash) {
        Log::writef(LogLevel::Error, "%s: registration failed before storing", connection.describe().c_str());
        sendLogonFailure(connection, kLogonServerFault, m_config.messages.serverFault);
        return;
    }
    account.passwordHash = std::move(*hash);
    // The starting room cards go into insure, the same field that the burst and the account query
    // send as lUserInsure.
    account.insure = m_config.newAccountRoomCards;
    account.ipText = connection.peerAddress();
    // Registration sets neither userId nor gameId before this call, yet the log line and the burst
    // below read both from this same object. They depend on create() filling them in.
    switch (m_store.create(account)) {
        case AccountStore::Result::Ok:
            break;
        case AccountStore::Result::Exists:
            // Another connection registered the name while this password was hashed.
            sendLogonFailure(connection, kLogonAccountExists, m_config.messages.accountExists);
            return;
        default:
            Log::writef(LogLevel::Error, "%s: cannot store a new account: %s", connection.describe().c_str(),
                        m_store.lastError().c_str());
            sendLogonFailure(connection, kLogonServerFault, m_config.messages.serverFault);
            return;
    }
    // The name goes through describeAccount because the stored bytes are in the client's encoding,
    // not the log's.
    Log::writef(LogLevel::Info, "%s: registered user %u (game id %u, account %s)",
                connection.describe().c_str(), account.userId, account.gameId,
                describeAccount(account.account).c_str());
    // The result is dropped: this runs from a callback, which has no return value to pass a
    // failure on with.
    sendLogonBurst(connection, account);
}

// (1,101): int32 code @0, NUL-terminated text @4. The connection stays open (the client may register).
bool LoginServer::sendLogonFailure(Connection& connection, int32_t code, const std::string& text) {
    // Shared by the logon and registration paths. The numeric code comes first and the text last,
    // because the text is the part of variable length.
    Payload payload;
    payload.appendNumber<int32_t>(code);
    payload.appendText(text);
    return sendPayload(connection, MDM_GP_LOGON, SUB_GP_LOGON_FAILURE, payload);
}

// The logon burst, in this order: (1,100) success with entries 5, 6, 0; (2,101) kinds; (2,104) servers;
// (2,200) list finish; (1,107) and (1,108) texts; (1,102) logon finish; (1,555) marquee.
bool LoginServer::sendLogonBurst(Connection& connection, const Account& stored) {
    // Works on a copy, since the parameter is const and the address of this connection replaces
    // the stored one before the logon is recorded.
    Account account = stored;
    account.ipText = connection.peerAddress();
    // A failure here is only logged. The user still gets the burst, so a store that cannot write
    // the logon does not lock players out.
    if (m_store.recordLogon(account.userId, account.ipText) != AccountStore::Result::Ok) {
        Log::writef(LogLevel::Warn, "%s: cannot record the logon of user %u: %s",
                    connection.describe().c_str(), account.userId, m_store.lastError().c_str());
    }

    CMD_GP_LogonSuccess success{};
    success.wFaceID = account.faceId;
    success.dwUserID = account.userId;
    success.dwGameID = account.gameId;
    // A flag, not a value: 0 while no spreader is bound and 1 once one is. onQueryAccountInfo
    // derives it the same way, and the two have to agree.
    success.dwUserValue3 = account.spreader.empty() ? 0 : 1;
    success.lUserScore = account.score;
    success.lUserInsure = account.insure;
    success.cbGender = account.gender;
    // The account name is copied as stored because it was never converted, while the nickname is
    // held as UTF-8 and has to be turned back for the client. Swapping the two treatments would
    // garble non-ASCII names.
    putFixedText(success.szAccounts, sizeof success.szAccounts, account.account);
    putFixedText(success.szNickName, sizeof success.szNickName, nicknameForWire(account.nickname));
    Payload logon;
    logon.append(success);
    // The settings bound both tips to kMaximumTextBytes, so the entries always fit.
    unsigned char entryArea[entryRoom({ServerConfig::kMaximumTextBytes, ServerConfig::kMaximumTextBytes, 0})];
    // The 0 in the size above is for the end mark, counted as a descriptor without text. The
    // helper works in entryArea, so the array has to stay in scope until appendEntries has copied
    // the result.
    CSendPacketHelper entries(entryArea, sizeof entryArea);
    // The chain stops at the first entry that does not fit, so a failure also leaves out the
    // entries after it, the end mark included. What was written before is still sent.
    const bool entriesFit = entries.AddPacket(m_config.buyTip, DTP_GP_BUY_TIP) &&
                            entries.AddPacket(m_config.sysTip, DTP_GP_SYSTEM_TIP) && entries.AddEndMark();
    if (!entriesFit)
        Log::writef(LogLevel::Error, "%s: logon entries do not fit; sent without some",
                    connection.describe().c_str());
    logon.appendEntries(entries);

    // The servers are built before the kinds, although they are sent after them, because each
    // kind's online count is summed from these records.
    std::vector<tagGameServer> servers;
    for (const GameServerEntry& entry : m_config.servers) {
        tagGameServer server{};
        server.wKindID = entry.kindId;
        server.wSortID = entry.sortId;
        server.wServerID = entry.serverId;
        server.wServerType = entry.serverType;
        // Without a directory the configured port is listed and the count is 0, so the list can be
        // sent even when nothing reports on the game servers.
        server.wServerPort = m_directory != nullptr ? m_directory->listedPort(entry) : entry.port;
        server.dwOnLineCount = m_directory != nullptr ? m_directory->onlineCount(entry) : 0;
        // Each listed server gets the same address from the configuration; entries differ by port,
        // not by host.
        plaza::copyTextField(server.szServerAddr, m_config.connectAddress());
        putFixedText(server.szServerName, sizeof server.szServerName, entry.name);
        servers.push_back(server);
    }
    Payload kinds;
    for (const GameKindEntry& entry : m_config.kinds) {
        tagGameKind kind{};
        kind.wSortID = entry.sortId;
        kind.wKindID = entry.kindId;
        // Adds up the servers of this kind: with counts 3 and 5 under kind 7 and 4 under kind 8,
        // kind 7 gets 8. A server whose kind is not configured is listed, but counted nowhere.
        uint32_t online = 0;
        for (const tagGameServer& server : servers) {
            if (server.wKindID == entry.kindId) online += server.dwOnLineCount;
        }
        kind.dwOnLineCount = online;
        // The client carries these bytes unread; the name there makes packet dumps readable.
        putFixedText(kind.cbRest + 4, 32, entry.name);
        kinds.append(kind);
    }
    Payload serverList;
    // Whole records back to back, without a count in front. With no servers configured the payload
    // is empty, and the packet is still sent.
    for (const tagGameServer& server : servers) serverList.append(server);
    Payload weixin;
    weixin.appendText(m_config.weixinText);
    Payload system;
    system.appendText(m_config.systemText);
    Payload marquee;
    // The count goes first, then one field of fixed width per text: three texts make 4 + 3 *
    // SYS_MESSAGE_TEXT bytes. An empty list sends just the zero count.
    marquee.appendNumber<int32_t>(static_cast<int32_t>(m_config.marquee.size()));
    for (const std::string& text : m_config.marquee) {
        // The array starts uninitialised and is sent at its full width, so the bytes behind a
        // short text depend on putFixedText writing the whole field.
        char field[SYS_MESSAGE_TEXT];
        putFixedText(field, sizeof field, text);
        marquee.appendBytes(field, sizeof field);
    }

    // All payloads are complete before the first send, so nothing but a failing send can interrupt
    // the sequence. The && chain keeps the order and stops at the first failure, so the client
    // never gets a later packet after a missing one.
    const bool sent = sendPayload(connection, MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, logon) &&
                      sendPayload(connection, MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND, kinds) &&
                      sendPayload(connection, MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, serverList) &&
                      connection.send(MDM_GP_SERVER_LIST, SUB_GP_LIST_FINISH) &&
                      sendPayload(connection, MDM_GP_LOGON, SUB_GP_WEIXIN_TEXT, weixin) &&
                      sendPayload(connection, MDM_GP_LOGON, SUB_GP_SYSTEM_TEXT, system) &&
                      connection.send(MDM_GP_LOGON, SUB_GP_LOGON_FINISH) &&
                      sendPayload(connection, MDM_GP_LOGON, SUB_GP_PAOMADENG, marquee);
    // Counts only bursts that were sent to the last packet.
    if (sent) ++m_logonsServed;
    Log::writef(LogLevel::Debug, "%s: user %u logged on", connection.describe().c_str(), account.userId);
    // A failed send alone does not yield false; the connection must also be closing.
    return sent || !connection.isClosing();
}

// Common password check for requests that carry a user id and a password. The outcome goes to
// done, which may run before this method returns (unknown user, empty password) or later from the
// verifier. Callers must therefore move or copy what done needs and must not assume either timing.
void LoginServer::authenticate(Connection& connection, uint32_t userId, std::string password,
                               Authenticated done) {
    Account account;
    // An empty password is turned down here and never reaches the verifier. The account passed
    // with false is whatever the lookup left, possibly blank, so done should use it only when told
    // true.
    if (m_store.findByUserId(userId, account) != AccountStore::Result::Ok || password.empty()) {
        done(connection, false, account);
        return;
    }
    // done is moved into the lambda, since this method's parameter ends with the call. The
    // captured account serves only the failing path.
    m_checks->verify(
        connection, userId, account.passwordHash, std::move(password),
        [this, userId, account, done = std::move(done)](Connection& checked, PasswordVerdict verdict) {
            // Read again: the account may have changed while its password was checked.
            Account current;
            // The order of the conditions matters: the store is read a second time only after a
            // match. A user removed during the check counts as not authenticated.
            if (verdict != PasswordVerdict::Match ||
                m_store.findByUserId(userId, current) != AccountStore::Result::Ok) {
                done(checked, false, account);
                return;
            }
            // Hands on the fresh copy. A caller that writes the whole account back, as
            // onModifyIndividual does, would otherwise undo changes stored while the password was
            // being checked.
            done(checked, true, current);
        });
}

// One layout, a code and then a text, serves several replies; the caller's subCommand tells them
// apart. Changing it here changes the operation results, the notice reply and the record refusals
// together.
bool LoginServer::sendOperateResult(Connection& connection, uint16_t subCommand, uint32_t code,
                                    const std::string& text) {
    Payload payload;
    payload.appendNumber<uint32_t>(code);
    payload.appendText(text);
    return sendPayload(connection, MDM_GP_USER_SERVICE, subCommand, payload);
}

// (3,302) uint32 user id. Reply (3,301): uint32 user id, entries 11 IP text, 10 head URL, 12 channel.
bool LoginServer::onQueryIndividual(Connection& connection, const CMD_GP_QueryIndividual& request) {
    Account account;
    if (m_store.findByUserId(request.dwUserID, account) != AccountStore::Result::Ok)
        return sendOperateResult(connection, SUB_GP_OPERATE_FAILURE, 1, m_config.messages.userMissing);
    Payload payload;
    // The user id sits in front of the entries as a plain number, so it has no type or size of its
    // own.
    payload.appendNumber<uint32_t>(account.userId);
    // Each text is cut to its largest entry first, so all three always fit.
    unsigned char
        entryArea[entryRoom({DTP_GP_UI_IP_MAX, DTP_GP_UI_HEAD_HTTP_MAX, DTP_GP_UI_USER_CHANNEL_MAX})];
    // The area is sized for exactly three entries at their largest. Adding a fourth text or an end
    // mark requires another value in the entryRoom list, or the last addition may not fit.
    CSendPacketHelper entries(entryArea, sizeof entryArea);
    // The results of AddPacket are not looked at. That holds only while each limit used in
    // gb18030Prefix is the same one that entryRoom was given for that text.
    entries.AddPacket(gb18030Prefix(account.ipText, DTP_GP_UI_IP_MAX), DTP_GP_UI_IP);
    entries.AddPacket(gb18030Prefix(account.headUrl, DTP_GP_UI_HEAD_HTTP_MAX), DTP_GP_UI_HEAD_HTTP);
    entries.AddPacket(gb18030Prefix(account.channel, DTP_GP_UI_USER_CHANNEL_MAX), DTP_GP_UI_USER_CHANNEL);
    payload.appendEntries(entries);
    return sendPayload(connection, MDM_GP_USER_SERVICE, SUB_GP_USER_INDIVIDUAL, payload);
}

// (3,304) uint32 user id. Reply (3,304) CMD_GP_UserAccountInfo, 212 bytes.
bool LoginServer::onQueryAccountInfo(Connection& connection, const CMD_GP_QueryAccountInfo& request) {
    Account account;
    if (m_store.findByUserId(request.dwUserID, account) != AccountStore::Result::Ok)
        return sendOperateResult(connection, SUB_GP_OPERATE_FAILURE, 1, m_config.messages.userMissing);
    // Zeroed first, so fields that are not set below go out as zeros.
    CMD_GP_UserAccountInfo info{};
    info.wFaceID = account.faceId;
    info.dwUserID = account.userId;
    info.dwGameID = account.gameId;
    info.dwUserValue3 = account.spreader.empty() ? 0 : 1;
    putFixedText(info.szAccounts, sizeof info.szAccounts, account.account);
    putFixedText(info.szNickName, sizeof info.szNickName, nicknameForWire(account.nickname));
    // This is the address kept in the store, written at registration and at each recorded logon,
    // not that of the connection asking.
    putFixedText(info.szLogonIp, sizeof info.szLogonIp, account.ipText);
    info.lUserScore = account.score;
    info.lUserInsure = account.insure;
    info.cbGender = account.gender;
    return connection.send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &info, sizeof info);
}

// (3,303) CMD_GP_ModifyIndividual (gender @0, user id @1, password @5) + entries (size, type, bytes).
// Applied and stored, then (3,900); a password that does not match, a text too long for its field, or a
// nickname that is no GB18030 text: (3,901) and nothing changes. Entries cut by the payload's end are a
// malformed record. The nickname is stored as UTF-8, the other texts as they came.
bool LoginServer::onModifyIndividual(Connection& connection, const CMD_GP_ModifyIndividual& request,
                                     const unsigned char* data, int size) {
    std::string password;
    if (!fieldText(request.szPassword, password))
        return connection.refuse("modify with an unterminated password");

    struct Field {
        uint16_t type;
        // Because the width includes the terminator, a field of 32 bytes takes at most 31 bytes of
        // text.
        size_t width;  // the client's field, terminator included
        // A pointer to member lets one loop below write any of the texts. A further text needs
        // just another row in kFields.
        std::string Account::*target;
    };
    // Must stay static: changes keeps pointers to these rows, and the callback follows them after
    // this method may have returned.
    static const Field kFields[] = {
        {DTP_GP_UI_NICKNAME, sizeof(tagModifyIndividual::szNickName), &Account::nickname},
        {DTP_GP_UI_UNDER_WRITE, sizeof(tagModifyIndividual::szUnderWrite), &Account::underWrite},
        {DTP_GP_UI_PHONE, sizeof(tagModifyIndividual::szPhoneNumber), &Account::phone},
        {DTP_GP_UI_HEAD_HTTP, sizeof(tagModifyIndividual::szHeadHttp), &Account::headUrl},
        {DTP_GP_UI_USER_CHANNEL, sizeof(tagModifyIndividual::szUserChannel), &Account::channel},
    };
    // Parsing only collects. Nothing touches an account until the password has been confirmed, so
    // a refused request leaves no half-made change behind.
    std::vector<std::pair<const Field*, std::string>> changes;
    // Both flags are remembered rather than answered at once, since the reply about bad texts
    // waits for the password check.
    bool tooLong = false;
    bool nicknameInvalid = false;
    // Reading starts behind the fixed record. The size rule of the route guarantees that at least
    // this many bytes are there.
    CRecvPacketHelper entries(data, static_cast<size_t>(size), sizeof(CMD_GP_ModifyIndividual));
    PacketEntry entry;
    // The same type may occur more than once. Each valid occurrence is kept and they are applied
    // in order, so the last one wins.
    while (entries.next(entry)) {
        for (const Field& field : kFields) {
            if (field.type != entry.type) continue;
            // Copied out of the packet's bytes, because the changes outlive this call inside the
            // callback.
            std::string text(entry.text());
            // Compared with >= to leave room for the terminator: with a width of 32, 31 bytes pass
            // and 32 set tooLong. For the nickname this measures the bytes as received, before
            // conversion to UTF-8.
            if (text.size() >= field.width) {
                tooLong = true;
            } else if (field.type == DTP_GP_UI_NICKNAME) {
                std::string utf8;
                if (nicknameFromWire(text, utf8))
                    changes.emplace_back(&field, std::move(utf8));
                else
                    nicknameInvalid = true;
            } else {
                changes.emplace_back(&field, std::move(text));
            }
        }
        // The texts of the other types are carried by the record but this server keeps none of them.
    }
    // The loop also ends when an entry is cut short, so this has to be asked after it. Refusing
    // here comes before the password check, and the entries already read are dropped with the
    // call.
    if (entries.truncated()) return connection.refuse("modify entries cut by the payload's end");

    // Copied into locals for the callback, which must not refer to the request record once this
    // method has returned.
    const uint32_t userId = request.dwUserID;
    const uint8_t gender = request.cbGender;
    authenticate(
        connection, userId, std::move(password),
        [this, userId, gender, tooLong, nicknameInvalid, changes = std::move(changes)](
            Connection& checked, bool matches, const Account& found) {
            // The password decides first: a wrong one gets code 1 even if a text was also too
            // long. After that tooLong goes before nicknameInvalid; both answer code 2, with
            // different texts.
            if (!matches) {
                Log::writef(LogLevel::Info, "%s: modification refused for user %u",
                            checked.describe().c_str(), userId);
                sendOperateResult(checked, SUB_GP_OPERATE_FAILURE, 1, m_config.messages.modifyRefused);
                return;
            }
            if (tooLong) {
                sendOperateResult(checked, SUB_GP_OPERATE_FAILURE, 2, m_config.messages.modifyInvalid);
                return;
            }
            if (nicknameInvalid) {
                Log::writef(LogLevel::Info, "%s: nickname change of user %u is no GB18030 text",
                            checked.describe().c_str(), userId);
                sendOperateResult(checked, SUB_GP_OPERATE_FAILURE, 2, m_config.messages.nicknameInvalid);
                return;
            }
            // Starts from the account as read after the password check, so texts the client did
            // not send keep their stored values.
            Account account = found;
            // The client applies the gender of every modification it sends, so the stored account
            // follows it.
            account.gender = gender;
            // With no usable entries this loop does nothing, and the update stores just the
            // gender.
            for (const auto& [field, text] : changes) account.*(field->target) = text;
            // The success reply comes only after the store has accepted the update, so the client
            // is never told of a change that was not kept.
            if (m_store.updateProfile(account) != AccountStore::Result::Ok) {
                Log::writef(LogLevel::Error, "%s: cannot store a modification: %s",
                            checked.describe().c_str(), m_store.lastError().c_str());
                sendOperateResult(checked, SUB_GP_OPERATE_FAILURE, 3, m_config.messages.serverFault);
                return;
            }
            sendOperateResult(checked, SUB_GP_OPERATE_SUCCESS, 0, m_config.messages.modifyDone);
        });
    return !connection.isClosing();
}

// (3,305) uint32 user id. Reply CMD_GP_InGameSeverID: user id, server id (0: none), 8 bytes.
bool LoginServer::onQueryInGameServer(Connection& connection, const CMD_GP_QueryInGameSeverID& request) {
    CMD_GP_InGameSeverID reply{};
    reply.dwUserID = request.dwUserID;
    // The id is not looked up among the accounts: without a directory the answer is 0 for any
    // user.
    reply.dwServerID = m_directory != nullptr ? m_directory->serverOfUser(request.dwUserID) : 0;
    return connection.send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, &reply, sizeof reply);
}

// (3,500) 32-byte key, NUL-padded. Reply (3,501) int32 0 + text, or (3,901) int32 1 + text.
bool LoginServer::onPublicNotice(Connection& connection, const CMD_GP_QueryNotice& request) {
    // Unlike the password fields, the key has no refuse path here; a name that matches no notice
    // ends as NotFound below.
    const std::string key = plaza::readTextField(request.szKeyName);
    std::string text;
    switch (m_store.findNotice(key, text)) {
        case AccountStore::Result::Ok:
            return sendOperateResult(connection, SUB_GP_PUBLIC_NOTICE_RESULT, 0, text);
        case AccountStore::Result::NotFound:
            return sendOperateResult(connection, SUB_GP_OPERATE_FAILURE, 1, m_config.messages.noticeMissing);
        // Code 2 separates a store failure from code 1 for a notice that does not exist; both use
        // the failure command instead of the result command.
        default:
            return sendOperateResult(connection, SUB_GP_OPERATE_FAILURE, 2, m_config.messages.serverFault);
    }
}

// (3,105) CMD_GP_ModifySpreader: user id @0, password @4, spreader @37. Reply (3,520): uint32 code,
// int64 score @4, text @12; code 0 binds the spreader once.
bool LoginServer::onModifySpreader(Connection& connection, const CMD_GP_ModifySpreader& request) {
    std::string password;
    std::string spreader;
    if (!fieldText(request.szPassword, password) || !fieldText(request.szSpreader, spreader))
        return connection.refuse("spreader request with an unterminated text field");
    authenticate(connection, request.dwUserID, std::move(password),
                 [this, spreader](Connection& checked, bool matches, const Account& account) {
                     // Begins as a refusal and turns into success only if all conditions below
                     // hold. A wrong password, a spreader already bound, an empty name and a store
                     // failure therefore share one code and one text.
                     uint32_t code = 1;
                     const std::string* text = &m_config.messages.spreaderRefused;
                     // setSpreader comes last in the chain, so the store is written only for a
                     // confirmed user without a spreader. The account is the one read after the
                     // password check, which is what keeps the binding to a single time.
                     if (matches && account.spreader.empty() && !spreader.empty() &&
                         m_store.setSpreader(account.userId, spreader) == AccountStore::Result::Ok) {
                         code = 0;
                         text = &m_config.messages.spreaderDone;
                     }
                     Payload payload;
                     payload.appendNumber<uint32_t>(code);
                     payload.appendNumber<int64_t>(account.score);
                     payload.appendText(*text);
                     sendPayload(checked, MDM_GP_USER_SERVICE, SUB_GP_SPREADER_RESULT, payload);
                 });
    return !connection.isClosing();
}

// ---- Game records: (3,551) credential, (3,552) room list, (3,553) hands
// ---------------------------------------- Only the rooms of the user whose credential the connection
// presented are served; anything else is refused with (3,901) code 1 (credential) or 2 (room), the same for a
// room of another user as for no room at all.

void LoginServer::onConnectionClosed(Connection& connection) {
    // Drops the credential along with the connection. Otherwise the map would keep growing, and a
    // connection that got the same id again would inherit another user's access. Erasing an id
    // that was never entered does nothing.
    m_recordUsers.erase(connection.id());
}

// Returns null when the connection has presented no valid credential. The pointer leads into the
// map, so it must not be used after that entry has been erased.
const uint32_t* LoginServer::recordUser(const Connection& connection) const {
    const auto found = m_recordUsers.find(connection.id());
    return found != m_recordUsers.end() ? &found->second : nullptr;
}

bool LoginServer::sendRecordRefusal(Connection& connection, uint32_t code) {
    // Any code other than the two named ones falls through to the general fault text, so a new
    // refusal code needs its own branch here to get its own message.
    const std::string& text = code == GAME_RECORD_REFUSED_CREDENTIAL
                                  ? m_config.messages.recordCredentialRefused
                              : code == GAME_RECORD_REFUSED_ROOM ? m_config.messages.recordRoomRefused
                                                                 : m_config.messages.serverFault;
    return sendOperateResult(connection, SUB_GP_GAME_RECORD_REFUSED, code, text);
}

// (3,551) CMD_GP_GameRecordCredential, 37 bytes: user id @0, password @4. No reply when it holds. The
// password is checked like every other one (on a worker, the connection held), so the requests behind it
// are served after the credential is settled.
bool LoginServer::onRecordCredential(Connection& connection, const CMD_GP_GameRecordCredential& request) {
    std::string password;
    if (!fieldText(request.szPassword, password))
        return connection.refuse("record credential with an unterminated password");
    // The old credential goes before the new one is checked. If the check fails, the connection is
    // left with none instead of keeping the access of the earlier user.
    m_recordUsers.erase(connection.id());
    authenticate(
        connection, request.dwUserID, std::move(password),
        [this, userId = request.dwUserID](Connection& checked, bool matches, const Account& account) {
            if (!matches) {
                Log::writef(LogLevel::Info, "%s: record credential refused for user %u",
                            checked.describe().c_str(), userId);
                sendRecordRefusal(checked, GAME_RECORD_REFUSED_CREDENTIAL);
                return;
            }
            // The only place where a connection gains access to records. The id comes from the
            // account that was confirmed, and the later record requests are measured against it.
            m_recordUsers[checked.id()] = account.userId;
        });
    return !connection.isClosing();
}

// (3,552) uint32 user id. Reply (3,552): uint32 L + RoomRecordStrs_pb, the newest rooms that fit one packet.
bool LoginServer::onRecordList(Connection& connection, const CMD_GP_GameRecordList& request) {
    // Having a credential is not enough: the id in the request must also be the credential's own.
    // A request for another user gets the same refusal as one without any credential.
    const uint32_t* user = recordUser(connection);
    if (user == nullptr || *user != request.dwUserID) {
        Log::writef(LogLevel::Info, "%s: room list of user %u refused without its credential",
                    connection.describe().c_str(), request.dwUserID);
        return sendRecordRefusal(connection, GAME_RECORD_REFUSED_CREDENTIAL);
    }
    // A room record is at least a few bytes, so no more than this many can fit one packet.
    constexpr int kMostRooms = GAME_RECORD_MAX_BYTES / 8;
    std::vector<std::string> rooms;
    // A missing record store is handled like a failed read. The null test comes first, so the
    // pointer is never followed when there is none.
    if (m_records == nullptr || m_records->roomsOfUser(*user, kMostRooms, rooms) != RecordStore::Result::Ok) {
        Log::writef(LogLevel::Error, "%s: cannot read the rooms of user %u", connection.describe().c_str(),
                    *user);
        return sendRecordRefusal(connection, GAME_RECORD_REFUSED_FAULT);
    }
    VideoSys_pb::RoomRecordStrs_pb list;
    // Adds a room, measures the whole message and takes the room back if it went over the limit.
    // If the third of five rooms is too much, two are sent and the last two are not tried, even if
    // a smaller one would fit. Dropping the oldest this way relies on the store returning the
    // newest first.
    for (const std::string& room : rooms) {
        list.add_records(room);
        if (list.ByteSizeLong() > size_t(GAME_RECORD_MAX_BYTES)) {
            list.mutable_records()->RemoveLast();
            break;
        }
    }
    const std::string bytes = list.SerializeAsString();
    Payload payload;
    // The length is needed because serialised protobuf may contain zero bytes and has no end
    // marker. With no rooms the message serialises to nothing, so the payload is just a length of
    // 0.
    payload.appendNumber<uint32_t>(static_cast<uint32_t>(bytes.size()));
    payload.appendBytes(bytes.data(), bytes.size());
    return sendPayload(connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_LIST, payload);
}

// (3,553) uint32 room number. Reply (3,554) N, then N x (3,553) uint32 L + RoundVideo_pb, in hand order.
bool LoginServer::onRecordHands(Connection& connection, const CMD_GP_GameRecordHands& request) {
    // The request names only a room, so the user comes from the credential. roomOfUser gets both,
    // which ties the lookup to that user's rooms.
    const uint32_t* user = recordUser(connection);
    if (user == nullptr) {
        Log::writef(LogLevel::Info, "%s: hands of room %u refused without a credential",
                    connection.describe().c_str(), request.dwRoomNumber);
        return sendRecordRefusal(connection, GAME_RECORD_REFUSED_CREDENTIAL);
    }
    int64_t recordId = 0;
    std::vector<std::string> hands;
    // Without a record store the result is set to Failed. That skips the NotFound reply, keeps the
    // read below from following the null pointer and ends in the fault refusal.
    const RecordStore::Result found = m_records != nullptr
                                          ? m_records->roomOfUser(*user, request.dwRoomNumber, recordId)
                                          : RecordStore::Result::Failed;
    // Answered apart from the faults below, because asking for a room the user does not have is an
    // ordinary outcome and not an error of the server.
    if (found == RecordStore::Result::NotFound) {
        Log::writef(LogLevel::Info, "%s: user %u has no room %u", connection.describe().c_str(), *user,
                    request.dwRoomNumber);
        return sendRecordRefusal(connection, GAME_RECORD_REFUSED_ROOM);
    }
    size_t total = 0;
    const bool read =
        found == RecordStore::Result::Ok && m_records->hands(recordId, hands) == RecordStore::Result::Ok;
    // Each hand travels as a packet of its own, so it costs its bytes, the four of the length and
    // one packet header: a hand of 500 bytes counts as 504 + SIZE_TCP_HEADER.
    for (const std::string& hand : hands) total += hand.size() + 4 + net::SIZE_TCP_HEADER;
    // The hands go out at once: all must fit one count byte and the connection's output queue.
    if (!read || hands.size() > 255 || total + 16 > m_config.limits.outputBytes) {
        Log::writef(LogLevel::Error, "%s: cannot serve the %zu hands of room %u",
                    connection.describe().c_str(), hands.size(), request.dwRoomNumber);
        return sendRecordRefusal(connection, GAME_RECORD_REFUSED_FAULT);
    }
    // The cast loses nothing, since more than 255 hands were refused above.
    const auto count = static_cast<uint8_t>(hands.size());
    // The count goes ahead of the hands so that the receiver knows how many packets follow. A room
    // without hands gets the count 0 and nothing more.
    if (!connection.send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_COUNT, &count, sizeof count))
        return !connection.isClosing();
    // Sends in the order the store returned; nothing here sorts the hands. A failing send ends the
    // loop, leaving the client with fewer hands than the count announced.
    for (const std::string& hand : hands) {
        Payload payload;
        payload.appendNumber<uint32_t>(static_cast<uint32_t>(hand.size()));
        payload.appendBytes(hand.data(), hand.size());
        if (!sendPayload(connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, payload))
            return !connection.isClosing();
    }
    return true;
}

}  // namespace devserver
