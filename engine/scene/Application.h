// The application object: the program derives from it and the platform side (window loop or null
// backend) calls its hooks. One instance per process.
#pragma once

namespace engine {

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The instance alive now, nullptr when none.
    static Application* getInstance();

    // Once, before the first frame: set up the director and run the first scene. false ends the program.
    virtual bool applicationDidFinishLaunching() = 0;
    // The program went to the background / came back; the defaults stop and restart the director's frame
    // loop (the first frame back has dt 0).
    virtual void applicationDidEnterBackground();
    virtual void applicationWillEnterForeground();

    // Called by the platform side: launch() calls applicationDidFinishLaunching once (a second call
    // returns the first result); the other two call the hooks above.
    bool launch();
    void enterBackground();
    void enterForeground();
    bool isLaunched() const { return m_launched; }

private:
    bool m_launched = false;
    bool m_launchResult = false;
};

}  // namespace engine
