// Self-play over a room's worth of hands: the banker rule between hands, seeded hands repeat exactly, and a
// fixed wall deals every hand alike.
#include <gtest/gtest.h>

#include <numeric>

#include "devserver/mahjong/SelfPlay.h"
#include "game/mj/GameLogic.h"

namespace {

using namespace mahjong;

TEST(SelfPlay, TheBankerKeepsTheDealAfterHisWinOrADrawnHandElseItPasses) {
    uint16_t banker = 0;
    uint32_t seen = 0;
    selfPlay(16, 0, 1, 11, {}, [&](uint32_t hand, const HandResult& result) {
        EXPECT_EQ(hand, ++seen);
        const bool keeps = result.drawn || result.winner == banker;
        EXPECT_EQ(result.nextBanker, keeps ? banker : (banker + 1) % 4) << "hand " << hand;
        EXPECT_EQ(std::accumulate(result.scores.begin(), result.scores.end(), int64_t{0}), 0);
        banker = result.nextBanker;
    });
    EXPECT_EQ(seen, 16u);
}

TEST(SelfPlay, SeededRunsRepeatAndFixedWallsDealAlike) {
    const SelfPlaySummary first = selfPlay(20, 1, 0, 99, {}, nullptr);
    const SelfPlaySummary again = selfPlay(20, 1, 0, 99, {}, nullptr);
    EXPECT_EQ(first.hands, 20u);
    EXPECT_EQ(first.totals, again.totals);
    EXPECT_EQ(first.messages, again.messages);
    EXPECT_NE(handSeed(99, 1), handSeed(99, 2));

    // A fixed wall deals the same hand whatever the seed.
    std::vector<uint8_t> wall(std::begin(KXMJ::CGameLogic::m_cbCardDataArray),
                              std::end(KXMJ::CGameLogic::m_cbCardDataArray));
    std::vector<HandResult> results;
    for (int64_t seed : {5, 6}) {
        selfPlay(1, 0, 1, seed, {wall},
                 [&](uint32_t, const HandResult& result) { results.push_back(result); });
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].scores, results[1].scores);
    EXPECT_EQ(results[0].winner, results[1].winner);
}

}  // namespace
