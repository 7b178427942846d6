// SDL2 window, GL ES context and event translation.
#include "engine/render/GLView.h"

#include <SDL.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/render/GLRenderer.h"
#include "engine/scene/Application.h"
#include "engine/scene/EventDispatcher.h"

namespace engine {

// Opens the SDL window and its OpenGL ES 2 context, turns SDL events into touches, keys and
// application state changes, and runs the frame loop. When init() returns false there is no
// window, yet run() still works: frames pass through GLRenderer, which draws nothing without a
// context. run() launches the application and hangs pollEvents() and drawFrame() on the Director
// as hooks. Pointer positions go through windowToWorld(), which needs the same drawable and
// projection sizes that the renderer draws with. The thread count has to be in the environment
// before the GL context is created, so init() settles it first.
std::string sizeSoftwareRasterizerThreads() {
    constexpr const char* kVariable = "LP_NUM_THREADS";
    // A value already in the environment wins and is returned unchanged.
    if (const char* set = std::getenv(kVariable)) return set;
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The affinity mask counts the CPUs this process may run on, which can be fewer than the
    // machine has: pinned to 2 of 16, it yields 2.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    const int count = CPU_COUNT(&allowed);
    if (count <= 0) return {};
    // Start-up runs before any other thread of the client reads the environment.
    const std::string value = std::to_string(count);
    if (setenv(kVariable, value.c_str(), 0) != 0) return {};
    return value;
#else
    return {};
#endif
}

GLView& GLView::instance() {
    static GLView view;
    return view;
}

bool GLView::init(const GLViewOptions& options) {
    // A second call with the window open changes nothing, and its options are ignored.
    if (m_window) return true;
    if (options.headless) {
        Log::write(LogLevel::Info, "GLView: null backend (headless): no window, no drawing");
        return false;
    }
    const std::string rasterizerThreads = sizeSoftwareRasterizerThreads();
    // m_sdlVideo outlives shutdown(), so opening a window again does not initialise the subsystem
    // twice.
    if (!m_sdlVideo && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::writef(LogLevel::Warn, "GLView: no video (%s); running the null backend", SDL_GetError());
        return false;
    }
    m_sdlVideo = true;
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                options.width > 0 ? options.width : 1280,
                                options.height > 0 ? options.height : 720, flags);
    if (!m_window) {
        Log::writef(LogLevel::Warn, "GLView: cannot open a window (%s); running the null backend",
                    SDL_GetError());
        shutdown();
        return false;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (!m_context) {
        Log::writef(LogLevel::Warn, "GLView: no OpenGL ES 2.0 context (%s); running the null backend",
                    SDL_GetError());
        // Destroys the window that did open and clears m_window; otherwise the next init() would
        // return true without a context.
        shutdown();
        return false;
    }
    SDL_GL_MakeCurrent(m_window, m_context);
    // The loop paces itself; a swap interval would tie the frame rate to a display Xvfb does not have.
    SDL_GL_SetSwapInterval(0);
    // The context is current here, as the renderer creates its buffers and white texture inside
    // this call.
    GLRenderer::instance().setContextReady(true);
    updateDrawableSize();
    // Textures and programs of an earlier context are rebuilt as they are next used; owners of generated
    // content hear it here.
    if (GLRenderer::instance().contextGeneration() > 1) {
        Director::instance().eventDispatcher().dispatchCustomEvent("event_renderer_recreated");
    }
    Log::writef(LogLevel::Info, "GLView: window %dx%d, renderer %s, LP_NUM_THREADS=%s", options.width,
                options.height, GLRenderer::instance().glRendererName().c_str(),
                rasterizerThreads.empty() ? "unset" : rasterizerThreads.c_str());
    return true;
}

void GLView::shutdown() {
    if (m_context) {
        // The renderer forgets its GL names while the context still exists; the context then goes
        // before its window.
        GLRenderer::instance().setContextReady(false);
        SDL_GL_DeleteContext(m_context);
        m_context = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    m_fingers.clear();
    m_mouseDown = false;
}

Size GLView::drawableSize() const {
    // Without a window the Director's size stands in, so sizes and coordinates still work on the
    // null backend.
    if (!m_window) return Director::instance().winSize();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    return {static_cast<float>(width), static_cast<float>(height)};
}

void GLView::updateDrawableSize() {
    Size size = drawableSize();
    // An empty size is ignored and the last usable one stays in force.
    if (size.width > 0 && size.height > 0) Director::instance().setWinSize(size);
}

// Goes from window units (y down) to drawable pixels (y up) to world units. With a 640x360 window,
// a 1280x720 drawable and a 1920x1080 projection, the point (160, 90) becomes pixel (320, 720 -
// 180 = 540) and then world (480, 810).
Vec2 GLView::windowToWorld(float x, float y) const {
    Size drawable = drawableSize();
    int windowWidth = 0, windowHeight = 0;
    if (m_window) SDL_GetWindowSize(m_window, &windowWidth, &windowHeight);
    float toPixelsX = windowWidth > 0 ? drawable.width / windowWidth : 1;
    float toPixelsY = windowHeight > 0 ? drawable.height / windowHeight : 1;
    Size world = GLRenderer::instance().projectionSize();
    float toWorldX = (world.width > 0 && drawable.width > 0) ? world.width / drawable.width : 1;
    float toWorldY = (world.height > 0 && drawable.height > 0) ? world.height / drawable.height : 1;
    float pixelX = x * toPixelsX;
    float pixelY = drawable.height - y * toPixelsY;
    return {pixelX * toWorldX, pixelY * toWorldY};
}

int GLView::touchIdForFinger(long long finger, bool create) {
    auto found = m_fingers.find(finger);
    if (found != m_fingers.end()) return found->second;
    // A motion or release whose press was not recorded has no id; the caller drops it on -1.
    if (!create) return -1;
    // The smallest free id, so the first finger down is 0 as long as it stays down.
    int id = 0;
    // With ids 0, 1 and 2 in use and 1 released, the next finger gets 1.
    while (std::any_of(m_fingers.begin(), m_fingers.end(),
                       [id](const auto& entry) { return entry.second == id; })) {
        ++id;
    }
    m_fingers.emplace(finger, id);
    return id;
}

void GLView::pollEvents() {
    if (!m_sdlVideo) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
}

namespace {

KeyCode keyCodeOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return KeyCode::Back;
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return KeyCode::Enter;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_LEFT:
            return KeyCode::Left;
        case SDLK_RIGHT:
            return KeyCode::Right;
        case SDLK_UP:
            return KeyCode::Up;
        case SDLK_DOWN:
            return KeyCode::Down;
        case SDLK_MENU:
            return KeyCode::Menu;
        default:
            break;
    }
    // The cast relies on KeyCode giving digits and lower-case letters the same values as SDL,
    // which are their ASCII codes, such as 97 for a.
    if ((key >= SDLK_0 && key <= SDLK_9) || (key >= SDLK_a && key <= SDLK_z))
        return static_cast<KeyCode>(key);
    return KeyCode::None;
}

}  // namespace

