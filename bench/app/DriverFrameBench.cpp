// The UI driver's cost per frame over the client's screens (headless, every screen made): a whole frame
// without a script, a frame with a wait pending on a selector that matches nothing (a walk of every
// screen) and on one that matches but whose state never holds, and the driver's step alone for both.
// The frame budget is 16.7 ms; the driver's share is the step's time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "app/LaunchOptions.h"
#include "app/driver/Script.h"
#include "app/driver/UiDriver.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/scene/NullBackend.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The client launched once for the whole benchmark run, past its first frames.
AppDelegate& client() {
    static AppDelegate* application = [] {
        engine::Log::setLevel(engine::LogLevel::Error);
        engine::AudioEngine::setInstanceBackend(engine::AudioBackendChoice::Null);
        // No server: the logon screen's requests fail at once on a closed loopback port.
        ::setenv("MJ_LOGIN_ADDRESS", "127.0.0.1", 1);
        ::setenv("MJ_LOGIN_PORT", "1", 1);
        app::LaunchOptions options;
        options.assetsDir = MJ_DEFAULT_ASSETS_DIR;
        options.headless = true;
        auto* created = new AppDelegate(options);
        static engine::NullBackend backend(kFrame);
        if (created->launch()) backend.runFrames(5);
        return created;
    }();
    return *application;
}

std::unique_ptr<driver::UiDriver> driverFor(const std::string& line) {
    std::string error;
    std::optional<driver::Script> script = driver::parseScript(line, "bench.ui", error);
    if (!script) return nullptr;
    return std::make_unique<driver::UiDriver>(std::move(*script));
}

const char* const kNothing = "wait NoSuchWidget visible within 3600s";
const char* const kMatching = "wait KXHomeScence:HomeID text \"never shown\" within 3600s";

void Frame(benchmark::State& state, const char* line) {
    if (!client().isLaunched() || !engine::Director::instance().getRunningScene()) {
        state.SkipWithError("the client did not launch");
        return;
    }
    std::unique_ptr<driver::UiDriver> pending;
    if (line) {
        pending = driverFor(line);
        pending->install();
    }
    for (auto _ : state) engine::Director::instance().mainLoop(kFrame);
    if (pending && pending->finished())
        state.SkipWithError(("the wait ended: " + pending->failureLine()).c_str());
}

void DriverStep(benchmark::State& state, const char* line) {
    if (!client().isLaunched() || !engine::Director::instance().getRunningScene()) {
        state.SkipWithError("the client did not launch");
        return;
    }
    std::unique_ptr<driver::UiDriver> pending = driverFor(line);
    pending->step(0);
    for (auto _ : state) pending->step(kFrame);
    if (pending->finished()) state.SkipWithError(("the wait ended: " + pending->failureLine()).c_str());
}

BENCHMARK_CAPTURE(Frame, no_script, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, wait_matching_nothing, kNothing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, wait_matching_one, kMatching)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DriverStep, matching_nothing, kNothing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DriverStep, matching_one, kMatching)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
