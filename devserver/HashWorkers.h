// A small pool of threads that run the password hashes and checks (libsodium is thread-safe) beside the
// event loop, so that one costly hash never stalls the other connections. Jobs run in the order queued;
// their results wait in a completion queue that the loop's thread drains when readyDescriptor() (an
// eventfd joined to the poll set) turns readable. Nothing else of the server is touched by the workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devserver/PasswordHasher.h"

namespace devserver {

class HashWorkers {
public:
    // ok: the password matched (a check) or the hash was made (then in hash). Runs on the draining thread.
    using Completion = std::function<void(bool ok, std::string hash)>;

    // Starts workers threads; started() tells whether any could be.
    HashWorkers(const PasswordHasher& hasher, int workers);
    // Stops the workers after the jobs they run; queued jobs and undelivered results are dropped.
    ~HashWorkers();
    HashWorkers(const HashWorkers&) = delete;
    HashWorkers& operator=(const HashWorkers&) = delete;

    bool started() const { return m_ready >= 0 && !m_threads.empty(); }
    int workerCount() const { return static_cast<int>(m_threads.size()); }
    // Hashes and checks run so far.
    uint64_t jobsRun() const { return m_jobsRun.load(); }

    // Queue a check of password against storedHash, or the hash of a new password. The password copy is
    // wiped once used.
    void verify(std::string storedHash, std::string password, Completion done);
    void hash(std::string password, Completion done);

    // Readable while results wait for runCompletions().
    int readyDescriptor() const { return m_ready; }
    // Calls the completions of the finished jobs on this thread; returns how many ran.
    size_t runCompletions();
    // Waits (bounded) until a result is ready, then runs the completions; for loops of tests and benchmarks.
    size_t waitAndRunCompletions(int timeoutMilliseconds);

private:
    struct Job {
        bool check = true;
        std::string storedHash;
        std::string password;
        Completion done;
    };
    struct Finished {
        bool ok = false;
        std::string hash;
        Completion done;
    };

    void submit(Job job);
    void work();

    const PasswordHasher& m_hasher;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Finished> m_finished;
    bool m_stopping = false;
    std::atomic<uint64_t> m_jobsRun{0};
    int m_ready = -1;
    std::vector<std::thread> m_threads;
};

}  // namespace devserver
