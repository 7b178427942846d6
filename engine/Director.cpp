// The director's frame: input, tasks, scheduled updates, drawing, autorelease pool.
#include "engine/Director.h"

#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"

namespace engine {

// Runs the program frame by frame and carries out scene changes. Both mainLoop() overloads settle
// a dt and hand it to runFrame(), which scales it, makes a pending scene change, calls the hooks
// and drains the autorelease pool last. The two scene pointers are counted references:
// replaceScene() takes one, and switchScene() moves it to m_runningScene or gives it back. Pausing
// and stopping only set flags that runFrame() tests.
Director& Director::instance() {
    // Never destroyed: nodes and actions released during static destruction would call back into a
    // director that is already gone.
    static Director* director = new Director;
    return *director;
}

Director::Director()
    : m_actionManager(std::make_unique<ActionManager>()),
      m_eventDispatcher(std::make_unique<EventDispatcher>()) {}

Director::~Director() = default;

void Director::setAnimationInterval(double seconds) {
    if (seconds > 0) m_animationInterval = seconds;
}

void Director::setTimeScale(double scale) {
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(scale >= 0.01 && scale <= 1000)) {
        Log::writef(LogLevel::Warn, "Director: time scale %g refused", scale);
        return;
    }
    m_timeScale = scale;
}

void Director::mainLoop() {
    auto now = std::chrono::steady_clock::now();
    float dt = 0;
    if (m_hasLastFrameTime) dt = std::chrono::duration<float>(now - m_lastFrameTime).count();
    m_lastFrameTime = now;
    m_hasLastFrameTime = true;
    runFrame(dt);
}

void Director::mainLoop(float dt) {
    // Stamped here too, so a measured frame that follows counts only the time since this one.
    m_lastFrameTime = std::chrono::steady_clock::now();
    m_hasLastFrameTime = true;
    runFrame(dt);
}

void Director::runFrame(float dt) {
    if (!(dt > 0)) dt = 0;  // also turns NaN into 0
    dt = static_cast<float>(dt * m_timeScale);
    if (m_nextDeltaTimeZero) {
        dt = 0;
        m_nextDeltaTimeZero = false;
    }
    m_deltaTime = dt;
    if (m_animating) {
        // A replaceScene() made by a callback waits for this point in the next frame, so no scene
        // is torn down while its own code is running.
        switchScene();
        if (m_inputHook) m_inputHook(dt);
        if (m_injectionHook) m_injectionHook(dt);
        m_taskQueue.runPending();
        if (!m_paused) {
            m_actionManager->update(dt);
            m_scheduler.update(dt);
        }
        if (m_drawHook) m_drawHook(dt);
    } else {
        // The platform keeps reading its events so it sees the return to the foreground.
        if (m_inputHook) m_inputHook(0);
        if (m_injectionHook) m_injectionHook(dt);
    }
    // Drained in both branches; otherwise objects autoreleased by the hooks would pile up while
    // animation is stopped.
    AutoreleasePool::instance().drain();
    ++m_frameCount;
}

void Director::runWithScene(Scene* scene) {
    replaceScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (!scene) {
        Log::write(LogLevel::Warn, "Director: null scene refused");
        return;
    }
    // Retained before the pending scene is released, since both may be the same object and hold
    // its last reference.
    scene->retain();
    if (m_nextScene) m_nextScene->release();
    m_nextScene = scene;
}

void Director::switchScene() {
    if (!m_nextScene) return;
    // Cleared before any scene callback runs, so a replaceScene() made in onExit() or onEnter() is
    // kept for the next frame.
    Scene* next = std::exchange(m_nextScene, nullptr);
    if (next == m_runningScene) {
        // The running scene already has its own reference; the extra one goes back, and the scene
        // neither exits nor enters.
        next->release();
        return;
    }
    if (Scene* old = std::exchange(m_runningScene, nullptr)) {
        old->onExit();
        old->cleanup();
        old->release();
    }
    m_runningScene = next;
    next->onEnter();
    next->onEnterTransitionDidFinish();
}

void Director::dropRunningScene() {
    // Released without onExit(); a scene that is both pending and running still exits below.
    if (Scene* next = std::exchange(m_nextScene, nullptr)) next->release();
    if (Scene* old = std::exchange(m_runningScene, nullptr)) {
        old->onExit();
        old->cleanup();
        old->release();
    }
}

void Director::drawScene(Renderer& renderer) {
    if (m_runningScene) m_runningScene->visit(renderer, AffineTransform::identity());
}

void Director::pause() {
    m_paused = true;
}

void Director::resume() {
    // Without this return, a resume() that ends no pause would zero the next frame's dt.
    if (!m_paused) return;
    m_paused = false;
    m_nextDeltaTimeZero = true;
}

void Director::stopAnimation() {
    m_animating = false;
}

void Director::startAnimation() {
    if (m_animating) return;
    m_animating = true;
    m_nextDeltaTimeZero = true;
}

void Director::end() {
    m_ended = true;
}

void Director::restart() {
    dropRunningScene();
    m_ended = false;
    m_paused = false;
    m_animating = true;
    m_nextDeltaTimeZero = false;
    // The next measured frame gets dt 0 instead of the time since the previous run.
    m_hasLastFrameTime = false;
    m_timeScale = 1.0;
}

void Director::setWinSize(Size size) {
    if (!(size.width > 0) || !(size.height > 0)) {
        Log::writef(LogLevel::Warn, "Director: window size %gx%g ignored", size.width, size.height);
        return;
    }
    m_winSize = size;
}

}  // namespace engine
