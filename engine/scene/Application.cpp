// The application object and its platform hooks.
#include "engine/scene/Application.h"

#include "engine/Director.h"
#include "engine/Log.h"

namespace engine {
namespace {

// Keeps a pointer to the most recently constructed application and passes the platform side's
// launch, background and foreground calls on to virtual hooks, whose defaults stop and restart the
// director's animation.
Application* g_instance = nullptr;

}  // namespace

Application::Application() {
    if (g_instance) Log::write(LogLevel::Warn, "Application: a second instance replaces the first");
    g_instance = this;
}

Application::~Application() {
    // Destroying a replaced instance leaves the newer one registered.
    if (g_instance == this) g_instance = nullptr;
}

Application* Application::getInstance() {
    return g_instance;
}

bool Application::launch() {
    if (m_launched) return m_launchResult;
    // Set before the hook runs, so a nested launch() returns false instead of launching again.
    m_launched = true;
    m_launchResult = applicationDidFinishLaunching();
    return m_launchResult;
}

void Application::applicationDidEnterBackground() {
    Director::instance().stopAnimation();
}

void Application::applicationWillEnterForeground() {
    Director::instance().startAnimation();
}

void Application::enterBackground() {
    applicationDidEnterBackground();
}
void Application::enterForeground() {
    applicationWillEnterForeground();
}

}  // namespace engine
