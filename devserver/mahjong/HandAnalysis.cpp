// Hand analysis by exhaustive decomposition: a hand has at most 14 cards in 27 suit kinds, so a depth-first
// search over the lowest held kind is exact and takes microseconds.
#include "devserver/mahjong/HandAnalysis.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mahjong {
namespace {

using namespace KXMJ;

// Judges mahjong hands held as counts per card kind. The win test, the walk over readings and the
// distance search share one method: take the lowest kind still held, try the groups it can begin,
// recurse, then put the cards back. isWinningHand answers yes or no, and waitingCards asks it for
// each card that could be added. winRights walks the readings, because one hand may split in
// several ways, and keeps the one with the highest fan. shanten also searches partial groups. The
// searches work on copies, so a caller's counts stay unchanged.
constexpr uint8_t SUIT_KINDS = 27;  // this game deals no honours

bool isSuitIndex(int index) {
    return index < SUIT_KINDS;
}
int valueOfIndex(int index) {
    return index % 9;  // 0..8 for values 1..9
}
// Keeps a group inside its suit: an 8 has index value 7, so 8-9 passes with length 2 (7 + 2 = 9)
// but a run of three does not (7 + 3 = 10).
bool canStartRun(int index, int length) {
    return isSuitIndex(index) && valueOfIndex(index) + length <= 9;
}
int cardCount(const Counts counts) {
    int total = 0;
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) total += counts[i];
    return total;
}
uint8_t cardOfIndex(int index) {
    return static_cast<uint8_t>(((index / 9) << 4) | (index % 9 + 1));
}
// Inverse of cardOfIndex: 0x15 gives 1 * 9 + 5 - 1 = 13, and 13 gives back 0x15. A flower such as
// 0x41 would give 36, just past the counts.
int indexOfCard(uint8_t card) {
    return (card >> 4) * 9 + (card & 0x0F) - 1;
}

// True when the counts split exactly into sets (triplets and runs).
bool splitsIntoSets(uint8_t* counts) {
    int i = 0;
    while (i < CARD_INDEX_COUNT && counts[i] == 0) ++i;
    if (i == CARD_INDEX_COUNT) return true;
    // No lower kind is left, so kind i has to be in a triplet or begin a run; if neither works
    // out, the split is impossible. The counts are restored on success too, as callers go on using
    // them.
    if (counts[i] >= 3) {
        counts[i] -= 3;
        const bool ok = splitsIntoSets(counts);
        counts[i] += 3;
        if (ok) return true;
    }
    if (canStartRun(i, 3) && counts[i + 1] > 0 && counts[i + 2] > 0) {
        --counts[i], --counts[i + 1], --counts[i + 2];
        const bool ok = splitsIntoSets(counts);
        ++counts[i], ++counts[i + 1], ++counts[i + 2];
        if (ok) return true;
    }
    return false;
}

bool isSevenPairs(const Counts counts, uint8_t weaveCount) {
    if (weaveCount != 0 || cardCount(counts) != 14) return false;
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (counts[i] % 2 != 0) return false;
    }
    return true;
}

// Every reading of a standard winning hand as an eye and sets, handed to visit as an analyse item whose
// first weaveCount melds are the declared ones.
template <typename Visit>
void forEachReading(const Counts counts, const tagWeaveItem* weaves, uint8_t weaveCount, Visit visit) {
    uint8_t work[CARD_INDEX_COUNT];
    std::memcpy(work, counts, sizeof work);
    tagAnalyseItem item;
    const CGameLogic& logic = CGameLogic::Instance();
    for (uint8_t k = 0; k < weaveCount; ++k) {
        item.weaveKind[k] = weaves[k].weaveKind;
        item.centreCard[k] = weaves[k].centreCard;
        logic.GetWeaveCard(weaves[k].weaveKind, weaves[k].centreCard, item.weaveCards[k]);
    }
    // A lambda cannot name itself, so it receives itself as self. slot is the next free meld,
    // starting behind the declared ones.
    auto fill = [&](auto& self, uint8_t slot) -> void {
        int i = 0;
        while (i < CARD_INDEX_COUNT && work[i] == 0) ++i;
        if (i == CARD_INDEX_COUNT) {
            // A reading counts only when the cards run out exactly as the fourth meld is filled.
            // visit gets the one shared item, which the next reading overwrites, so it must not
            // keep the reference.
            if (slot == 4) visit(item);
            return;
        }
        if (slot == 4) return;
        const uint8_t card = cardOfIndex(i);
        if (work[i] >= 3) {
            work[i] -= 3;
            item.weaveKind[slot] = ACTION_PENG;
            item.centreCard[slot] = card;
            std::fill(std::begin(item.weaveCards[slot]), std::end(item.weaveCards[slot]), card);
            item.weaveCards[slot][3] = 0;
            self(self, static_cast<uint8_t>(slot + 1));
            work[i] += 3;
        }
        // Tried even after the triplet branch found readings: 111222333 splits into three triplets
        // and into three runs, and winRights must see both.
        if (canStartRun(i, 3) && work[i + 1] > 0 && work[i + 2] > 0) {
            --work[i], --work[i + 1], --work[i + 2];
            item.weaveKind[slot] = ACTION_ZUO_CHI;
            item.centreCard[slot] = card;
            for (uint8_t k = 0; k < 3; ++k) item.weaveCards[slot][k] = static_cast<uint8_t>(card + k);
            item.weaveCards[slot][3] = 0;
            self(self, static_cast<uint8_t>(slot + 1));
            ++work[i], ++work[i + 1], ++work[i + 2];
        }
    };
    for (int eye = 0; eye < CARD_INDEX_COUNT; ++eye) {
        if (work[eye] < 2) continue;
        work[eye] -= 2;
        item.eyeCard = cardOfIndex(eye);
        fill(fill, weaveCount);
        work[eye] += 2;
    }
}

