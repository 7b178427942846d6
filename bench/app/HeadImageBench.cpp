// The head-picture manager's frame work: upTime with 100 pictures pending (the downloads never complete
// during the run), beside upTime with none, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/ImagicDownManager.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Scene.h"
#include "ui/ScriptData.h"

namespace {

void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::FileUtils::instance().setSearchPaths({MJ_DEFAULT_ASSETS_DIR});
    engine::FileUtils::instance().setWritablePathOverride(
        (std::filesystem::temp_directory_path() / "mj-head-bench").string());
    // Port 9 on loopback: the downloads fail, and their completions wait in the task queue, which this
    // benchmark never runs, so the entries stay pending.
    ScriptDataManager::setValue<std::string>("HeadImageHosts", "https://127.0.0.1:9");
}

void upTimeWith(benchmark::State& state) {
    prepare();
    const int pending = static_cast<int>(state.range(0));
    ImagicDownManager& manager = ImagicDownManager::Instance();
    std::vector<engine::Sprite*> sprites;
    for (int i = 0; i < pending; ++i) {
        engine::Sprite* sprite = engine::Sprite::create();
        sprite->retain();
        sprites.push_back(sprite);
        manager.addDown(sprite, "https://127.0.0.1:9/head/" + std::to_string(i) + "/0", i, false);
    }
    if (manager.pendingCount() != static_cast<size_t>(pending)) {
        state.SkipWithError("the pending entries could not be made");
        return;
    }
    for (auto _ : state) manager.upTime(0);
    ImagicDownManager::DestroyInstance();
    for (engine::Sprite* sprite : sprites) sprite->release();
    engine::Director::instance().taskQueue().clear();
}
BENCHMARK(upTimeWith)->Arg(0)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
