// The client's application object: frame interval, search paths, the writable folder, the random seed and
// the one scene of the program; pauses sound and tells the game manager when the program leaves the
// foreground.
#include "app/AppDelegate.h"

#include <cstdlib>
#include <ctime>

#include "app/KXGame.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "game/mj/KXMJGameScence.h"
#include "game/mj/LSound.h"
#include "game/mj/TableTrace.h"
#include "record/KXGameReplayScence.h"
#include "record/ReplayTrace.h"
#include "server/GameManagerBase.h"

// Launch runs in a fixed order: search paths and the writable folder are set before KXGame::scene
// builds the screens, and the optional traces are attached once the scene is running. The table
// and the replay screen get plain pointers to trace objects that this class owns, so the
// destructor detaches them. Going to the background and coming back each pass through the engine
// base, then the sound, then the game manager.
AppDelegate::AppDelegate(const app::LaunchOptions& options) : m_options(options) {}

AppDelegate::~AppDelegate() {
    // The trace objects are members and die after this body, so the screens must let go of them
    // here. InstanceIfExists keeps shutdown from creating a screen just to clear its sink.
    if (KXMJGameScence* table = KXMJGameScence::InstanceIfExists()) table->setTraceSink(nullptr);
    if (KXGameReplayScence* replay = KXGameReplayScence::InstanceIfExists()) replay->setTraceSink(nullptr);
}

bool AppDelegate::applicationDidFinishLaunching() {
    engine::Director& director = engine::Director::instance();
    director.setAnimationInterval(1.0 / 60.0);

    engine::FileUtils& files = engine::FileUtils::instance();
    if (!m_options.assetsDir.empty()) files.addSearchPath(m_options.assetsDir);
    // The client's own resource folder, searched after the assets.
    files.addSearchPath("ClientKX_MRL");
    if (!m_options.dataDir.empty()) files.setWritablePathOverride(m_options.dataDir);

    // The seed has a resolution of one second: two launches within the same second draw the same
    // sequence.
    srand48(static_cast<long>(std::time(nullptr)));

    engine::Scene* scene = KXGame::scene(m_options.valuesFiles);
    if (!scene) return false;
    director.runWithScene(scene);
    if (!m_options.tableTrace.empty()) {
        KXMJGameScence& table = KXMJGameScence::Instance();
        m_tableTrace = std::make_unique<TableTrace>(table);
        // A trace file that cannot be opened fails the whole launch. The sink is set only after
        // open succeeds, so the table does not write to an unopened trace.
        if (!m_tableTrace->open(m_options.tableTrace)) return false;
        table.setTraceSink(m_tableTrace.get());
    }
    if (!m_options.replayTrace.empty()) {
        KXGameReplayScence& replay = KXGameReplayScence::Instance();
        m_replayTrace = std::make_unique<ReplayTrace>(replay);
        if (!m_replayTrace->open(m_options.replayTrace)) return false;
        replay.setTraceSink(m_replayTrace.get());
    }
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    engine::Application::applicationDidEnterBackground();
    LSound::pauseAll();
    // The manager may not exist yet, for example in the UI test mode, so it is looked up at each
    // change.
    if (GameManagerBase* manager = GameManagerBase::InstanceBase()) manager->applicationDidEnterBackground();
}

void AppDelegate::applicationWillEnterForeground() {
    engine::Application::applicationWillEnterForeground();
    LSound::resumeAll();
    if (GameManagerBase* manager = GameManagerBase::InstanceBase()) manager->applicationWillEnterForeground();
}
