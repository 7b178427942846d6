// Costs of the shared utilities that run per message or per frame: GB18030 conversion of a nickname-sized
// field (one converter opened per call), MD5 of a password and of 16 KB, value parsing, and one timer tick.
#include <benchmark/benchmark.h>

#include "ui/Md5.h"
#include "ui/TimeManager.h"
#include "ui/Utility.h"

namespace {

void BM_a_u8_Field32(benchmark::State& state) {
    char field[32] = "\xc4\xe3\xba\xc3 Player 12";
    for (auto _ : state) benchmark::DoNotOptimize(utility::a_u8(field));
}
BENCHMARK(BM_a_u8_Field32);

void BM_Md5(benchmark::State& state) {
    std::string message(static_cast<size_t>(state.range(0)), 'p');
    for (auto _ : state) benchmark::DoNotOptimize(md5(message));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(16)->Arg(16384);

void BM_ParseRandPos(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(utility::parseRandPos("120.5 45:300 -12.25"));
}
BENCHMARK(BM_ParseRandPos);

class Target : public TimeNode {
public:
    void tick() { ++calls; }
    long calls = 0;
};

// A tick over n repeating registrations, all due every frame.
void BM_TimeManagerTick(benchmark::State& state) {
    Target target;
    for (int i = 0; i < state.range(0); ++i)
        TimeManager::Instance().addCerterTimeCB(&Target::tick, &target, 0, true);
    for (auto _ : state) TimeManager::Instance().update(1.0f / 60);
    benchmark::DoNotOptimize(target.calls);
    FvSingleton<TimeManager>::DestroyInstance();
}
BENCHMARK(BM_TimeManagerTick)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
