// Platform log: formats a line with its level and writes it to stderr and the optional log file.
#include "engine/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

// Filters each message by level, turns it into one escaped line and sends that line to stderr, to
// an optional file and to an optional observer. writef() formats and then hands over to write(),
// which does the rest. The level is an atomic, so the filter runs without a lock; the descriptor
// and the observer are shared state under g_mutex, which is also held during output so that lines
// from several threads do not mix.
std::atomic<LogLevel> g_level{LogLevel::Info};
std::mutex g_mutex;
int g_fileDescriptor = -1;
LogObserver* g_observer = nullptr;

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "D";
        case LogLevel::Info:
            return "I";
        case LogLevel::Warn:
            return "W";
        case LogLevel::Error:
            return "E";
        case LogLevel::Off:
            break;
    }
    return "?";
}

// Control bytes of a text become visible escapes, so that outside text (an account name with a line feed, a
// terminal escape sequence) can neither start a line of its own nor reach the terminal.
void appendEscaped(std::string& line, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        // The unsigned copy matters: bytes from 0x80 up, as in UTF-8 text, would be negative in a
        // signed char and fail this test.
        if (byte >= 0x20 && byte != 0x7F) {
            line += character;
            continue;
        }
        line += '\\';
        switch (byte) {
            case '\n':
                line += 'n';
                break;
            case '\r':
                line += 'r';
                break;
            case '\t':
                line += 't';
                break;
            default:
                line += 'x';
                // Two hex digits, high half first: 0x1B gives 1 and B.
                line += kHex[byte >> 4];
                line += kHex[byte & 0xF];
                break;
        }
    }
}

// write() may take only part of the line, so the loop resumes after the bytes already taken. An
// error or a zero result drops the rest without a report.
void writeAll(int descriptor, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(descriptor, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void Log::write(LogLevel level, std::string_view text) {
    if (!enabled(level)) return;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string line;
    line.reserve(text.size() + 4);
    line += levelName(level);
    line += ' ';
    appendEscaped(line, text);
    line += '\n';
    std::lock_guard<std::mutex> lock(g_mutex);
    writeAll(STDERR_FILENO, line);
    if (g_fileDescriptor >= 0) writeAll(g_fileDescriptor, line);
    // The observer hears the line as written (escapes included), without its level prefix and line end.
    if (g_observer) g_observer->onLogLine(level, std::string_view(line).substr(2, line.size() - 3));
}

void Log::writef(LogLevel level, const char* format, ...) {
    if (!enabled(level)) return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would need: a text of 5000 bytes gives n = 5000
    // while the buffer holds 4095 and a terminator, so the smaller number is the real length.
    write(level, std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)));
}

void Log::setLevel(LogLevel level) {
    g_level = level;
}

LogLevel Log::level() {
    return g_level;
}

bool Log::setFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Closed under the lock, so no thread is writing to the descriptor at that moment. The old
    // file is let go even if the new one fails to open.
    if (g_fileDescriptor >= 0) ::close(g_fileDescriptor);
    g_fileDescriptor = -1;
    if (path.empty()) return true;
    g_fileDescriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return g_fileDescriptor >= 0;
}

// Waits for a line in progress, so once this returns the former observer gets no more calls.
// Calling it from onLogLine() would lock g_mutex twice on one thread.
void Log::setObserver(LogObserver* observer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_observer = observer;
}

bool Log::parseLevel(std::string_view name, LogLevel& level) {
    static constexpr std::pair<std::string_view, LogLevel> names[] = {{"debug", LogLevel::Debug},
                                                                      {"info", LogLevel::Info},
                                                                      {"warn", LogLevel::Warn},
                                                                      {"error", LogLevel::Error},
                                                                      {"off", LogLevel::Off}};
    for (const auto& [key, value] : names) {
        if (key == name) {
            level = value;
            return true;
        }
    }
    return false;
}

}  // namespace engine
