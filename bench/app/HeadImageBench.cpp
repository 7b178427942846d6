// The head-picture manager's frame work: OnImagic on a downloaded 132 x 132 PNG and a 640 x 640 JPEG
// (header check, decode, cache file, texture, the sprite shown), and upTime with 100 pictures pending (the
// downloads never complete during the run) beside upTime with none, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/ImagicDownManager.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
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

// A picture with varied pixels, so that its encoding is not trivially small.
std::string pictureBody(int side, const char* extension) {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(side * side * 4));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    engine::Image image;
    image.initWithRawData(std::move(pixels), side, side);
    const std::string path = engine::FileUtils::instance().writablePath() + "bench-source" + extension;
    if (!image.saveToFile(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void onImagic(benchmark::State& state, int side, const char* extension) {
    prepare();
    const std::string body = pictureBody(side, extension);
    std::string reason;
    if (body.empty() || !ImagicDownManager::checkImageHeader(body, reason)) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    ImagicDownManager& manager = ImagicDownManager::Instance();
    engine::Sprite* sprite = engine::Sprite::create();
    sprite->retain();
    long serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string url = "https://127.0.0.1:9/head/" + std::to_string(++serial) + "/132";
        manager.addDownUrl(sprite, url, false);
        engine::HttpResponse response;
        response.requestId = manager.downloadRequest(url);
        response.url = url;
        response.succeeded = true;
        response.responseCode = 200;
        response.body = body;
        manager.GetImagic(response);
        state.ResumeTiming();
        manager.OnImagic();
    }
    if (sprite->getTexture() == nullptr || sprite->getTexture()->pixelsWide() != side)
        state.SkipWithError("the picture was not shown");
    ImagicDownManager::DestroyInstance();
    sprite->release();
    engine::Director::instance().taskQueue().clear();
    engine::TextureCache::instance().removeAllTextures();
    std::error_code ignored;
    std::filesystem::remove_all(engine::FileUtils::instance().writablePath() + "head", ignored);
}
BENCHMARK_CAPTURE(onImagic, png132, 132, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onImagic, jpeg640, 640, ".jpg")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
