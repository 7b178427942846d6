// Captures the platform log into a temporary file for the life of the object, so tests can check the
// lines that code wrote (the log still goes to stderr as well).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Log.h"

namespace uitest {

class LogCapture {
public:
    explicit LogCapture(engine::LogLevel level = engine::LogLevel::Info)
        : m_previousLevel(engine::Log::level()) {
        static int serial = 0;
        m_path = (std::filesystem::temp_directory_path() /
                  ("mj-ui-log-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                     .string();
        std::filesystem::remove(m_path);
        engine::Log::setFile(m_path);
        engine::Log::setLevel(level);
    }
    ~LogCapture() {
        engine::Log::setFile("");
        engine::Log::setLevel(m_previousLevel);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far, without the level prefix ("I ", "D ", ...).
    std::vector<std::string> lines() const {
        std::ifstream in(m_path);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line.size() >= 2 ? line.substr(2) : line);
        return result;
    }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const std::string& candidate : lines()) n += candidate == line;
        return n;
    }
    size_t countStartingWith(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& candidate : lines()) n += candidate.rfind(prefix, 0) == 0;
        return n;
    }

private:
    std::string m_path;
    engine::LogLevel m_previousLevel;
};

}  // namespace uitest
