// The mission base: address, start and stop, sending through the owned socket engine.
#include "net/mission/SocketMission.h"

#include <cstring>

CSocketMission::CSocketMission(const char* url, int port, engine::Scheduler* scheduler)
    : m_pSocketEngine(new net::CSocketEngine(scheduler)) {
    m_szUrl[0] = '\0';
    m_pSocketEngine->setTCPValidate(false);
    m_pSocketEngine->setSocketEngineSink(this);
    setUrl(url, port);
}

// The derived part of the mission is already gone when this runs, so the sink must be cleared
// before the engine is destroyed.
CSocketMission::~CSocketMission() {
    m_pSocketEngine->setSocketEngineSink(nullptr);
    net::ISocketEngine::destory(m_pSocketEngine);
}

void CSocketMission::setUrl(const char* url, int port) {
    const char* text = url ? url : "";
    // Looks at no more than 259 bytes, which leaves room for the terminator: a 300-byte address
    // keeps its first 259.
    const size_t length = strnlen(text, kUrlCapacity - 1);
    std::memcpy(m_szUrl, text, length);
    m_szUrl[length] = '\0';
    m_nPort = port;
}

// Queue the request before calling this. On an open connection the link handler runs inside
// start(), and a new address from setUrl() is not used until a connect is needed.
bool CSocketMission::start() {
    if (m_pSocketEngine->isAlive()) {
        onEventTCPSocketLink();
        return true;
    }
    return m_pSocketEngine->connect(m_szUrl, m_nPort);
}

void CSocketMission::stop() {
    m_pSocketEngine->disconnect();
}

bool CSocketMission::isAlive() const {
    return m_pSocketEngine->isAlive();
}

bool CSocketMission::send(int main, int sub, void* data, int size) {
    return m_pSocketEngine->send(main, sub, data, size);
}

bool CSocketMission::send(int main, int sub) {
    return m_pSocketEngine->send(main, sub, nullptr, 0);
}

void CSocketMission::setConnectTimeout(float seconds) {
    m_pSocketEngine->setSoTimeout(seconds);
}
