// Card logic: conversions, the shuffle, removals, meld expansion, claim estimates, gang analysis, ranks,
// sorting and pattern tests, including bytes that are not cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"
#include "tests/game/mj/LogCapture.h"

namespace {

using KXMJ::CARD_INDEX_COUNT;
using KXMJ::CGameLogic;

using Cards = std::vector<uint8_t>;

// A count table with guard bytes on both sides, so a write outside the 36 entries shows.
struct GuardedTable {
    // All three members are byte arrays, so they lie next to each other without padding and the
    // guards touch the table directly. A stray write up to 16 bytes to either side changes a
    // guard; one further away would not show.
    uint8_t before[16];
    uint8_t table[CARD_INDEX_COUNT];
    uint8_t after[16];

    explicit GuardedTable(const Cards& cards = {}) {
        std::fill(std::begin(before), std::end(before), 0xAA);
        std::fill(std::begin(after), std::end(after), 0xAA);
        std::fill(std::begin(table), std::end(table), 0);
        CGameLogic logic;
        // The index is not checked here, so the list may hold valid cards only. A byte such as
        // 0xFF would be counted outside the table.
        for (uint8_t card : cards) ++table[logic.SwitchToCardIndex(card)];
    }

    // True while all 32 guard bytes still hold the pattern from the constructor. Tests call it
    // after handing over bytes that are not cards.
    bool guardsIntact() const {
        return std::all_of(std::begin(before), std::end(before), [](uint8_t b) { return b == 0xAA; }) &&
               std::all_of(std::begin(after), std::end(after), [](uint8_t b) { return b == 0xAA; });
    }

