// Missions: short-lived conversations with the login server. A mission owns one socket engine and is its
// sink; a request operation records what to send and calls start(), the link event sends it, replies are
// handled in onEventTCPSocketRead() and the mission stops once the exchange is complete.
//
// Promises: main thread only; every handler runs inside the frame poll of the mission's socket engine. A
// handler may call start(), stop() or send() of its own mission but must not destroy it. A destroyed
// mission first leaves its engine's sink, so no event reaches it half-destroyed.
#pragma once

#include "net/SocketEngine.h"

namespace engine {
class Scheduler;
}

class CSocketMission : public net::ISocketEngineSink {
public:
    static constexpr int kUrlCapacity = 260;  // at most 259 characters of address

    // scheduler null: the director's scheduler (the frame loop polls the connection).
    CSocketMission(const char* url, int port, engine::Scheduler* scheduler = nullptr);
    ~CSocketMission() override;
    CSocketMission(const CSocketMission&) = delete;
    CSocketMission& operator=(const CSocketMission&) = delete;

    // Copies the address (null becomes empty; cut to 259 characters) and the port; used by the next start().
    void setUrl(const char* url, int port);
    const char* getUrl() const { return m_szUrl; }
    int getPort() const { return m_nPort; }

    // Established connection: runs onEventTCPSocketLink() at once (the request goes out on the open
    // connection) and returns true. Otherwise asks the engine to connect; the link event comes later.
    bool start();
    // Disconnects; an established connection reports onEventTCPSocketShut() before stop() returns.
    void stop();
    bool isAlive() const;
    bool send(int main, int sub, void* data, int size);
    bool send(int main, int sub);

    // Connect time-out of the engine (5 s by default); tests shorten it.
    void setConnectTimeout(float seconds);

private:
    net::CSocketEngine* m_pSocketEngine;
    char m_szUrl[kUrlCapacity];
    int m_nPort = 0;
};
