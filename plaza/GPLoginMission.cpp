// The login mission: request records, the logon replies and the server-list replies.
#include "plaza/GPLoginMission.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Log.h"
#include "net/WireRecord.h"
#include "net/mission/SendPacketHelper.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/ServerScriptStrings.h"
#include "plaza/TextField.h"
#include "ui/Utility.h"

namespace {

// A payload of n whole records of Record, passed one at a time (copied, so alignment never matters).
// False (logged) when the payload is not a whole multiple.
template <typename Record, typename Function>
bool forEachRecord(const char* what, const void* data, int size, Function&& function) {
    // The size must be a whole multiple before the first record is passed, so a malformed payload
    // changes nothing at all: with 108-byte records, 216 bytes give two calls and 200 bytes give
    // none and false. An empty payload is zero records and returns true. The casts to int keep the
    // arithmetic signed, as size is.
    if (size < 0 || size % int(sizeof(Record)) != 0) {
        engine::Log::writef(engine::LogLevel::Warn, "%s: %d bytes is not a whole number of %zu-byte records",
                            what, size, sizeof(Record));
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    for (int offset = 0; offset < size; offset += int(sizeof(Record))) {
        // The size given is the record's own, which is what the Exact rule asks for, so the result
        // is dereferenced without a test. The record is a temporary that ends with this statement:
        // function must not keep a reference or pointer to it.
        function(*net::readRecord<Record>(bytes + offset, long(sizeof(Record)), net::SizeRule::Exact));
    }
    return true;
}

}  // namespace

CGPLoginMission::CGPLoginMission(const char* url, int port, engine::Scheduler* scheduler)
    : CSocketMission(url, port, scheduler) {
    // The request records are sent as raw memory, whole, so no byte of them may be left
    // indeterminate. They have no initializers in the class, which makes this the place where they
    // get their first value.
    std::memset(&m_LogonAccounts, 0, sizeof m_LogonAccounts);
    std::memset(&m_LogonByUserID, 0, sizeof m_LogonByUserID);
    std::memset(&m_RegisterAccounts, 0, sizeof m_RegisterAccounts);
    std::memset(&m_VisitorLogon, 0, sizeof m_VisitorLogon);
    std::memset(&m_SysMessage, 0, sizeof m_SysMessage);
}

CGPLoginMission::~CGPLoginMission() = default;

// ---- Requests
// ----------------------------------------------------------------------------------------------

void CGPLoginMission::loginAccount(const CMD_GP_LogonAccounts& logon) {
    // The record and the type must both be in place before start(), because on an open connection
    // the link step runs at once and reads them. There is a single type slot: a second request
    // made before the link replaces the first, which is then not sent.
    std::memcpy(&m_LogonAccounts, &logon, sizeof m_LogonAccounts);
    m_cbMissionType = MISSION_LOGIN_ACCOUNT;
    start();
}

void CGPLoginMission::registerServer(const CMD_GP_RegisterAccounts& record) {
    std::memcpy(&m_RegisterAccounts, &record, sizeof m_RegisterAccounts);
    m_cbMissionType = MISSION_REGISTER;
    start();
}

void CGPLoginMission::loginVisitor(const CMD_GP_VisitorLogon& logon) {
    std::memcpy(&m_VisitorLogon, &logon, sizeof m_VisitorLogon);
    // Set after the copy, which would otherwise overwrite it with the caller's value. The account
    // and registration requests go out with the version their record already holds;
    // makeLogonAccounts and makeRegisterAccounts fill it in.
    m_VisitorLogon.dwPlazaVersion = DF::GetPlazaVersion();
    m_cbMissionType = MISSION_LOGIN_VISITOR;
    start();
}

void CGPLoginMission::CheckIOS() {
    // There is no record to copy, since the request is a bare command. Its single reply ends the
    // connection in onSocketSubIOS.
    m_cbMissionType = MISSION_CHECK_IOS;
    start();
}

void CGPLoginMission::loginGameID(const CMD_GP_LogonByUserID& logon) {
    std::memcpy(&m_LogonByUserID, &logon, sizeof m_LogonByUserID);
    m_cbMissionType = MISSION_LOGIN_GAMEID;
    start();
}

void CGPLoginMission::updateOnlineInfo() {
    m_cbMissionType = MISSION_UPDATE_INFO;
    start();
}

bool CGPLoginMission::updateServerInfo(uint16_t serverID) {
    auto contains = [serverID](const std::vector<uint16_t>& ids) {
        return std::find(ids.begin(), ids.end(), serverID) != ids.end();
    };
    // An id counts as asked for from the first call on, whether or not a reply came: with id 7,
    // the first call connects and returns true, a second returns false and leaves the connection
    // and the mission type alone.
    if (contains(m_aUpdateServerIDs) || contains(m_aUpdatedServerIDs)) return false;
    m_aUpdateServerIDs.push_back(serverID);
    m_cbMissionType = MISSION_SERVER_INFO;
    start();
    return true;
}

void CGPLoginMission::prepareLogonSend(const char (&password)[33]) {
    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    // The password is stored when the request is sent, because the logon reply does not bring it
    // back: onSocketSubLogonSuccess fills the other user fields and leaves this one. A password
    // may use all 33 bytes without a NUL, so strnlen bounds the read; the array reference in the
    // signature keeps sizeof at 33 rather than the size of a pointer.
    plaza::copyTextField(user->szPassword, std::string_view(password, strnlen(password, sizeof password)));
    // A new logon starts a new pair of closing messages; a marquee may arrive before the logon success.
    m_bCloseOnNext = false;
}

// ---- Socket events
// -----------------------------------------------------------------------------------------

void CGPLoginMission::onEventTCPSocketLink() {
    // The type is taken and cleared before sending, so each request goes out once. A later link
    // event without a new request finds MISSION_NONE and sends nothing.
    const uint8_t mission = m_cbMissionType;
    m_cbMissionType = MISSION_NONE;
    switch (mission) {
        case MISSION_LOGIN_ACCOUNT:
            prepareLogonSend(m_LogonAccounts.szPassword);
            send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, &m_LogonAccounts, sizeof m_LogonAccounts);
            break;
        case MISSION_REGISTER:
            prepareLogonSend(m_RegisterAccounts.szPassword);
            send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, &m_RegisterAccounts, sizeof m_RegisterAccounts);
            break;
        case MISSION_LOGIN_VISITOR:
            prepareLogonSend(m_VisitorLogon.szPassword);
            send(MDM_GP_LOGON, SUB_GP_LOGON_VISITOR, &m_VisitorLogon, sizeof m_VisitorLogon);
            break;
        case MISSION_CHECK_IOS:
            send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
            break;
        default:
            // Logon by game id and the online and server information requests have no request on the wire.
            break;
    }
}

