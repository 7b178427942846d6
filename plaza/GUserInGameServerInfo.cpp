// The in-game-server query and its reply.
#include "plaza/GUserInGameServerInfo.h"

#include <cstring>

#include "engine/Log.h"
#include "net/WireRecord.h"
#include "plaza/GlobalUserInfo.h"
#include "ui/TimeManager.h"

// Asks the login server which game server a user is in and gives an accepted reply to the sink.
// PerformInGameServerID() queues a link call that runs sendQuery(), which raises
// m_bQueryOutstanding once the send succeeds. The flag falls on an accepted reply, a shut or an
// error, so a late or repeated reply is dropped.
CGUserInGameServerInfo::CGUserInGameServerInfo(const char* url, int port, engine::Scheduler* scheduler)
    : CCallMission("CGUserInGameServerInfo", url, port, scheduler) {
    addNetCall([this](void* data, int size) { onInGameServerID(data, size); }, SUB_GP_QUERY_INGAME_SERVERID);
}

void CGUserInGameServerInfo::PerformInGameServerID(int userId) {
    addLinkCall(std::make_unique<CallStruct<int>>([this](int id) { sendQuery(id); }, userId));
    start();
}

void CGUserInGameServerInfo::sendQuery(int userId) {
    CMD_GP_QueryInGameSeverID request{uint32_t(userId)};
    if (send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, &request, sizeof request))
        m_bQueryOutstanding = true;
}

void CGUserInGameServerInfo::onEventTCPSocketShut() {
    m_bQueryOutstanding = false;
    CCallMission::onEventTCPSocketShut();
}

void CGUserInGameServerInfo::onEventTCPSocketError(int code) {
    m_bQueryOutstanding = false;
    CCallMission::onEventTCPSocketError(code);
}

void CGUserInGameServerInfo::onInGameServerID(void* data, int size) {
    auto received = net::readRecord<CMD_GP_InGameSeverID>(data, size, net::SizeRule::Exact);
    if (!received) {
        engine::Log::writef(engine::LogLevel::Warn, "CGUserInGameServerInfo: reply of %d bytes ignored",
                            size);
        return;
    }
    CMD_GP_InGameSeverID& reply = *received;
    if (!m_bQueryOutstanding) {
        NetLog::Log("CGUserInGameServerInfo: reply without a query ignored");
        return;
    }
    // This return leaves the query outstanding, so a later reply for the right user is still
    // accepted.
    if (reply.dwUserID != CGlobalUserInfo::getUserID()) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "CGUserInGameServerInfo: reply for user %u ignored (logged on: %u)",
                            reply.dwUserID, CGlobalUserInfo::getUserID());
        return;
    }
    // Cleared before the sink is called, so a query sent from within the callback keeps its own
    // flag.
    m_bQueryOutstanding = false;
    if (m_pSink == nullptr) return;

    const int pending = m_pSink->getInGameServerDisID();
    // Suppose timer 7 is pending. Server id 0 stores -2 and returns, leaving the timer in place
    // and skipping onUserInGameServerID(); server id 12 removes timer 7 and delivers the reply.
    // With a negative id, even a reply with server id 0 is delivered.
    if (pending >= 0) {
        if (reply.dwServerID == 0) {
            m_pSink->setInGameServerDisID(-2);
            return;
        }
        TimeManager::Instance().removeByID(pending);
    }
    m_pSink->onUserInGameServerID(&reply);
    // Set after the callback, so -1 is the final state even if the callback stored another id.
    m_pSink->setInGameServerDisID(-1);
}
