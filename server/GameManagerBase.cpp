// The game manager's connection handling, watchdog and in-game search.
#include "server/GameManagerBase.h"

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "server/CMD_GameServer.h"
#include "ui/Utility.h"

namespace {

// Carries one game-server connection from choosing a server to attaching the game's kernel, and
// recovers it when it fails. The public connect calls meet in connectTo, which records the chosen
// id once the session accepts. From then on upDataTime adds up silence each frame, heartbeats
// clear it through RestTick, and too long a silence leads to a reconnect or a search. Searches
// chain through the closeClinet timer until a logon finishes or the series ends. The reconnect
// state, the silence time and the pending search id are shared by these paths.
void logLine(const char* text) {
    engine::Log::write(engine::LogLevel::Info, text);
}

}  // namespace

GameManagerBase::GameManagerBase() {
    m_session = IServerItem::create();
    m_serverItem = static_cast<CServerItem*>(m_session);
    m_session->SetServerItemSink(this);
    m_session->SetStringMessageSink(this);
    // The callback captures this, so the destructor has to unschedule it under the same object and
    // key.
    engine::Director::instance().scheduler().schedule(this, kWatchdogKey,
                                                      [this](float dt) { upDataTime(dt); });
}

GameManagerBase::~GameManagerBase() {
    engine::Director::instance().scheduler().unschedule(this, kWatchdogKey);
    // Asks for an existing timer manager only, so that shutdown does not create one just to remove
    // timers from it.
    TimeManager* timers = TimeManager::InstanceIfExists();
    if (timers) timers->removeByPoint(this);
    if (m_session) {
        // Both sinks are detached before the session is released, so that teardown cannot call
        // back into an object being destroyed.
        m_session->SetServerItemSink(nullptr);
        m_session->SetStringMessageSink(nullptr);
        IServerItem::destory();
    }
}

// Connecting ---------------------------------------------------------------------------------------------

bool GameManagerBase::connectGameServerByKindID(uint16_t kindID) {
    CGameServerItem* server = CServerListData::getGameServerByKind(kindID);
    if (!server) {
        engine::Log::writef(engine::LogLevel::Warn, "GameManagerBase: no server of kind %u",
                            unsigned(kindID));
        showTopByScript("System_Tips_2");
        return false;
    }
    return connectGameServer(server);
}

// The lookup comes before any disconnect, so an unknown id leaves the current connection running.
bool GameManagerBase::connectGameServerByServerID(int serverID) {
    CGameServerItem* server = SearchGameServer(serverID);
    if (!server) {
        engine::Log::writef(engine::LogLevel::Warn, "GameManagerBase: server %d is not listed", serverID);
        return false;
    }
    return connectGameServer(server);
}

bool GameManagerBase::connectGameServer(CGameServerItem* server) {
    logLine("GameManagerBase::connectGameServer");
    // A connection under way (status 1 or 3) counts as well as one in service: the session refuses every
    // new connection until the old one is ended.
    const enServiceStatus status = m_session->GetServiceStatus();
    if (status != ServiceStatus_Unknown && status != ServiceStatus_NetworkDown) disconnectServer();
    logLine("GameManagerBase::connectGameServer connectServer");
    const bool accepted = connectTo(server);
    // connectTo can return before its own reset, so this one also clears a reconnect request left
    // by the old connection.
    RestTick();
    return accepted;
}

void GameManagerBase::connectServer() {
    if (m_session->IsService()) return;
    connectTo(chosenServer());
}

// True means the session took the request, not that the logon has finished. On refusal m_serverID
// still names the earlier server.
bool GameManagerBase::connectTo(CGameServerItem* server) {
    if (!server || m_session->IsService()) return false;
    RestTick();
    loadGameBaseData(server->m_GameServer.wKindID);
    if (!m_session->ConnectServer(server, 0, 0)) return false;
    m_serverID = server->m_GameServer.wServerID;
    return true;
}

void GameManagerBase::disconnectServer() {
    if (m_session) m_session->IntermitConnect(true);
}

CGameServerItem* GameManagerBase::SearchGameServer(int serverID) {
    // Checked before narrowing to 16 bits: 65537 would otherwise become 1 and find a different
    // server.
    if (serverID <= 0 || serverID > 0xFFFF) return nullptr;
    return CServerListData::shared()->SearchGameServer(static_cast<uint16_t>(serverID));
}

CGameServerItem* GameManagerBase::chosenServer() const {
    CServerListData* list = CServerListData::existing();
    return list && m_serverID ? list->SearchGameServer(static_cast<uint16_t>(m_serverID)) : nullptr;
}

void GameManagerBase::RestTick() {
    m_reconnectState = ReconnectIdle;
    m_watchdogTime = 0;
}

// Only requests the reconnect and ends the connection. The new connect is made by upDataTime once
// the session is out of service.
void GameManagerBase::StartGameReconnect() {
    if (!m_session->IsService()) return;
    logLine("GameManagerBase::StartGameReconnect() IServerItem::get()->IsService() false!");
    m_reconnectState = ReconnectRequested;
    disconnectServer();
}

