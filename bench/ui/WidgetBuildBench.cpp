// Start-up cost of the UI framework, headless: reading the shipped skin and the two value files, then
// building a layout of 500 widgets (labels, images, buttons and nine-slice panels on the shipped templates,
// each with a few properties) under a screen node.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ui/BenchAssets.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/render/Texture.h"
#include "engine/scene/Scene.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetScenceXMLparse.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

constexpr long kWidgets = 500;

// 500 instances: 125 groups of a panel holding a label, a picture and a button.
std::string layoutOf500() {
    static const char* const kTemplates[] = {"9Sprite", "Txt", "Imagic", "Button"};
    std::string xml = "<Scence>";
    for (int group = 0; group < 125; ++group) {
        for (int kind = 0; kind < 4; ++kind) {
            xml += "<Widget Name=\"W" + std::to_string(group) + "_" + std::to_string(kind) +
                   "\" SkinTempName=\"" + kTemplates[kind] + "\"><Property Key=\"Pos\" Value=\"" +
                   std::to_string(group) + " " + std::to_string(kind * 10) +
                   "\"/><Property Key=\"Visible\" Value=\"true\"/>";
            if (kind == 1)
                xml += "<Property Key=\"ShowTxt\" Value=\"Player " + std::to_string(group) + "\"/>";
            xml += "<UserInfo Key=\"Index\" Value=\"" + std::to_string(group) + "\"/>";
            // The panel holds the three others of its group.
            if (kind != 0) xml += "</Widget>";
        }
        xml += "</Widget>";
    }
    return xml + "</Scence>";
}

// The layout instances below node (nodes whose record a layout Widget element made), to show that all 500
// were built.
long countInstances(engine::Node* node) {
    long count = 0;
    for (engine::Node* child : node->getChildren()) count += countInstances(child);
    WidgetUserInfo* info = WidgetFun::getUserInfo(node);
    return count + (info && !info->fromTemplate ? 1 : 0);
}

bool setUp(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Error);
    engine::FileUtils::instance().setSearchPaths({uibench::assetsDir()});
    return uibench::requireAssets(state, {uibench::kSkinFile, uibench::kValueFile, uibench::kTextFile});
}

// Reads the shipped skin and both value files into the process-wide stores; false when one does not read.
bool readSkinAndValues() {
    WidgetSkinXMLparse skin(uibench::kSkinFile);
    ScriptXMLparse values;
    ScriptXMLparse texts;
    const bool read = values.parseFile(uibench::kValueFile) && texts.parseFile(uibench::kTextFile);
    return skin.ok() && read && WidgetSkinRegistry::global().size() > 0;
}

void resetAll() {
    WidgetManager::Instance().clearWidgetSkin();
    ScriptDataManager::clear();
    engine::TextureCache::instance().removeAllTextures();
}

// Reading the skin file and both value files (cold texture cache each time: the skin preloads nothing,
// so the values dominate, as at the real start).
void BM_ReadSkinAndValues(benchmark::State& state) {
    if (!setUp(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        resetAll();
        state.ResumeTiming();
        if (!readSkinAndValues()) {
            state.SkipWithError("the shipped skin or value files did not read");
            break;
        }
    }
    state.SetLabel("skin + 2 value files");
}
BENCHMARK(BM_ReadSkinAndValues)->Unit(benchmark::kMillisecond);

// Parsing and building the 500-widget layout; the images are in the texture cache after the first build,
// as they are for every screen after the first.
void BM_Build500Widgets(benchmark::State& state) {
    if (!setUp(state)) return;
    resetAll();
    if (!WidgetSkinXMLparse(uibench::kSkinFile).ok()) {
        state.SkipWithError("the shipped skin did not read");
        return;
    }
    const std::string xml = layoutOf500();
    for (auto _ : state) {
        engine::Layer* screen = engine::Layer::create();
        screen->retain();
        WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
        reader.parseBuffer(xml, "bench layout");
        WidgetManager::Instance().buildLayout(reader.layout(), screen);
        benchmark::DoNotOptimize(screen->getChildrenCount());
        state.PauseTiming();
        const long built = countInstances(screen);
        state.counters["widgets"] = static_cast<double>(built);
        screen->release();
        engine::AutoreleasePool::instance().drain();
        state.ResumeTiming();
        if (built != kWidgets) {
            state.SkipWithError(("built " + std::to_string(built) + " of 500 widgets").c_str());
            break;
        }
    }
    state.SetLabel("500 widgets");
}
BENCHMARK(BM_Build500Widgets)->Unit(benchmark::kMillisecond);

// All of it from nothing: skin, values, and the layout with a cold texture cache.
void BM_StartUpTotal(benchmark::State& state) {
    if (!setUp(state)) return;
    const std::string xml = layoutOf500();
    for (auto _ : state) {
        state.PauseTiming();
        resetAll();
        engine::Layer* screen = engine::Layer::create();
        screen->retain();
        state.ResumeTiming();
        const bool read = readSkinAndValues();
        WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
        reader.parseBuffer(xml, "bench layout");
        WidgetManager::Instance().buildLayout(reader.layout(), screen);
        benchmark::DoNotOptimize(screen->getChildrenCount());
        state.PauseTiming();
        const long built = countInstances(screen);
        screen->release();
        engine::AutoreleasePool::instance().drain();
        state.ResumeTiming();
        if (!read || built != kWidgets) {
            state.SkipWithError(("read the files: " + std::string(read ? "yes" : "no") + ", built " +
                                 std::to_string(built) + " of 500 widgets")
                                    .c_str());
            break;
        }
    }
    state.SetLabel("skin + values + 500 widgets");
}
BENCHMARK(BM_StartUpTotal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
