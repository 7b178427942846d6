// Winning shapes, rights, shanten numbers, waits and small wins of hands written as card lists.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "devserver/mahjong/HandAnalysis.h"

namespace {

using namespace mahjong;

// Turns card lists into the per-card counts that the analysis functions take, then compares their
// answers with hands worked out by hand. The high four bits of a card are its suit and the low
// four its rank from 1 to 9, so 0x29 lands at 2 * 9 + 9 - 1 = 26. Melds already laid out are not
// in the counts: they are passed separately, and each stands for three cards of the full hand.
struct Hand {
    uint8_t counts[KXMJ::CARD_INDEX_COUNT] = {};
    Hand(std::initializer_list<uint8_t> cards) {
        for (uint8_t card : cards) ++counts[(card >> 4) * 9 + (card & 0x0F) - 1];
    }
};

TEST(HandAnalysis, WinningShapes) {
    struct Case {
        const char* name;
        Hand hand;
        uint8_t weaves;
        bool wins;
    };
    // Concealed cards and melds must add up to 14, counting three per meld: two melds leave 8
    // cards and four leave 2. The "wrong count" hand has a good shape but only five cards with no
    // melds. In the last case 0x08, 0x09 and 0x11 have neighbouring indexes 7, 8 and 9, so a run
    // test by index alone would wrongly accept them.
    const Case cases[] = {
        {"four sets and a pair",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x11, 0x11, 0x11, 0x25, 0x25},
         0,
         true},
        {"seven pairs",
         {0x01, 0x01, 0x03, 0x03, 0x05, 0x05, 0x17, 0x17, 0x19, 0x19, 0x22, 0x22, 0x28, 0x28},
         0,
         true},
        {"seven pairs with a four",
         {0x01, 0x01, 0x01, 0x01, 0x05, 0x05, 0x17, 0x17, 0x19, 0x19, 0x22, 0x22, 0x28, 0x28},
         0,
         true},
        {"a set short",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x19, 0x11, 0x11, 0x11, 0x25, 0x25},
         0,
         false},
        {"two melds and two sets", {0x01, 0x02, 0x03, 0x15, 0x15, 0x15, 0x29, 0x29}, 2, true},
        {"pair alone after four melds", {0x29, 0x29}, 4, true},
        {"wrong count", {0x01, 0x02, 0x03, 0x29, 0x29}, 0, false},
        {"runs do not wrap a suit",
         {0x08, 0x09, 0x11, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x12, 0x12, 0x12, 0x25, 0x25},
         0,
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWinningHand(c.hand.counts, c.weaves), c.wins) << c.name;
}

TEST(HandAnalysis, RightsTakeTheBestReading) {
    const WinContext plain;
    {
        // 111 222 333 could be three runs or three pungs: the pung reading scores more.
        const Hand hand{0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x03, 0x03, 0x03, 0x05, 0x05, 0x05, 0x09, 0x09};
        // The card passed as 0x09 is already included in the counts, as in the other calls here.
        const uint32_t rights = winRights(hand.counts, nullptr, 0, 0x09, plain);
        EXPECT_TRUE(rights & RIGHT_ALL_PUNGS);
        EXPECT_TRUE(rights & RIGHT_ONE_SUIT);
        EXPECT_TRUE(rights & RIGHT_CONCEALED);
        EXPECT_FALSE(rights & RIGHT_SELF_DRAWN);
    }
    {
        const Hand hand{0x01, 0x01, 0x13, 0x13, 0x15, 0x15, 0x17, 0x17, 0x19, 0x19, 0x22, 0x22, 0x28, 0x28};
        WinContext selfDrawn;
        selfDrawn.selfDrawn = true;
        const uint32_t rights = winRights(hand.counts, nullptr, 0, 0x28, selfDrawn);
        // Equality, not a bit test, so any extra right fails as well. The four rights add up to 6
        // fan.
        EXPECT_EQ(rights, RIGHT_WIN | RIGHT_SELF_DRAWN | RIGHT_SEVEN_PAIRS | RIGHT_CONCEALED);
        EXPECT_EQ(fanOfRights(rights), 1 + 1 + 3 + 1);
    }
    {
        // An exposed peng takes the concealed right away; 2-5-8 pungs with a 2-5-8 eye make all jiang.
        const KXMJ::tagWeaveItem peng{KXMJ::ACTION_PENG, 0x12, 1, 2};
        // Eleven concealed cards and the peng's three make 14. Every rank, including that of the
        // peng, is 2, 5 or 8.
        const Hand hand{0x05, 0x05, 0x05, 0x18, 0x18, 0x18, 0x22, 0x22, 0x22, 0x25, 0x25};
        const uint32_t rights = winRights(hand.counts, &peng, 1, 0x25, plain);
        EXPECT_TRUE(rights & RIGHT_ALL_JIANG);
        EXPECT_TRUE(rights & RIGHT_ALL_PUNGS);
        EXPECT_FALSE(rights & RIGHT_CONCEALED);
    }
}

