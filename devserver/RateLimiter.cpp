// Failure windows per key.
#include "devserver/RateLimiter.h"

namespace devserver {

// Keeps one failure window per key, which recordFailure opens, blocked reads and prune erases.
// They share one age test, so a window is over once exactly m_window milliseconds have passed.
bool RateLimiter::blocked(const std::string& key, int64_t now) const {
    const auto found = m_windows.find(key);
    return found != m_windows.end() && now - found->second.start < m_window &&
           found->second.failures >= m_limit;
}

bool RateLimiter::recordFailure(const std::string& key, int64_t now) {
    Window& window = m_windows[key];
    if (window.failures == 0 || now - window.start >= m_window) window = Window{now, 0};
    // Equality makes this true once per window: with a limit of 3, the third failure gives true
    // and a fourth false.
    return ++window.failures == m_limit;
}

void RateLimiter::prune(int64_t now) {
    for (auto found = m_windows.begin(); found != m_windows.end();) {
        if (now - found->second.start >= m_window)
            found = m_windows.erase(found);
        else
            ++found;
    }
}

}  // namespace devserver