void CGPLoginMission::onEventTCPSocketShut() {
    NetLog::Log("CGPLoginMission::onEventTCPSocketShut\n");
}

void CGPLoginMission::onEventTCPSocketError(int code) {
    // The mission type is left as it is. When the connection fails before the link, the request is
    // still recorded and goes out at the next link event, unless another request has replaced it.
    engine::Log::writef(engine::LogLevel::Warn, "CGPLoginMission::onEventTCPSocketError code[%d]\n", code);
    if (m_pIGPLoginMissionSink) m_pIGPLoginMissionSink->onGPError(code);
}

bool CGPLoginMission::onEventTCPSocketRead(int main, int sub, void* data, int size) {
    engine::Log::writef(engine::LogLevel::Info, "onEventTCPSocketRead main:%d sub:%d size:%d\n", main, sub,
                        size);
    switch (main) {
        // Both mains share one handler, so a sub command means the same under either of them. The
        // result tells the caller whether the message was handled; a handler that ignores its
        // payload still returns true.
        case MDM_GP_LOGON:
        case MDM_GP_USER_SERVICE:
            return onSocketMainLogon(sub, data, size);
        case MDM_GP_SERVER_LIST:
            return onSocketMainServerList(sub, data, size);
        default:
            return false;
    }
}

bool CGPLoginMission::onSocketMainLogon(int sub, void* data, int size) {
    switch (sub) {
        case SUB_MB_IOS_SHENHE:
            return onSocketSubIOS(data, size);
        case SUB_GP_LOGON_SUCCESS:
            return onSocketSubLogonSuccess(data, size);
        case SUB_GP_LOGON_FAILURE:
            return onSocketSubLogonFailure(data, size);
        case SUB_GP_LOGON_FINISH:
            return onSocketSubLogonFinish(data, size);
        case SUB_GP_VALIDATE_MBCARD:
            return onSocketSubLogonValidateMBCard(data, size);
        case SUB_GP_MATCH_SIGNUP_INFO:
            return onSocketSubMacthSignupInfo(data, size);
        case SUB_GP_WEIXIN_TEXT:
            return onSocketWeiXinTxt(data, size);
        case SUB_GP_SYSTEM_TEXT:
            return onSocketSystemTxt(data, size);
        case SUB_GP_UPDATE_NOTIFY:
            return onSocketSubUpdateNotify(data, size);
        case SUB_GP_PAOMADENG:
            return onSocketSubPaoMaDeng(data, size);
        default:
            return false;
    }
}

