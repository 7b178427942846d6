// A mission that queues its requests as callables run when the connection comes up, and dispatches replies
// to callbacks registered per sub command (the main command is not examined).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/mission/SocketMission.h"

// A queued callable of CCallMission.
class CallBase {
public:
    virtual ~CallBase() = default;
    virtual void CallFun() = 0;
};

class CallVoid : public CallBase {
public:
    explicit CallVoid(std::function<void()> function) : m_function(std::move(function)) {}
    void CallFun() override {
        if (m_function) m_function();
    }

private:
    std::function<void()> m_function;
};

template <typename T>
class CallStruct : public CallBase {
public:
    CallStruct(std::function<void(T)> function, T value) : m_function(std::move(function)), m_value(value) {}
    void CallFun() override {
        if (m_function) m_function(m_value);
    }

private:
    std::function<void(T)> m_function;
    T m_value;
};

class CCallMission : public CSocketMission {
public:
    using NetCallFunction = std::function<void(void* data, int size)>;
    struct NetCall {
        int iSub;
        NetCallFunction function;
    };

    CCallMission(std::string name, const char* url, int port, engine::Scheduler* scheduler = nullptr);

    // Queues fn to run at the next link; a request operation queues its send, then calls start().
    void addLinkCallFun(std::function<void()> fn);
    void addLinkCall(std::unique_ptr<CallBase> call);
    // Registers a reply handler; for a sub command registered twice only the first entry is called.
    void addNetCall(NetCallFunction fn, int sub);
    // Destroys the queued calls without running them.
    void clearCall();
    size_t queuedCalls() const { return m_linkCalls.size(); }
    const std::string& getMissionName() const { return m_missionName; }

    // Runs the queued calls in queue order. The queue is moved out first, so a call that re-enters start()
    // or stop() works on a fresh queue and cannot free the list being run; what it queues stays queued.
    void onEventTCPSocketLink() override;
    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;
    // The first handler whose sub command matches; none: false (the engine disconnects).
    bool onEventTCPSocketRead(int main, int sub, void* data, int size) override;

private:
    std::string m_missionName;
    std::vector<std::unique_ptr<CallBase>> m_linkCalls;
    std::vector<NetCall> m_netCalls;
};
