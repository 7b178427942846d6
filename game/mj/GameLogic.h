// The mahjong card logic: card bytes and the 36-entry count form of a hand, the 108-card set and its shuffle,
// removals, meld expansion, claim estimates, gang analysis, sorting, pattern tests and claim ranks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/mj/ChiHuRight.h"
#include "ui/FvSingleton.h"

struct CMD_WeaveItem;

namespace KXMJ {

constexpr uint8_t CARD_INDEX_COUNT = 36;  // card kinds: three suits and the honours, nine values each
constexpr uint8_t CARD_SET_COUNT = 108;   // the dealt set: the three suits, four copies of each card
constexpr uint8_t FLOWER_FIRST = 0x41;    // game type 1 adds one of each flower 0x41..0x48 to the set
constexpr uint8_t FLOWER_LAST = 0x48;
// The cards of the set a hand of the game type is dealt from; the dealer and the replay's wall both read it.
constexpr int cardSetCount(int gameType) {
    return gameType == 1 ? CARD_SET_COUNT + (FLOWER_LAST - FLOWER_FIRST + 1) : CARD_SET_COUNT;
}
constexpr uint8_t HAND_CARD_MAX = 14;
constexpr uint8_t WEAVE_MAX = 4;
constexpr uint16_t PLAYER_COUNT = 4;

constexpr uint8_t MASK_COLOR = 0xF0;
constexpr uint8_t MASK_VALUE = 0x0F;

// Action codes: a set of bits for the claims open to a player, one of the claim bits for the kind of a meld.
constexpr uint8_t ACTION_NONE = 0x00;
constexpr uint8_t ACTION_ZUO_CHI = 0x01;    // the claimed card lowest: card, card+1, card+2
constexpr uint8_t ACTION_ZHONG_CHI = 0x02;  // the claimed card in the middle
constexpr uint8_t ACTION_YOU_CHI = 0x04;    // the claimed card highest
constexpr uint8_t ACTION_PENG = 0x08;
constexpr uint8_t ACTION_GANG = 0x10;
constexpr uint8_t ACTION_XIAO_HU = 0x20;
constexpr uint8_t ACTION_HU = 0x40;
constexpr uint8_t ACTION_HU_EXTRA = 0x80;  // shown with the win button and answered with ACTION_HU
constexpr uint8_t ACTION_TING = 0x11;      // an exact value, not a bit set: a ready hand may be declared
constexpr uint8_t ACTION_CHI_MASK = ACTION_ZUO_CHI | ACTION_ZHONG_CHI | ACTION_YOU_CHI;

// A meld in memory; the same fields as the wire record CMD_WeaveItem.
struct tagWeaveItem {
    uint8_t weaveKind = ACTION_NONE;  // one of the chi bits, ACTION_PENG or ACTION_GANG
    uint8_t centreCard = 0;           // for a chi the claimed card, otherwise the card itself
    uint8_t publicCard = 0;           // 1 when shown face up, 0 for a concealed gang
    uint16_t provideChair = 0;        // the chair whose card completed the meld
};

struct tagGangCardResult {
    uint8_t cardCount = 0;
    uint8_t cardData[4] = {};
};

// One way of splitting a winning hand into an eye and four melds, as read by the pattern tests.
struct tagAnalyseItem {
    uint8_t eyeCard = 0;
    uint8_t magicEye = 0;  // set when the eye is made with the magic card; no pattern test reads it
    uint8_t weaveKind[4] = {};
    uint8_t centreCard[4] = {};
    uint8_t weaveCards[4][4] =
        {};  // cards of meld i in positions 0..2; position 3 holds a gang's fourth card
};

// The C library's 48-bit generator (the one behind lrand48) with its state held by the caller, so that each
// dealer (the bundled server keeps one per room) has its own sequence. A seed gives the same sequence as
// srand48(seed) followed by lrand48().
class CardRandom {
public:
    explicit CardRandom(uint32_t seed) { Seed(seed); }
    void Seed(uint32_t seed);
    long Next();  // a non-negative number below 2^31

private:
    unsigned short m_state[3] = {};
};

// Stateless apart from the magic-card index, which this game leaves at CARD_INDEX_COUNT (no magic card).
// The client reaches its one process-wide instance through FvSingleton<KXMJ::CGameLogic>::Instance(); a
// constructed object registers itself as that instance and its destruction clears the registration, so a
// caller that needs the logic and may run at any time uses Instance() rather than an object of its own.
// Card arguments are card bytes, index arrays are the 36-entry count form. Operations that index the count
// table refuse cards that fail IsValidCard (flowers and 0 included), so outside bytes can never write
// outside the table.
class CGameLogic : public FvSingleton<CGameLogic> {
public:
    CGameLogic() = default;
    virtual ~CGameLogic() = default;

