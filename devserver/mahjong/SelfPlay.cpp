// Self-play: one table, four bots, the hands played through to their ends one after another.
#include "devserver/mahjong/SelfPlay.h"

namespace mahjong {
namespace {

// The table calls this synchronously, so its fields can be read as soon as startHand or advance
// returns. The message count runs on over the hands, while result holds the latest end.
class CountingSink : public ITableSink {
public:
    void onGameMessage(uint16_t, uint16_t, const uint8_t*, size_t) override { ++messages; }
    void onHandEnded(const HandResult& ended) override {
        result = ended;
        ended_ = true;
    }
    uint64_t messages = 0;
    HandResult result;
    bool ended_ = false;
};

}  // namespace

uint32_t handSeed(int64_t seed, uint32_t hand) {
    // Only the low 32 bits of the seed count, and the product wraps. The odd multiplier gives each
    // hand number its own value: seed 5, hand 1 yields 0x9E3779BC.
    return static_cast<uint32_t>(seed) ^ (hand * 0x9E3779B9u);
}

SelfPlaySummary selfPlay(uint32_t hands, uint8_t gameType, uint32_t ruleMask, int64_t seed,
                         const std::vector<std::vector<uint8_t>>& walls,
                         const std::function<void(uint32_t hand, const HandResult&)>& onHand) {
    SelfPlaySummary summary;
    CountingSink sink;
    MahjongTable table({0, 16000});
    table.setSink(&sink);
    uint16_t banker = 0;
    for (uint32_t hand = 1; hand <= hands; ++hand) {
        HandSetup setup;
        setup.gameType = gameType;
        setup.ruleMask = ruleMask;
        setup.banker = banker;
        setup.seed = handSeed(seed, hand);
        setup.bots = {true, true, true, true};
        // Hands count from 1, so with three walls hand 4 starts again at walls[0].
        if (!walls.empty()) setup.wall = walls[(hand - 1) % walls.size()];
        // Cleared before startHand, as a flag left from the previous hand would hide one that
        // failed to end.
        sink.ended_ = false;
        table.startHand(setup, 0);
        table.advance(0);
        if (!sink.ended_) break;  // cannot happen with four bots; a rule fault must not loop here
        ++summary.hands;
        if (sink.result.drawn) {
            ++summary.drawn;
        } else {
            ++summary.wins;
        }
        for (uint16_t c = 0; c < CHAIRS; ++c) summary.totals[c] += sink.result.scores[c];
        banker = sink.result.nextBanker;
        if (onHand) onHand(hand, sink.result);
    }
    // After an early break this includes the unfinished hand's messages, though the totals omit
    // that hand.
    summary.messages = sink.messages;
    return summary;
}

}  // namespace mahjong
