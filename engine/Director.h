// The director: the process-wide frame loop. One call of mainLoop() is one frame, on the main thread.
// The platform side (a window loop) or the headless runner calls it; the render side sets the draw hook.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "engine/Geometry.h"
#include "engine/Scheduler.h"
#include "engine/TaskQueue.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class Renderer;
class Scene;

// A frame, in order: the scene change asked for by runWithScene/replaceScene; input hook; injection hook;
// main-thread tasks; unless paused, the actions and then the scheduler's callbacks with the frame's dt; the
// draw hook; the autorelease pool drained. While animation is stopped (the program is in the background) a
// frame runs only the input hook (with dt 0), the injection hook (with the frame's dt) and the pool.
class Director {
public:
    using FrameHook = std::function<void(float dt)>;

    static Director& instance();

    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    // The wanted frame interval in seconds (1/60 by default); values <= 0 are ignored.
    void setAnimationInterval(double seconds);
    double animationInterval() const { return m_animationInterval; }

    // Runs one frame with dt measured on the steady clock since the previous frame.
    void mainLoop();
    // Runs one frame with the given dt (headless runs, tests); a negative dt counts as 0.
    void mainLoop(float dt);

    // Every frame's dt (measured or given) is multiplied by this; values outside 0.01 to 1000 are refused
    // (logged). Time-outs measured on the wall clock elsewhere are not affected.
    void setTimeScale(double scale);
    double timeScale() const { return m_timeScale; }

    // The dt of the frame being run (or of the last one), time scale applied. It is 0 for the first frame
    // after resume() or startAnimation(), so a long pause never arrives as one huge step.
    float deltaTime() const { return m_deltaTime; }
    unsigned long frameCount() const { return m_frameCount; }

    // Pauses scheduled updates and actions (the frame keeps running input, tasks and drawing).
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }

    // Stops and restarts the frame loop (used while the application is in the background): no tasks,
    // updates, actions or drawing run until startAnimation().
    void stopAnimation();
    void startAnimation();
    bool isAnimating() const { return m_animating; }

    // Asks the loop driver to end the program after the current frame.
    void end();
    bool isEnded() const { return m_ended; }
    // Clears end, pause and animation state and lets the running scene exit (tests run many programs in
    // one process).
    void restart();

    // The drawable size in pixels; the platform or render side sets it, 1280 x 720 until then.
    Size winSize() const { return m_winSize; }
    void setWinSize(Size size);

    Scheduler& scheduler() { return m_scheduler; }
    TaskQueue& taskQueue() { return m_taskQueue; }
    ActionManager& actionManager() { return *m_actionManager; }
    EventDispatcher& eventDispatcher() { return *m_eventDispatcher; }

    // The one running scene. runWithScene and replaceScene retain the scene and switch at the start of the
    // next frame (the old scene exits with cleanup, the new one enters); getRunningScene() is the scene
    // of the current frame.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return m_runningScene; }
    // Draws the running scene through renderer (called by the render side from the draw hook).
    void drawScene(Renderer& renderer);

    // Hooks are called on the main thread during mainLoop(); an empty hook is skipped.
    void setInputHook(FrameHook hook) { m_inputHook = std::move(hook); }
    void setDrawHook(FrameHook hook) { m_drawHook = std::move(hook); }
    // Input that does not come from the platform (a UI script): runs right after the input hook, also
    // while animation is stopped, so a script acts alike in a window and headless.
    void setInjectionHook(FrameHook hook) { m_injectionHook = std::move(hook); }

private:
    Director();
    ~Director();
    void runFrame(float dt);
    void switchScene();
    void dropRunningScene();

    Scheduler m_scheduler;
    TaskQueue m_taskQueue;
    std::unique_ptr<ActionManager> m_actionManager;
    std::unique_ptr<EventDispatcher> m_eventDispatcher;
    Scene* m_runningScene = nullptr;
    Scene* m_nextScene = nullptr;
    FrameHook m_inputHook;
    FrameHook m_drawHook;
    FrameHook m_injectionHook;
    double m_timeScale = 1.0;
    double m_animationInterval = 1.0 / 60.0;
    float m_deltaTime = 0;
    unsigned long m_frameCount = 0;
    bool m_paused = false;
    bool m_animating = true;
    bool m_ended = false;
    bool m_nextDeltaTimeZero = false;
    bool m_hasLastFrameTime = false;
    std::chrono::steady_clock::time_point m_lastFrameTime;
    Size m_winSize{1280, 720};
};

}  // namespace engine
