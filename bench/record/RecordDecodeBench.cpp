// Decoding of hand records against the lite runtime's bare parse of the same bytes: a typical hand (the
// median by size of 100 fixed-seed bot hands of the table's rules engine, turned into records as the
// devserver writes them) and a room of 16 such hands, each into its record lines with the full validation.
// The target: decoding within 2x of the bare ParseFromArray, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devserver/HandRecords.h"
#include "devserver/mahjong/HandLog.h"
#include "devserver/mahjong/MahjongTable.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace {

// The records of 100 bot-only hands of game type 1 (flowers too), seeds 1 to 100; empty when one fails.
const std::vector<std::string>& fixtureHands() {
    static const std::vector<std::string> hands = [] {
        std::vector<std::string> out;
        for (uint32_t seed = 1; seed <= 100; ++seed) {
            mahjong::HandLog log;
            mahjong::MahjongTable table({5, 100});
            table.setHandLog(&log);
            mahjong::HandSetup setup;
            setup.gameType = 1;
            setup.seed = seed;
            setup.banker = static_cast<uint16_t>(seed % 4);
            setup.bots = {true, true, true, true};
            table.startHand(setup, 1000, mahjong::HandLogContext{120001, seed, 1709629623, {11, 12, 13, 14}});
            for (int steps = 0; table.inHand() && steps < 100000; ++steps)
                table.advance(table.nextDeadline());
            VideoSys_pb::RoundVideo_pb hand;
            devserver::HandLogFacts facts;
            std::string error;
            if (table.inHand() || !devserver::roundVideoFromHandLog(log.text(), hand, facts, error))
                return std::vector<std::string>{};
            out.push_back(hand.SerializeAsString());
        }
        return out;
    }();
    return hands;
}

std::vector<tagGameRecordData> inputs(benchmark::State& state, bool room) {
    const std::vector<std::string>& hands = fixtureHands();
    if (hands.size() != 100) {
        state.SkipWithError("the fixture hands could not be made");
        return {};
    }
    if (room) {
        std::vector<tagGameRecordData> sixteen;
        for (size_t i = 0; i < 16; ++i) sixteen.push_back({hands[i]});
        return sixteen;
    }
    std::vector<std::string> sorted = hands;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    return {{sorted[sorted.size() / 2]}};
}

void reportBytes(benchmark::State& state, const std::vector<tagGameRecordData>& hands) {
    size_t bytes = 0;
    for (const tagGameRecordData& hand : hands) bytes += hand.data.size();
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
}

void parseOnly(benchmark::State& state, bool room) {
    const std::vector<tagGameRecordData> hands = inputs(state, room);
    for (auto _ : state) {
        for (const tagGameRecordData& hand : hands) {
            VideoSys_pb::RoundVideo_pb parsed;
            if (!parsed.ParseFromArray(hand.data.data(), static_cast<int>(hand.data.size()))) {
                state.SkipWithError("a fixture hand does not parse");
                return;
            }
            benchmark::DoNotOptimize(parsed);
        }
    }
    reportBytes(state, hands);
}

void decodeLines(benchmark::State& state, bool room) {
    const std::vector<tagGameRecordData> hands = inputs(state, room);
    tagPrivateRoomRecordLine roomLine;
    roomLine.roomNumber = 120001;
    roomLine.gameType = 1;
    std::vector<tagPrivateRandRecordChild> children;
    std::vector<tagPrivateRoundVideoLine> lines;
    for (auto _ : state) {
        if (record::decodeHands(roomLine, hands, children, lines) != 0) {
            state.SkipWithError("a fixture hand was refused");
            return;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    reportBytes(state, hands);
}

void BM_ParseTypicalHand(benchmark::State& state) {
    parseOnly(state, false);
}
void BM_DecodeTypicalHand(benchmark::State& state) {
    decodeLines(state, false);
}
void BM_ParseRoomOf16Hands(benchmark::State& state) {
    parseOnly(state, true);
}
void BM_DecodeRoomOf16Hands(benchmark::State& state) {
    decodeLines(state, true);
}
BENCHMARK(BM_ParseTypicalHand)->UseRealTime();
BENCHMARK(BM_DecodeTypicalHand)->UseRealTime();
BENCHMARK(BM_ParseRoomOf16Hands)->UseRealTime();
BENCHMARK(BM_DecodeRoomOf16Hands)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
