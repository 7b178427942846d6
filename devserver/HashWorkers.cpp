// Worker threads of the password hashes, with an eventfd that tells the loop results are waiting.
#include "devserver/HashWorkers.h"

#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "engine/Log.h"

namespace devserver {
namespace {

// Moves password hashing off the event loop. verify and hash queue a job, a worker takes it and
// computes without holding the lock, then puts the result in m_finished and raises the eventfd.
// The loop's thread sees the descriptor turn readable and calls runCompletions, which runs the
// callbacks there. One mutex guards both queues and the stop flag. Passwords are zeroed before
// their strings are cleared, because clearing alone leaves the bytes in the buffer.
void wipe(std::string& secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

HashWorkers::HashWorkers(const PasswordHasher& hasher, int workers) : m_hasher(hasher) {
    // Non-blocking, so that runCompletions returns at once when no result is waiting.
    m_ready = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_ready < 0) {
        engine::Log::writef(engine::LogLevel::Error, "devserver: cannot create the hash workers' eventfd: %s",
                            std::strerror(errno));
        return;
    }
    for (int i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error& error) {
            engine::Log::writef(engine::LogLevel::Error, "devserver: hash worker %d cannot start: %s", i + 1,
                                error.what());
            // The workers already running are kept, so the pool may be smaller than asked for.
            break;
        }
    }
}

HashWorkers::~HashWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (Job& job : m_jobs) wipe(job.password);
        m_jobs.clear();
    }
    m_wake.notify_all();
    // Joining comes before closing the eventfd, because a worker may still write to it.
    for (std::thread& thread : m_threads) thread.join();
    if (m_ready >= 0) ::close(m_ready);
}

void HashWorkers::verify(std::string storedHash, std::string password, Completion done) {
    submit({true, std::move(storedHash), std::move(password), std::move(done)});
}

void HashWorkers::hash(std::string password, Completion done) {
    submit({false, {}, std::move(password), std::move(done)});
}

void HashWorkers::submit(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void HashWorkers::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping wins over queued work, so jobs left in the queue are not started.
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Finished finished;
        finished.done = std::move(job.done);
        finished.ok = job.check ? m_hasher.verify(job.storedHash, job.password)
                                : m_hasher.hash(job.password, finished.hash);
        wipe(job.password);
        ++m_jobsRun;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
            m_finished.push_back(std::move(finished));
        }
        const uint64_t one = 1;
        // The write follows the push, so a loop woken by it finds the result already in place.
        [[maybe_unused]] const ssize_t written = ::write(m_ready, &one, sizeof one);
    }
}

size_t HashWorkers::runCompletions() {
    uint64_t count = 0;
    // The counter is reset before the results are taken. In the reverse order, a result added
    // between the two steps would lose its wake-up and wait for the next one.
    [[maybe_unused]] const ssize_t drained = ::read(m_ready, &count, sizeof count);
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        finished.swap(m_finished);
    }
    // The lock is released by now, so a completion may queue another job without deadlocking on
    // the mutex.
    for (Finished& result : finished) result.done(result.ok, std::move(result.hash));
    return finished.size();
}

size_t HashWorkers::waitAndRunCompletions(int timeoutMilliseconds) {
    pollfd ready{m_ready, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMilliseconds) <= 0) return 0;
    return runCompletions();
}

}  // namespace devserver