// Watchdog and search --------------------------------------------------------------------------------------

void GameManagerBase::upDataTime(float dt) {
    // Zero means no server has been accepted yet, so there is nothing to watch or return to.
    if (!m_session || m_serverID == 0) return;
    const enServiceStatus status = m_session->GetServiceStatus();
    // A logon that never finishes is watched as well as a silent connection in service.
    const bool underWay = status == ServiceStatus_Entering || status == ServiceStatus_Validate;
    if (underWay && m_reconnectState != ReconnectRequested) {
        m_watchdogTime += dt;
    } else if (m_session->IsService() && m_reconnectState == ReconnectIdle) {
        m_watchdogTime += dt;
    } else if (m_reconnectState == ReconnectRequested) {
        if (!m_session->IsService()) {
            // connectTo resets this to idle when it gets past its first check. If the chosen
            // server has left the list, the state stays here, which keeps this branch from running
            // again every frame.
            m_reconnectState = Reconnecting;
            // A connection refused at once reports no socket error: search for the user's server instead.
            if (!connectTo(chosenServer())) startInGameSearch();
        } else {
            // Repeated each frame until the session leaves service.
            disconnectServer();
        }
    }
    // The limit itself does not fire: with frames of 0.5 s, frame 30 reaches 15.0 and returns, and
    // frame 31 acts.
    if (m_watchdogTime <= kWatchdogSeconds) return;
    m_watchdogTime = 0;
    if (underWay) {
        logLine("GameManagerBase: the game server did not finish the logon");
        // A stalled logon is not retried on the same server; the search asks where the user sits
        // instead.
        m_reconnectState = ReconnectIdle;
        m_session->IntermitConnect(true);
        startInGameSearch();
    } else if (m_reconnectState == ReconnectIdle) {
        if (m_noticeSink) m_noticeSink->ShowNoticeMsgByScript("NetReconnectError");
        // Set before the disconnect, so the next frame finds the request and takes the reconnect
        // branch.
        m_reconnectState = ReconnectRequested;
        disconnectServer();
    }
}

// The check's value wins when one is installed, because the answer -2 is written there and not in
// m_ownSearchID.
int GameManagerBase::pendingSearchID() {
    return m_inGameCheck ? m_inGameCheck->getInGameServerDisID() : m_ownSearchID;
}

void GameManagerBase::setPendingSearchID(int id) {
    m_ownSearchID = id;
    if (m_inGameCheck) m_inGameCheck->setInGameServerDisID(id);
}

void GameManagerBase::startInGameSearch() {
    // Any value but -1 blocks a new search, -2 included, so several socket errors within one wait
    // start a single search.
    if (pendingSearchID() != -1) return;
    // Ten searches start, each with a 3-second timer; the tenth timer's call arrives here with a
    // count of 10 and ends the series after about 30 seconds.
    if (m_searchCount >= kMaxSearches) {
        endSearchSeries("GameNetReconnectError");
        return;
    }
    ++m_searchCount;
    m_watchdogTime = 0;
    if (m_inGameCheck) {
        m_inGameCheck->resetInGameServerConnect();
        m_inGameCheck->checkInGameServer();
    }
    Time_CBInfo* timer =
        TimeManager::Instance().addCerterTimeCB(&GameManagerBase::closeClinet, this, kSearchSeconds, false);
    // Without a timer the id returns to -1, so a later failure can still start a search.
    setPendingSearchID(timer ? timer->m_id : -1);
}

void GameManagerBase::endSearchSeries(const char* key) {
    setPendingSearchID(-1);
    m_searchCount = 0;
    // A late answer of the last question must not start the series again.
    if (m_inGameCheck) m_inGameCheck->resetInGameServerConnect();
    showTopByScript(key);
    m_session->OnGFGameClose(0);
}

// The search timer has fired. An answer of -2 ends the series early with its own message;
// otherwise the id must go back to -1 first, or startInGameSearch would return at once.
void GameManagerBase::closeClinet() {
    if (pendingSearchID() == -2) {
        endSearchSeries("JoinRoomNumError");
        return;
    }
    setPendingSearchID(-1);
    startInGameSearch();
}

void GameManagerBase::onEventTCPSocketError(int code) {
    engine::Log::writef(engine::LogLevel::Info, "GameManagerBase::onEventTCPSocketError %d", code);
    startInGameSearch();
}

// Session events --------------------------------------------------------------------------------------------

void GameManagerBase::OnGRLogonSuccess(void*, int size) {
    logLine("GameManager::OnGRLogonSuccess");
    // A packet of another size leaves the watchdog counting, so the logon can still time out.
    if (size == kLogonSuccessSize) RestTick();
}

