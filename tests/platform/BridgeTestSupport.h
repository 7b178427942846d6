// Shared pieces of the bridge tests: a log observer that keeps every line, and a sink that records the
// callbacks with the thread they ran on.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "platform/JniFun.h"

namespace bridgetest {

// Installs itself as the log observer on construction and sets none on destruction, without
// putting back an earlier one. Not copyable, since the observer pointer has to match the one
// object that clears it.
class LogLines : public engine::LogObserver {
public:
    LogLines() { engine::Log::setObserver(this); }
    ~LogLines() override { engine::Log::setObserver(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The view is copied into an owned string, and the lock is held because lines may be logged
    // from worker threads while a test is counting.
    void onLogLine(engine::LogLevel, std::string_view text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(text);
    }
    // Compares the whole line; containsText is for a part of one.
    size_t count(const std::string& line) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count(m_lines.begin(), m_lines.end(), line));
    }
    bool containsText(const std::string& part) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

private:
    // Mutable so that the const queries can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class RecordingSink : public IJniFunSink {
public:
    struct Call {
        std::string kind;
        std::string text;
        std::thread::id thread;
    };
    void WxLoginGetAccessToken(const std::string& text) override {
        calls.push_back({"access", text, std::this_thread::get_id()});
    }
    void WxLoginGetFailToken(const std::string& text) override {
        calls.push_back({"fail", text, std::this_thread::get_id()});
    }
    void showShareNotice(const std::string& key, const std::string& value) override {
        // A notice without a value is stored as its bare key, so no trailing space enters a
        // comparison.
        calls.push_back({"notice", value.empty() ? key : key + " " + value, std::this_thread::get_id()});
    }
    // Unlocked: a test reads it on the thread the callbacks are expected to arrive on.
    std::vector<Call> calls;
};

}  // namespace bridgetest