void GLView::handleEvent(const SDL_Event& event) {
    EventDispatcher& dispatcher = Director::instance().eventDispatcher();
    // May be null, so each use below checks it.
    Application* application = Application::getInstance();
    switch (event.type) {
        case SDL_QUIT:
            Director::instance().end();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                updateDrawableSize();
            } else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                if (application) application->enterBackground();
            } else if (event.window.event == SDL_WINDOWEVENT_RESTORED) {
                if (application) application->enterForeground();
            }
            break;
        case SDL_APP_DIDENTERBACKGROUND:
            if (application) application->enterBackground();
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            if (application) application->enterForeground();
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Fingers arrive as finger events too; their synthesised mouse copies would touch twice.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            m_mouseDown = true;
            dispatcher.touchBegan(0, windowToWorld(event.button.x, event.button.y));
            break;
        case SDL_MOUSEMOTION:
            // Movement counts as a touch only while the left button is held; hovering is ignored.
            if (event.motion.which == SDL_TOUCH_MOUSEID || !m_mouseDown) break;
            dispatcher.touchMoved(0, windowToWorld(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT ||
                !m_mouseDown)
                break;
            // Cleared before the dispatch, so the press is already over when handlers run.
            m_mouseDown = false;
            dispatcher.touchEnded(0, windowToWorld(event.button.x, event.button.y));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int windowWidth = 0, windowHeight = 0;
            if (m_window) SDL_GetWindowSize(m_window, &windowWidth, &windowHeight);
            // Finger positions are fractions of the window, while windowToWorld() takes window
            // units: 0.5 across a 1280 wide window becomes 640.
            Vec2 point = windowToWorld(event.tfinger.x * windowWidth, event.tfinger.y * windowHeight);
            long long finger = static_cast<long long>(event.tfinger.fingerId);
            // Only a press may claim a new id.
            int id = touchIdForFinger(finger, event.type == SDL_FINGERDOWN);
            if (id < 0) break;
            if (event.type == SDL_FINGERDOWN) {
                dispatcher.touchBegan(id, point);
            } else if (event.type == SDL_FINGERMOTION) {
                dispatcher.touchMoved(id, point);
            } else {
                // Frees the id for the next finger; this release still reports it from the local
                // copy.
                m_fingers.erase(finger);
                dispatcher.touchEnded(id, point);
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Holding a key down makes SDL send repeated presses; only the first is passed on.
            if (event.key.repeat) break;
            KeyCode code = keyCodeOf(event.key.keysym.sym);
            if (code == KeyCode::None) break;
            if (event.type == SDL_KEYDOWN)
                dispatcher.keyPressed(code);
            else
                dispatcher.keyReleased(code);
            break;
        }
        default:
            break;
    }
}