void GameManagerBase::OnGRLogonFinish() {
    logLine("GameManager::OnGRLogonFinish");
    m_reconnectState = ReconnectIdle;
    TimeManager::Instance().removeByFun(&GameManagerBase::closeClinet, this);
    // The timer is gone, whatever its state said (-2 included): the next failure must search again.
    if (pendingSearchID() != -1) setPendingSearchID(-1);
    // A logon that finishes ends the failure series: the next failure gets all its searches.
    m_searchCount = 0;
    IClientUserItem* me = m_session->GetMeUserItem();
    // A status of US_SIT or above means the user already has a seat, as after a reconnect, so the
    // game starts without asking for one.
    if (me && me->GetUserStatus() >= US_SIT) {
        if (!StartGame()) m_session->OnGFGameClose(1);
        return;
    }
    CB_GameLogonFinsh();
}

void GameManagerBase::CB_GameLogonFinsh() {
    if (m_session && !m_session->PerformQuickSitDown()) showTopByScript("RoomFull");
}

// True does not promise a kernel: CreateKernel deals with its own failure by ending the
// connection. An override that returns false makes the logon close the game.
bool GameManagerBase::StartGame() {
    logLine("GameManager::StartGame");
    CreateKernel();
    return true;
}

void GameManagerBase::CreateKernel() {
    logLine("GameManager::CreateKernel");
    CGameServerItem* server = chosenServer();
    IClientKernelSink* kernel = server ? CreateGame(server->m_GameServer.wKindID) : nullptr;
    if (!kernel) {
        m_session->IntermitConnect(true);
        return;
    }
    // The kernel is cleared before it is attached, and the session is told it is ready last, so
    // events meet an attached kernel without leftover state.
    kernel->clearInfo();
    m_session->SetClientKernelSink(kernel);
    m_session->OnGFGameReady();
}

// A heartbeat clears the silence time and also sets the reconnect state back to idle.
void GameManagerBase::HeartTick() {
    if (m_session) RestTick();
}

void GameManagerBase::onGRRequestFailure(const std::string&) {
    logLine("GameManager::onGRRequestFailure");
}
// Only logs the code; the text is dropped, and neither the search count nor the reconnect state
// changes.
void GameManagerBase::OnGRLogonFailure(long code, const std::string&) {
    engine::Log::writef(engine::LogLevel::Info, "GameManager::OnGRLogonFailure %ld", code);
}
void GameManagerBase::OnGRUpdateNotify(unsigned char, const std::string&) {
    logLine("GameManager::OnGRUpdateNotify");
}
void GameManagerBase::OnGRConfigColumn() {
    logLine("GameManager::OnGRConfigColumn");
}
void GameManagerBase::OnGRConfigServer() {
    logLine("GameManager::OnGRConfigServer");
}
void GameManagerBase::OnGRConfigProperty() {
    logLine("GameManager::OnGRConfigProperty");
}
void GameManagerBase::OnGRConfigUserRight() {
    logLine("GameManager::OnGRConfigUserRight");
}
void GameManagerBase::OnGRConfigFinish() {
    logLine("GameManager::OnGRConfigFinish");
}
void GameManagerBase::OnGRUserEnter(IClientUserItem*) {
    logLine("GameManager::OnGRUserEnter");
}
void GameManagerBase::OnGRUserUpdate(IClientUserItem*) {
    logLine("GameManager::OnGRUserUpdate");
}
void GameManagerBase::OnGRUserDelete(IClientUserItem*) {
    logLine("GameManager::OnGRUserDelete");
}
void GameManagerBase::OnGFUserInvite(const std::string&) {
    logLine("GameManager::OnGFUserInvite");
}
void GameManagerBase::OnGFUserInviteFailure(const std::string&) {
    logLine("GameManager::OnGFUserInviteFailure");
}
void GameManagerBase::OnGFServerClose(const std::string&) {
    logLine("ServerScene::OnGFServerClose");
}

// Texts
// ------------------------------------------------------------------------------------------------------

void GameManagerBase::showTopText(const char* gb18030) {
    // A null text becomes an empty string, since std::string must not be built from null.
    if (m_noticeSink) m_noticeSink->ShowTopMsg(utility::a_u8(std::string(gb18030 ? gb18030 : "")));
}

void GameManagerBase::showTopByScript(const char* key) {
    if (m_noticeSink) m_noticeSink->ShowTopMsgByScript(key);
}

void GameManagerBase::InsertNormalString(const char* text) {
    showTopText(text);
}
void GameManagerBase::InsertSystemString(const char* text) {
    showTopText(text);
}
void GameManagerBase::InsertPromptString(const char* text, int) {
    showTopText(text);
}
void GameManagerBase::InsertSystemStringScript(const char* key) {
    // The argument is a script key, not GB18030 text, so it skips the conversion; null becomes an
    // empty key for the same reason as in showTopText.
    showTopByScript(key ? key : "");
}

void GameManagerBase::applicationWillEnterForeground() {
    logLine("GameManagerBase::applicationWillEnterForeground");
    if (m_session) logLine("GameManagerBase::StartGameReconnect");
}
