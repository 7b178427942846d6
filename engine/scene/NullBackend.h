// The null backend: runs the program with no window, no GL and no sound device. Frames use a fixed dt,
// input is injected (touches in world coordinates, keys), drawing is skipped; every node, action and
// event works as with a window.
#pragma once

#include <functional>

#include "engine/Geometry.h"
#include "engine/HeadlessRunner.h"
#include "engine/scene/Event.h"

namespace engine {

class Application;

class NullBackend {
public:
    // fixedDeltaTime: the dt of every frame (1/60 s by default). winSize becomes the director's window
    // size (the design size is the caller's business).
    explicit NullBackend(float fixedDeltaTime = 1.0f / 60.0f, Size winSize = {1280, 720});

    // Launches application (once) and runs frames until the director ends or maxFrames ran (0 = no limit
    // other than the end). Returns 0, or 1 when the launch failed.
    int run(Application& application, unsigned maxFrames);
    // The same in real time (a program run without a window): each frame's dt is measured on the steady
    // clock and frames are paced to the director's animation interval, as the window loop does.
    int runPaced(Application& application, unsigned maxFrames);

    unsigned runFrames(unsigned count) { return m_runner.runFrames(count); }
    bool runFramesUntil(const std::function<bool()>& predicate, unsigned maxFrames) {
        return m_runner.runFramesUntil(predicate, maxFrames);
    }

    // Injected input, delivered at once through the director's event dispatcher.
    void touchBegan(const Vec2& location, int id = 0);
    void touchMoved(const Vec2& location, int id = 0);
    void touchEnded(const Vec2& location, int id = 0);
    void touchCancelled(const Vec2& location, int id = 0);
    // A tap: began and ended at one location.
    void tap(const Vec2& location, int id = 0);
    void keyPressed(KeyCode key);
    void keyReleased(KeyCode key);
    // Press and release.
    void key(KeyCode key);

    HeadlessRunner& runner() { return m_runner; }

private:
    HeadlessRunner m_runner;
};

}  // namespace engine
