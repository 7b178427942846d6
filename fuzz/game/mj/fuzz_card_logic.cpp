// Feeds outside bytes (hands with flowers, zeros and junk, melds, counts) to every card-logic operation; none
// may read or write outside its tables, and the all-or-nothing removals must leave a refused hand unchanged.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/Log.h"
#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"

// Logging is switched off once, before the first input. Each input then supplies four control
// bytes (magic index, hand size, a card, meld count) and a remainder that serves as hand, melds
// and analysis record at once. The hand is turned into a count table that the estimating and
// analysing calls share. The removals come after those calls, because they change the table or a
// copied list.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::setLevel(engine::LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    if (length < 4) return 0;
    KXMJ::CGameLogic logic;
    // The modulus also lets CARD_INDEX_COUNT itself through, one past the last table index.
    logic.SetMagicIndex(input[0] % (KXMJ::CARD_INDEX_COUNT + 1));
    uint8_t handCount = input[1] % 16;  // up to one above a full hand
    uint8_t card = input[2];
    uint8_t weaveCount = input[3] % 6;
    const uint8_t* rest = input + 4;
    size_t restLength = length - 4;

    uint8_t hand[16] = {};
    // A short input leaves the rest of the hand as zero cards, while handCount still counts them.
    std::memcpy(hand, rest, std::min<size_t>(handCount, restLength));
    uint8_t table[KXMJ::CARD_INDEX_COUNT];
    logic.SwitchToCardIndex(hand, handCount, table);
    if (logic.GetCardCount(table) > handCount) std::abort();

    KXMJ::tagWeaveItem weaves[KXMJ::WEAVE_MAX + 2] = {};
    CMD_WeaveItem wireWeaves[KXMJ::WEAVE_MAX + 2] = {};
    // Melds are byte pairs from offset 16 on, behind the hand's bytes: meld 1 uses rest[18] and
    // rest[19]. Pairs the input cannot fill stay zero, though weaveCount still includes them.
    for (uint8_t i = 0; i < weaveCount && 16 + i * 2 + 1 < restLength; ++i) {
        weaves[i].weaveKind = rest[16 + i * 2];
        weaves[i].centreCard = rest[16 + i * 2 + 1];
        wireWeaves[i].weaveKind = weaves[i].weaveKind;
        wireWeaves[i].centreCard = weaves[i].centreCard;
    }

    uint8_t out[KXMJ::CARD_SET_COUNT];
    logic.SwitchToCardData(table, out, sizeof out);
    logic.EstimateEatCard(table, card);
    logic.EstimatePengCard(table, card);
    logic.EstimateGangCard(table, card);
    logic.IsMagicCard(card);
    KXMJ::tagGangCardResult gang;
    logic.AnalyseGangCard(table, weaves, weaveCount, gang);
    if (gang.cardCount > 4) std::abort();
    logic.AnalyseGangCard(table, wireWeaves, weaveCount, gang);
    if (gang.cardCount > 4) std::abort();
    logic.IsQingYiSe(table, weaves, weaveCount, card);
    logic.IsQiXiaoDui(table, weaves, weaveCount, card);
    logic.IsHuaZhu(table, weaves, weaveCount);
    uint8_t meld[4];
    logic.GetWeaveCard(card, input[0], meld);

    uint8_t before[KXMJ::CARD_INDEX_COUNT];
    std::memcpy(before, table, sizeof before);
    // Removes the upper half of the hand: with 7 cards, the 4 from hand[3] on. The table is
    // compared only when the removal was refused.
    if (!logic.RemoveCard(table, hand + handCount / 2, static_cast<uint8_t>(handCount - handCount / 2)) &&
        std::memcmp(before, table, sizeof before) != 0) {
        std::abort();
    }

    uint8_t list[16];
    std::memcpy(list, hand, sizeof list);
    // May ask for the same card twice, or for more cards than the hand has.
    uint8_t remove[3] = {card, hand[0], hand[handCount / 2]};
    if (!logic.RemoveValueCard(list, handCount, remove, 3) && std::memcmp(list, hand, sizeof list) != 0)
        std::abort();
    std::memcpy(list, hand, sizeof list);
    if (logic.RemoveValueCardAll(list, handCount, card) > handCount) std::abort();
    logic.SortCardList(list, handCount);

    KXMJ::tagAnalyseItem item;
    std::memcpy(&item, rest, std::min(sizeof item, restLength));
    logic.IsPengPeng(item);
    logic.IsDaiYao(item);
    logic.IsJiangDui(item);

    KXMJ::CardRandom random(static_cast<uint32_t>(card) << 8 | input[1]);
    // The count can be one above what out holds, so the size limit is tried as well.
    logic.RandCardData(out, card % (KXMJ::CARD_SET_COUNT + 2), random);
    return 0;
}
