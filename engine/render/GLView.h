// The SDL2 platform side: the window with its OpenGL ES 2.0 context (RGBA8, depth 24, stencil 8), the
// event pump that turns SDL mouse, finger and key events into the director's event dispatcher (and window
// minimise/restore into the application's background hooks), and the window loop that runs the frames. In the
// null backend (headless, or when no window can be made) there is no window and no GL: frames run, drawing is
// skipped, input comes only from what tests inject.
#pragma once

#include <string>
#include <unordered_map>

#include "engine/Geometry.h"

struct SDL_Window;
union SDL_Event;

namespace engine {

class Application;

struct GLViewOptions {
    std::string title = "client";
    int width = 1280;
    int height = 720;
    bool resizable = true;
    // No window and no GL at all (tests, servers, --headless).
    bool headless = false;
};

// Sets LP_NUM_THREADS, the thread count of Mesa's software rasterizer (llvmpipe), to the number of
// processors this process may run on (its affinity), unless the user has set it. Some Mesa versions start one
// rasterizer thread per processor online, so a process pinned to two of fifteen would run fifteen threads on
// two processors. It must be set before the driver loads; GLView::init calls it first, so the window is
// opened before the program starts other threads (setenv is not safe beside a thread reading the
// environment). Other drivers ignore the variable. Returns the value in force afterwards (empty when none
// could be set).
std::string sizeSoftwareRasterizerThreads();

class GLView {
public:
    static GLView& instance();

    GLView(const GLView&) = delete;
    GLView& operator=(const GLView&) = delete;

    // Opens the window and its context and reports the drawable size to the director. Falls back to the
    // null backend (logged) when SDL has no usable video driver or GL ES 2.0 context; returns whether a
    // window exists afterwards. SDL_VIDEODRIVER=dummy has no GL, so it always ends in the null backend.
    bool init(const GLViewOptions& options);
    // Destroys the context and the window (the renderer is told first). SDL's video stays up for a later
    // init, which makes a new context and sends "event_renderer_recreated".
    void shutdown();

    bool hasWindow() const { return m_window != nullptr; }
    Size drawableSize() const;

    // Translates every pending SDL event; a quit request ends the director. Touch id 0 is the mouse or
    // the first finger down; Escape and the Android back key arrive as KeyCode::Back.
    void pollEvents();
    // Draws the running scene into the window (or, without a context, only completes a pending capture
    // as failed) and swaps. This is the director's draw hook while runLoop runs.
    void drawFrame();
    void swapBuffers();

    // Launches the application (once) and runs frames until the director ends, paced to its animation
    // interval (frames up to maxFrames when it is not 0). Returns 0, or 1 when the launch failed.
    int run(Application& application, unsigned maxFrames = 0);

    // The point in world coordinates for a window point (SDL's top-left origin, window units).
    Vec2 windowToWorld(float x, float y) const;

private:
    GLView() = default;
    void handleEvent(const SDL_Event& event);
    int touchIdForFinger(long long finger, bool create);
    void updateDrawableSize();

    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    bool m_sdlVideo = false;
    bool m_mouseDown = false;
    std::unordered_map<long long, int> m_fingers;
};

}  // namespace engine
