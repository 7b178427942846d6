// The main-thread task queue: posts from another thread run on the thread that drains the queue.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "engine/TaskQueue.h"

namespace {

// Checks that posted tasks wait in the queue until a thread drains it, then run there in posting
// order with none lost. The first test goes through the director's queue, which a frame of the
// headless runner drains; the others call runPending on a queue of their own and use its result,
// the number of tasks run. Since tasks run only on the draining thread, the counters and vectors
// they change need no lock.
TEST(TaskQueue, TasksPostedFromAnotherThreadRunOnTheMainThreadInOrder) {
    engine::Director& director = engine::Director::instance();
    director.restart();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            director.taskQueue().post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    worker.join();
    engine::HeadlessRunner runner;
    runner.runFrames(1);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(TaskQueue, ATaskPostedByATaskWaitsForTheNextRun) {
    engine::TaskQueue queue;
    int runs = 0;
    queue.post([&] {
        ++runs;
        queue.post([&] { ++runs; });
    });
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(runs, 1);
    // The inner task was posted after the current batch had been taken, so it is counted as
    // pending and not as run.
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST(TaskQueue, ConcurrentPostersLoseNothing) {
    engine::TaskQueue queue;
    int runs = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) queue.post([&] { ++runs; });
        });
    }
    std::size_t ran = 0;
    // Drain while posting to exercise the swap against concurrent pushes.
    while (ran < 4000) ran += queue.runPending();
    for (auto& poster : posters) poster.join();
    // The loop has already counted 4000 tasks, so anything run here would be a duplicate and push
    // the total past the expected number.
    ran += queue.runPending();
    EXPECT_EQ(ran, 4000u);
    EXPECT_EQ(runs, 4000);
}

}  // namespace
