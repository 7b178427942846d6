// The splash screen and its one timed switch.
#include "app/KXSplashScence.h"

#include "app/KXScenceManager.h"
#include "app/ScriptTexts.h"
#include "ui/WidgetManager.h"

KXSplashScence::KXSplashScence() {
    setName("KXSplashScence");
    WidgetManager::Instance().loadLayout(kLayoutFile, this);
    app::applyScriptTexts(this);
    // Scheduled on the node, so it runs once the node is in the running scene and counts frame time.
    scheduleOnce([](float) { KXScenceManager::Instance().InLogonScence(); }, kSeconds, "KXSplashScence");
}