    // Looks a count up by card byte, so the tests need not know the index. The card has to be
    // valid, as in the constructor.
    uint8_t count(uint8_t card) const { return table[CGameLogic().SwitchToCardIndex(card)]; }
};

// The table reaches the logic through the singleton; an object of its own takes the place while it lives.
TEST(GameLogicInstance, ConstructionRegistersAndDestructionClears) {
    CGameLogic& shared = FvSingleton<CGameLogic>::Instance();
    EXPECT_EQ(&FvSingleton<CGameLogic>::Instance(), &shared);
    // CARD_INDEX_COUNT is one past the last index, 35, and means that no magic card is set.
    EXPECT_EQ(shared.GetMagicIndex(), CARD_INDEX_COUNT);
    // The shared object is destroyed first, so the slot is empty when the local one registers
    // itself. The block below then shows the slot following that object's lifetime.
    FvSingleton<CGameLogic>::DestroyInstance();
    EXPECT_EQ(FvSingleton<CGameLogic>::InstanceIfExists(), nullptr);
    {
        CGameLogic own;
        EXPECT_EQ(FvSingleton<CGameLogic>::InstanceIfExists(), &own);
    }
    EXPECT_EQ(FvSingleton<CGameLogic>::InstanceIfExists(), nullptr);
}

TEST(CardConversion, CardAndIndexMapBothWays) {
    CGameLogic logic;
    struct Row {
        uint8_t card;
        uint8_t index;
    };
    // The index is the high nibble times 9, plus the low nibble, minus 1. For 0x29 that is 2 * 9 +
    // 9 - 1 = 26. The rows are the first and last card of each of the four groups, where a slip
    // between groups would show.
    for (Row row : std::vector<Row>{
             {0x01, 0}, {0x09, 8}, {0x11, 9}, {0x19, 17}, {0x21, 18}, {0x29, 26}, {0x31, 27}, {0x39, 35}}) {
        EXPECT_EQ(logic.SwitchToCardIndex(row.card), row.index) << int(row.card);
        EXPECT_EQ(logic.SwitchToCardData(row.index), row.card) << int(row.index);
    }
    // The rows above fix the numbering at its ends; this loop checks that every index gives a
    // valid card and converts back to itself.
    for (uint8_t index = 0; index < CARD_INDEX_COUNT; ++index) {
        EXPECT_TRUE(logic.IsValidCard(logic.SwitchToCardData(index)));
        EXPECT_EQ(logic.SwitchToCardIndex(logic.SwitchToCardData(index)), index);
    }
}

TEST(CardConversion, ValidCardsAreSuitsAndHonoursWithValuesOneToNine) {
    CGameLogic logic;
    for (uint8_t card : {0x01, 0x09, 0x11, 0x19, 0x21, 0x29, 0x31, 0x39})
        EXPECT_TRUE(logic.IsValidCard(card)) << int(card);
    // These bytes sit just outside the valid ranges: a low nibble of 0 or above 9, or a high
    // nibble above 3. 0x30 and 0x3A have a valid group but no valid value.
    for (uint8_t card : {0x00, 0x0A, 0x0F, 0x10, 0x1A, 0x30, 0x3A, 0x40, 0x41, 0x55, 0x91, 0xFF})
        EXPECT_FALSE(logic.IsValidCard(card)) << int(card);
}

TEST(CardConversion, ColourIsTheNibblePlusOneAndValueTheLowNibble) {
    CGameLogic logic;
    struct Row {
        uint8_t card, colour, value;
    };
    // For 0x15 the high nibble is 1, giving colour 2, and the value is 5. Colours start at 1, so
    // the raw nibble can't be compared with them.
    for (Row row : std::vector<Row>{{0x15, 2, 5}, {0x01, 1, 1}, {0x29, 3, 9}, {0x31, 4, 1}}) {
        EXPECT_EQ(logic.GetCardColor(row.card), row.colour) << int(row.card);
        EXPECT_EQ(logic.GetCardValue(row.card), row.value) << int(row.card);
    }
}

TEST(CardConversion, ListToCountsSkipsBytesThatAreNotCards) {
    CGameLogic logic;
    GuardedTable guarded;
    std::fill(std::begin(guarded.table), std::end(guarded.table), 7);  // rebuilt from scratch
    Cards cards{0x05, 0x55, 0x00, 0x0A, 0x05, 0xFF, 0x39, 0x41};
    // The result counts the accepted cards: 0x05 twice and 0x39 once. Unscreened, 0x55 would
    // convert to index 49, which is 13 bytes past the table's end and inside the rear guard, while
    // 0x0A would be counted as index 9, the place of 0x11.
    EXPECT_EQ(logic.SwitchToCardIndex(cards.data(), uint8_t(cards.size()), guarded.table), 3);
    EXPECT_TRUE(guarded.guardsIntact());
    EXPECT_EQ(guarded.count(0x05), 2);
    EXPECT_EQ(guarded.count(0x39), 1);
    EXPECT_EQ(logic.GetCardCount(guarded.table), 3);
}

TEST(CardConversion, CountsToListIsSortedAndBoundedByCapacity) {
    CGameLogic logic;
    GuardedTable hand({0x21, 0x03, 0x12, 0x03, 0x31});
    uint8_t out[16] = {};
    EXPECT_EQ(logic.SwitchToCardData(hand.table, out, sizeof out), 5);
    EXPECT_EQ(Cards(out, out + 5), (Cards{0x03, 0x03, 0x12, 0x21, 0x31}));

    GuardedTable many;
    std::fill(std::begin(many.table), std::end(many.table), 4);  // 144 cards, far more than a hand
    // One byte more than the capacity passed in. It keeps 0xEE unless the function writes past its
    // limit.
    uint8_t bounded[KXMJ::HAND_CARD_MAX + 1];
    std::fill(std::begin(bounded), std::end(bounded), 0xEE);
    EXPECT_EQ(logic.SwitchToCardData(many.table, bounded, KXMJ::HAND_CARD_MAX), KXMJ::HAND_CARD_MAX);
    EXPECT_EQ(bounded[KXMJ::HAND_CARD_MAX], 0xEE);
    // Four copies of 0x01 fill the first four places, so the fifth is the first 0x02.
    EXPECT_EQ(bounded[4], 0x02);
}

// The caller's buffer bounds the list, not a hand's size: a full set fits a buffer of its size, and cards
// that do not fit are reported, never dropped silently.
TEST(CardConversion, TheCallersCapacityBoundsTheListAndATruncationLogs) {
    CGameLogic logic;
    GuardedTable set;
    // Indices 0 to 26 are the suits and the honours start at 27, so this gives 27 * 4 = 108 cards.
    std::fill(std::begin(set.table), std::begin(set.table) + 27, 4);  // the 108 cards of the three suits
    uint8_t whole[KXMJ::CARD_SET_COUNT];
    {
        // The block ends this capture before the next one starts, so each sees only the lines of
        // its own call.
        LogCapture log;
        EXPECT_EQ(logic.SwitchToCardData(set.table, whole, sizeof whole), KXMJ::CARD_SET_COUNT);
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(whole[KXMJ::CARD_SET_COUNT - 1], 0x29);

    uint8_t small[5];
    LogCapture log;
    // The return value is the number written, not the number held: 5 of 108 fit and the remaining
    // 103 are named in a single log line.
    EXPECT_EQ(logic.SwitchToCardData(set.table, small, sizeof small), 5);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("103 cards beyond a capacity of 5 dropped"), std::string::npos) << lines[0];
}

TEST(CardConversion, MagicCardIsWrittenFirst) {
    CGameLogic logic;
    ASSERT_TRUE(logic.SetMagicIndex(logic.SwitchToCardIndex(0x25)));
    GuardedTable hand({0x01, 0x25, 0x11, 0x25});
    uint8_t out[8] = {};
    EXPECT_EQ(logic.SwitchToCardData(hand.table, out, sizeof out), 4);
    // Both copies of the magic card come ahead of the rest, which stay in ascending order. Without
    // a magic card, 0x25 would be last.
    EXPECT_EQ(Cards(out, out + 4), (Cards{0x25, 0x25, 0x01, 0x11}));
    // An index above CARD_INDEX_COUNT is refused and the earlier choice stays in force.
    EXPECT_FALSE(logic.SetMagicIndex(37));
    EXPECT_EQ(logic.GetMagicIndex(), logic.SwitchToCardIndex(0x25));
}

// Counts how often each byte occurs. The map's size is then the number of different cards.
std::map<uint8_t, int> tally(const uint8_t* cards, size_t count) {
    std::map<uint8_t, int> result;
    for (size_t i = 0; i < count; ++i) ++result[cards[i]];
    return result;
}

TEST(CardShuffle, FullDealHoldsEverySuitCardFourTimes) {
    CGameLogic logic;
    // The fixed seed makes the deal the same on every run, so the comparison with the unshuffled
    // set below can't fail by chance.
    KXMJ::CardRandom random(20240101);
    uint8_t deal[KXMJ::CARD_SET_COUNT];
    ASSERT_TRUE(logic.RandCardData(deal, sizeof deal, random));
    auto counts = tally(deal, sizeof deal);
    // 27 different cards at four copies each account for all 108 places, so nothing is missing or
    // doubled. The limit of 0x30 rules out honours.
    EXPECT_EQ(counts.size(), 27u);
    for (auto [card, n] : counts) {
        EXPECT_EQ(n, 4) << int(card);
        EXPECT_LT(card, 0x30);
    }
    EXPECT_NE(Cards(deal, deal + sizeof deal),
              Cards(std::begin(CGameLogic::m_cbCardDataArray), std::end(CGameLogic::m_cbCardDataArray)));
}

TEST(CardShuffle, ShortDealDrawsFromTheWholeSet) {
    CGameLogic logic;
    // One generator serves all 40 deals. Seeding it inside the loop would repeat a single hand,
    // and 13 cards can't show all 27 kinds.
    KXMJ::CardRandom random(99);
    std::set<uint8_t> seen;
    for (int deal = 0; deal < 40; ++deal) {
        uint8_t hand[13];
        ASSERT_TRUE(logic.RandCardData(hand, sizeof hand, random));
        for (auto [card, n] : tally(hand, sizeof hand)) {
            // Drawing without putting cards back keeps a hand to at most four copies of a card.
            EXPECT_LE(n, 4);
            seen.insert(card);
        }
    }
    EXPECT_EQ(seen.size(), 27u);  // a draw from the first 13 set entries alone would never show 0x21..0x29
}

TEST(CardShuffle, MoreThanTheSetIsRefused) {
    CGameLogic logic;
    KXMJ::CardRandom random(1);
    uint8_t out[KXMJ::CARD_SET_COUNT + 1];
    std::fill(std::begin(out), std::end(out), 0xEE);
    // Both overloads refuse a request for 109 cards before writing anything, so the fill pattern
    // survives. A request for zero cards succeeds.
    EXPECT_FALSE(logic.RandCardData(out, sizeof out, random));
    EXPECT_FALSE(logic.RandCardData(out, sizeof out));
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(logic.RandCardData(out, 0, random));
}

TEST(CardShuffle, SeededGeneratorRepeatsAndMatchesTheProcessGenerator) {
    CGameLogic logic;
    uint8_t first[KXMJ::CARD_SET_COUNT], second[KXMJ::CARD_SET_COUNT], process[KXMJ::CARD_SET_COUNT];
    // Two generators with equal seeds must give equal deals, and a third with another seed a
    // different one. The 108 used below is the size of the full set.
    KXMJ::CardRandom a(12345), b(12345), other(54321);
    ASSERT_TRUE(logic.RandCardData(first, sizeof first, a));
    ASSERT_TRUE(logic.RandCardData(second, sizeof second, b));
    EXPECT_EQ(Cards(first, first + 108), Cards(second, second + 108));
    ASSERT_TRUE(logic.RandCardData(second, sizeof second, other));
    EXPECT_NE(Cards(first, first + 108), Cards(second, second + 108));
    // Seeds the generator shared by the whole process, which the overload without a generator
    // argument draws from. The same seed has to give the same deal as a CardRandom, so the two
    // must use the same number sequence in the same way.
    srand48(12345);
    ASSERT_TRUE(logic.RandCardData(process, sizeof process));
    EXPECT_EQ(Cards(first, first + 108), Cards(process, process + 108));
}

TEST(CardRemoval, OneCardFromTheCounts) {
    CGameLogic logic;
    GuardedTable hand({0x05});
    EXPECT_TRUE(logic.RemoveCard(hand.table, 0x05));
    EXPECT_EQ(hand.count(0x05), 0);
    // The count is already zero. Decrementing it anyway would wrap the unsigned byte to 255.
    EXPECT_FALSE(logic.RemoveCard(hand.table, 0x05));
    for (uint8_t notACard : {0x00, 0x0A, 0x55, 0xFF}) EXPECT_FALSE(logic.RemoveCard(hand.table, notACard));
    EXPECT_TRUE(hand.guardsIntact());
}

TEST(CardRemoval, AListFromTheCountsIsAllOrNothing) {
    CGameLogic logic;
    GuardedTable hand({0x05, 0x03, 0x07});
    const uint8_t twoFives[] = {0x05, 0x05};
    // One five is held and two are asked for. Taking the first before noticing that the second is
    // missing would leave a count of 0 here instead of 1.
    EXPECT_FALSE(logic.RemoveCard(hand.table, twoFives, 2));
    EXPECT_EQ(hand.count(0x05), 1);
    const uint8_t withFlower[] = {0x03, 0x07, 0x55};
    // The first two cards are in the hand, but the third byte is no card, so the whole list is
    // refused and both counts stay.
    EXPECT_FALSE(logic.RemoveCard(hand.table, withFlower, 3));
    EXPECT_EQ(hand.count(0x03), 1);
    EXPECT_EQ(hand.count(0x07), 1);
    const uint8_t present[] = {0x07, 0x05};
    EXPECT_TRUE(logic.RemoveCard(hand.table, present, 2));
    EXPECT_EQ(logic.GetCardCount(hand.table), 1);
    EXPECT_TRUE(hand.guardsIntact());
}

TEST(CardRemoval, ValuesFromAList) {
    CGameLogic logic;
    struct Row {
        const char* name;
        Cards cards, remove;
        bool removed;
        Cards expected;  // the whole list afterwards, including the entries behind the new length
    };
    // Kept cards move to the front in their old order and the places behind them are not cleared.
    // Removing two 0x11 from 11 12 11 13 writes 12 and 13 to the first two places and leaves 11 13
    // behind. The function returns only success, so the caller works out the new length. Fifteen
    // cards are over the limit of 14 and are refused.
    const std::vector<Row> rows = {
        {"two copies", {0x11, 0x12, 0x11, 0x13}, {0x11, 0x11}, true, {0x12, 0x13, 0x11, 0x13}},
        {"order kept", {0x21, 0x05, 0x13, 0x05, 0x09}, {0x05}, true, {0x21, 0x13, 0x05, 0x09, 0x09}},
        {"flower by value", {0x05, 0x55, 0x06}, {0x55}, true, {0x05, 0x06, 0x06}},
        {"absent card", {0x11, 0x12}, {0x13}, false, {0x11, 0x12}},
        {"too many copies", {0x11, 0x12}, {0x11, 0x11}, false, {0x11, 0x12}},
        {"fifteen cards", Cards(15, 0x01), {0x01}, false, Cards(15, 0x01)},
        {"nothing to remove", {0x11, 0x12}, {}, true, {0x11, 0x12}},
    };
    for (const Row& row : rows) {
        Cards cards = row.cards;
        bool removed = logic.RemoveValueCard(cards.data(), uint8_t(cards.size()), row.remove.data(),
                                             uint8_t(row.remove.size()));
        EXPECT_EQ(removed, row.removed) << row.name;
        // The whole list is compared, so a refused call that had already moved something would
        // fail here.
        EXPECT_EQ(cards, row.expected) << row.name;
    }
    Cards one{0x07, 0x08, 0x07};
    // Takes out the first copy only. The later 0x07 stays, and the list in use is now two cards
    // long, which is why the next call passes 2.
    EXPECT_TRUE(logic.RemoveValueCardOne(one.data(), 3, 0x07));
    EXPECT_EQ(one, (Cards{0x08, 0x07, 0x07}));
    EXPECT_FALSE(logic.RemoveValueCardOne(one.data(), 2, 0x09));
}

TEST(CardRemoval, EveryCopyOfAValue) {
    CGameLogic logic;
    struct Row {
        const char* name;
        Cards cards;
        uint8_t card;
        // This function returns the new length. With nothing to remove, or with more than 14
        // cards, that is the old length and the list is unchanged.
        uint8_t length;
        Cards front;
    };
    const std::vector<Row> rows = {
        {"three copies", {0x05, 0x07, 0x05, 0x05}, 0x05, 1, {0x07}},
        {"absent", {0x05, 0x07}, 0x09, 2, {0x05, 0x07}},
        {"flowers by comparison", {0x55, 0x01, 0x55}, 0x55, 1, {0x01}},
        {"fifteen cards untouched", Cards(15, 0x02), 0x02, 15, Cards(15, 0x02)},
    };
    for (const Row& row : rows) {
        Cards cards = row.cards;
        uint8_t length = logic.RemoveValueCardAll(cards.data(), uint8_t(cards.size()), row.card);
        EXPECT_EQ(length, row.length) << row.name;
        // Only the part within the returned length is compared; nothing is claimed about the bytes
        // behind it.
        EXPECT_EQ(Cards(cards.begin(), cards.begin() + length), row.front) << row.name;
    }
}

TEST(CardRemoval, DiagnosticNamesTheFirstCardOnlyWhenThereIsOne) {
    CGameLogic logic;
    LogCapture log;
    uint8_t cards[] = {0x05, 0x06};
    // With a removal count of 0 the pointer may be null, so it must not be read, not even for the
    // log line. The count in that line is the length of the card list: it is 2 in both calls,
    // although 0 and then 1 card are removed.
    EXPECT_TRUE(logic.RemoveValueCard(cards, 2, nullptr, 0));
    uint8_t remove = 0x06;
    EXPECT_TRUE(logic.RemoveValueCard(cards, 2, &remove, 1));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"D RemoveValueCard count=2",
                                                     "D RemoveValueCard count=2 first=0x06"}));
}

