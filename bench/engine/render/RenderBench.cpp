// Frame time of a busy scene: 2,000 sprites in 20 textures, each turning, and 200 system-font labels.
// BM_SceneUpdate runs the frame headless (actions and scheduler, no drawing); BM_SceneDraw runs the whole
// frame with drawing into a 1280 x 720 window (skipped without a display), with the sprites added grouped
// by texture (/0, one batch per texture) or in random texture order (/1, the batcher's worst case).
// "fps" is frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/GLView.h"
#include "engine/render/Label.h"
#include "engine/render/Sprite.h"
#include "engine/render/sampler/SampleAssets.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Scene.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace engine;

constexpr int kSprites = 2000;
constexpr int kTextures = 20;
constexpr int kLabels = 200;

Scene* buildScene(const std::string& directory, bool interleaved) {
    Size size{1280, 720};
    Scene* scene = Scene::create();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, size.width), y(0, size.height);
    std::vector<std::string> paths;
    for (int texture = 0; texture < kTextures; ++texture) {
        paths.push_back(directory + "/t" + std::to_string(texture) + ".png");
        samples::writeSolidImage(paths.back(), 32, 32, static_cast<unsigned char>(40 + texture * 10),
                                 static_cast<unsigned char>(200 - texture * 8), 120, 200);
    }
    std::uniform_int_distribution<int> anyTexture(0, kTextures - 1);
    for (int index = 0; index < kSprites; ++index) {
        int texture = interleaved ? anyTexture(random) : index / (kSprites / kTextures);
        Sprite* sprite = Sprite::create(paths[static_cast<std::size_t>(texture)]);
        sprite->setPosition(x(random), y(random));
        sprite->runAction(RepeatForever::create(RotateBy::create(2.0f, 360)));
        scene->addChild(sprite);
    }
    for (int index = 0; index < kLabels; ++index) {
        Label* label = Label::createWithSystemFont("Label 标签 " + std::to_string(index), "", 16);
        label->setPosition(x(random), y(random));
        scene->addChild(label);
    }
    return scene;
}

class SceneFixture {
public:
    SceneFixture(bool window, bool interleaved) {
        if (window && std::getenv("DISPLAY")) {
            GLViewOptions options;
            options.title = "render bench";
            m_window = GLView::instance().init(options);
        }
        Director& director = Director::instance();
        director.restart();
        director.setWinSize({1280, 720});
        director.runWithScene(buildScene(m_directory.path(), interleaved));
        if (m_window) director.setDrawHook([](float) { GLView::instance().drawFrame(); });
        director.mainLoop(0);
    }
    ~SceneFixture() {
        Director& director = Director::instance();
        director.setDrawHook(nullptr);
        director.restart();
        director.mainLoop(0);
        TextureCache::instance().removeAllTextures();
        AutoreleasePool::instance().drain();
        if (m_window) GLView::instance().shutdown();
    }
    bool hasWindow() const { return m_window; }

private:
    enginetest::TempDirectory m_directory;
    bool m_window = false;
};

void BM_SceneUpdate(benchmark::State& state) {
    SceneFixture fixture(false, false);
    for (auto _ : state) Director::instance().mainLoop(1.0f / 60);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneUpdate)->Unit(benchmark::kMillisecond);

void BM_SceneDraw(benchmark::State& state) {
    SceneFixture fixture(true, state.range(0) != 0);
    if (!fixture.hasWindow()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) Director::instance().mainLoop(1.0f / 60);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["drawCalls"] = GLRenderer::instance().lastFrameStats().drawCalls;
}
BENCHMARK(BM_SceneDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
