// What the record tests share: the local time zone pinned to UTC, a captured log, and a builder of hands
// (start cards and steps) in the record lines' terms.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "record/RecordLines.h"

namespace recordtest {

// Dates are local times: the tests read them in UTC.
inline void pinTimeZone() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// The platform log copied to a temporary file while the object lives.
class LogCapture {
public:
    LogCapture() : m_previous(engine::Log::level()) {
        static int serial = 0;
        m_path = (std::filesystem::temp_directory_path() /
                  ("mj-record-log-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                     .string();
        std::filesystem::remove(m_path);
        engine::Log::setFile(m_path);
        engine::Log::setLevel(engine::LogLevel::Info);
    }
    ~LogCapture() {
        engine::Log::setFile("");
        engine::Log::setLevel(m_previous);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::string m_path;
    engine::LogLevel m_previous;
};

// start_cards for the given cards (suit cards and honours at their index, flowers from 36).
inline std::string startCards(std::initializer_list<std::pair<uint8_t, int>> cards) {
    std::string counts(53, '\0');
    for (const auto& [card, count] : cards) {
        const int colour = card >> 4, value = card & 0x0F;
        const int index = colour <= 3   ? colour * 9 + value - 1
                          : colour == 4 ? 36 + value - 1
                                        : 45 + value - 1;
        counts[size_t(index)] = static_cast<char>(counts[size_t(index)] + count);
    }
    return counts;
}

inline tagPrivateOperationLine step(int chair, int kind, int card, int provider = -1) {
    return {chair, kind, card, provider < 0 ? chair : provider};
}

}  // namespace recordtest