TEST(MeldExpansion, KindsGiveTheirCardsInOrder) {
    CGameLogic logic;
    struct Row {
        uint8_t kind, centre, count;
        Cards cards;
    };
    // The given card comes first in every meld. 0x01 adds the next two values, 0x02 one on each
    // side and 0x04 the two below, so 0x27 gives 27 26 25. 0x08 and 0x10 repeat the card three and
    // four times. Kinds that combine bits, such as 0x11 and 0x18, give no cards, so a caller has
    // to pass a single kind.
    const std::vector<Row> rows = {
        {0x01, 0x13, 3, {0x13, 0x14, 0x15}},
        {0x02, 0x15, 3, {0x15, 0x14, 0x16}},
        {0x04, 0x27, 3, {0x27, 0x26, 0x25}},
        {0x08, 0x09, 3, {0x09, 0x09, 0x09}},
        {0x10, 0x31, 4, {0x31, 0x31, 0x31, 0x31}},
        {0x00, 0x05, 0, {}},
        {0x11, 0x05, 0, {}},
        {0x20, 0x05, 0, {}},
        {0x18, 0x05, 0, {}},
    };
    for (const Row& row : rows) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(logic.GetWeaveCard(row.kind, row.centre, out), row.count) << int(row.kind);
        EXPECT_EQ(Cards(out, out + row.count), row.cards) << int(row.kind);
        // Places past the returned count have to stay as the caller left them.
        for (uint8_t i = row.count; i < 4; ++i) EXPECT_EQ(out[i], 0xEE) << int(row.kind);
    }
}

