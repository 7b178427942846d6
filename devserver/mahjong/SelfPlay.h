// Hands of four bots in a row without think time, as a room of the game servers would play them: the banker
// rule between hands, hand n shuffled from the seed and n (or dealt from a fixed wall). For the devserver's
// --self-play and for tests of the rules over many hands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "devserver/mahjong/MahjongTable.h"

namespace mahjong {

// The shuffle seed of hand n (counted from 1) of a seeded server.
uint32_t handSeed(int64_t seed, uint32_t hand);

struct SelfPlaySummary {
    uint32_t hands = 0;
    uint32_t wins = 0;
    uint32_t drawn = 0;
    std::array<int64_t, CHAIRS> totals{};
    uint64_t messages = 0;
};

// Plays hands of the given type and rules; each is reported to onHand as it ends.
SelfPlaySummary selfPlay(uint32_t hands, uint8_t gameType, uint32_t ruleMask, int64_t seed,
                         const std::vector<std::vector<uint8_t>>& walls,
                         const std::function<void(uint32_t hand, const HandResult&)>& onHand);

}  // namespace mahjong
