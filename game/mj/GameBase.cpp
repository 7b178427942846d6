// The game base: player list, handler table, commands and the account look-ups of the table.
#include "game/mj/GameBase.h"

#include <algorithm>
#include <cstring>

#include "app/shell/ScenceManagerBase.h"
#include "app/shell/UserInfo.h"
#include "engine/Log.h"
#include "server/GameManagerBase.h"
#include "ui/ScriptData.h"
#include "voice/VoiceNotes.h"

namespace {

constexpr uint16_t kServerTypePrivate = 8;

// Copies a text into a fixed field: at most size - 1 bytes, always terminated.
template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    // With a 16-byte field, a 20-byte text keeps its first 15 bytes and one zero follows. A
    // shorter text has the whole tail zeroed, so nothing of a longer earlier value remains.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace

// Address and port are read once, here, so the script values must be loaded before a table is
// constructed.
GameBase::GameBase() {
    const std::string address = ScriptData<std::string>("address").Value();
    const int port = ScriptData<int>("Port").Value();
    m_accountMission = std::make_unique<CGPIndividualMission>(address.c_str(), port);
    m_accountMission->setMissionSink(this);
}

GameBase::~GameBase() {
    // The sink is detached before the stop, so the mission can't call back into an object that is
    // being destroyed.
    m_accountMission->setMissionSink(nullptr);
    m_accountMission->stop();
}

void GameBase::CloseGameClient() {
    ExitGame();
}

bool GameBase::OnEventSceneMessage(unsigned char status, bool lookon, void* data, int size) {
    (void)status, (void)lookon, (void)data, (void)size;
    return true;
}

// Several handlers may share one sub command; they run in the order they were added. An empty
// callback is dropped here because calling it during dispatch would throw.
void GameBase::addNetCB(int sub, const void* owner, std::function<void(const void*, int)> callback,
                        const std::string& name) {
    if (!callback) return;
    m_netCallbacks.push_back({sub, owner, name, std::move(callback)});
}

bool GameBase::OnEventGameMessage(int sub, void* data, int size) {
    // The matching entries are copied before any of them runs. A handler may then call addNetCB,
    // which can reallocate m_netCallbacks, without breaking this loop; a handler added that way
    // first runs for the next message.
    std::vector<NET_CBInfo> matching;
    for (const NET_CBInfo& entry : m_netCallbacks)
        if (entry.sub == sub) matching.push_back(entry);
    for (const NET_CBInfo& entry : matching) {
        engine::Log::writef(engine::LogLevel::Debug, "%s", entry.name.c_str());
        entry.callback(data, size);
    }
    // The trace sink is told even when no handler matched.
    if (m_traceSink) m_traceSink->onGameMessage(sub, data, size);
    return true;
}

bool GameBase::SendSocketData(uint16_t sub) {
    engine::Log::write(engine::LogLevel::Debug, "GameBase::SendSocketData ");
    return SendFrameData(MDM_GF_GAME, sub, nullptr, 0);
}

bool GameBase::SendSocketData(uint16_t sub, const void* data, uint16_t size) {
    return SendFrameData(MDM_GF_GAME, sub, data, size);
}

// The size alone selects the session call: with size 0 the data pointer is ignored and a bare
// command goes out. Without a session the result is false, and the trace sink still hears of the
// attempt.
bool GameBase::SendFrameData(uint16_t main, uint16_t sub, const void* data, uint16_t size) {
    IServerItem* session = IServerItem::get();
    bool sent = false;
    if (session) {
        sent = size ? session->SendSocketData(main, sub, const_cast<void*>(data), size)
                    : session->SendSocketData(main, sub);
    } else {
        engine::Log::writef(engine::LogLevel::Warn, "GameBase: no session for the command (%u,%u)",
                            unsigned(main), unsigned(sub));
    }
    if (m_traceSink) m_traceSink->onGameCommand(main, sub, data, size, sent);
    return sent;
}

// This goes through the session's own ready call and not through SendFrameData, so the trace sink
// has to be told here.
bool GameBase::sendReady() {
    IServerItem* session = IServerItem::get();
    const bool sent = session && session->SendUserReady(nullptr, 0);
    if (m_traceSink) m_traceSink->onGameCommand(MDM_GF_FRAME, SUB_GF_USER_READY, nullptr, 0, sent);
    return sent;
}

// With a session the user only asks to stand up, and ExitGame is not called from here. Without one
// there is nobody to ask, so the table closes at once.
void GameBase::Button_ExitGameBase(engine::Node*, WidgetUserInfo*) {
    IServerItem* session = IServerItem::get();
    if (!session) {
        ExitGame();
        return;
    }
    session->PerformStandUpAction();
}

void GameBase::ExitGame() {
    if (m_exited) return;
    // Set before the steps below, so that a call arriving while they run, for example through
    // CloseGameClient, returns at once.
    m_exited = true;
    clearInfo();
    m_accountMission->stop();
    if (UserInfo::Instance().getInGameServerDisID() < 0) {
        if (ScenceManagerBase* scenes = ScenceManagerBase::InstanceBase()) scenes->GameBackScence();
    }
    UserInfo::Instance().reqAccountInfo(0);
    if (GameManagerBase* manager = GameManagerBase::InstanceBase()) manager->disconnectServer();
}

// The user item is tested first because a player without one has no chair to compare. The user ID
// look-up below follows the same rule.
GamePlayer* GameBase::getPlayerByChairID(uint16_t chair) const {
    for (GamePlayer* player : m_players)
        if (player->getUserItem() && player->GetChairID() == chair) return player;
    return nullptr;
}

GamePlayer* GameBase::getPlayerByUserID(uint32_t userId) const {
    for (GamePlayer* player : m_players)
        if (player->getUserItem() && player->GetUserID() == userId) return player;
    return nullptr;
}

GamePlayer* GameBase::getGamePlayerByUserItem(const IClientUserItem* item) const {
    if (!item) return nullptr;
    for (GamePlayer* player : m_players)
        if (player->getUserItem() == item) return player;
    return nullptr;
}

// The result 0 is also a real chair, so a caller that must tell the two apart checks
// getSelfGamePlayer first.
uint16_t GameBase::getSelfChairID() const {
    return m_pSelfPlayer ? m_pSelfPlayer->GetChairID() : 0;
}

bool GameBase::IsPrivateGame() const {
    IServerItem* session = IServerItem::get();
    return session && session->GetServerAttribute().wServerType == kServerTypePrivate;
}

void GameBase::onEventChat(const std::string& text, uint32_t colour) {
    IServerItem* session = IServerItem::get();
    const bool sent = session && session->PerformUserChatAction(text.c_str(), colour);
    // The size is capped before narrowing: a text of 70000 bytes is reported as 65535, where a
    // plain cast would wrap to 4464.
    if (m_traceSink)
        m_traceSink->onGameCommand(MDM_GF_FRAME, SUB_GF_USER_CHAT, nullptr,
                                   uint16_t(std::min<size_t>(text.size(), 0xFFFF)), sent);
}

void GameBase::onEventExpression(uint16_t index) {
    IServerItem* session = IServerItem::get();
    const bool sent = session && session->PerformUserExpressionAction(0, index);
    // The record is built for the trace sink alone; the session takes just the index.
    CMD_GR_C_UserExpression record{};
    record.wItemIndex = index;
    if (m_traceSink)
        m_traceSink->onGameCommand(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, &record, sizeof record, sent);
}

void GameBase::onEventChatResult(const CMD_GR_S_UserChat* chat) {
    if (chat) onEventChatResultUpdateGame(*chat);
}

void GameBase::onEventExpressionResult(const CMD_GR_S_UserExpression* expression) {
    if (expression) onEventExpressionResultUpdateGame(*expression);
}

// False means either that no note could be prepared, in which case the trace sink hears nothing,
// or that the session did not take the command.
bool GameBase::sendTalkFile(uint16_t chair, const std::string& wavPath) {
    const auto payload = voice::prepareOutgoingNote(uint8_t(chair), wavPath);
    if (!payload) return false;
    const bool sent = SendFrameData(voice::kTalkMainCommand, voice::kTalkSubCommand, payload->data(),
                                    uint16_t(payload->size()));
    engine::Log::writef(engine::LogLevel::Info, "GameBase: a voice note of %zu bytes %s", payload->size(),
                        sent ? "sent" : "not sent");
    return sent;
}

void GameBase::RevTalkFile(void* data, int size) {
    // The callback lets the voice code ask whether a chair is occupied without knowing the player
    // list.
    const auto note = voice::receiveNote(data, size, [this](unsigned chair) {
        const GamePlayer* player = getPlayerByChairID(uint16_t(chair));
        return player && player->getUserItem();
    });
    if (note) showTalkIcon(note->chair, note->files);
}

// A pooled player is reused before a new one is made. New ones stay in m_ownedPlayers until the
// base is destroyed, so the raw pointers in the other lists remain valid after a player leaves.
GamePlayer* GameBase::CreatePlayer(IClientUserItem* item) {
    if (GamePlayer* pooled = getPoolPlayer(item)) return pooled;
    m_ownedPlayers.push_back(std::make_unique<GamePlayer>(item));
    return m_ownedPlayers.back().get();
}

// Nothing is freed; the player is parked for reuse. The search prevents a double entry, which
// would later hand one object to two users.
void GameBase::DeletePlayer(GamePlayer* player) {
    if (player && std::find(m_pool.begin(), m_pool.end(), player) == m_pool.end()) m_pool.push_back(player);
}

// The player parked last is taken first and bound to the new user before it is returned. Null
// tells CreatePlayer to make a new one.
GamePlayer* GameBase::getPoolPlayer(IClientUserItem* item) {
    if (m_pool.empty()) return nullptr;
    GamePlayer* player = m_pool.back();
    m_pool.pop_back();
    player->setUserItem(item);
    return player;
}

void GameBase::addGamePlayerToList(GamePlayer* player) {
    if (!player) return;
    // A player already listed is not added twice, but the enter step and both refreshes below
    // still run for it.
    if (std::find(m_players.begin(), m_players.end(), player) == m_players.end()) m_players.push_back(player);
    player->PlayerEnter();
    player->upPlayerInfo();
    player->upPlayerState();
}

// This does not pool the player; callers follow it with DeletePlayer.
void GameBase::removeGamePlayerToList(GamePlayer* player) {
    if (!player) return;
    if (m_pSelfPlayer == player) m_pSelfPlayer = nullptr;
    m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
    // PlayerLeave runs while the user item is still attached; only then is the item dropped, which
    // also hides the player from the look-ups.
    player->PlayerLeave();
    player->setUserItem(nullptr);
}

void GameBase::clearInfo() {
    // Each pass takes the front player out of the list, so the loop ends, and no iterator is held
    // across the erase.
    while (!m_players.empty()) {
        GamePlayer* player = m_players.front();
        removeGamePlayerToList(player);
        DeletePlayer(player);
    }
}

// Replies come back through the onGPAccountInfo methods, which find the player again by user ID,
// so one who has left in the meantime is skipped.
void GameBase::queryAccount(uint32_t userId) {
    m_accountMission->query(int(userId), false);
    m_accountMission->queryAccountInfo(int(userId));
}

void GameBase::OnEventUserEnter(IClientUserItem* item, bool) {
    if (!item) return;
    // A user already at the table is only refreshed. This query does not depend on m_accountQuery,
    // unlike the one at the end.
    if (GamePlayer* existing = getGamePlayerByUserItem(item)) {
        queryAccount(item->GetUserID());
        existing->upPlayerInfo();
        return;
    }
    IServerItem* session = IServerItem::get();
    IClientUserItem* me = session ? session->GetMeUserItem() : nullptr;
    if (!me) return;
    // Users of other tables and onlookers never become players.
    if (item->GetTableID() != me->GetTableID() || item->GetUserStatus() == US_LOOKON) return;
    // Until the own player exists, other users' entries are not added. The own entry therefore
    // collects everyone already at the table, whichever order the events came in.
    if (item == me) {
        m_pSelfPlayer = CreatePlayer(item);
        addGamePlayerToList(m_pSelfPlayer);
        upSelfPlayerInfo();
        for (uint16_t index = 0;; ++index) {
            IClientUserItem* other = session->GetTableUserItem(index);
            // The first null item ends the scan.
            if (!other) break;
            if (other == me || other->GetTableID() != me->GetTableID() || other->GetUserStatus() == US_LOOKON)
                continue;
            if (getGamePlayerByUserItem(other)) continue;
            addGamePlayerToList(CreatePlayer(other));
        }
    } else if (m_pSelfPlayer) {
        addGamePlayerToList(CreatePlayer(item));
    }
    if (m_accountQuery) queryAccount(item->GetUserID());
}

// A user who was never listed, such as an onlooker, is not found and the event is ignored.
void GameBase::OnEventUserLeave(IClientUserItem* item, bool) {
    GamePlayer* player = getGamePlayerByUserItem(item);
    if (!player) return;
    removeGamePlayerToList(player);
    DeletePlayer(player);
}

void GameBase::OnEventUserScore(IClientUserItem* item, bool) {
    GamePlayer* player = getGamePlayerByUserItem(item);
    if (!player) return;
    player->upPlayerInfo();
    // The own player has an extra hook, so a derived table can refresh its own display as well.
    if (player == m_pSelfPlayer) upSelfPlayerInfo();
}

void GameBase::OnEventUserAttrib(IClientUserItem* item, bool lookon) {
    OnEventUserScore(item, lookon);
}

void GameBase::OnEventUserStatus(IClientUserItem* item, bool) {
    GamePlayer* player = getGamePlayerByUserItem(item);
    if (!player) return;
    player->upPlayerState();
    // This picks the GamePlayer overload, the hook for derived tables, which runs after the
    // player's state has been refreshed.
    OnEventUserStatus(player);
}

void GameBase::OnEventCustomFace(IClientUserItem* item, bool) {
    if (GamePlayer* player = getGamePlayerByUserItem(item)) player->upPlayerInfo();
}

void GameBase::onGPAccountInfo(CMD_GP_UserAccountInfo* info) {
    if (!info) return;
    GamePlayer* player = getPlayerByUserID(info->dwUserID);
    if (!player || !player->GetUserInfo()) return;
    // The record's one single-byte field (offset 211) is the attribute the seat keeps; for the own user the
    // mission has already stored it and the address text into the global user data.
    player->GetUserInfo()->cbReserved3[0] = info->cbGender;
    // The whole address text: a shortened one would make different addresses compare equal.
    const std::string ip(info->szLogonIp, strnlen(info->szLogonIp, sizeof info->szLogonIp));
    // The empty head address means "not known", so the stored one is kept.
    onGPAccountInfoHttpIP(info->dwUserID, ip, "");
}

// An empty text leaves its field as it was, and an overlong one is cut to fit by copyField. The
// refresh comes last so that it shows the new values.
void GameBase::onGPAccountInfoHttpIP(unsigned int userId, std::string ip, std::string headUrl) {
    GamePlayer* player = getPlayerByUserID(userId);
    if (!player || !player->GetUserInfo()) return;
    tagUserInfo* record = player->GetUserInfo();
    if (!headUrl.empty()) copyField(record->szHeadHttp, headUrl);
    if (!ip.empty()) copyField(record->szUserIP, ip);
    player->upPlayerInfo();
}
