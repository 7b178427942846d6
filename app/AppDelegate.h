// The application object of the client: the engine calls its hooks at launch and when the program goes
// to the background and comes back.
#pragma once

#include <memory>

#include "app/LaunchOptions.h"
#include "engine/scene/Application.h"

class ReplayTrace;
class TableTrace;

class AppDelegate : public engine::Application {
public:
    explicit AppDelegate(const app::LaunchOptions& options);
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

private:
    app::LaunchOptions m_options;
    std::unique_ptr<TableTrace> m_tableTrace;
    std::unique_ptr<ReplayTrace> m_replayTrace;
};