bool CGPLoginMission::onSocketMainServerList(int sub, void* data, int size) {
    switch (sub) {
        case SUB_GP_LIST_TYPE:
            return onSocketListType(data, size);
        case SUB_GP_LIST_KIND:
            return onSocketListKind(data, size);
        case SUB_GP_LIST_SERVER:
            return onSocketListServer(data, size);
        case SUB_GP_LIST_MATCH:
            return onSocketListMatch(data, size);
        case SUB_GP_LIST_FINISH:
            return onSocketListFinish(data, size);
        case SUB_GP_KIND_ONLINE:
            return onSocketKindOnline(data, size);
        case SUB_GP_SERVER_ONLINE:
            return onSocketServerOnline(data, size);
        case SUB_GP_ONLINE_FINISH:
            return onSocketOnlineFinish(data, size);
        default:
            return false;
    }
}

// ---- Logon replies
// -----------------------------------------------------------------------------------------

// (1,100) CMD_GP_LogonSuccess: face @0, user id @2, game id @6, user values @22 and @30, flag @34, score @35,
// insure @43, gender @51, accounts[32] @53, GB18030 nickname[65] @85; entries from @150. A shorter payload
// reads as zero-padded.
bool CGPLoginMission::onSocketSubLogonSuccess(void* data, int size) {
    // No length is refused here, in contrast to the failure reply: when no record can be read,
    // value_or supplies a zeroed one and the handler carries on with it.
    const auto success = net::readRecord<CMD_GP_LogonSuccess>(data, size, net::SizeRule::ZeroPadded)
                             .value_or(CMD_GP_LogonSuccess{});

    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    user->wFaceID = success.wFaceID;
    user->dwUserID = success.dwUserID;
    user->dwGameID = success.dwGameID;
    user->dwUserValue2 = success.dwUserValue2;
    user->dwUserValue3 = success.dwUserValue3;
    user->cbUserFlag = success.cbUserFlag;
    user->lUserScore = success.lUserScore;
    user->lUserInsure = success.lUserInsure;
    user->cbGender = success.cbGender;
    plaza::copyTextField(user->szAccounts, plaza::readTextField(success.szAccounts));
    // The nickname is converted, the account name is copied as received. UTF-8 can be longer than
    // the wire form: 32 Chinese characters of two bytes each take 64 bytes in GB18030 and 96 in
    // UTF-8, so the copy has to be bounded by the destination field and not by the source.
    plaza::copyTextField(user->szNickName, utility::a_u8(success.szNickName, sizeof success.szNickName));
    CGlobalUserInfo::upPlayerInfo();

    // The texts belong to the server of this logon: a logon without them keeps none of an earlier one.
    plaza::clearScriptStrings();
    // A payload of exactly 150 bytes has no entries. They are read before the sink is called, so
    // that onGPLoginSuccess finds the user data and the texts of this logon already in place.
    if (size > int(sizeof success)) readLogonEntries(data, size);

    if (m_pIGPLoginMissionSink) m_pIGPLoginMissionSink->onGPLoginSuccess();
    return true;
}

