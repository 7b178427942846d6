// The null backend: fixed-dt frames without window or GL, and injected input.
#include "engine/scene/NullBackend.h"

#include <chrono>
#include <thread>

#include "engine/Director.h"
#include "engine/scene/Application.h"
#include "engine/scene/EventDispatcher.h"

namespace engine {

// Steps the director frame by frame without a window and feeds it touches and keys. Both run
// functions launch the application first; one then steps through the headless runner, the other
// calls the director's main loop and sleeps off the spare time. Window size, end flag and event
// dispatcher belong to the shared Director instance, so a second backend would act on the same
// ones.
NullBackend::NullBackend(float fixedDeltaTime, Size winSize) : m_runner(fixedDeltaTime) {
    Director::instance().setWinSize(winSize);
}

int NullBackend::run(Application& application, unsigned maxFrames) {
    if (!application.launch()) return 1;
    Director& director = Director::instance();
    // The end is tested before each frame, so a director that ended during launch runs none.
    for (unsigned frame = 0; (maxFrames == 0 || frame < maxFrames) && !director.isEnded(); ++frame)
        m_runner.runFrames(1);
    return 0;
}

int NullBackend::runPaced(Application& application, unsigned maxFrames) {
    if (!application.launch()) return 1;
    Director& director = Director::instance();
    using Clock = std::chrono::steady_clock;
    for (unsigned frame = 0; (maxFrames == 0 || frame < maxFrames) && !director.isEnded(); ++frame) {
        Clock::time_point start = Clock::now();
        director.mainLoop();
        auto interval = std::chrono::duration<double>(director.animationInterval());
        auto elapsed = Clock::now() - start;
        // Only the rest of the interval is slept: at 1/60 s, a frame that took 4 ms waits about
        // 12.7 ms. A frame that overran is followed at once by the next.
        if (elapsed < interval) std::this_thread::sleep_for(interval - elapsed);
    }
    return 0;
}

void NullBackend::touchBegan(const Vec2& location, int id) {
    Director::instance().eventDispatcher().touchBegan(id, location);
}
void NullBackend::touchMoved(const Vec2& location, int id) {
    Director::instance().eventDispatcher().touchMoved(id, location);
}
void NullBackend::touchEnded(const Vec2& location, int id) {
    Director::instance().eventDispatcher().touchEnded(id, location);
}
void NullBackend::touchCancelled(const Vec2& location, int id) {
    Director::instance().eventDispatcher().touchCancelled(id, location);
}

// No frame runs between the two events, so per-frame code does not see the touch held.
void NullBackend::tap(const Vec2& location, int id) {
    touchBegan(location, id);
    touchEnded(location, id);
}

void NullBackend::keyPressed(KeyCode key) {
    Director::instance().eventDispatcher().keyPressed(key);
}
void NullBackend::keyReleased(KeyCode key) {
    Director::instance().eventDispatcher().keyReleased(key);
}

void NullBackend::key(KeyCode key) {
    keyPressed(key);
    keyReleased(key);
}

}  // namespace engine
