// Start-up cost of the UI framework, headless: reading the shipped skin and the two value files, then
// building a layout of 500 widgets (labels, images, buttons and nine-slice panels on the shipped templates,
// each with a few properties) under a screen node.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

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

std::string assetsDir() {
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return std::string(dir && *dir ? dir : ".") + "/assets";
}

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

void resetAll() {
    WidgetManager::Instance().clearWidgetSkin();
    ScriptDataManager::clear();
    engine::TextureCache::instance().removeAllTextures();
}

// Reading the skin file and both value files (cold texture cache each time: the skin preloads nothing,
// so the values dominate, as at the real start).
void BM_ReadSkinAndValues(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Error);
    engine::FileUtils::instance().setSearchPaths({assetsDir()});
    for (auto _ : state) {
        state.PauseTiming();
        resetAll();
        state.ResumeTiming();
        WidgetSkinXMLparse skin("Script/KXWidgetSkin.xml");
        ScriptXMLparse("Script/KXScriptValue.xml");
        ScriptXMLparse("Script/KXScriptValueStr.xml");
        benchmark::DoNotOptimize(skin.ok());
    }
    state.SetLabel("skin + 2 value files");
}
BENCHMARK(BM_ReadSkinAndValues)->Unit(benchmark::kMillisecond);

// Parsing and building the 500-widget layout; the images are in the texture cache after the first build,
// as they are for every screen after the first.
void BM_Build500Widgets(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Error);
    engine::FileUtils::instance().setSearchPaths({assetsDir()});
    resetAll();
    WidgetSkinXMLparse skin("Script/KXWidgetSkin.xml");
    const std::string xml = layoutOf500();
    for (auto _ : state) {
        engine::Layer* screen = engine::Layer::create();
        screen->retain();
        WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
        reader.parseBuffer(xml, "bench layout");
        WidgetManager::Instance().buildLayout(reader.layout(), screen);
        benchmark::DoNotOptimize(screen->getChildrenCount());
        state.PauseTiming();
        state.counters["widgets"] = static_cast<double>(countInstances(screen));
        screen->release();
        engine::AutoreleasePool::instance().drain();
        state.ResumeTiming();
    }
    state.SetLabel("500 widgets");
}
BENCHMARK(BM_Build500Widgets)->Unit(benchmark::kMillisecond);

// All of it from nothing: skin, values, and the layout with a cold texture cache.
void BM_StartUpTotal(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Error);
    engine::FileUtils::instance().setSearchPaths({assetsDir()});
    const std::string xml = layoutOf500();
    for (auto _ : state) {
        state.PauseTiming();
        resetAll();
        engine::Layer* screen = engine::Layer::create();
        screen->retain();
        state.ResumeTiming();
        WidgetSkinXMLparse skin("Script/KXWidgetSkin.xml");
        ScriptXMLparse("Script/KXScriptValue.xml");
        ScriptXMLparse("Script/KXScriptValueStr.xml");
        WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
        reader.parseBuffer(xml, "bench layout");
        WidgetManager::Instance().buildLayout(reader.layout(), screen);
        benchmark::DoNotOptimize(screen->getChildrenCount());
        state.PauseTiming();
        screen->release();
        engine::AutoreleasePool::instance().drain();
        state.ResumeTiming();
    }
    state.SetLabel("skin + values + 500 widgets");
}
BENCHMARK(BM_StartUpTotal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