    // Fills out[0..count-1] with cards drawn without replacement from the whole 108-card set; the
    // two-argument form draws from the process-wide lrand48 generator (seeded at start-up), the other from
    // the caller's. A count above 108 is refused (false, out untouched).
    bool RandCardData(uint8_t* out, size_t count);
    bool RandCardData(uint8_t* out, size_t count, CardRandom& random);

    bool RemoveCard(uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card);
    // All listed cards or none: on failure the counts are exactly as before.
    bool RemoveCard(uint8_t indexArray[CARD_INDEX_COUNT], const uint8_t* cards, uint8_t count);
    // Removes the listed cards from a list of at most 14 and moves the rest to the front in order; the
    // entries behind the new length are left as they were. All or nothing.
    bool RemoveValueCard(uint8_t* cards, uint8_t cardCount, const uint8_t* remove, uint8_t removeCount);
    bool RemoveValueCardOne(uint8_t* cards, uint8_t cardCount, uint8_t card);
    // Returns the new length after removing every copy of card (the length unchanged when none can go).
    uint8_t RemoveValueCardAll(uint8_t* cards, uint8_t cardCount, uint8_t card);

    bool IsValidCard(uint8_t card) const;
    uint8_t GetCardCount(const uint8_t indexArray[CARD_INDEX_COUNT]) const;
    // Writes the cards of a meld (3 or 4) into out; 0 and nothing written for an unknown kind.
    uint8_t GetWeaveCard(uint8_t weaveKind, uint8_t centreCard, uint8_t out[4]) const;
    uint8_t GetUserActionRank(uint8_t actions) const;
    uint8_t GetChiHuActionRank(const CChiHuRight& rights) const;

    // Unchecked conversions of one card; callers pass valid cards and indexes.
    uint8_t SwitchToCardData(uint8_t index) const;
    uint8_t SwitchToCardIndex(uint8_t card) const;
    // Writes the cards of the counts in ascending card order (the magic card first), at most capacity of
    // them (the size of out); cards beyond it are dropped with one log line.
    uint8_t SwitchToCardData(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t* out,
                             uint8_t capacity) const;
    // Rebuilds the counts from a card list; cards failing IsValidCard are skipped. Returns the cards counted.
    uint8_t SwitchToCardIndex(const uint8_t* cards, uint8_t count,
                              uint8_t indexArray[CARD_INDEX_COUNT]) const;

    bool IsMagicCard(uint8_t card) const;
    uint8_t GetMagicIndex() const { return m_magicIndex; }
    // Accepts 0..36 (36: no magic card); the game itself never sets one.
    bool SetMagicIndex(uint8_t index);

    // Claim estimates over the hand without the claimed card.
    uint8_t EstimateEatCard(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) const;
    uint8_t EstimatePengCard(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) const;
    uint8_t EstimateGangCard(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) const;

    // Concealed gangs in index order, then added gangs in meld order; at most 4 cards.
    uint8_t AnalyseGangCard(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                            uint8_t weaveCount, tagGangCardResult& result) const;
    uint8_t AnalyseGangCard(const uint8_t indexArray[CARD_INDEX_COUNT], const CMD_WeaveItem* weaves,
                            uint8_t weaveCount, tagGangCardResult& result) const;

    // Ascending by card byte; count must be 1..14.
    bool SortCardList(uint8_t* cards, uint8_t count) const;

    bool IsPengPeng(const tagAnalyseItem& item) const;
    bool IsDaiYao(const tagAnalyseItem& item) const;
    bool IsJiangDui(const tagAnalyseItem& item) const;
    bool IsQingYiSe(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                    uint8_t weaveCount, uint8_t currentCard) const;
    bool IsQiXiaoDui(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                     uint8_t weaveCount, uint8_t currentCard) const;
    bool IsHuaZhu(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                  uint8_t weaveCount) const;

    uint8_t GetCardColor(uint8_t card) const { return static_cast<uint8_t>((card >> 4) + 1); }
    uint8_t GetCardValue(uint8_t card) const { return card & MASK_VALUE; }

    static const uint8_t m_cbCardDataArray[CARD_SET_COUNT];

private:
    template <typename Weave>
    uint8_t AnalyseGang(const uint8_t indexArray[CARD_INDEX_COUNT], const Weave* weaves, uint8_t weaveCount,
                        tagGangCardResult& result) const;
    template <typename Next>
    bool Shuffle(uint8_t* out, size_t count, Next next);

    uint8_t m_magicIndex = CARD_INDEX_COUNT;
};

}  // namespace KXMJ
