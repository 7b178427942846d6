// The common part of the screens that are not built yet.
#include "app/PendingScreens.h"

#include "engine/Log.h"

PendingScreen::PendingScreen(const std::string& name) {
    setName(name);
    setVisible(false);
    engine::Log::writef(engine::LogLevel::Info, "%s: not built yet", name.c_str());
}

void PendingScreen::hideAll() {
    setVisible(false);
}
