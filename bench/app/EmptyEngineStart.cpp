// empty_engine_start: the engine set-up of mahjong-client --headless without the client: the same log,
// writable folder, null audio and paced null-backend run, but an empty scene. The start-up benchmark
// runs it beside the client so the client's own start-up cost stands out.
//   empty_engine_start [--frames N] [--data-dir DIR]
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/scene/Application.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"

namespace {

class EmptyApplication : public engine::Application {
public:
    bool applicationDidFinishLaunching() override {
        engine::Director::instance().setAnimationInterval(1.0 / 60.0);
        engine::FileUtils::instance().addSearchPath(MJ_DEFAULT_ASSETS_DIR);
        engine::Director::instance().runWithScene(engine::Scene::create());
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    unsigned frames = 1;
    std::string dataDir;
    for (int index = 1; index < argc; ++index) {
        std::string_view flag = argv[index];
        if (flag == "--headless") continue;
        if (index + 1 >= argc || (flag != "--frames" && flag != "--data-dir")) {
            std::fprintf(stderr, "usage: empty_engine_start [--headless] [--frames N] [--data-dir DIR]\n");
            return 2;
        }
        std::string_view value = argv[++index];
        if (flag == "--data-dir") {
            dataDir = value;
            continue;
        }
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), frames);
        if (error != std::errc() || end != value.data() + value.size() || frames == 0) return 2;
    }
    engine::Log::setLevel(engine::LogLevel::Warn);
    engine::FileUtils::instance().setApplicationName("mahjong-client");
    if (!dataDir.empty()) {
        if (!engine::FileUtils::createDirectories(dataDir, 0700)) return 3;
        engine::FileUtils::instance().setWritablePathOverride(dataDir + "/");
    }
    engine::AudioEngine::setInstanceBackend(engine::AudioBackendChoice::Null);
    EmptyApplication application;
    engine::NullBackend backend;
    return backend.runPaced(application, frames);
}