uint32_t situationRights(const tagWeaveItem* weaves, uint8_t weaveCount, const WinContext& context) {
    uint32_t rights = RIGHT_WIN;
    if (context.selfDrawn) rights |= RIGHT_SELF_DRAWN;
    if (context.gangReplacement) rights |= RIGHT_GANG_REPLACEMENT;
    if (context.lastCard) rights |= RIGHT_LAST_CARD;
    if (context.readyHand) rights |= RIGHT_READY_HAND;
    if (context.bao) rights |= RIGHT_BAO;
    bool concealed = true;
    for (uint8_t k = 0; k < weaveCount; ++k) concealed = concealed && weaves[k].publicCard == 0;
    if (concealed) rights |= RIGHT_CONCEALED;
    return rights;
}

struct ShantenSearch {
    uint8_t counts[CARD_INDEX_COUNT];
    int needed = 4;  // sets the hand must still make
    int sets = 0, partials = 0, pair = 0;
    int best = 8;

    void evaluate() {
        // With needed at 4, three sets, one partial and the pair give 2 * 1 - 1 - 1 = 0, a ready
        // hand; four sets and the pair give -1. The cap is needed because a set can still be added
        // after partials were taken, and a partial with no set left to become brings nothing.
        const int usablePartials = std::min(partials, needed - sets);
        best = std::min(best, 2 * (needed - sets) - usablePartials - pair);
    }
    void run(int i) {
        while (i < CARD_INDEX_COUNT && counts[i] == 0) ++i;
        if (i == CARD_INDEX_COUNT) {
            evaluate();
            return;
        }
        if (sets < needed) {
            if (counts[i] >= 3) {
                counts[i] -= 3, ++sets;
                // Continues at i, not i + 1, since the same kind may begin another group.
                run(i);
                counts[i] += 3, --sets;
            }
            if (canStartRun(i, 3) && counts[i + 1] > 0 && counts[i + 2] > 0) {
                --counts[i], --counts[i + 1], --counts[i + 2], ++sets;
                run(i);
                ++counts[i], ++counts[i + 1], ++counts[i + 2], --sets;
            }
        }
        if (counts[i] >= 2) {
            if (pair == 0) {
                counts[i] -= 2, pair = 1;
                run(i);
                counts[i] += 2, pair = 0;
            }
            if (sets + partials < needed) {
                counts[i] -= 2, ++partials;
                run(i);
                counts[i] += 2, --partials;
            }
        }
        if (sets + partials < needed) {
            if (canStartRun(i, 2) && counts[i + 1] > 0) {
                --counts[i], --counts[i + 1], ++partials;
                run(i);
                ++counts[i], ++counts[i + 1], --partials;
            }
            if (canStartRun(i, 3) && counts[i + 2] > 0) {
                --counts[i], --counts[i + 2], ++partials;
                run(i);
                ++counts[i], ++counts[i + 2], --partials;
            }
        }
        // The card stays single.
        const uint8_t held = counts[i];
        // Drops all remaining copies at once. The branches above already tried grouping some and
        // leaving the rest, so no case is lost.
        counts[i] = 0;
        run(i + 1);
        counts[i] = held;
    }
};

}  // namespace

int fanOfRights(uint32_t rights) {
    // Indexed by the bit number of RightBit. A self-drawn win with all pungs has 1 + 1 + 2 = 4
    // fan; bits from 12 up, such as the small wins, add nothing.
    static constexpr int fans[12] = {1, 1, 2, 3, 3, 3, 2, 1, 1, 1, 1, 1};
    int fan = 0;
    for (int bit = 0; bit < 12; ++bit) {
        if (rights & (1u << bit)) fan += fans[bit];
    }
    return fan;
}

