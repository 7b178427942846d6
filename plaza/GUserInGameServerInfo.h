// CGUserInGameServerInfo: asks the login server whether the logged-on user still sits in a game server,
// so that the client can reconnect to it. A reply counts only while a query is outstanding and only for the
// logged-on user; anything else is ignored and logged.
#pragma once

#include "net/mission/CallMission.h"
#include "plaza/CMD_LogonServer.h"

// Implemented by the user session. Besides the reply it keeps the pending in-game check id that the game
// manager and this mission share: the id of a delayed re-check timer (0 or more) or a negative state (-1
// none, -2 the reply said "no server" while a re-check was pending). A session implements the two
// accessors with exactly these signatures; the defaults keep no id.
class ICGUserInGameServerInfoSink {
public:
    virtual ~ICGUserInGameServerInfoSink() = default;
    virtual void onUserInGameServerID(CMD_GP_InGameSeverID* reply) { (void)reply; }
    virtual int getInGameServerDisID() { return -1; }
    virtual void setInGameServerDisID(int id) { (void)id; }
};

class CGUserInGameServerInfo : public CCallMission {
public:
    CGUserInGameServerInfo(const char* url, int port, engine::Scheduler* scheduler = nullptr);

    void setMissionSink(ICGUserInGameServerInfoSink* sink) { m_pSink = sink; }

    // Queues the query (3,305) for the user and starts.
    void PerformInGameServerID(int userId);

    bool isQueryOutstanding() const { return m_bQueryOutstanding; }

    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;

private:
    void sendQuery(int userId);
    // (3,305) CMD_GP_InGameSeverID: uint32 user id @0, uint32 server id @4; exactly 8 bytes.
    void onInGameServerID(void* data, int size);

    ICGUserInGameServerInfoSink* m_pSink = nullptr;
    bool m_bQueryOutstanding = false;
};