void CGPLoginMission::readLogonEntries(const void* data, int size) {
    CRecvPacketHelper entries(data, size_t(size), sizeof(CMD_GP_LogonSuccess));
    PacketEntry entry;
    while (entries.next(entry)) {
        // An oversized entry is skipped by itself and the loop goes on to the next one; a size
        // equal to the limit is accepted. Entries of other types are passed over without a log
        // line.
        if (entry.size > DTP_GP_TIP_MAX_SIZE) continue;
        if (entry.type == DTP_GP_BUY_TIP) {
            plaza::setScriptString(plaza::kBuyTipKey, utility::a_u8(entry.data, entry.size));
        } else if (entry.type == DTP_GP_SYSTEM_TIP) {
            plaza::setScriptString(plaza::kSysTipKey, utility::a_u8(entry.data, entry.size));
        }
    }
}

// (1,101) int32 result code @0, GB18030 describe text from @4 to a NUL or the payload's end.
bool CGPLoginMission::onSocketSubLogonFailure(void* data, int size) {
    // The code is required, the text is not: 3 bytes are refused, 4 bytes give the code with an
    // empty text.
    const auto failure = net::readRecord<CMD_GP_LogonFailure>(data, size, net::SizeRule::AtLeast);
    if (!failure) {
        engine::Log::writef(engine::LogLevel::Warn, "CGPLoginMission: logon failure of %d bytes refused\n",
                            size);
        return false;
    }
    const std::string text = utility::a_u8(plaza::readPayloadText(data, size, sizeof(CMD_GP_LogonFailure)));
    // There is no stop() here, so the connection stays open and the sink can answer the refusal
    // with registerServer() on it. The text belongs to a local string: a sink that needs it after
    // the call must copy it.
    if (m_pIGPLoginMissionSink)
        m_pIGPLoginMissionSink->onGPLoginFailure(unsigned(failure->lResultCode), text.c_str());
    return true;
}

// (1,102) empty. The second of the two closing messages disconnects.
bool CGPLoginMission::onSocketSubLogonFinish(void*, int) {
    // Whichever closing message comes first finds the flag false, leaves the connection open and
    // sets the flag; the other one finds it true and stops. The flag stays set until
    // prepareLogonSend clears it for the next logon. stop() precedes the sink call because, placed
    // after it, it would also end a connection the sink had just started from its handler.
    if (m_bCloseOnNext) stop();
    if (m_pIGPLoginMissionSink) m_pIGPLoginMissionSink->onGPLoginComplete();
    CGlobalUserInfo::LoginSucess();
    m_bCloseOnNext = true;
    return true;
}

bool CGPLoginMission::onSocketSubLogonValidateMBCard(void*, int size) {
    engine::Log::writef(engine::LogLevel::Info, "CGPLoginMission: mobile card validation (%d bytes)\n", size);
    return true;
}

// (1,106) n x tagMatchSignupInfo: server id @0, match id @2, 4 unread bytes @6.
bool CGPLoginMission::onSocketSubMacthSignupInfo(void* data, int size) {
    return forEachRecord<tagMatchSignupInfo>("match sign-up", data, size, [](const tagMatchSignupInfo& info) {
        // The server must already be in the list and must hold the same match, which
        // onSocketListMatch stores there. A sign-up that arrives earlier, or names another match,
        // changes nothing. The flag is only ever set here, not cleared.
        CGameServerItem* server = CServerListData::shared()->SearchGameServer(info.wServerID);
        if (server && server->m_GameMatch.dwMatchID == info.dwMatchID) server->m_bSignuped = true;
    });
}

// (1,107) and (1,108): one GB18030 text to a NUL, kept in UTF-8.
bool CGPLoginMission::onSocketWeiXinTxt(void* data, int size) {
    // Offset 0, because these payloads are all text with no fixed part in front, unlike the logon
    // failure, whose text starts behind its code.
    CGlobalUserInfo::GetInstance()->setWeiXinText(utility::a_u8(plaza::readPayloadText(data, size, 0)));
    return true;
}

bool CGPLoginMission::onSocketSystemTxt(void* data, int size) {
    CGlobalUserInfo::GetInstance()->setSystemText(utility::a_u8(plaza::readPayloadText(data, size, 0)));
    return true;
}

bool CGPLoginMission::onSocketSubUpdateNotify(void*, int size) {
    engine::Log::writef(engine::LogLevel::Info, "CGPLoginMission: update notice (%d bytes)\n", size);
    return true;
}