// endFrame() also runs without a context, so a pending capture still gets its callback, reporting
// failure. The swap comes last because the capture reads the back buffer, whose contents are
// undefined after swapping.
void GLView::drawFrame() {
    GLRenderer& renderer = GLRenderer::instance();
    renderer.beginFrame(Director::instance().winSize());
    if (renderer.hasContext()) Director::instance().drawScene(renderer);
    renderer.endFrame();
    swapBuffers();
}

void GLView::swapBuffers() {
    if (m_window) SDL_GL_SwapWindow(m_window);
}

int GLView::run(Application& application, unsigned maxFrames) {
    Director& director = Director::instance();
    // A failed launch returns 1 before any hook is installed, so there is nothing to undo.
    if (!application.launch()) return 1;
    director.setInputHook([this](float) { pollEvents(); });
    director.setDrawHook([this](float) { drawFrame(); });
    using Clock = std::chrono::steady_clock;
    unsigned frames = 0;
    // A maxFrames of 0 means no limit; otherwise the loop stops after that many frames even if the
    // Director has not ended.
    while (!director.isEnded() && (maxFrames == 0 || frames < maxFrames)) {
        Clock::time_point start = Clock::now();
        director.mainLoop();
        ++frames;
        // Read again each frame, in seconds, so a changed interval applies at once.
        auto interval = std::chrono::duration<double>(director.animationInterval());
        auto elapsed = Clock::now() - start;
        // Sleeps for the rest of the interval: at 1/60 s, a frame that took 5 ms waits about 11.7
        // ms. A late frame does not sleep, and the lost time is not made up.
        if (elapsed < interval) std::this_thread::sleep_for(interval - elapsed);
    }
    // The hooks capture this view, so they are removed before run() returns.
    director.setInputHook(nullptr);
    director.setDrawHook(nullptr);
    return 0;
}

}  // namespace engine
