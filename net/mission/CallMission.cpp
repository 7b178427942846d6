// Link queue and reply table of CCallMission.
#include "net/mission/CallMission.h"

#include "engine/Log.h"

CCallMission::CCallMission(std::string name, const char* url, int port, engine::Scheduler* scheduler)
    : CSocketMission(url, port, scheduler), m_missionName(std::move(name)) {}

void CCallMission::addLinkCallFun(std::function<void()> fn) {
    m_linkCalls.push_back(std::make_unique<CallVoid>(std::move(fn)));
}

// A null call is dropped here, so the loop in onEventTCPSocketLink() can call through each entry
// unchecked.
void CCallMission::addLinkCall(std::unique_ptr<CallBase> call) {
    if (call) m_linkCalls.push_back(std::move(call));
}

// Entries stay as long as the mission, since clearCall() leaves m_netCalls alone; registering the
// same handler again before a request only lengthens the list.
void CCallMission::addNetCall(NetCallFunction fn, int sub) {
    m_netCalls.push_back({sub, std::move(fn)});
}

void CCallMission::clearCall() {
    m_linkCalls.clear();
}

void CCallMission::onEventTCPSocketLink() {
    NetLog::Log(m_missionName + ":onEventTCPSocketLink");
    std::vector<std::unique_ptr<CallBase>> calls = std::move(m_linkCalls);
    m_linkCalls.clear();
    for (auto& call : calls) call->CallFun();
}

// A request still queued when the connection ends is dropped and does not go out on a later link.
// Calls already moved out by onEventTCPSocketLink() are not affected and still run.
void CCallMission::onEventTCPSocketShut() {
    NetLog::Log(m_missionName + ":onEventTCPSocketShut");
    clearCall();
}

void CCallMission::onEventTCPSocketError(int code) {
    (void)code;
    clearCall();
}

bool CCallMission::onEventTCPSocketRead(int main, int sub, void* data, int size) {
    (void)main;
    NetLog::Log(m_missionName + ":onEventTCPSocketRead");
    for (const NetCall& entry : m_netCalls) {
        if (entry.iSub != sub) continue;
        // A copy, so that a handler registering further handlers cannot move the one being run.
        NetCallFunction function = entry.function;
        // An entry with an empty function still counts as handled: nothing runs, but the result is
        // true.
        if (function) function(data, size);
        return true;
    }
    return false;
}
