// The public notice query and its reply.
#include "plaza/GPublicNoticMission.h"

#include <cstring>

#include "engine/Log.h"
#include "net/WireRecord.h"
#include "plaza/TextField.h"
#include "ui/Utility.h"

// Sends notice queries over a socket and pairs each accepted reply with the oldest unanswered key.
// A key waits in m_toSend until the link event sends it, then in m_awaiting until a reply or a
// failure takes it out and report() passes the outcome to the sink. The code reads no key from a
// reply, so the order of m_awaiting alone decides which query it answers. Shut and error events
// both end in failAll(), which empties the two queues.
CGPublicNoticMission::CGPublicNoticMission(const char* url, int port, engine::Scheduler* scheduler)
    : CSocketMission(url, port, scheduler) {}

void CGPublicNoticMission::PublicNotice(const std::string& key) {
    if (isAlive()) NetLog::Log("CGPublicNoticMission::PublicNotice isAlive");
    // The cut leaves one byte of szKeyName for a terminator, so a 40-byte key keeps at most 31
    // bytes.
    m_toSend.push_back(key.substr(0, plaza::utf8CutLength(key, sizeof(CMD_GP_QueryNotice::szKeyName) - 1)));
    // A failed start fails everything queued, including keys from earlier calls.
    if (!start()) failAll();
}

void CGPublicNoticMission::report(const std::string& key, int code, const char* text) {
    if (m_pSink) m_pSink->onGPPublicNoticeResult(key, code, text);
}

void CGPublicNoticMission::failAll() {
    // Both queues are emptied into a local list before the first report, so a sink that calls
    // PublicNotice() from its callback queues a new request that this round does not touch. Sent
    // keys come first because they are older.
    std::deque<std::string> failed = std::move(m_awaiting);
    failed.insert(failed.end(), m_toSend.begin(), m_toSend.end());
    m_awaiting.clear();
    m_toSend.clear();
    for (const std::string& key : failed) report(key, kFailureCode, "");
}

void CGPublicNoticMission::onEventTCPSocketLink() {
    std::deque<std::string> keys = std::move(m_toSend);
    m_toSend.clear();
    for (const std::string& key : keys) {
        CMD_GP_QueryNotice request;
        plaza::copyTextField(request.szKeyName, key);
        // Only a key that was really sent may enter m_awaiting; an unsent one would shift every
        // later reply to the wrong key.
        if (send(MDM_GP_USER_SERVICE, SUB_GP_PUBLIC_NOTICE, &request, sizeof request)) {
            m_awaiting.push_back(key);
        } else {
            report(key, kFailureCode, "");
        }
    }
}

void CGPublicNoticMission::onEventTCPSocketShut() {
    NetLog::Log("CGPublicNoticMission::onEventTCPSocketShut");
    failAll();
}

void CGPublicNoticMission::onEventTCPSocketError(int code) {
    engine::Log::writef(engine::LogLevel::Info, "CGPublicNoticMission::onEventTCPSocketError code[%d]", code);
    failAll();
}

bool CGPublicNoticMission::onEventTCPSocketRead(int main, int sub, void* data, int size) {
    if (main != MDM_GP_USER_SERVICE ||
        (sub != SUB_GP_PUBLIC_NOTICE_RESULT && sub != SUB_GP_OPERATE_FAILURE)) {
        return false;
    }
    const auto result = net::readRecord<CMD_GP_PublicNoticeResult>(data, size, net::SizeRule::AtLeast);
    if (!result) {
        engine::Log::writef(engine::LogLevel::Warn, "CGPublicNoticMission: reply of %d bytes refused", size);
        return false;  // the shut event that follows reports the failure
    }
    const std::string text =
        utility::a_u8(plaza::readPayloadText(data, size, sizeof(CMD_GP_PublicNoticeResult)));
    if (m_awaiting.empty()) {
        NetLog::Log("CGPublicNoticMission: reply without a query ignored");
        return true;
    }
    const std::string key = m_awaiting.front();
    m_awaiting.pop_front();
    // Stopping comes before the report, so a request the sink makes in its callback is not cut off
    // by this stop(). The answered key is already out of the queue, so a shut event cannot report
    // it a second time.
    if (m_awaiting.empty() && m_toSend.empty()) stop();
    report(key, result->lResultCode, text.c_str());
    return true;
}
