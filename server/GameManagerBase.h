// The game manager: the process-wide owner of the game-server session. Connects by kind or by server id,
// listens to the session, watches it with a heartbeat watchdog, re-establishes a silent connection, and
// after a connection failure asks the login server where the user sits, every 3 seconds, at most ten
// times. Notices and the in-game check belong to the layers above; they reach it through the two
// interfaces below, which the program installs. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Ref.h"
#include "plaza/ServerListData.h"
#include "server/ServerItem.h"
#include "ui/FvSingleton.h"
#include "ui/TimeManager.h"

// The notices the game manager shows. Not owned; null shows nothing.
class IGameNoticeSink {
public:
    virtual ~IGameNoticeSink() = default;
    // A text (UTF-8) as the banner from the top.
    virtual void ShowTopMsg(const std::string& text) { (void)text; }
    // The script string of key as the banner, or as the notice in the middle of the screen.
    virtual void ShowTopMsgByScript(const std::string& key) { (void)key; }
    virtual void ShowNoticeMsgByScript(const std::string& key) { (void)key; }
};

// The question to the login server in which game server the user sits (the user session), and the id it
// shares with the in-game mission: the pending search timer's id (0 or more), -1 for none, -2 when the
// answer "no server" came while the timer was pending. Not owned; null asks nothing.
class IInGameServerCheck {
public:
    virtual ~IInGameServerCheck() = default;
    virtual void resetInGameServerConnect() {}
    virtual void checkInGameServer() {}
    virtual void setInGameServerDisID(int id) { (void)id; }
    virtual int getInGameServerDisID() { return -1; }
};

class GameManagerBase : public IServerItemSink,
                        public IServerListDataSink,
                        public IStringMessageSink,
                        public engine::Ref,
                        public TimeNode,
                        public FvSingletonBase<GameManagerBase> {
public:
    // The key of the watchdog on the director's scheduler.
    static constexpr const char* kWatchdogKey = "GameManagerBase";
    static constexpr float kWatchdogSeconds = 15.0f;
    static constexpr float kSearchSeconds = 3.0f;
    // Searches of one failure series; the timer of the last one ends the series.
    static constexpr int kMaxSearches = 10;
    static constexpr int kLogonSuccessSize = 264;

    enum ReconnectState { ReconnectIdle = 0, ReconnectRequested = 1, Reconnecting = 2 };

    // Creates (or shares) the session, becomes its listener and text display and schedules the watchdog.
    GameManagerBase();
    ~GameManagerBase() override;

    void setNoticeSink(IGameNoticeSink* sink) { m_noticeSink = sink; }
    void setInGameServerCheck(IInGameServerCheck* check) { m_inGameCheck = check; }

    // The least busy server of the kind; false (and "System_Tips_2" shown) when the kind has none.
    bool connectGameServerByKindID(uint16_t kindID);
    // The listed server of that id; false when it is not listed.
    bool connectGameServerByServerID(int serverID);
    // Drops a connection that is under way or in service, then connects to server. The server becomes the
    // chosen one only when the session accepts it; false when it refused.
    bool connectGameServer(CGameServerItem* server);
    // Reconnects to the chosen server unless the session is in service.
    void connectServer();
    // Ends the session's connection.
    void disconnectServer();
    CGameServerItem* SearchGameServer(int serverID);
    void RestTick();
    void StartGameReconnect();
    // The watchdog, every frame.
    void upDataTime(float dt);
    // The search timer.
    void closeClinet();

    // IServerItemSink
    void onGRRequestFailure(const std::string& text) override;
    void OnGRLogonSuccess(void* data, int size) override;
    void OnGRLogonFailure(long code, const std::string& text) override;
    void OnGRLogonFinish() override;
    void OnGRUpdateNotify(unsigned char mustUpdate, const std::string& text) override;
    void OnGRConfigColumn() override;
    void OnGRConfigServer() override;
    void OnGRConfigProperty() override;
    void OnGRConfigUserRight() override;
    void OnGRConfigFinish() override;
    void OnGRUserEnter(IClientUserItem* user) override;
    void OnGRUserUpdate(IClientUserItem* user) override;
    void OnGRUserDelete(IClientUserItem* user) override;
    void OnGFUserInvite(const std::string& text) override;
    void OnGFUserInviteFailure(const std::string& text) override;
    void OnGFServerClose(const std::string& text) override;
    void CreateKernel() override;
    bool StartGame() override;
    void HeartTick() override;
    void onEventTCPSocketError(int code) override;

    // The end of a scene transition (nothing to do here).
    virtual void onSceneTransitionFinished() {}
    // The logon finished with the local user not seated: sit down.
    virtual void CB_GameLogonFinsh();

    // The table of the kind as the session's kernel sink, or null for a kind this program does not play.
    virtual IClientKernelSink* CreateGame(uint16_t kindID) = 0;
    // The fixed facts of the kind's logon, before a connection.
    virtual void loadGameBaseData(uint16_t kindID) = 0;

    // IStringMessageSink: server texts (GB18030) shown as the banner.
    void InsertNormalString(const char* text) override;
    void InsertSystemString(const char* text) override;
    void InsertSystemStringScript(const char* key) override;
    void InsertPromptString(const char* text, int type) override;

    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground();

    // State, for the program's checks and for tests.
    IServerItem* session() const { return m_session; }
    // The chosen server, looked up in the list each time (null when none was chosen or it left the list).
    CGameServerItem* chosenServer() const;
    int chosenServerID() const { return m_serverID; }
    int reconnectState() const { return m_reconnectState; }
    float watchdogTime() const { return m_watchdogTime; }
    int searchCount() const { return m_searchCount; }

private:
    bool connectTo(CGameServerItem* server);
    // Starts one search unless one is pending; past the last search, ends the series.
    void startInGameSearch();
    void endSearchSeries(const char* key);
    int pendingSearchID();
    void setPendingSearchID(int id);
    void showTopText(const char* gb18030);
    void showTopByScript(const char* key);

    IServerItem* m_session = nullptr;
    CServerItem* m_serverItem = nullptr;
    // Kept as the id: the list may replace its items, and a dangling item must never be read.
    int m_serverID = 0;
    int m_reconnectState = ReconnectIdle;
    float m_watchdogTime = 0;
    int m_searchCount = 0;
    // The pending search timer when no in-game check keeps its id.
    int m_ownSearchID = -1;
    IGameNoticeSink* m_noticeSink = nullptr;
    IInGameServerCheck* m_inGameCheck = nullptr;
};
