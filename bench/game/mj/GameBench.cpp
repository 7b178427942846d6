// Speed of the card logic's hot paths (deal, gang analysis, sorting) and of decoding the two largest
// messages.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "engine/Log.h"
#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"

namespace {

void BM_DealFullSet(benchmark::State& state) {
    KXMJ::CGameLogic logic;
    // Seeded once outside the loop, so setting up the generator is not part of the time per deal.
    KXMJ::CardRandom random(1);
    uint8_t deal[KXMJ::CARD_SET_COUNT];
    for (auto _ : state) {
        logic.RandCardData(deal, sizeof deal, random);
        benchmark::DoNotOptimize(deal);
    }
}
BENCHMARK(BM_DealFullSet);

void BM_AnalyseGangCard(benchmark::State& state) {
    KXMJ::CGameLogic logic;
    // Covers both ways to a gang: 0x01 and 0x22 are held four times, and the single 0x13 matches
    // the peng of 0x13 below. These 11 cards and the meld of three make 14.
    const uint8_t hand[] = {0x01, 0x01, 0x01, 0x01, 0x13, 0x14, 0x15, 0x22, 0x22, 0x22, 0x22};
    uint8_t table[KXMJ::CARD_INDEX_COUNT];
    // Converted once, so the loop times the analysis without the conversion from card list to
    // index table.
    logic.SwitchToCardIndex(hand, sizeof hand, table);
    CMD_WeaveItem weaves[1] = {{KXMJ::ACTION_PENG, 0x13, 1, 2}};
    KXMJ::tagGangCardResult result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(logic.AnalyseGangCard(table, weaves, 1, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AnalyseGangCard);

void BM_SortFullHand(benchmark::State& state) {
    KXMJ::CGameLogic logic;
    const uint8_t reversed[] = {0x39, 0x29, 0x28, 0x27, 0x19, 0x18, 0x17,
                                0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03};
    uint8_t hand[sizeof reversed];
    for (auto _ : state) {
        // The sort works in place, so the descending order is put back each time. Without this,
        // later iterations would sort a hand already in order. The 14-byte copy is part of the
        // figure.
        std::copy(std::begin(reversed), std::end(reversed), hand);
        logic.SortCardList(hand, sizeof hand);
        benchmark::DoNotOptimize(hand);
    }
}
BENCHMARK(BM_SortFullHand);

// The decoder is a template argument, fixed at compile time for each instantiation. The record is
// zero-initialised and encoded once up front, so the loop times decoding alone, always on the same
// bytes.
template <typename Record, auto Decode>
void decodeBench(benchmark::State& state) {
    Record record{};
    auto wire = KXMJ::encodeMessage(record);
    for (auto _ : state) {
        auto decoded = Decode(wire.data(), wire.size());
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

void BM_DecodeStatusPlay(benchmark::State& state) {
    decodeBench<CMD_S_StatusPlay, KXMJ::decodeStatusPlay>(state);
}
BENCHMARK(BM_DecodeStatusPlay);

void BM_DecodeGameEnd(benchmark::State& state) {
    decodeBench<CMD_S_GameEnd, KXMJ::decodeGameEnd>(state);
}
BENCHMARK(BM_DecodeGameEnd);

void BM_EncodeStatusPlay(benchmark::State& state) {
    CMD_S_StatusPlay record{};
    for (auto _ : state) {
        auto wire = KXMJ::encodeMessage(record);
        benchmark::DoNotOptimize(wire);
    }
}
BENCHMARK(BM_EncodeStatusPlay);

}  // namespace

BENCHMARK_MAIN();
