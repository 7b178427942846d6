// Test helper: sends the platform log to a temporary file at debug level and hands back the captured lines.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Log.h"

// Redirects the process-wide log for as long as an object lives: construction saves the level,
// then switches file and level, and destruction puts the level back and deletes the file. The
// process id and a serial number keep captures apart.
class LogCapture {
public:
    LogCapture()
        : m_path(std::filesystem::temp_directory_path() /
                 ("mj-game-log-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++))),
          m_previous(engine::Log::level()) {
        // A leftover of an earlier process with the same id goes first, so its lines cannot pass
        // for new ones.
        std::filesystem::remove(m_path);
        engine::Log::setFile(m_path);
        engine::Log::setLevel(engine::LogLevel::Debug);
    }

    ~LogCapture() {
        engine::Log::setFile("");
        engine::Log::setLevel(m_previous);
        std::filesystem::remove(m_path);
    }

    std::vector<std::string> lines() const {
        std::ifstream in(m_path);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    static inline int s_serial = 0;
    std::filesystem::path m_path;
    engine::LogLevel m_previous;
};
