// The bundled server's mahjong without sockets: whole bot-only hands with no think time (the self-play
// target is 1,000 hands in under 10 s on one core), and one bot discard decision on its own.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "devserver/mahjong/MahjongTable.h"

namespace {

using namespace mahjong;

class CountingSink : public ITableSink {
public:
    void onGameMessage(uint16_t, uint16_t, const uint8_t*, size_t) override { ++messages; }
    void onHandEnded(const HandResult&) override { ++hands; }
    long messages = 0;
    long hands = 0;
};

void BM_BotHand(benchmark::State& state) {
    CountingSink sink;
    MahjongTable table({0, 16000});
    table.setSink(&sink);
    uint32_t seed = 1;
    for (auto _ : state) {
        HandSetup setup;
        setup.gameType = static_cast<uint8_t>(seed % 2);
        setup.seed = seed++;
        setup.bots = {true, true, true, true};
        table.startHand(setup, 0);
        table.advance(0);
    }
    if (sink.hands != static_cast<long>(state.iterations())) state.SkipWithError("a hand did not end");
    state.counters["messages_per_hand"] =
        benchmark::Counter(static_cast<double>(sink.messages) / static_cast<double>(sink.hands));
    state.SetItemsProcessed(sink.hands);
}
BENCHMARK(BM_BotHand)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 hands as one run, the figure of the self-play target.
void BM_ThousandBotHands(benchmark::State& state) {
    for (auto _ : state) {
        CountingSink sink;
        MahjongTable table({0, 16000});
        table.setSink(&sink);
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            HandSetup setup;
            setup.gameType = static_cast<uint8_t>(seed % 2);
            setup.seed = seed;
            setup.bots = {true, true, true, true};
            table.startHand(setup, 0);
            table.advance(0);
        }
        if (sink.hands != 1000) state.SkipWithError("a hand did not end");
    }
}
BENCHMARK(BM_ThousandBotHands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A bot's hardest decision: the discard of a 14-card hand, one shanten number per distinct card.
void BM_DiscardDecision(benchmark::State& state) {
    uint8_t counts[KXMJ::CARD_INDEX_COUNT] = {};
    for (uint8_t card : {0x01, 0x02, 0x04, 0x05, 0x07, 0x11, 0x13, 0x14, 0x16, 0x19, 0x22, 0x23, 0x25, 0x28})
        ++counts[(card >> 4) * 9 + (card & 0x0F) - 1];
    for (auto _ : state) {
        int best = 99;
        for (int i = 0; i < KXMJ::CARD_INDEX_COUNT; ++i) {
            if (counts[i] == 0) continue;
            --counts[i];
            best = std::min(best, shanten(counts, 0));
            ++counts[i];
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_DiscardDecision)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