TEST(HandAnalysis, ShantenAndWaits) {
    struct Case {
        const char* name;
        Hand hand;
        uint8_t weaves;
        int shanten;
    };
    // The number is how far the hand is from ready: -1 is complete and 0 waits for one card. In
    // "one away", drawing 0x09 and giving up 0x19 completes the third run and leaves two pairs,
    // which is ready.
    const Case cases[] = {
        {"complete",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x11, 0x11, 0x11, 0x25, 0x25},
         0,
         -1},
        {"ready on two",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x11, 0x11, 0x25, 0x25},
         0,
         0},
        {"one away", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x19, 0x11, 0x11, 0x25, 0x25}, 0, 1},
        {"six pairs and a single",
         {0x01, 0x01, 0x03, 0x03, 0x05, 0x05, 0x17, 0x17, 0x19, 0x19, 0x22, 0x22, 0x28},
         0,
         0},
        {"a pair wait after melds", {0x29}, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shanten(c.hand.counts, c.weaves), c.shanten) << c.name;

    const Hand ready{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x11, 0x11, 0x25, 0x25};
    // Either pair can become the third set while the other stays as the eye. The vectors are
    // compared in order, so waits must come out ascending.
    EXPECT_EQ(waitingCards(ready.counts, 0), (std::vector<uint8_t>{0x11, 0x25}));
    const Hand open{0x13, 0x14, 0x29, 0x29};
    // Three melds and four cards make 13. The run 0x13 0x14 is open at both ends, hence 0x12 and
    // 0x15.
    EXPECT_EQ(waitingCards(open.counts, 3), (std::vector<uint8_t>{0x12, 0x15}));
}

TEST(HandAnalysis, SmallWinsOfADeal) {
    const Hand missingSuit{0x01, 0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x11, 0x12, 0x13, 0x14};
    EXPECT_EQ(smallWins(missingSuit.counts), SMALL_WIN_MISSING_SUIT);
    // All three suits are present and the ranks are 1, 3, 4, 6, 7 and 9, so exactly two small wins
    // apply: no 2, 5 or 8, and four of 0x01.
    const Hand noJiangFour{0x01, 0x01, 0x01, 0x01, 0x13, 0x14, 0x16, 0x17, 0x19, 0x21, 0x23, 0x24, 0x26};
    EXPECT_EQ(smallWins(noJiangFour.counts), SMALL_WIN_NO_JIANG | SMALL_WIN_FOUR_OF_A_KIND);
    EXPECT_EQ(smallWinCount(SMALL_WIN_NO_JIANG | SMALL_WIN_FOUR_OF_A_KIND), 2);
    const Hand none{0x01, 0x02, 0x03, 0x12, 0x13, 0x14, 0x15, 0x16, 0x22, 0x23, 0x24, 0x25, 0x26};
    EXPECT_EQ(smallWins(none.counts), 0u);
}

}  // namespace
