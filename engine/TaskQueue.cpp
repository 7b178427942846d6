// The main-thread task queue: a locked vector swapped out by the frame loop.
#include "engine/TaskQueue.h"

namespace engine {

void TaskQueue::post(Task task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

std::size_t TaskQueue::runPending() {
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_tasks);
    }
    // Run outside the lock so a task may post again (it runs next frame) without deadlock.
    for (Task& task : tasks) task();
    return tasks.size();
}

std::size_t TaskQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

void TaskQueue::clear() {
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_tasks);
    }
}

}  // namespace engine