// (1,555) int32 count @0, then count x 128-byte GB18030 texts. The count is clamped to the whole texts the
// payload holds; a text that fills its 128 bytes is kept whole, without terminator.
bool CGPLoginMission::onSocketSubPaoMaDeng(void* data, int size) {
    // The record lives in the mission and the sink receives a pointer to it, so the next marquee
    // overwrites what that pointer shows. Texts the payload does not reach read as zeros.
    m_SysMessage = net::readRecord<CMD_GP_SysMessage>(data, size, net::SizeRule::ZeroPadded)
                       .value_or(CMD_GP_SysMessage{});
    // Only complete texts count. A payload of 304 bytes holds 300 bytes of text, that is 2 whole
    // texts of 128, so a received count of 5 becomes 2. A negative count becomes 0, as does one in
    // a payload of 4 bytes or less.
    const int whole = size > 4 ? (size - 4) / SYS_MESSAGE_TEXT : 0;
    const int count = m_SysMessage.nCount;  // a copy: the packed field must not bind to a reference
    m_SysMessage.nCount = std::max(0, std::min(count, std::min(whole, SYS_MESSAGE_MAX_COUNT)));

    if (m_bCloseOnNext) stop();
    if (m_pIGPLoginMissionSink) m_pIGPLoginMissionSink->onGPBackGamePaoMaDengResult(&m_SysMessage);
    m_bCloseOnNext = true;
    return true;
}

// (1,10) CMD_MB_IsIosShenHe: byte @0, uint32 version @1; read zero-padded to 5 bytes.
bool CGPLoginMission::onSocketSubIOS(void* data, int size) {
    auto answer = net::readRecord<CMD_MB_IsIosShenHe>(data, size, net::SizeRule::ZeroPadded)
                      .value_or(CMD_MB_IsIosShenHe{});
    // This exchange has one reply, so it stops at once and does not consult the closing flag. The
    // answer handed to the sink is a local and ends with this call.
    stop();
    if (m_pIGPLoginMissionSink) m_pIGPLoginMissionSink->onGPBackGameIOSResult(&answer);
    return true;
}

// ---- Server-list replies
// -----------------------------------------------------------------------------------

bool CGPLoginMission::onSocketListType(void*, int size) {
    engine::Log::writef(engine::LogLevel::Debug, "CGPLoginMission: game type list (%d bytes)\n", size);
    return true;
}

// (2,101) n x tagGameKind (82 bytes).
bool CGPLoginMission::onSocketListKind(void* data, int size) {
    return forEachRecord<tagGameKind>("kind list", data, size, [](const tagGameKind& kind) {
        // The pointer leads to the temporary copy made by forEachRecord, so InsertGameKind has to
        // take what it needs before it returns. The same holds for the server records below.
        CServerListData::shared()->InsertGameKind(&kind);
    });
}

// (2,104) n x tagGameServer (108 bytes).
bool CGPLoginMission::onSocketListServer(void* data, int size) {
    return forEachRecord<tagGameServer>("server list", data, size, [](const tagGameServer& server) {
        CServerListData::shared()->InsertGameServer(&server);
    });
}

// (2,105) n x tagGameMatch (99 bytes); a record for an unknown server is consumed and skipped.
bool CGPLoginMission::onSocketListMatch(void* data, int size) {
    return forEachRecord<tagGameMatch>("match list", data, size, [](const tagGameMatch& match) {
        CGameServerItem* server = CServerListData::shared()->SearchGameServer(match.wServerID);
        // The server's whole match record is replaced. Since unknown servers are skipped, a match
        // has effect only when its server record came first.
        if (server) std::memcpy(&server->m_GameMatch, &match, sizeof match);
    });
}

bool CGPLoginMission::onSocketListFinish(void*, int) {
    // The end of the list does not close the connection; that is left to the logon finish and the
    // marquee.
    CServerListData::shared()->OnEventListFinish();
    return true;
}

bool CGPLoginMission::onSocketKindOnline(void*, int size) {
    // The counts are not stored; returning true marks the message as handled, where the default
    // branch would refuse it.
    engine::Log::writef(engine::LogLevel::Debug, "CGPLoginMission: kind online counts (%d bytes)\n", size);
    return true;
}

bool CGPLoginMission::onSocketServerOnline(void*, int size) {
    engine::Log::writef(engine::LogLevel::Debug, "CGPLoginMission: server online counts (%d bytes)\n", size);
    return true;
}

