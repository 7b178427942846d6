// The application object of the client: the engine calls its hooks at launch and when the program goes
// to the background and comes back.
#pragma once

#include "app/LaunchOptions.h"
#include "engine/scene/Application.h"

class AppDelegate : public engine::Application {
public:
    explicit AppDelegate(const app::LaunchOptions& options);
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

private:
    app::LaunchOptions m_options;
};
