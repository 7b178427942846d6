// The director's frame: order of the phases, pause and the zero dt after it, drawing, autorelease, end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "engine/Ref.h"

namespace {

// Drives the shared director frame by frame and records what runs, in which order and with which
// dt. The tests attach hooks, scheduled updates and posted tasks, call mainLoop directly or
// through the headless runner, and compare the record. Settings such as time scale, interval and
// window size live in the director and outlast a frame, so a test that changes them also has to
// leave the defaults behind, by hand or through the restart.
class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override { director.restart(); }
    void TearDown() override {
        // The updates and hooks capture locals of the test body by reference. Those are gone when
        // this runs, so they must be detached before another frame can call them.
        director.scheduler().unscheduleAll();
        director.setInputHook(nullptr);
        director.setDrawHook(nullptr);
        director.setInjectionHook(nullptr);
        director.restart();
    }
    engine::Director& director = engine::Director::instance();
    // Only its address is used, as the key under which the scheduler keeps the test's update
    // callback.
    int target = 0;
};

TEST_F(DirectorTest, FramePhasesRunInOrderAndDrainThePool) {
    struct Marker : engine::Ref {
        explicit Marker(std::string* log) : m_log(log) {}
        ~Marker() override { *m_log += "released;"; }
        std::string* m_log;
    };
    std::string log;
    director.setInputHook([&](float) { log += "input;"; });
    director.setDrawHook([&](float) { log += "draw;"; });
    director.scheduler().scheduleUpdate(&target, [&](float) {
        log += "update;";
        // Nothing keeps the marker but the autorelease pool, so its destructor shows when the pool
        // is drained: after drawing, not right after the update.
        engine::makeAutoreleased<Marker>(&log);
    });
    // Posted after the update was scheduled and still run before it, so the order comes from the
    // frame's phases and not from registration.
    director.taskQueue().post([&] { log += "task;"; });
    director.mainLoop(0.016f);
    EXPECT_EQ(log, "input;task;update;draw;released;");
}

TEST_F(DirectorTest, PauseStopsUpdatesAndTheFirstFrameAfterResumeHasZeroDt) {
    std::vector<float> seen;
    director.scheduler().scheduleUpdate(&target, [&](float dt) { seen.push_back(dt); });
    director.mainLoop(0.25f);
    director.pause();
    EXPECT_TRUE(director.isPaused());
    director.mainLoop(0.25f);
    director.mainLoop(0.25f);
    director.resume();
    // The 5.0 stands for the long gap of a pause. It is dropped, so updates see 0 here and the
    // next frame's 0.25 in full.
    director.mainLoop(5.0f);
    EXPECT_EQ(director.deltaTime(), 0.0f);
    director.mainLoop(0.25f);
    // Three entries for five frames: the two paused ones called no update.
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.0f, 0.25f}));
}