TEST(ClaimEstimate, ChiPengAndGangOverTheHand) {
    CGameLogic logic;
    Cards allOfColourZero{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    struct Row {
        const char* name;
        Cards hand;
        uint8_t card;
        uint8_t eat, peng, gang;
    };
    // The chi result is a set of bits: 0x01 if the two values above are held, 0x02 for one on each
    // side, 0x04 for the two below, so 0x07 means all three. 0x19 and 0x21 have neighbouring
    // indices, 17 and 18, and the suit rows check that a run does not cross that border. Peng
    // needs at least two copies, gang exactly three.
    const std::vector<Row> rows = {
        {"lowest value", allOfColourZero, 0x01, 0x01, 0, 0},
        {"highest value", allOfColourZero, 0x09, 0x04, 0, 0},
        {"middle value", allOfColourZero, 0x05, 0x07, 0, 0},
        {"honour", {0x31, 0x32, 0x33, 0x34}, 0x32, 0, 0, 0},
        {"both sides", {0x03, 0x04, 0x06, 0x07}, 0x05, 0x07, 0, 0},
        {"middle only", {0x04, 0x06}, 0x05, 0x02, 0, 0},
        {"top of a suit", {0x17, 0x18, 0x21, 0x22}, 0x19, 0x04, 0, 0},
        {"bottom of a suit", {0x18, 0x19, 0x22, 0x23}, 0x21, 0x01, 0, 0},
        {"one copy", {0x15}, 0x15, 0, 0, 0},
        {"two copies", {0x15, 0x15}, 0x15, 0, 0x08, 0},
        {"three copies", {0x15, 0x15, 0x15}, 0x15, 0, 0x08, 0x10},
        {"four copies", {0x15, 0x15, 0x15, 0x15}, 0x15, 0, 0x08, 0},
        {"honour peng", {0x35, 0x35, 0x35}, 0x35, 0, 0x08, 0x10},
    };
    for (const Row& row : rows) {
        GuardedTable hand(row.hand);
        EXPECT_EQ(logic.EstimateEatCard(hand.table, row.card), row.eat) << row.name;
        EXPECT_EQ(logic.EstimatePengCard(hand.table, row.card), row.peng) << row.name;
        EXPECT_EQ(logic.EstimateGangCard(hand.table, row.card), row.gang) << row.name;
    }
}

TEST(ClaimEstimate, BytesThatAreNotCardsAreNeverClaimed) {
    CGameLogic logic;
    GuardedTable hand;
    // Every entry is non-zero on purpose. By the index formula 0x0A lands on 9 and 0x30 on 26,
    // both inside the table, so with counts of 3 a missing validity check would produce a claim
    // instead of passing unnoticed.
    std::fill(std::begin(hand.table), std::end(hand.table), 3);
    for (uint8_t notACard : {0x00, 0x0A, 0x30, 0x40, 0x41, 0x55, 0xFF}) {
        EXPECT_EQ(logic.EstimateEatCard(hand.table, notACard), KXMJ::ACTION_NONE) << int(notACard);
        EXPECT_EQ(logic.EstimatePengCard(hand.table, notACard), KXMJ::ACTION_NONE) << int(notACard);
        EXPECT_EQ(logic.EstimateGangCard(hand.table, notACard), KXMJ::ACTION_NONE) << int(notACard);
        EXPECT_FALSE(logic.IsMagicCard(notACard)) << int(notACard);
    }
    EXPECT_TRUE(hand.guardsIntact());
}

TEST(ClaimEstimate, MagicCardIsNeverClaimedNorUsedInAChi) {
    CGameLogic logic;
    EXPECT_FALSE(logic.IsMagicCard(0x05));  // no magic card by default
    ASSERT_TRUE(logic.SetMagicIndex(logic.SwitchToCardIndex(0x04)));
    EXPECT_TRUE(logic.IsMagicCard(0x04));
    EXPECT_FALSE(logic.IsMagicCard(0x14));
    GuardedTable hand({0x03, 0x04, 0x04, 0x04, 0x06, 0x07});
    // Three runs could take 0x05, but 03 04 and 04 06 both need the magic card. Only 06 07 is
    // left, so a single bit is expected.
    EXPECT_EQ(logic.EstimateEatCard(hand.table, 0x05), KXMJ::ACTION_ZUO_CHI);
    // Three copies would otherwise give both a peng and a gang.
    EXPECT_EQ(logic.EstimatePengCard(hand.table, 0x04), KXMJ::ACTION_NONE);
    EXPECT_EQ(logic.EstimateGangCard(hand.table, 0x04), KXMJ::ACTION_NONE);

    // 0x0A converts to index 9 (the index of 0x11) but is no card, so it is never the magic card.
    ASSERT_TRUE(logic.SetMagicIndex(9));
    EXPECT_TRUE(logic.IsMagicCard(0x11));
    EXPECT_FALSE(logic.IsMagicCard(0x0A));
}

TEST(GangAnalysis, ConcealedThenAddedGangs) {
    CGameLogic logic;
    // Builds an exposed triplet. Only the kind and the card differ between the rows; the last two
    // values are the public flag and the providing chair.
    auto peng = [](uint8_t card) { return KXMJ::tagWeaveItem{KXMJ::ACTION_PENG, card, 1, 2}; };
    struct Row {
        const char* name;
        Cards hand;
        std::vector<KXMJ::tagWeaveItem> weaves;
        Cards gangs;
    };
    // Four of a kind in the hand are listed first, in index order, then pengs whose fourth card is
    // held. That is why 0x22 precedes 0x07 in the first row. A peng with two further copies in
    // hand is not extended. The last row has four concealed gangs, which fill the result, so the
    // possible addition of 0x05 is left out.
    const std::vector<Row> rows = {
        {"concealed and added", {0x22, 0x22, 0x22, 0x22, 0x07, 0x11}, {peng(0x07)}, {0x22, 0x07}},
        {"concealed in index order", {0x31, 0x31, 0x31, 0x31, 0x02, 0x02, 0x02, 0x02}, {}, {0x02, 0x31}},
        {"nothing", {0x01, 0x02, 0x03}, {peng(0x09)}, {}},
        {"peng with two in hand", {0x07, 0x07}, {peng(0x07)}, {}},
        {"a gang is not extended", {0x07}, {{KXMJ::ACTION_GANG, 0x07, 1, 0}}, {}},
        {"a chi is not extended", {0x07}, {{KXMJ::ACTION_ZUO_CHI, 0x07, 1, 0}}, {}},
        {"meld of no card", {0x07}, {peng(0x55), peng(0x00)}, {}},
        {"stops at four",
         {0x01, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04, 0x04, 0x04, 0x04,
          0x05},
         {peng(0x05)},
         {0x01, 0x02, 0x03, 0x04}},
    };
    for (const Row& row : rows) {
        GuardedTable hand(row.hand);
        KXMJ::tagGangCardResult result;
        // The result is filled with junk beforehand to show that the function resets the count and
        // clears the unused places by itself.
        result.cardCount = 9;
        std::fill(std::begin(result.cardData), std::end(result.cardData), 0xEE);
        uint8_t action =
            logic.AnalyseGangCard(hand.table, row.weaves.data(), uint8_t(row.weaves.size()), result);
        EXPECT_EQ(action, row.gangs.empty() ? KXMJ::ACTION_NONE : KXMJ::ACTION_GANG) << row.name;
        // Fatal on a mismatch, because the count is used next as the length to read from the
        // array.
        ASSERT_EQ(result.cardCount, row.gangs.size()) << row.name;
        EXPECT_EQ(Cards(result.cardData, result.cardData + result.cardCount), row.gangs) << row.name;
        for (size_t i = row.gangs.size(); i < 4; ++i) EXPECT_EQ(result.cardData[i], 0) << row.name;

        // The same melds in the message format go through the second overload, which must give the
        // same action and cards.
        std::vector<CMD_WeaveItem> wire;
        for (const auto& weave : row.weaves)
            wire.push_back(
                CMD_WeaveItem{weave.weaveKind, weave.centreCard, weave.publicCard, weave.provideChair});
        KXMJ::tagGangCardResult wireResult;
        EXPECT_EQ(logic.AnalyseGangCard(hand.table, wire.data(), uint8_t(wire.size()), wireResult), action);
        EXPECT_EQ(Cards(wireResult.cardData, wireResult.cardData + wireResult.cardCount), row.gangs)
            << row.name;
    }
}

TEST(GangAnalysis, MagicCardIsNoConcealedGang) {
    CGameLogic logic;
    ASSERT_TRUE(logic.SetMagicIndex(logic.SwitchToCardIndex(0x22)));
    GuardedTable hand({0x22, 0x22, 0x22, 0x22});
    KXMJ::tagGangCardResult result;
    // A bare nullptr would fit both overloads, so the cast picks one. With a count of 0 the
    // pointer isn't followed.
    EXPECT_EQ(logic.AnalyseGangCard(hand.table, static_cast<const KXMJ::tagWeaveItem*>(nullptr), 0, result),
              KXMJ::ACTION_NONE);
    EXPECT_EQ(result.cardCount, 0);
}

TEST(ActionRank, HighestClaimWins) {
    CGameLogic logic;
    struct Row {
        uint8_t actions, rank;
    };
    // The strongest bit decides: 0x40 ranks 4, 0x10 ranks 3, 0x08 ranks 2 and any of the three chi
    // bits 1. So 0x48 ranks 4 and 0x0C ranks 2. The bits 0x20 and 0x80 have no rank, alone or
    // together.
    for (Row row : std::vector<Row>{{0x48, 4},
                                    {0x40, 4},
                                    {0xFF, 4},
                                    {0x10, 3},
                                    {0x18, 3},
                                    {0x11, 3},
                                    {0x08, 2},
                                    {0x0C, 2},
                                    {0x01, 1},
                                    {0x02, 1},
                                    {0x04, 1},
                                    {0x20, 0},
                                    {0x80, 0},
                                    {0xA0, 0},
                                    {0x00, 0}}) {
        EXPECT_EQ(logic.GetUserActionRank(row.actions), row.rank) << int(row.actions);
    }
    KXMJ::CChiHuRight rights;
    rights = 0x0FFFFFFFu;
    // The rank does not depend on the rights held: even with all 28 set it is 0.
    EXPECT_EQ(logic.GetChiHuActionRank(rights), 0);
}

TEST(CardSorting, AscendingByByteWithinBounds) {
    CGameLogic logic;
    Cards cards{0x21, 0x03, 0x12};
    EXPECT_TRUE(logic.SortCardList(cards.data(), 3));
    EXPECT_EQ(cards, (Cards{0x03, 0x12, 0x21}));

    // Fourteen cards are the most the function sorts. The list has a duplicate, and its last two
    // cards belong further forward.
    Cards full{0x39, 0x29, 0x28, 0x19, 0x11, 0x09, 0x09, 0x05, 0x04, 0x03, 0x02, 0x01, 0x31, 0x21};
    EXPECT_TRUE(logic.SortCardList(full.data(), 14));
    EXPECT_TRUE(std::is_sorted(full.begin(), full.end()));

    Cards single{0x07};
    EXPECT_TRUE(logic.SortCardList(single.data(), 1));

    // The list is out of order, so any sorting before the refusal would change it and fail the
    // final comparison.
    Cards fifteen{0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x19, 0x18, 0x17, 0x16, 0x15, 0x14};
    Cards before = fifteen;
    EXPECT_FALSE(logic.SortCardList(fifteen.data(), 15));
    EXPECT_FALSE(logic.SortCardList(fifteen.data(), 0));
    EXPECT_EQ(fifteen, before);
}

// Builds the decomposed hand that the pattern tests take, from an eye and up to four (kind, centre
// card) pairs. Pairs past the fourth are ignored, as the arrays are filled for four melds.
KXMJ::tagAnalyseItem analyseItem(uint8_t eye, std::vector<std::pair<uint8_t, uint8_t>> weaves) {
    KXMJ::tagAnalyseItem item;
    CGameLogic logic;
    item.eyeCard = eye;
    for (size_t i = 0; i < weaves.size() && i < 4; ++i) {
        item.weaveKind[i] = weaves[i].first;
        item.centreCard[i] = weaves[i].second;
        // The meld's cards are written out as well as its kind, because a pattern may depend on
        // cards other than the centre one, as with the ends of a chi.
        logic.GetWeaveCard(weaves[i].first, weaves[i].second, item.weaveCards[i]);
    }
    return item;
}

TEST(HandPattern, PengPengDaiYaoAndJiangDui) {
    CGameLogic logic;
    using KXMJ::ACTION_GANG;
    using KXMJ::ACTION_PENG;
    using KXMJ::ACTION_YOU_CHI;
    using KXMJ::ACTION_ZUO_CHI;
    struct Row {
        const char* name;
        KXMJ::tagAnalyseItem item;
        bool pengPeng, daiYao, jiangDui;
    };
    // The first flag needs every meld to be a triplet or gang and ignores the eye. The second
    // needs a 1 or 9 in every meld and in the eye: 01 02 03 counts, 14 15 16 does not. The third
    // needs triplets or gangs of 2, 5 or 8 and an eye of the same values. The later rows each
    // spoil one of these conditions.
    const std::vector<Row> rows = {
        {"terminal melds",
         analyseItem(
             0x01,
             {{ACTION_ZUO_CHI, 0x01}, {ACTION_PENG, 0x19}, {ACTION_GANG, 0x29}, {ACTION_YOU_CHI, 0x29}}),
         false, true, false},
        {"terminal eye, simple chi",
         analyseItem(0x19,
                     {{ACTION_ZUO_CHI, 0x14}, {ACTION_PENG, 0x19}, {ACTION_PENG, 0x01}, {ACTION_PENG, 0x09}}),
         false, false, false},
        {"simple eye",
         analyseItem(0x05,
                     {{ACTION_PENG, 0x01}, {ACTION_PENG, 0x19}, {ACTION_PENG, 0x29}, {ACTION_PENG, 0x09}}),
         true, false, false},
        {"two-five-eight",
         analyseItem(0x05,
                     {{ACTION_PENG, 0x02}, {ACTION_PENG, 0x15}, {ACTION_GANG, 0x28}, {ACTION_PENG, 0x08}}),
         true, false, true},
        {"two-five-eight, odd eye",
         analyseItem(0x03,
                     {{ACTION_PENG, 0x02}, {ACTION_PENG, 0x15}, {ACTION_PENG, 0x28}, {ACTION_PENG, 0x08}}),
         true, false, false},
        {"two-five-eight, odd meld",
         analyseItem(0x25,
                     {{ACTION_PENG, 0x02}, {ACTION_PENG, 0x13}, {ACTION_PENG, 0x28}, {ACTION_PENG, 0x08}}),
         true, false, false},
        {"two-five-eight with a chi",
         analyseItem(0x25,
                     {{ACTION_ZUO_CHI, 0x02}, {ACTION_PENG, 0x15}, {ACTION_PENG, 0x28}, {ACTION_PENG, 0x08}}),
         false, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(logic.IsPengPeng(row.item), row.pengPeng) << row.name;
        EXPECT_EQ(logic.IsDaiYao(row.item), row.daiYao) << row.name;
        EXPECT_EQ(logic.IsJiangDui(row.item), row.jiangDui) << row.name;
    }
}

TEST(HandPattern, OneSuit) {
    CGameLogic logic;
    auto peng = [](uint8_t card) { return KXMJ::tagWeaveItem{KXMJ::ACTION_PENG, card, 1, 1}; };
    struct Row {
        const char* name;
        Cards hand;
        std::vector<KXMJ::tagWeaveItem> weaves;
        uint8_t current;
        bool oneSuit;
    };
    // Hand, melds and the current card all have to share a suit. With an empty hand the melds set
    // the suit. With neither hand nor melds the answer is no, although the current card alone
    // would be of one suit.
    const std::vector<Row> rows = {
        {"one suit", {0x11, 0x12, 0x13, 0x19, 0x19}, {peng(0x15)}, 0x17, true},
        {"two suits in hand", {0x11, 0x12, 0x23}, {}, 0x14, false},
        {"current card of another suit", {0x11, 0x12, 0x13}, {}, 0x24, false},
        {"meld of another suit", {0x11, 0x12, 0x13}, {peng(0x05)}, 0x14, false},
        {"empty hand, melds decide", {}, {peng(0x25), peng(0x27)}, 0x29, true},
        {"nothing at all", {}, {}, 0x01, false},
    };
    for (const Row& row : rows) {
        GuardedTable hand(row.hand);
        EXPECT_EQ(logic.IsQingYiSe(hand.table, row.weaves.data(), uint8_t(row.weaves.size()), row.current),
                  row.oneSuit)
            << row.name;
    }
    ASSERT_TRUE(logic.SetMagicIndex(logic.SwitchToCardIndex(0x31)));
    GuardedTable withMagic({0x11, 0x12, 0x31});
    // The magic card 0x31 is an honour, yet it breaks nothing here, neither in the hand nor as the
    // current card. The suit is decided by 0x11 and 0x12 alone.
    EXPECT_TRUE(logic.IsQingYiSe(withMagic.table, nullptr, 0, 0x31));
}

TEST(HandPattern, SevenPairs) {
    CGameLogic logic;
    Cards sixPairs{0x01, 0x01, 0x03, 0x03, 0x05, 0x05, 0x12, 0x12, 0x14, 0x14, 0x29, 0x29};
    Cards pairsAndSingle = sixPairs;
    pairsAndSingle.push_back(0x33);
    GuardedTable hand(pairsAndSingle);
    // The hand holds six pairs and a single 0x33, 13 cards, and the current card is counted in as
    // the fourteenth. 0x33 completes the seventh pair; 0x34 leaves two singles.
    EXPECT_TRUE(logic.IsQiXiaoDui(hand.table, nullptr, 0, 0x33));
    EXPECT_FALSE(logic.IsQiXiaoDui(hand.table, nullptr, 0, 0x34));
    EXPECT_FALSE(logic.IsQiXiaoDui(hand.table, nullptr, 0, 0x01));  // a third 0x01 leaves an odd count
    KXMJ::tagWeaveItem meld{KXMJ::ACTION_PENG, 0x07, 1, 0};
    // A single meld rules the pattern out, even when the cards in hand would pair up.
    EXPECT_FALSE(logic.IsQiXiaoDui(hand.table, &meld, 1, 0x33));
    for (uint8_t notACard : {0x00, 0x55, 0xFF})
        EXPECT_FALSE(logic.IsQiXiaoDui(hand.table, nullptr, 0, notACard));
    EXPECT_TRUE(hand.guardsIntact());

    ASSERT_TRUE(logic.SetMagicIndex(logic.SwitchToCardIndex(0x31)));
    Cards fivePairs(sixPairs.begin(), sixPairs.begin() + 10);
    Cards withMagic = fivePairs;
    withMagic.insert(withMagic.end(), {0x07, 0x31, 0x31});
    GuardedTable magicHand(withMagic);
    // Ten cards form five pairs. The singles 0x07 and 0x08 take one magic card each, which makes 5
    // + 2 = 7 pairs.
    EXPECT_TRUE(logic.IsQiXiaoDui(magicHand.table, nullptr, 0, 0x08));  // two singles, two magic cards
    Cards oneMagic = fivePairs;
    oneMagic.insert(oneMagic.end(), {0x07, 0x09, 0x31});
    GuardedTable shortOfMagic(oneMagic);
    // With 0x07, 0x09 and the current 0x08 single, three magic cards would be needed and only one
    // is held.
    EXPECT_FALSE(logic.IsQiXiaoDui(shortOfMagic.table, nullptr, 0, 0x08));  // three singles, one magic card
}

TEST(HandPattern, AllThreeSuits) {
    CGameLogic logic;
    KXMJ::tagWeaveItem tiao{KXMJ::ACTION_PENG, 0x25, 1, 0};
    GuardedTable twoSuits({0x01, 0x12});
    // True when hand and melds together contain all three suits. The hand has two and the meld of
    // 0x25 brings the third, so the same hand without it gives false.
    EXPECT_TRUE(logic.IsHuaZhu(twoSuits.table, &tiao, 1));
    EXPECT_FALSE(logic.IsHuaZhu(twoSuits.table, nullptr, 0));
    GuardedTable withHonour({0x01, 0x12, 0x31});
    // An honour is not a suit, so 0x31 can't stand in for the missing third one.
    EXPECT_FALSE(logic.IsHuaZhu(withHonour.table, nullptr, 0));
    GuardedTable threeSuits({0x01, 0x12, 0x29});
    EXPECT_TRUE(logic.IsHuaZhu(threeSuits.table, nullptr, 0));
}

}  // namespace
