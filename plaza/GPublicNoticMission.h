// CGPublicNoticMission: fetches a public notice text by its key. Every request reaches its sink exactly
// once: with the server's answer, or with code -1 and an empty text when it cannot be sent or the
// connection ends first. A request made while the connection is open goes out on it at once; replies are
// matched to requests in order, and the mission stops when no request is left unanswered.
#pragma once

#include <deque>
#include <string>

#include "net/mission/SocketMission.h"
#include "plaza/CMD_LogonServer.h"

class CGPublicNoticMissionSink {
public:
    virtual ~CGPublicNoticMissionSink() = default;
    // text in UTF-8.
    virtual void onGPPublicNoticeResult(std::string key, int code, const char* text) {
        (void)key, (void)code, (void)text;
    }
};

class CGPublicNoticMission : public CSocketMission {
public:
    static constexpr int kFailureCode = -1;

    CGPublicNoticMission(const char* url, int port, engine::Scheduler* scheduler = nullptr);

    void setMissionSink(CGPublicNoticMissionSink* sink) { m_pSink = sink; }

    // Keeps the key (cut to 31 bytes) and starts; on an open connection the query goes out at once.
    void PublicNotice(const std::string& key);

    bool isPending() const { return !m_toSend.empty() || !m_awaiting.empty(); }

    void onEventTCPSocketLink() override;
    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;
    // (3,501) or (3,901): int32 code @0, text from @4.
    bool onEventTCPSocketRead(int main, int sub, void* data, int size) override;

private:
    // Reports every request not answered yet as failed.
    void failAll();
    void report(const std::string& key, int code, const char* text);

    std::deque<std::string> m_toSend;    // keys waiting for the link
    std::deque<std::string> m_awaiting;  // keys sent, in order, waiting for their replies
    CGPublicNoticMissionSink* m_pSink = nullptr;
};