uint32_t smallWins(const Counts counts) {
    uint32_t bits = 0;
    bool suitSeen[3] = {};
    bool jiang = false;
    for (int i = 0; i < SUIT_KINDS; ++i) {
        if (counts[i] == 0) continue;
        suitSeen[i / 9] = true;
        const int value = valueOfIndex(i) + 1;
        if (value == 2 || value == 5 || value == 8) jiang = true;
        // A second four of a kind sets the same bit again, so smallWinCount does not go above 3.
        if (counts[i] == 4) bits |= SMALL_WIN_FOUR_OF_A_KIND;
    }
    if (!suitSeen[0] || !suitSeen[1] || !suitSeen[2]) bits |= SMALL_WIN_MISSING_SUIT;
    if (!jiang) bits |= SMALL_WIN_NO_JIANG;
    return bits;
}

int smallWinCount(uint32_t bits) {
    return std::popcount(bits & (SMALL_WIN_MISSING_SUIT | SMALL_WIN_NO_JIANG | SMALL_WIN_FOUR_OF_A_KIND));
}

bool isWinningHand(const Counts counts, uint8_t weaveCount) {
    // With four melds, 14 - 12 = 2 cards remain: the eye alone, after which splitsIntoSets
    // succeeds on empty counts.
    if (weaveCount > WEAVE_MAX || cardCount(counts) != 14 - 3 * weaveCount) return false;
    if (isSevenPairs(counts, weaveCount)) return true;
    uint8_t work[CARD_INDEX_COUNT];
    std::memcpy(work, counts, sizeof work);
    for (int eye = 0; eye < CARD_INDEX_COUNT; ++eye) {
        if (work[eye] < 2) continue;
        work[eye] -= 2;
        const bool ok = splitsIntoSets(work);
        work[eye] += 2;
        if (ok) return true;
    }
    return false;
}

uint32_t winRights(const Counts counts, const tagWeaveItem* weaves, uint8_t weaveCount, uint8_t winCard,
                   const WinContext& context) {
    const CGameLogic& logic = CGameLogic::Instance();
    const uint32_t base = situationRights(weaves, weaveCount, context);
    uint8_t withoutWin[CARD_INDEX_COUNT];
    std::memcpy(withoutWin, counts, sizeof withoutWin);
    // The card is taken out only if it is there, or the unsigned count would wrap to 255.
    // IsQingYiSe gets it as a separate argument, so the counts passed along leave it out.
    const bool winCardHeld = logic.IsValidCard(winCard) && withoutWin[indexOfCard(winCard)] > 0;
    if (winCardHeld) --withoutWin[indexOfCard(winCard)];
    uint32_t suitRights = 0;
    if (winCardHeld && logic.IsQingYiSe(withoutWin, weaves, weaveCount, winCard))
        suitRights |= RIGHT_ONE_SUIT;

    uint32_t best = 0;
    int bestFan = -1;
    auto consider = [&](uint32_t rights) {
        const int fan = fanOfRights(rights);
        // Strictly greater, so on equal fan the first candidate stays, and seven pairs is offered
        // first.
        if (fan > bestFan) best = rights, bestFan = fan;
    };
    if (isSevenPairs(counts, weaveCount)) consider(base | suitRights | RIGHT_SEVEN_PAIRS);
    forEachReading(counts, weaves, weaveCount, [&](const tagAnalyseItem& item) {
        uint32_t rights = base | suitRights;
        if (logic.IsPengPeng(item)) rights |= RIGHT_ALL_PUNGS;
        if (logic.IsJiangDui(item)) rights |= RIGHT_ALL_JIANG;
        if (logic.IsDaiYao(item)) rights |= RIGHT_TERMINALS;
        consider(rights);
    });
    // bestFan is still -1 when no reading was found, as in a bao win without a winning shape.
    return bestFan < 0 ? base : best;
}

int shanten(const Counts counts, uint8_t weaveCount) {
    ShantenSearch search;
    std::memcpy(search.counts, counts, sizeof search.counts);
    search.needed = 4 - std::min<int>(weaveCount, 4);
    search.run(0);
    int best = search.best;
    if (weaveCount == 0) {
        int pairs = 0, kinds = 0;
        for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
            if (counts[i] > 0) ++kinds;
            if (counts[i] >= 2) ++pairs;
        }
        // The way to seven pairs, open only without melds: six pairs and a single card give 6 - 6
        // + max(0, 7 - 7) = 0, a ready hand.
        best = std::min(best, 6 - pairs + std::max(0, 7 - kinds));
    }
    return best;
}

std::vector<uint8_t> waitingCards(const Counts counts, uint8_t weaveCount) {
    std::vector<uint8_t> waits;
    uint8_t work[CARD_INDEX_COUNT];
    std::memcpy(work, counts, sizeof work);
    for (int i = 0; i < SUIT_KINDS; ++i) {
        // A fifth copy does not exist, so a kind held four times cannot be waited on.
        if (work[i] >= 4) continue;
        ++work[i];
        if (isWinningHand(work, weaveCount)) waits.push_back(cardOfIndex(i));
        --work[i];
    }
    return waits;
}

}  // namespace mahjong
