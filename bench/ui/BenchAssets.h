// Where the UI benchmarks find the shipped assets, wherever they are started from: $MJ_SOURCE_DIR/assets when
// that is set, else the assets of the source tree the benchmarks were configured from. A benchmark whose
// files are missing fails instead of timing empty work.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace uibench {

inline std::string assetsDir() {
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return std::string(dir && *dir ? dir : MJ_BENCH_SOURCE_TREE) + "/assets";
}

// True when every file (relative to the assets folder) exists; otherwise fails the benchmark naming the
// first missing one.
inline bool requireAssets(benchmark::State& state, std::initializer_list<const char*> files) {
    for (const char* file : files) {
        const std::string path = assetsDir() + "/" + file;
        if (!std::filesystem::is_regular_file(path)) {
            state.SkipWithError(("missing input " + path).c_str());
            return false;
        }
    }
    return true;
}

inline constexpr const char* kSkinFile = "Script/KXWidgetSkin.xml";
inline constexpr const char* kValueFile = "Script/KXScriptValue.xml";
inline constexpr const char* kTextFile = "Script/KXScriptValueStr.xml";

}  // namespace uibench
