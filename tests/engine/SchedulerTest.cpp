// Frame scheduler: intervals, repeat counts, delays, pause, priorities, and changes made from callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Scheduler.h"

namespace {

using engine::Scheduler;

// Runs frames of 0.125 s (exact in binary) and records the frame numbers (1-based) at which the callback ran.
std::vector<int> callFrames(float interval, unsigned repeat, float delay, int frames) {
    // A fresh scheduler for each call keeps one row's timers and gathered time out of the next.
    Scheduler scheduler;
    std::vector<int> calls;
    // Captured by reference and declared outside the loop, so the callback reads the number of the
    // update now in progress.
    int frame = 0;
    // Only the address is used, as the identity under which the callback is filed; the value is
    // not read.
    int target = 0;
    scheduler.schedule(
        &target, "tick", [&](float) { calls.push_back(frame); }, interval, repeat, delay);
    for (frame = 1; frame <= frames; ++frame) scheduler.update(0.125f);
    return calls;
}

// Each row runs eight frames, 1 s in all. The repeat count is the number of calls after the first,
// and a delay stands in for the first interval instead of adding to it: delay 0.25 with interval
// 0.5 fires at 0.25 s (frame 2) and 0.75 s (frame 6). An interval of 0.05 fits twice into one
// frame and still gives one call, so missed intervals are not made up.
TEST(Scheduler, IntervalRepeatAndDelay) {
    struct Case {
        const char* name;
        float interval;
        unsigned repeat;
        float delay;
        std::vector<int> frames;
    };
    const std::vector<Case> cases = {
        {"every frame", 0, Scheduler::RepeatForever, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"every 0.5 s", 0.5f, Scheduler::RepeatForever, 0, {4, 8}},
        {"repeat 0 is one call", 0.25f, 0, 0, {2}},
        {"repeat 2 is three calls", 0, 2, 0, {1, 2, 3}},
        {"delay then interval", 0.5f, Scheduler::RepeatForever, 0.25f, {2, 6}},
        {"delay then every frame", 0, 1, 0.5f, {4, 5}},
        {"interval below the frame: one call per frame",
         0.05f,
         Scheduler::RepeatForever,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(callFrames(row.interval, row.repeat, row.delay, 8), row.frames) << row.name;
}

TEST(Scheduler, ExactFrameCountsWithBinaryExactSteps) {
    Scheduler scheduler;
    int target = 0;
    std::vector<float> passed;
    scheduler.schedule(
        &target, "tick", [&](float dt) { passed.push_back(dt); }, 0.5f, 2, 0.25f);
    // The third call falls at 0.25 + 0.5 + 0.5 = 1.25 s, which is frame 10; frames 11 and 12 would
    // show a fourth call if the repeat count were not kept.
    for (int i = 0; i < 12; ++i) scheduler.update(0.125f);
    // Delay 0.25 (two frames), then every 0.5 (four frames), three calls in all.
    ASSERT_EQ(passed.size(), 3u);
    // The callback receives the time gathered since the start or its last call, not the 0.125 s
    // step of the frame.
    EXPECT_FLOAT_EQ(passed[0], 0.25f);
    EXPECT_FLOAT_EQ(passed[1], 0.5f);
    EXPECT_FLOAT_EQ(passed[2], 0.5f);
    // A timer that has used up its repeats leaves the scheduler by itself, without an unschedule
    // call.
    EXPECT_FALSE(scheduler.isScheduled(&target, "tick"));
    EXPECT_EQ(scheduler.size(), 0u);
}

TEST(Scheduler, ScheduleOnceRunsOnceAfterTheDelay) {
    Scheduler scheduler;
    int target = 0;
    int calls = 0;
    scheduler.scheduleOnce(
        &target, "once", [&](float) { ++calls; }, 0.5f);
    // Three frames reach 0.375 s, short of the delay; the fourth lands on 0.5 s exactly.
    for (int i = 0; i < 3; ++i) scheduler.update(0.125f);
    EXPECT_EQ(calls, 0);
    scheduler.update(0.125f);
    EXPECT_EQ(calls, 1);
    // Another full second, twice the delay, would reveal a timer that repeats.
    for (int i = 0; i < 8; ++i) scheduler.update(0.125f);
    EXPECT_EQ(calls, 1);
}

// The target address and the key together identify an entry. The same pair replaces the callback
// and leaves the size at 1, while the same key on another target is a second entry.
TEST(Scheduler, SchedulingThePairAgainUpdatesIt) {
    Scheduler scheduler;
    int target = 0;
    std::string last;
    scheduler.schedule(
        &target, "key", [&](float) { last = "first"; }, 0);
    scheduler.schedule(
        &target, "key", [&](float) { last = "second"; }, 0);
    EXPECT_EQ(scheduler.size(), 1u);
    scheduler.update(0.1f);
    EXPECT_EQ(last, "second");
    int other = 0;
    scheduler.schedule(
        &other, "key", [&](float) {}, 0);
    EXPECT_EQ(scheduler.size(), 2u);
}

TEST(Scheduler, UpdatesRunByPriorityBeforeTimers) {
    Scheduler scheduler;
    int a = 0, b = 0, c = 0, d = 0;
    std::string order;
    // Scheduled before the others, so its last place in the order comes from being a timer and not
    // from the order of these calls.
    scheduler.schedule(&d, "timer", [&](float) { order += 'd'; });
    scheduler.scheduleUpdate(
        &a, [&](float) { order += 'a'; }, 5);
    scheduler.scheduleUpdate(
        &b, [&](float) { order += 'b'; }, -1);
    scheduler.scheduleUpdate(
        &c, [&](float) { order += 'c'; }, 5);
    scheduler.update(0.1f);
    // Lower priority numbers run first, so b at -1 leads; a and c share 5 and keep the order in
    // which they were scheduled.
    EXPECT_EQ(order, "bacd");
    // A per-frame update is filed under a reserved key, so the lookup by key finds it as well.
    EXPECT_TRUE(scheduler.isScheduled(&a, Scheduler::UpdateKey));
}

TEST(Scheduler, PausedTargetNeitherRunsNorAdvances) {
    Scheduler scheduler;
    int target = 0;
    int calls = 0;
    scheduler.schedule(
        &target, "tick", [&](float) { ++calls; }, 0.5f);
    // Gathers half of the 0.5 s interval before the pause.
    scheduler.update(0.25f);
    scheduler.pauseTarget(&target);
    EXPECT_TRUE(scheduler.isTargetPaused(&target));
    // These 2.5 s would be enough for several calls if time were gathered during the pause.
    for (int i = 0; i < 10; ++i) scheduler.update(0.25f);
    EXPECT_EQ(calls, 0);
    scheduler.resumeTarget(&target);
    // Adds 0.25 s to the 0.25 s held from before the pause and so reaches the interval; a pause
    // that reset the timer would give no call here.
    scheduler.update(0.25f);
    EXPECT_EQ(calls, 1);
    // The pause state belongs to the target, so a callback scheduled while paused waits too.
    scheduler.pauseTarget(&target);
    scheduler.schedule(&target, "other", [&](float) { ++calls; });
    scheduler.update(0.25f);
    EXPECT_EQ(calls, 1);
    // Removes both entries and the pause mark with them, so callbacks scheduled on this target
    // later do not start out paused.
    scheduler.unscheduleAllForTarget(&target);
    EXPECT_FALSE(scheduler.isTargetPaused(&target));
    EXPECT_EQ(scheduler.size(), 0u);
}

TEST(Scheduler, CallbackRemovesItselfAndALaterOne) {
    Scheduler scheduler;
    int first = 0, second = 0;
    int firstCalls = 0, secondCalls = 0;
    // A capture that owns heap memory shows (under ASan) that the running closure is not destroyed mid-call.
    std::string payload(100, 'x');
    scheduler.schedule(&first, "tick", [&, payload](float) {
        ++firstCalls;
        scheduler.unschedule(&first, "tick");
        // The second timer is due later in this same update, so the pass already under way has to
        // skip an entry removed ahead of it.
        scheduler.unschedule(&second, "tick");
        EXPECT_EQ(payload.size(), 100u);
    });
    scheduler.schedule(&second, "tick", [&](float) { ++secondCalls; });
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(scheduler.size(), 0u);
}

TEST(Scheduler, AdditionsFromACallbackStartNextUpdate) {
    Scheduler scheduler;
    int owner = 0, added = 0;
    std::vector<std::string> log;
    scheduler.schedule(&owner, "adder", [&](float) {
        log.push_back("adder");
        // The adder runs in each update, so this check keeps it from scheduling the pair again on
        // the second one.
        if (!scheduler.isScheduled(&added, "added")) {
            scheduler.schedule(&added, "added", [&](float) { log.push_back("added"); });
            scheduler.scheduleUpdate(&added, [&](float) { log.push_back("update"); });
        }
    });
    scheduler.update(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"adder"});
    scheduler.update(0.1f);
    // In the second update the new per-frame update comes first because updates precede timers,
    // and the new timer follows the adder because it was scheduled later.
    EXPECT_EQ(log, (std::vector<std::string>{"adder", "update", "adder", "added"}));
}

TEST(Scheduler, RescheduleFromInsideReplacesTheRunningCallback) {
    Scheduler scheduler;
    int target = 0;
    std::string payload(64, 'y');
    std::vector<std::string> log;
    scheduler.schedule(
        &target, "key",
        [&, payload](float) {
            log.push_back("old");
            // Replaces the entry whose callback is still running, so the old closure must stay
            // alive until it returns; the payload is read afterwards to prove it. The old entry
            // had repeat 0 and is finished after this call, but that must not take the replacement
            // away: it runs in both later updates.
            scheduler.schedule(
                &target, "key", [&](float) { log.push_back("new"); }, 0);
            EXPECT_EQ(payload.size(), 64u);
        },
        0, 0);
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"old", "new", "new"}));
}

TEST(Scheduler, UnscheduleAllFromACallbackThenAddAgain) {
    Scheduler scheduler;
    int a = 0, b = 0;
    int bCalls = 0;
    scheduler.schedule(&a, "tick", [&](float) {
        scheduler.unscheduleAll();
        scheduler.schedule(&b, "tick", [&](float) { ++bCalls; });
    });
    // Adds 100 where the replacement adds 1, so the total tells which of the two callbacks ran.
    scheduler.schedule(&b, "tick", [&](float) { bCalls += 100; });
    scheduler.update(0.1f);
    // The old entry was dropped before its turn and the new one waits for the next update, so
    // neither has run yet.
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(scheduler.size(), 1u);
    scheduler.update(0.1f);
    EXPECT_EQ(bCalls, 1);
}

}  // namespace
