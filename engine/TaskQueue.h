// The main-thread task queue: any thread posts a callable; the frame loop runs them on the main thread.
// This is the only engine object that is safe to touch from other threads (HTTP workers, platform callbacks).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class TaskQueue {
public:
    using Task = std::function<void()>;

    // Thread-safe. The task runs on the main thread during a later frame, in order of posting.
    void post(Task task);
    // Main thread: runs the tasks posted before this call (tasks they post wait for the next call).
    // Returns how many ran.
    std::size_t runPending();
    // Thread-safe.
    std::size_t pendingCount() const;
    // Drops every task not yet run (used at shutdown so no task outlives what it captured).
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Task> m_tasks;
};

}  // namespace engine
