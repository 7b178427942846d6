// What the bundled server's mahjong needs to know about a hand beyond the card logic: whether it wins (four
// sets and a pair, or seven pairs without melds), its winning rights and fan, how far it is from winning (the
// shanten number the bots minimise), which cards it waits on, and the small wins of a dealt hand. Counts are
// the card logic's 36-entry form; flowers never enter them.
#pragma once

#include <cstdint>
#include <vector>

#include "game/mj/GameLogic.h"

namespace mahjong {

using Counts = uint8_t[KXMJ::CARD_INDEX_COUNT];

// Winning rights: bit number and fan of each, as the settlement lists them.
enum RightBit : uint32_t {
    RIGHT_WIN = 1u << 0,
    RIGHT_SELF_DRAWN = 1u << 1,
    RIGHT_ALL_PUNGS = 1u << 2,
    RIGHT_ONE_SUIT = 1u << 3,
    RIGHT_SEVEN_PAIRS = 1u << 4,
    RIGHT_ALL_JIANG = 1u << 5,
    RIGHT_TERMINALS = 1u << 6,
    RIGHT_CONCEALED = 1u << 7,
    RIGHT_GANG_REPLACEMENT = 1u << 8,
    RIGHT_LAST_CARD = 1u << 9,
    RIGHT_READY_HAND = 1u << 10,
    RIGHT_BAO = 1u << 11,
};

// Small wins of a dealt hand, as bits of the settlement's second right word.
enum SmallWinBit : uint32_t {
    SMALL_WIN_MISSING_SUIT = 1u << 24,
    SMALL_WIN_NO_JIANG = 1u << 25,
    SMALL_WIN_FOUR_OF_A_KIND = 1u << 26,
};

// The fan of a set of rights.
int fanOfRights(uint32_t rights);

// The small-win bits of a dealt hand of 13 cards.
uint32_t smallWins(const Counts counts);
int smallWinCount(uint32_t bits);

// True when the counts (14 - 3 * weaveCount cards) form four sets and a pair with the melds, or seven pairs
// when there is no meld.
bool isWinningHand(const Counts counts, uint8_t weaveCount);

// The situation of a win, for its rights.
struct WinContext {
    bool selfDrawn = false;
    bool gangReplacement = false;
    bool lastCard = false;
    bool readyHand = false;
    bool bao = false;  // won by drawing the bao card with a locked hand, whatever the hand's shape
};

// The rights of the best reading of a winning hand: counts include the winning card, which is winCard.
// A bao win that is not a winning shape gets the base rights of the situation only.
uint32_t winRights(const Counts counts, const KXMJ::tagWeaveItem* weaves, uint8_t weaveCount, uint8_t winCard,
                   const WinContext& context);

// Sets and partial sets: -1 a winning hand, 0 ready, and so on; over 14 - 3 * weaveCount cards or one less.
int shanten(const Counts counts, uint8_t weaveCount);

// The cards that would complete a ready hand of 13 - 3 * weaveCount cards (ascending bytes).
std::vector<uint8_t> waitingCards(const Counts counts, uint8_t weaveCount);

}  // namespace mahjong