TEST_F(DirectorTest, NegativeAndNotANumberDtCountAsZero) {
    director.mainLoop(-1.0f);
    EXPECT_EQ(director.deltaTime(), 0.0f);
    // A NaN fails ordinary comparisons, so it needs its own case beside the negative value.
    director.mainLoop(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(director.deltaTime(), 0.0f);
}

TEST_F(DirectorTest, StoppedAnimationRunsOnlyInputUntilStartedAgain) {
    int draws = 0, updates = 0, inputs = 0, tasks = 0;
    director.setDrawHook([&](float) { ++draws; });
    director.setInputHook([&](float) { ++inputs; });
    director.scheduler().scheduleUpdate(&target, [&](float) { ++updates; });
    director.stopAnimation();
    director.taskQueue().post([&] { ++tasks; });
    director.mainLoop(0.1f);
    // The task is held back and not lost: it runs in the first frame after startAnimation, as the
    // count of 1 below shows.
    EXPECT_EQ(draws + updates + tasks, 0);
    EXPECT_EQ(inputs, 1);
    director.startAnimation();
    director.mainLoop(0.1f);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(tasks, 1);
    // The first frame after a stop gets 0 in place of its 0.1, as after a pause.
    EXPECT_EQ(director.deltaTime(), 0.0f);
}

TEST_F(DirectorTest, InjectionRunsAfterInputAndAlsoWhileStoppedWithTheFramesDt) {
    std::string log;
    std::vector<float> injected;
    director.setInputHook([&](float) { log += "input;"; });
    director.setInjectionHook([&](float dt) {
        log += "inject;";
        injected.push_back(dt);
    });
    director.taskQueue().post([&] { log += "task;"; });
    director.mainLoop(0.25f);
    EXPECT_EQ(log, "input;inject;task;");
    director.stopAnimation();
    director.mainLoop(0.5f);
    director.startAnimation();
    // The 0.5 frame ran while the animation was stopped and its dt still reached the hook
    // unchanged.
    EXPECT_EQ(injected, (std::vector<float>{0.25f, 0.5f}));
}

TEST_F(DirectorTest, TimeScaleMultipliesEveryDtAndRefusesOutOfRangeValues) {
    float total = 0;
    director.scheduler().scheduleUpdate(&target, [&](float dt) { total += dt; });
    director.setTimeScale(4);
    // 0.25 * 4 = 1.0, both in deltaTime and in what the scheduled update receives.
    director.mainLoop(0.25f);
    EXPECT_FLOAT_EQ(director.deltaTime(), 1.0f);
    EXPECT_FLOAT_EQ(total, 1.0f);
    // Refused values leave the earlier scale of 4 in force; they are neither clamped nor reset to
    // 1.
    for (double refused : {0.0, -1.0, 1e6, std::numeric_limits<double>::quiet_NaN()}) {
        director.setTimeScale(refused);
        EXPECT_DOUBLE_EQ(director.timeScale(), 4.0) << refused;
    }
    director.restart();
    EXPECT_DOUBLE_EQ(director.timeScale(), 1.0);
}

TEST_F(DirectorTest, AnimationIntervalDefaultsToSixtiethAndRefusesNonPositive) {
    EXPECT_DOUBLE_EQ(director.animationInterval(), 1.0 / 60.0);
    director.setAnimationInterval(0);
    EXPECT_DOUBLE_EQ(director.animationInterval(), 1.0 / 60.0);
    director.setAnimationInterval(1.0 / 30.0);
    EXPECT_DOUBLE_EQ(director.animationInterval(), 1.0 / 30.0);
    director.setAnimationInterval(1.0 / 60.0);
}

TEST_F(DirectorTest, WinSizeDefaultsTo1280x720AndRefusesEmptySizes) {
    EXPECT_EQ(director.winSize(), engine::Size(1280, 720));
    // One zero side is enough to refuse the whole size; the height of 100 is not taken over
    // either.
    director.setWinSize({0, 100});
    EXPECT_EQ(director.winSize(), engine::Size(1280, 720));
    director.setWinSize({800, 600});
    EXPECT_EQ(director.winSize(), engine::Size(800, 600));
    director.setWinSize({1280, 720});
}

TEST_F(DirectorTest, HeadlessRunnerStopsAtTheConditionOrWhenTheDirectorEnds) {
    engine::HeadlessRunner runner(0.5f);
    int updates = 0;
    director.scheduler().scheduleUpdate(&target, [&](float) {
        if (++updates == 5) director.end();
    });
    // The condition holds after the third update, so the run stops there and leaves the rest of
    // its 100 frames unused.
    EXPECT_TRUE(runner.runFramesUntil([&] { return updates == 3; }, 100));
    EXPECT_EQ(updates, 3);
    // Updates 4 and 5 are the two frames counted here. The fifth ends the director, which stops
    // the runner, and framesRun adds both calls: 3 + 2 = 5.
    EXPECT_EQ(runner.runFrames(100), 2u);
    EXPECT_TRUE(director.isEnded());
    EXPECT_EQ(runner.framesRun(), 5u);
}

TEST_F(DirectorTest, HeadlessRunnerInRealTimeAdvancesDtAndTimesOut) {
    engine::HeadlessRunner runner;
    float total = 0;
    director.scheduler().scheduleUpdate(&target, [&](float dt) { total += dt; });
    // Without a fixed dt the runner passes on real time, so the sum grows to 0.02 long before the
    // limit.
    EXPECT_TRUE(runner.runUntil([&] { return total >= 0.02f; }, 5.0));
    // This condition can't become true, so only the time limit ends the run and the result is
    // false.
    EXPECT_FALSE(runner.runUntil([] { return false; }, 0.02));
    EXPECT_GT(runner.framesRun(), 2u);
}

}  // namespace
