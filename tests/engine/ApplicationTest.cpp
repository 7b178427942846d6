// The application object on the null backend: launch once, background and foreground, director end.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/Director.h"
#include "engine/scene/Application.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"

namespace {

// Runs a small application on a backend without a window and checks how launching, frames,
// backgrounding and ending fit together. Launching hands the director a scene whose callback adds
// up the frame times and ends the director on the tenth frame. The tests drive this through the
// backend, then read the counters the application kept. The director is one shared object, so the
// fixture restarts it before and after each test to keep a test's scene and end state from
// reaching the next.
class SampleApplication : public engine::Application {
public:
    bool applicationDidFinishLaunching() override {
        ++launches;
        auto& director = engine::Director::instance();
        director.setAnimationInterval(1.0 / 60.0);
        engine::Scene* scene = engine::Scene::create();
        scene->schedule(
            [this](float dt) {
                elapsed += dt;
                if (++frames == 10) engine::Director::instance().end();
            },
            0, "run");
        director.runWithScene(scene);
        return launchResult;
    }
    void applicationDidEnterBackground() override {
        ++backgrounds;
        // The base class must still be called: the background test expects the director to have
        // stopped animating, and this override only counts.
        Application::applicationDidEnterBackground();
    }
    int launches = 0, backgrounds = 0, frames = 0;
    float elapsed = 0;
    bool launchResult = true;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Director::instance().restart(); }
    void TearDown() override { engine::Director::instance().restart(); }
};

TEST_F(ApplicationTest, RunsUntilTheDirectorEnds) {
    SampleApplication application;
    EXPECT_EQ(engine::Application::getInstance(), &application);
    engine::NullBackend backend(0.5f, {800, 600});
    // The limit of 1000 frames is not reached. The callback ends the director on frame 10, so
    // elapsed is 10 * 0.5 = 5.0 and the run returns 0.
    EXPECT_EQ(backend.run(application, 1000), 0);
    EXPECT_EQ(application.launches, 1);
    EXPECT_EQ(application.frames, 10);
    EXPECT_FLOAT_EQ(application.elapsed, 5.0f);
    EXPECT_EQ(engine::Director::instance().winSize(), engine::Size(800, 600));
    // A second launch reports success without calling applicationDidFinishLaunching again, so the
    // count stays at 1.
    EXPECT_TRUE(application.launch());
    EXPECT_EQ(application.launches, 1);
    // Puts back the 1280 x 720 that the backend's 800 x 600 replaced in the shared director.
    engine::Director::instance().setWinSize({1280, 720});
}

TEST_F(ApplicationTest, PacedRunMeasuresDtOnTheSteadyClock) {
    SampleApplication application;
    engine::NullBackend backend;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(backend.runPaced(application, 1000), 0);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(application.frames, 10);
    // Nine measured intervals (the first frame has no earlier one), each at least the frame interval.
    EXPECT_GE(application.elapsed, 9.0f / 60.0f * 0.9f);
    // The measured intervals all lie between start and the second clock reading, so their sum
    // can't exceed the wall time.
    EXPECT_LE(application.elapsed, wall);
}

TEST_F(ApplicationTest, FailedLaunchEndsAtOnce) {
    SampleApplication application;
    application.launchResult = false;
    engine::NullBackend backend;
    // The scene is already with the director when launching returns false, yet the run gives 1 and
    // no frame reaches its callback.
    EXPECT_EQ(backend.run(application, 5), 1);
    EXPECT_EQ(application.frames, 0);
}

TEST_F(ApplicationTest, BackgroundStopsTheFrameLoopAndTheFirstForegroundFrameHasZeroDt) {
    SampleApplication application;
    engine::NullBackend backend(0.5f);
    backend.run(application, 2);
    application.enterBackground();
    EXPECT_EQ(application.backgrounds, 1);
    EXPECT_FALSE(engine::Director::instance().isAnimating());
    backend.runFrames(3);
    EXPECT_EQ(application.frames, 2);
    application.enterForeground();
    backend.runFrames(1);
    EXPECT_EQ(application.frames, 3);
    // Two frames of 0.5 came before the background. The third frame is counted but adds 0, so the
    // sum stays at 1.0 and not 1.5.
    EXPECT_FLOAT_EQ(application.elapsed, 1.0f);
    EXPECT_EQ(engine::Director::instance().getRunningScene() != nullptr, true);
}

}  // namespace