bool CGPLoginMission::onSocketOnlineFinish(void*, int) {
    NetLog::Log("CGPLoginMission: online counts finished\n");
    return true;
}

// ---- Request builders
// --------------------------------------------------------------------------------------

namespace plaza {

namespace {

// The nickname field holds 32 bytes; the login server keeps at most 30 of them.
constexpr size_t kRegisterNickNameBytes = 30;

}  // namespace

// Walks the text character by character, because a byte in the middle of GB18030 text does not
// show whether it begins a character. With maxBytes 4 and the text "A" plus two two-byte
// characters, the ends are 1, 3 and 5, so the result is 3.
size_t gb18030CutLength(std::string_view text, size_t maxBytes) {
    size_t length = 0;
    while (length < text.size()) {
        // The cast matters where char is signed: a lead byte such as 0x81 would be negative and
        // fail the range test, and the character would be counted as single bytes.
        const auto lead = static_cast<unsigned char>(text[length]);
        size_t width = 1;
        if (lead >= 0x81 && lead <= 0xFE) {
            // A second byte of 0x30..0x39 marks the four-byte form, any other the two-byte form.
            const bool four =
                length + 1 < text.size() && text[length + 1] >= 0x30 && text[length + 1] <= 0x39;
            width = four ? 4 : 2;
        }
        // The second test covers text that ends inside a character. A lead byte standing last has
        // width 2, which passes the end of the text, so it is left out even when maxBytes has
        // room.
        if (length + width > maxBytes || length + width > text.size()) break;
        length += width;
    }
    return length;
}

std::string nickNameToWire(std::string_view utf8, size_t maxBytes) {
    if (utf8.empty()) return {};
    // GB18030 needs at most four bytes where UTF-8 has at least two (one-byte characters stay one byte).
    std::string buffer(2 * utf8.size() + 4, '\0');
    // The buffer is filled with NULs and is at least four bytes longer than the longest result, so
    // a terminator follows the converted text. Nine bytes of UTF-8 for three Chinese characters
    // get a 22-byte buffer and use 6 of it.
    if (utility::code_convert("utf-8", "gb18030", utf8.data(), utf8.size(), buffer.data(), buffer.size()) !=
        0) {
        engine::Log::writef(engine::LogLevel::Warn, "nickname of %zu bytes has no GB18030 form; sent empty",
                            utf8.size());
        return {};
    }
    // The padding must go before the cut: gb18030CutLength counts a NUL as a one-byte character
    // and would otherwise return a length filled up with NULs. After this, 20 Chinese characters
    // (40 bytes) cut to 30 bytes keep 15 characters.
    buffer.resize(std::strlen(buffer.c_str()));
    buffer.resize(gb18030CutLength(buffer, maxBytes));
    return buffer;
}

CMD_GP_LogonAccounts makeLogonAccounts(std::string_view accounts, std::string_view password) {
    CMD_GP_LogonAccounts logon;
    // Cleared first because the whole record goes on the wire, including the bytes behind each
    // text; without this they would carry leftover stack contents.
    std::memset(&logon, 0, sizeof logon);
    logon.dwPlazaVersion = DF::GetPlazaVersion();
    copyAccountsField(logon.szAccounts, accounts);
    copyTextField(logon.szPassword, password);
    logon.wLogonFlag = 3;
    logon.wReserved = 0;
    return logon;
}

CMD_GP_RegisterAccounts makeRegisterAccounts(std::string_view accounts, std::string_view password,
                                             std::string_view nickName) {
    CMD_GP_RegisterAccounts record;
    std::memset(&record, 0, sizeof record);
    record.dwPlazaVersion = DF::GetPlazaVersion();
    copyAccountsField(record.szAccounts, accounts);
    copyTextField(record.szPassword, password);
    const std::string wireName = nickNameToWire(nickName, kRegisterNickNameBytes);
    // No terminator is copied. The name has at most 30 bytes and the cleared field 32, so at least
    // two zero bytes remain behind it. A name that could not be converted is empty, copies nothing
    // and leaves the field zero.
    std::memcpy(record.szNickName, wireName.data(), wireName.size());
    record.cbRegisterFlag = 3;
    return record;
}

}  // namespace plaza
