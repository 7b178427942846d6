// Start-up cost of the script files: reading the shipped skin and the two value files (as the root layer
// does), and the readers on generated files of screen size (500 templates, 2000 values, a layout of 500
// instances), so that the cost per element shows as the shipped files grow.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ui/BenchAssets.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "ui/ScriptData.h"
#include "ui/WidgetScenceXMLparse.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

// The search path lets parseFile find the shipped files by their relative names. The log level is
// raised so that lesser messages do not add to the timings.
void setUp() {
    engine::Log::setLevel(engine::LogLevel::Error);
    engine::FileUtils::instance().setSearchPaths({uibench::assetsDir()});
}

void BM_ShippedSkinAndValueFiles(benchmark::State& state) {
    setUp();
    // requireAssets has already marked the benchmark as failed when it returns false, so returning
    // is enough.
    if (!uibench::requireAssets(state, {uibench::kSkinFile, uibench::kValueFile, uibench::kTextFile})) return;
    for (auto _ : state) {
        // Both stores are process-wide and outlive an iteration. Emptying them makes each pass
        // fill them from nothing, and the clearing is part of the measured time.
        WidgetSkinRegistry::global().clearWidgetSkin();
        ScriptDataManager::clear();
        WidgetSkinXMLparse skin(uibench::kSkinFile);
        ScriptXMLparse values;
        ScriptXMLparse texts;
        // The text file is read only when the value file was read, so a failure of either leaves
        // read false.
        const bool read = values.parseFile(uibench::kValueFile) && texts.parseFile(uibench::kTextFile);
        // The size check also catches a skin that parses but registers no template, which would
        // otherwise time empty work.
        if (!skin.ok() || !read || WidgetSkinRegistry::global().size() == 0) {
            state.SkipWithError("the shipped skin or value files did not read");
            break;
        }
        benchmark::DoNotOptimize(WidgetSkinRegistry::global().size());
    }
}
BENCHMARK(BM_ShippedSkinAndValueFiles)->Unit(benchmark::kMicrosecond);

// Each template is a button with a property, user info, an action, a nested label and a move with
// a wait inside, so one element exercises several branches of the reader. The number in the name
// keeps the templates distinct: 500 of them run from B0 to B499.
std::string generatedSkin(int templates) {
    std::string text = "<Skin>";
    for (int i = 0; i < templates; ++i) {
        std::string n = std::to_string(i);
        text += "<WidgetButton Name='B" + n +
                "' NomalTexture='n.png' PressTexture='AutoPress' FontSize='20'>"
                "<Property Key='Pos' Value='10 " +
                n +
                "'/><UserInfo Key='Sound' Value='click'/>"
                "<Action Key='Hide' Value='P" +
                n + "'/><WidgetTxt Name='Title' ShowTxt='t" + n +
                "'/>"
                "<MoveTo Name='In' SaveAction='true' Time='0.3' Pos='0 10'><WaiteTime Time='1:2'/></MoveTo>"
                "</WidgetButton>";
    }
    return text + "</Skin>";
}

void BM_SkinOf500Templates(benchmark::State& state) {
    setUp();
    // Generated once before the loop, so that string building stays out of the timing.
    std::string skin = generatedSkin(500);
    for (auto _ : state) {
        // A fresh local registry for each pass keeps the count at exactly 500 and leaves the
        // global one alone. Its construction and destruction are timed too.
        WidgetSkinRegistry registry;
        WidgetSkinXMLparse reader(registry);
        if (!reader.parseBuffer(skin, "generated") || registry.size() != 500) {
            state.SkipWithError("the generated skin did not give 500 templates");
            break;
        }
        benchmark::DoNotOptimize(registry.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(skin.size()));
}
BENCHMARK(BM_SkinOf500Templates)->Unit(benchmark::kMicrosecond);

void BM_ValuesOf2000Keys(benchmark::State& state) {
    setUp();
    std::string values = "<V>";
    // Each round adds one number and one text, so 1000 rounds give 2000 keys. The prefixes keep
    // the two kinds apart, as in Int7 and Text7.
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        values += "<ScriptValueInt Key='Int" + n + "' Value='" + n + "'/><ScriptValueStr Key='Text" + n +
                  "' Value='text # number " + n + "'/>";
    }
    values += "</V>";
    for (auto _ : state) {
        // The values land in ScriptDataManager's shared lists and not in the reader, so a new
        // reader alone would not start from empty lists.
        ScriptDataManager::clear();
        ScriptXMLparse reader;
        if (!reader.parseBuffer(values, "generated") || ScriptDataManager::S_LIST<int>().size() != 1000 ||
            ScriptDataManager::S_LIST<std::string>().size() != 1000) {
            state.SkipWithError("the generated values did not give 1000 numbers and 1000 texts");
            break;
        }
        benchmark::DoNotOptimize(ScriptDataManager::S_LIST<int>().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_ValuesOf2000Keys)->Unit(benchmark::kMicrosecond);

void BM_LayoutOf500Instances(benchmark::State& state) {
    setUp();
    // Filled once and then used by every iteration, so the cost of reading the skin is not in the
    // figure.
    WidgetSkinRegistry registry;
    {
        WidgetSkinXMLparse skin(registry);
        if (!skin.parseBuffer(generatedSkin(50), "generated") || registry.size() != 50) {
            state.SkipWithError("the generated skin did not give 50 templates");
            return;
        }
    }
    std::string layout = "<L>";
    for (int i = 0; i < 500; ++i) {
        std::string n = std::to_string(i);
        // The instances cycle through the 50 templates, ten to each: W73 uses B23. The remainder
        // never exceeds 49, so every SkinTempName is one that generatedSkin(50) made.
        layout += "<Widget Name='W" + n + "' SkinTempName='B" + std::to_string(i % 50) +
                  "'><Property Key='Pos' Value='" + n + " 5'/><UserInfo Key='Index' Value='" + n +
                  "'/></Widget>";
    }
    layout += "</L>";
    for (auto _ : state) {
        // The reader holds the layout it reads, so a new one for each pass keeps the count at 500.
        // The loop stops at that layout and does not call buildLayout.
        WidgetScenceXMLparse reader(registry);
        if (!reader.parseBuffer(layout, "generated") || reader.layout().items.size() != 500) {
            state.SkipWithError("the generated layout did not give 500 instances");
            break;
        }
        benchmark::DoNotOptimize(reader.layout().items.size());
    }
}
BENCHMARK(BM_LayoutOf500Instances)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
