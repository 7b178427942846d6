// Frame time of a busy scene: 2,000 sprites in 20 textures, each turning, and 200 system-font labels.
// Every figure is wall-clock time per frame (the GL driver rasterizes on its own threads, so the CPU time of
// the calling thread says little). BM_SceneUpdate runs the frame headless (actions and scheduler, no
// drawing); BM_SceneDraw runs the whole frame with drawing into a 1280 x 720 window (fails without a
// display), with the sprites added grouped by texture (/0, one batch per texture) or in random texture order
// (/1, the batcher's worst case). BM_SceneDrawPhases waits for the driver after each phase, so that the
// counters split a frame into its update, the scene walk and submission, the rasterization and the swap
// (in milliseconds per frame; their sum exceeds the pipelined frame of BM_SceneDraw). BM_FillRate measures
// the rasterizer's fill rate for the scene's kind of pixel on large quads. "fps" is frames per wall-clock
// second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/GL.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/render/Label.h"
#include "engine/render/Sprite.h"
#include "engine/render/sampler/SampleAssets.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Scene.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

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
        if (!sprite) return nullptr;
        sprite->setPosition(x(random), y(random));
        sprite->runAction(RepeatForever::create(RotateBy::create(2.0f, 360)));
        scene->addChild(sprite);
    }
    for (int index = 0; index < kLabels; ++index) {
        Label* label = Label::createWithSystemFont("Label 标签 " + std::to_string(index), "", 16);
        // Without a system font the labels would draw nothing.
        if (label->getContentSize().width <= 0) return nullptr;
        label->setPosition(x(random), y(random));
        scene->addChild(label);
    }
    return scene;
}

// Pixels the scene's nodes cover per frame (their content areas, which turning does not change), the
// fill the rasterizer blends besides the clear of the 1280 x 720 frame.
double coveredPixels() {
    double pixels = 0;
    Scene* scene = Director::instance().getRunningScene();
    if (!scene) return 0;
    for (Node* child : scene->getChildren())
        pixels += child->getContentSize().width * child->getContentSize().height;
    return pixels;
}

class SceneFixture {
public:
    SceneFixture(bool window, bool interleaved) {
        if (window && std::getenv("DISPLAY")) {
            GLViewOptions options;
            options.title = "render bench";
            options.resizable = false;
            m_window = GLView::instance().init(options);
        }
        Director& director = Director::instance();
        director.restart();
        director.setWinSize({1280, 720});
        Scene* scene = buildScene(m_directory.path(), interleaved);
        m_built = scene != nullptr;
        if (m_built) director.runWithScene(scene);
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
    bool built() const { return m_built; }

private:
    enginetest::TempDirectory m_directory;
    bool m_window = false;
    bool m_built = false;
};

void reportFrames(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Processor time of the whole process (every thread: the caller's and the rasterizer's), in milliseconds.
double processCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The work of a frame whatever else the machine runs: processor time of all the process's threads per frame
// ("process_cpu_ms"). On n processors no frame can take less than process_cpu_ms / n.
class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State& state) : m_state(state), m_start(processCpuMilliseconds()) {}
    ~ProcessCpu() {
        if (m_state.iterations() == 0) return;
        m_state.counters["process_cpu_ms"] =
            (processCpuMilliseconds() - m_start) / static_cast<double>(m_state.iterations());
    }

private:
    benchmark::State& m_state;
    double m_start;
};

