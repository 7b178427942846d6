// Counts failures per key (an account, a peer address) in windows that open with a key's first failure:
// once a window holds limit failures the key is blocked until the window ends. Times are monotonic
// milliseconds passed in by the caller. Loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace devserver {

class RateLimiter {
public:
    RateLimiter(int limit, int64_t windowMilliseconds) : m_limit(limit), m_window(windowMilliseconds) {}

    bool blocked(const std::string& key, int64_t now) const;
    // Counts one failure; true when it is the one that blocks the key.
    bool recordFailure(const std::string& key, int64_t now);
    // Forgets the windows that have ended, so the table holds only the last window's keys.
    void prune(int64_t now);
    size_t trackedKeys() const { return m_windows.size(); }

private:
    struct Window {
        int64_t start = 0;
        int failures = 0;
    };

    int m_limit;
    int64_t m_window;
    std::unordered_map<std::string, Window> m_windows;
};

}  // namespace devserver
