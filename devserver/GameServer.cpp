// The game server's routes, its sending helpers and the frame commands (game option, ready, chat,
// expressions).
#include "devserver/GameServer.h"

#include <algorithm>
#include <cstring>

#include "devserver/Route.h"
#include "devserver/TextCodec.h"
#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "net/Packet.h"
#include "net/mission/SendPacketHelper.h"
#include "plaza/TextField.h"

namespace devserver {
namespace {

// Free-scene status: the game's own records come with the play itself.
constexpr uint8_t kGameStatusFree = 0;
// The client keeps the texts of (3,100) in fields of 32 bytes with their terminator.
constexpr size_t kUserEntryText = 31;
constexpr uint16_t kUserEntryRoom = 2 * (sizeof(tagDataDescribe) + kUserEntryText);
// The last expression index a table knows: 15 + the last of the nine phrase rows.
constexpr uint16_t kLastExpressionIndex = 23;

void appendBytes(std::vector<unsigned char>& bytes, const void* data, size_t size) {
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

}  // namespace

GameServer::GameServer(const GameServerEntry& entry, const ServerConfig& config, AccountStore& store,
                       const PasswordHasher& hasher, EventLoop& loop)
    : m_entry(entry),
      m_name("game " + std::to_string(entry.serverId)),
      m_config(config),
      m_store(store),
      m_ownChecks(hasher, config.passwords),
      m_loop(loop),
      m_port(entry.port),
      m_tables(config.game.tableCount) {}

void GameServer::onConnectionOpened(Connection& connection) {
    m_sessions[connection.id()] = Session{};
}

bool GameServer::onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                                    const unsigned char* data, int size) {
    using net::SizeRule;
    static constexpr Route<GameServer> kRoutes[] = {
        // The echo of a probe: its bytes are not read (the server's probes are empty).
        route<SizeRule::ZeroPadded, &GameServer::onDetect>(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT,
                                                           false),
        route<SizeRule::Exact, &GameServer::onLogon>(MDM_GR_LOGON, SUB_GR_LOGON_USERID, false),
        route<SizeRule::Exact, &GameServer::onSitDown>(MDM_GR_USER, SUB_GR_USER_SITDOWN, true),
        route<SizeRule::Exact, &GameServer::onStandUp>(MDM_GR_USER, SUB_GR_USER_STANDUP, true),
        route<SizeRule::Exact, &GameServer::onGameOption>(MDM_GF_FRAME, SUB_GF_GAME_OPTION, true),
        route<SizeRule::Exact, &GameServer::onReady>(MDM_GF_FRAME, SUB_GF_USER_READY, true),
        route<SizeRule::Exact, &GameServer::onChat>(MDM_GF_FRAME, SUB_GF_USER_CHAT, true),
        route<SizeRule::Exact, &GameServer::onExpression>(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, true),
        route<SizeRule::AtLeast, &GameServer::onTalkFile>(MDM_GF_FRAME, SUB_GF_TALK_FILE, true),
        route<SizeRule::Exact, &GameServer::onCreateRoom>(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, true),
        route<SizeRule::Exact, &GameServer::onJoinRoom>(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, true),
        route<SizeRule::Exact, &GameServer::onDismiss>(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, true),
        route<SizeRule::Exact, &GameServer::onAgain>(MDM_GR_PRIVATE, SUB_GR_PRIVATE_AGAIN, true),
        route<SizeRule::Exact, &GameServer::onOutCard>(MDM_GF_GAME, KXMJ::SUB_C_OUT_CARD, true),
        route<SizeRule::Exact, &GameServer::onOperateCard>(MDM_GF_GAME, KXMJ::SUB_C_OPERATE_CARD, true),
        route<SizeRule::Exact, &GameServer::onXiaoHu>(MDM_GF_GAME, KXMJ::SUB_C_XIAO_HU, true),
    };
    return dispatch(kRoutes, *this, connection, mainCommand, subCommand, data, size,
                    sessionUser(connection) != nullptr);
}

uint32_t GameServer::onlineCount() const {
    uint32_t count = 0;
    for (const auto& [id, session] : m_sessions) count += session.userId != 0 ? 1 : 0;
    return count;
}

bool GameServer::seatsUser(uint32_t userId) const {
    const auto user = m_users.find(userId);
    return user != m_users.end() && user->second.table < m_tables.size() &&
           m_tables[user->second.table].room != 0;
}

uint32_t GameServer::unstartedRoomOf(uint32_t userId) const {
    for (const auto& [number, room] : m_rooms) {
        if (room.stored.creatorId == userId && !room.stored.started) return number;
    }
    return 0;
}

uint32_t GameServer::roomAtTable(uint16_t table) const {
    return table < m_tables.size() ? m_tables[table].room : 0;
}

// Users and sending -----------------------------------------------------------------------------------------

GameServer::User* GameServer::sessionUser(Connection& connection) {
    const auto session = m_sessions.find(connection.id());
    if (session == m_sessions.end() || session->second.userId == 0) return nullptr;
    const auto user = m_users.find(session->second.userId);
    if (user == m_users.end() || user->second.connection != connection.id()) return nullptr;
    return &user->second;
}

Connection* GameServer::connectionOf(const User& user) {
    return user.connection != 0 ? m_loop.findConnection(user.connection) : nullptr;
}

bool GameServer::sendTo(User& user, uint16_t mainCommand, uint16_t subCommand, const void* data, int size) {
    Connection* connection = connectionOf(user);
    return connection != nullptr && connection->send(mainCommand, subCommand, data, size);
}

bool GameServer::sendLogonFailure(Connection& connection, int32_t code, const std::string& text) {
    std::vector<unsigned char> payload(4);
    engine::storeLE<int32_t>(payload.data(), code);
    const std::string_view bounded = gb18030Prefix(text, LEN_DESCRIBE - 1);
    appendBytes(payload, bounded.data(), bounded.size());
    payload.push_back(0);
    return connection.send(MDM_GR_LOGON, SUB_GR_LOGON_FAILURE, payload.data(),
                           static_cast<int>(payload.size()));
}

// (1000,1): u16 type, u16 length n, n bytes (the text and its terminator); type 1 shows it as a system text.
void GameServer::sendSystemMessage(User& user, const std::string& text) {
    const std::string_view bounded = gb18030Prefix(text, 1023);
    std::vector<unsigned char> payload(SYSTEM_MESSAGE_HEAD);
    engine::storeLE<uint16_t>(payload.data(), SMT_CHAT);
    engine::storeLE<uint16_t>(payload.data() + 2, static_cast<uint16_t>(bounded.size() + 1));
    appendBytes(payload, bounded.data(), bounded.size());
    payload.push_back(0);
    sendTo(user, MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE, payload.data(), static_cast<int>(payload.size()));
}

// (3,103): i32 code, the text and its terminator.
void GameServer::sendRequestFailure(User& user, const std::string& text) {
    std::vector<unsigned char> payload(CODE_TEXT_OFFSET);
    engine::storeLE<int32_t>(payload.data(), 1);
    const std::string_view bounded = gb18030Prefix(text, LEN_DESCRIBE - 1);
    appendBytes(payload, bounded.data(), bounded.size());
    payload.push_back(0);
    sendTo(user, MDM_GR_USER, SUB_GR_REQUEST_FAILURE, payload.data(), static_cast<int>(payload.size()));
}

// (3,100): the 78-byte head (score with the client's offset) and the nickname and under-write entries.
void GameServer::sendUserEnter(User& viewer, const User& subject) {
    tagUserInfoHead head{};
    head.dwGameID = subject.account.gameId;
    head.dwUserID = subject.account.userId;
    head.wFaceID = subject.account.faceId;
    head.cbGender = subject.account.gender;
    head.wTableID = subject.table;
    head.wChairID = subject.chair;
    head.cbUserStatus = subject.status;
    head.lScore = subject.account.score + USER_SCORE_OFFSET;
    head.lInsure = subject.account.insure;
    std::vector<unsigned char> payload(sizeof head + kUserEntryRoom);
    std::memcpy(payload.data(), &head, sizeof head);
    // Each text is cut first to what the client keeps, so both entries always fit.
    CSendPacketHelper entries(payload.data() + sizeof head, kUserEntryRoom);
    entries.AddPacket(gb18030Prefix(nicknameForWire(subject.account.nickname), kUserEntryText),
                      DTP_GR_NICK_NAME);
    entries.AddPacket(gb18030Prefix(receivedTextToGb18030(subject.account.underWrite), kUserEntryText),
                      DTP_GR_UNDER_WRITE);
    payload.resize(sizeof head + entries.GetDataSize());
    if (sendTo(viewer, MDM_GR_USER, SUB_GR_USER_ENTER, payload.data(), static_cast<int>(payload.size())))
        viewer.known.insert(subject.account.userId);
}

void GameServer::makeKnown(User& viewer, const User& subject) {
    if (viewer.connection != 0 && viewer.known.count(subject.account.userId) == 0)
        sendUserEnter(viewer, subject);
}

void GameServer::sendStatus(User& viewer, const User& subject) {
    makeKnown(viewer, subject);
    CMD_GR_UserStatus status{};
    status.dwUserID = subject.account.userId;
    status.UserStatus.wTableID = subject.table;
    status.UserStatus.wChairID = subject.chair;
    status.UserStatus.cbUserStatus = subject.status;
    sendTo(viewer, MDM_GR_USER, SUB_GR_USER_STATUS, &status, sizeof status);
}

void GameServer::sendScore(User& viewer, const User& subject) {
    makeKnown(viewer, subject);
    CMD_GR_UserScore score{};
    score.dwUserID = subject.account.userId;
    score.UserScore.lScore = subject.account.score + USER_SCORE_OFFSET;
    score.UserScore.lInsure = subject.account.insure;
    sendTo(viewer, MDM_GR_USER, SUB_GR_USER_SCORE, &score, sizeof score);
}

std::vector<GameServer::User*> GameServer::usersAt(uint16_t table) {
    std::vector<User*> users;
    if (table >= m_tables.size()) return users;
    for (uint32_t id : m_tables[table].chairs) {
        if (id == 0) continue;
        const auto user = m_users.find(id);
        if (user != m_users.end()) users.push_back(&user->second);
    }
    return users;
}

void GameServer::broadcastStatus(const User& subject, uint16_t extraTable) {
    std::set<uint32_t> told;
    const auto tell = [&](User& viewer) {
        if (viewer.connection != 0 && told.insert(viewer.account.userId).second) sendStatus(viewer, subject);
    };
    tell(m_users.at(subject.account.userId));
    for (User* viewer : usersAt(subject.table)) tell(*viewer);
    if (extraTable != subject.table) {
        for (User* viewer : usersAt(extraTable)) tell(*viewer);
    }
}

// (100,1) CMD_GF_GameOption, 9 bytes: the table's users (own first), then between hands the game status and
// the free scene and the room information; during a hand the room information, the ready hands declared,
// the playing status and the play snapshot, and the person's seat is his again. A running dismissal vote's
// record comes last.
bool GameServer::onGameOption(Connection& connection, const CMD_GF_GameOption&) {
    User& user = *sessionUser(connection);
    if (user.table == kNone) return true;
    sendUserEnter(user, user);
    for (User* mate : usersAt(user.table)) {
        if (mate != &user) sendUserEnter(user, *mate);
    }
    if (handRunning(user.table)) {
        const Room* room = roomOf(user);
        if (room != nullptr) sendRoomInfo(user, *room);
        sendRunningHand(user);
        // A person back during a vote sees it; after the snapshot, which resets the table.
        if (room != nullptr && room->voting) sendDismissInfo(user, *room);
        setPlayedByServer(user, false);
        return !connection.isClosing();
    }
    CMD_GF_GameStatus status{};
    status.cbGameStatus = kGameStatusFree;
    connection.send(MDM_GF_FRAME, SUB_GF_GAME_STATUS, &status, sizeof status);
    if (connection.send(MDM_GF_FRAME, SUB_GF_GAME_SCENE)) traceSent(user, 1000 + kGameStatusFree, false);
    if (const Room* room = roomOf(user)) {
        sendRoomInfo(user, *room);
        // A person back during a vote sees it.
        if (room->voting) sendDismissInfo(user, *room);
    }
    return !connection.isClosing();
}

// (100,2) ready, empty.
bool GameServer::onReady(Connection& connection) {
    User& user = *sessionUser(connection);
    if (user.table == kNone || user.status != US_SIT) return true;
    user.status = US_READY;
    broadcastStatus(user);
    startHandIfReady(user.table);
    return !connection.isClosing();
}

// (100,10) CMD_GR_C_UserChat, 138 bytes, relayed as (3,201) with the sender taken from the connection and
// the text bounded by its field and its length, then cut to 127 bytes on a character boundary so that the
// relayed text keeps its terminator and never ends inside a UTF-8 sequence. The text is personal: only
// its size is ever logged.
bool GameServer::onChat(Connection& connection, const CMD_GR_C_UserChat& request) {
    User& user = *sessionUser(connection);
    const std::string_view field(request.szChatString,
                                 strnlen(request.szChatString, sizeof request.szChatString));
    const size_t length = plaza::utf8CutLength(
        field, std::min<size_t>(request.wChatLength, static_cast<size_t>(LEN_USER_CHAT - 1)));
    CMD_GR_S_UserChat chat{};
    chat.wChatLength = static_cast<uint16_t>(length);
    chat.dwChatColor = request.dwChatColor;
    chat.dwSendUserID = user.account.userId;
    chat.dwTargetUserID = request.dwTargetUserID;
    std::memcpy(chat.szChatString, request.szChatString, length);
    // The record stops after the text's terminator: receivers read the head and zero-pad the rest.
    const uint16_t size = static_cast<uint16_t>(USER_CHAT_HEAD + length + 1);
    std::vector<User*> audience = usersAt(user.table);
    if (audience.empty()) audience.push_back(&user);
    for (User* viewer : audience) {
        makeKnown(*viewer, user);
        sendTo(*viewer, MDM_GR_USER, SUB_GR_USER_CHAT, &chat, size);
    }
    engine::Log::writef(engine::LogLevel::Info, "%s: chat of %zu bytes from user %u relayed in %u bytes",
                        m_name.c_str(), length, unsigned(user.account.userId), unsigned(size));
    return !connection.isClosing();
}

// (100,11) CMD_GR_C_UserExpression, 6 bytes, relayed as (3,202) with the sender from the connection.
// Indices 0..14 are animations and 15..23 the phrases' voices; anything above names nothing and is dropped.
bool GameServer::onExpression(Connection& connection, const CMD_GR_C_UserExpression& request) {
    User& user = *sessionUser(connection);
    const uint16_t index = request.wItemIndex;
    if (index > kLastExpressionIndex) {
        engine::Log::writef(engine::LogLevel::Warn, "%s: expression %u from user %u dropped", m_name.c_str(),
                            unsigned(index), unsigned(user.account.userId));
        return !connection.isClosing();
    }
    CMD_GR_S_UserExpression expression{};
    expression.wItemIndex = request.wItemIndex;
    expression.dwSendUserID = user.account.userId;
    expression.dwTargetUserID = request.dwTargetUserID;
    std::vector<User*> audience = usersAt(user.table);
    if (audience.empty()) audience.push_back(&user);
    for (User* viewer : audience) {
        makeKnown(*viewer, user);
        sendTo(*viewer, MDM_GR_USER, SUB_GR_USER_EXPRESSION, &expression, sizeof expression);
    }
    return !connection.isClosing();
}

}  // namespace devserver