void BM_SceneUpdate(benchmark::State& state) {
    SceneFixture fixture(false, false);
    if (!fixture.built()) {
        state.SkipWithError("the scene's textures could not be written or read, or no system font");
        return;
    }
    for (auto _ : state) Director::instance().mainLoop(1.0f / 60);
    reportFrames(state);
}
BENCHMARK(BM_SceneUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneDraw(benchmark::State& state) {
    SceneFixture fixture(true, state.range(0) != 0);
    if (!fixture.hasWindow()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    if (!fixture.built()) {
        state.SkipWithError("the scene's textures could not be written or read, or no system font");
        return;
    }
    {
        ProcessCpu cpu(state);
        for (auto _ : state) Director::instance().mainLoop(1.0f / 60);
    }
    reportFrames(state);
    state.counters["drawCalls"] = GLRenderer::instance().lastFrameStats().drawCalls;
    state.counters["quads"] = GLRenderer::instance().lastFrameStats().quads;
    state.counters["covered_Mpx"] = coveredPixels() / 1e6;
}
BENCHMARK(BM_SceneDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SceneDrawPhases(benchmark::State& state) {
    SceneFixture fixture(true, false);
    if (!fixture.hasWindow()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    if (!fixture.built()) {
        state.SkipWithError("the scene's textures could not be written or read, or no system font");
        return;
    }
    Director& director = Director::instance();
    GLRenderer& renderer = GLRenderer::instance();
    double update = 0, submit = 0, raster = 0, swap = 0;
    Clock::time_point mark;
    const auto lap = [&mark](double& total) {
        Clock::time_point now = Clock::now();
        total += std::chrono::duration<double, std::milli>(now - mark).count();
        mark = now;
    };
    director.setDrawHook([&](float) {
        lap(update);
        renderer.beginFrame(director.winSize());
        director.drawScene(renderer);
        renderer.endFrame();
        lap(submit);
        glFinish();
        lap(raster);
        GLView::instance().swapBuffers();
        glFinish();
        lap(swap);
    });
    for (auto _ : state) {
        mark = Clock::now();
        director.mainLoop(1.0f / 60);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["update_ms"] = update / frames;
    state.counters["walk_submit_ms"] = submit / frames;
    state.counters["raster_ms"] = raster / frames;
    state.counters["swap_ms"] = swap / frames;
    reportFrames(state);
}
BENCHMARK(BM_SceneDrawPhases)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The rasterizer's fill rate for the scene's kind of pixel (a texture sampled with linear filtering, blended
// over the frame), without the scene's many small triangles: each frame draws three quads that cover the
// whole 1280 x 720 frame, turned by one degree so that the driver cannot treat them as axis-aligned copies.
// /0 samples linearly as the scene does, /1 with nearest filtering, for comparison. "blended_Mpx_per_s" is
// the covered pixels (3 x 1280 x 720 a frame, the clear not counted) per wall-clock second.
void BM_FillRate(benchmark::State& state) {
    enginetest::TempDirectory directory;
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    GLViewOptions options;
    options.title = "render bench";
    options.resizable = false;
    if (!GLView::instance().init(options)) {
        state.SkipWithError("no window or GL context");
        return;
    }
    Director& director = Director::instance();
    director.restart();
    director.setWinSize({1280, 720});
    Scene* scene = Scene::create();
    const std::string path = directory.path() + "/fill.png";
    samples::writeSolidImage(path, 32, 32, 90, 160, 120, 200);
    constexpr int kQuads = 3;
    for (int index = 0; index < kQuads; ++index) {
        Sprite* sprite = Sprite::create(path);
        if (!sprite) break;
        if (state.range(0) != 0) sprite->getTexture()->setAliasTexParameters();
        sprite->setPosition(640, 360);
        sprite->setScale(1400.0f / 32, 820.0f / 32);
        sprite->setRotation(1);
        scene->addChild(sprite);
    }
    if (scene->getChildrenCount() != kQuads) {
        state.SkipWithError("the fill texture could not be written or read");
    } else {
        director.runWithScene(scene);
        director.setDrawHook([](float) { GLView::instance().drawFrame(); });
        director.mainLoop(0);
        {
            ProcessCpu cpu(state);
            for (auto _ : state) director.mainLoop(1.0f / 60);
        }
        reportFrames(state);
        state.counters["blended_Mpx_per_s"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kQuads * 1280 * 720 / 1e6, benchmark::Counter::kIsRate);
    }
    director.setDrawHook(nullptr);
    director.restart();
    director.mainLoop(0);
    TextureCache::instance().removeAllTextures();
    AutoreleasePool::instance().drain();
    GLView::instance().shutdown();
}
BENCHMARK(BM_FillRate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
