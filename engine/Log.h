// The platform log: one line per entry to stderr and, when configured, to a log file.
// Thread-safe (HTTP workers and platform threads may log); never pass a secret to it.
#pragma once

#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

// Hears every line the log writes (after the level filter), on the thread that logs and under the log's
// lock: an implementation only copies the text (it must not log). Used by the UI driver's "wait log".
class LogObserver {
public:
    virtual ~LogObserver() = default;
    virtual void onLogLine(LogLevel level, std::string_view text) = 0;
};

class Log {
public:
    // Writes one line when level is enabled. The line ends that close text are dropped (none is doubled);
    // every other byte below 0x20 and 0x7F is written as an escape ("\n", "\r", "\t", "\x1B"), so one
    // entry is always exactly one line whatever the text holds.
    static void write(LogLevel level, std::string_view text);
    // printf-style; the formatted text is cut at 4095 bytes.
    static void writef(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    static void setLevel(LogLevel level);
    static LogLevel level();
    static bool enabled(LogLevel level) { return level >= Log::level() && level != LogLevel::Off; }

    // Appends every later line to path as well (created with mode 0600); an empty path stops it.
    // Returns false when the file cannot be opened (the log keeps writing to stderr).
    static bool setFile(const std::string& path);

    // One observer, not owned, null allowed; it must outlive its registration.
    static void setObserver(LogObserver* observer);

    // Parses "debug", "info", "warn", "error", "off"; returns false and leaves level alone otherwise.
    static bool parseLevel(std::string_view name, LogLevel& level);
};

}  // namespace engine

// The network layer and the timer service log through this sink: the text goes to the platform log unchanged.
struct NetLog {
    static void Log(const char* text) { engine::Log::write(engine::LogLevel::Info, text ? text : ""); }
    static void Log(const std::string& text) { engine::Log::write(engine::LogLevel::Info, text); }
};
