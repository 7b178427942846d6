// The mahjong card logic. Every access to a 36-entry count table goes through a card that passed IsValidCard
// or an index below CARD_INDEX_COUNT.
#include "game/mj/GameLogic.h"

#include <cstdlib>
#include <cstring>

#include "engine/Log.h"
#include "game/mj/GameMessages.h"

namespace KXMJ {

// Works on a hand in two forms: a list of card bytes, and a 36-entry table that counts the copies
// of each card kind. Card bytes pass IsValidCard before they become table indexes, and the claim
// estimates, the gang search and several pattern tests then read the table. Dealing draws from a
// copy of the constant set below. The only state an object holds is the magic index, set by
// SetMagicIndex and read by later calls to treat one card kind apart; at 36 no kind matches it.
const uint8_t CGameLogic::m_cbCardDataArray[CARD_SET_COUNT] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05,
    0x06, 0x07, 0x08, 0x09, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x11, 0x12, 0x13,
    0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x11,
    0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
    0x27, 0x28, 0x29, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
};

void CardRandom::Seed(uint32_t seed) {
    // The state srand48(seed) sets: the seed in the high 32 bits, 0x330E in the low 16.
    m_state[0] = 0x330E;
    // For seed 0x12345678 the middle word becomes 0x5678 and the high word 0x1234.
    m_state[1] = static_cast<unsigned short>(seed & 0xFFFF);
    m_state[2] = static_cast<unsigned short>(seed >> 16);
}

// nrand48 advances the three words in place, so a draw moves only this object's sequence and
// leaves the process-wide lrand48 state alone.
long CardRandom::Next() {
    return nrand48(m_state);
}

// Both RandCardData forms end here and differ only in next, which supplies one random number per
// drawn card. Refusals come before the first write to out; a count of 0 succeeds even when out is
// null.
template <typename Next>
bool CGameLogic::Shuffle(uint8_t* out, size_t count, Next next) {
    if (count > CARD_SET_COUNT || (count > 0 && out == nullptr)) return false;
    uint8_t work[CARD_SET_COUNT];
    std::memcpy(work, m_cbCardDataArray, sizeof work);
    // A partial Fisher-Yates draw over the whole set: the drawn slot is refilled from the end of the
    // shrinking pool, so a short deal is still a uniform draw from all 108 cards.
    for (size_t i = 0; i < count; ++i) {
        size_t remaining = CARD_SET_COUNT - i;
        size_t position = static_cast<size_t>(next()) % remaining;
        out[i] = work[position];
        // If position 5 is drawn first, slot 5 takes the card from slot 107 and the next draw
        // covers only slots 0..106, so no card can come up twice.
        work[position] = work[remaining - 1];
    }
    return true;
}

bool CGameLogic::RandCardData(uint8_t* out, size_t count) {
    return Shuffle(out, count, [] { return lrand48(); });
}

// The lambda holds random by reference, so the caller's generator moves on by count numbers and a
// second deal continues the sequence.
bool CGameLogic::RandCardData(uint8_t* out, size_t count, CardRandom& random) {
    return Shuffle(out, count, [&random] { return random.Next(); });
}

// Validity is tested before the index is computed: card 0 would give index 255, far beyond the
// table.
bool CGameLogic::RemoveCard(uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) {
    if (!IsValidCard(card)) return false;
    uint8_t index = SwitchToCardIndex(card);
    // Decrementing a count of zero would wrap it to 255.
    if (indexArray[index] == 0) return false;
    --indexArray[index];
    return true;
}

// Takes the cards one at a time through the single-card form, so a card listed twice needs two
// copies in the table.
bool CGameLogic::RemoveCard(uint8_t indexArray[CARD_INDEX_COUNT], const uint8_t* cards, uint8_t count) {
    if (count > 0 && cards == nullptr) return false;
    for (uint8_t i = 0; i < count; ++i) {
        if (!RemoveCard(indexArray, cards[i])) {
            // Put back exactly what this call took so far.
            for (uint8_t j = 0; j < i; ++j) ++indexArray[SwitchToCardIndex(cards[j])];
            return false;
        }
    }
    return true;
}

// Matches on a copy and writes back only after each listed card has found its own partner, so a
// failed call leaves cards untouched. Removing 02 from 01 02 02 05 gives 01 02 05 with the old 05
// still in the fourth slot; the caller must lower its own count.
bool CGameLogic::RemoveValueCard(uint8_t* cards, uint8_t cardCount, const uint8_t* remove,
                                 uint8_t removeCount) {
    if (removeCount > 0 && remove != nullptr) {
        engine::Log::writef(engine::LogLevel::Debug, "RemoveValueCard count=%u first=0x%02X", cardCount,
                            remove[0]);
    } else {
        engine::Log::writef(engine::LogLevel::Debug, "RemoveValueCard count=%u", cardCount);
    }
    if (cardCount > HAND_CARD_MAX) return false;
    if ((cardCount > 0 && cards == nullptr) || (removeCount > 0 && remove == nullptr)) return false;

    uint8_t copy[HAND_CARD_MAX];
    bool cleared[HAND_CARD_MAX] = {};
    std::memcpy(copy, cards, cardCount);
    uint8_t hits = 0;
    for (uint8_t r = 0; r < removeCount; ++r) {
        for (uint8_t i = 0; i < cardCount; ++i) {
            // The flag keeps one held card from answering two entries of remove. A cleared slot
            // holds 0, which a 0 in remove would otherwise match.
            if (!cleared[i] && copy[i] == remove[r]) {
                cleared[i] = true;
                copy[i] = 0;
                ++hits;
                break;
            }
        }
    }
    if (hits != removeCount) return false;

    uint8_t kept = 0;
    for (uint8_t i = 0; i < cardCount; ++i) {
        if (copy[i] != 0) cards[kept++] = copy[i];
    }
    return true;
}

bool CGameLogic::RemoveValueCardOne(uint8_t* cards, uint8_t cardCount, uint8_t card) {
    return RemoveValueCard(cards, cardCount, &card, 1);
}

// Lists card once for each copy held and removes that list in one call. With 03 03 07 and card 03
// the list is 03 03 and the result is 1.
uint8_t CGameLogic::RemoveValueCardAll(uint8_t* cards, uint8_t cardCount, uint8_t card) {
    if (cardCount > HAND_CARD_MAX || cards == nullptr) return cardCount;
    uint8_t remove[HAND_CARD_MAX];
    uint8_t copies = 0;
    for (uint8_t i = 0; i < cardCount; ++i) {
        if (cards[i] == card) remove[copies++] = card;
    }
    if (copies == 0 || !RemoveValueCard(cards, cardCount, remove, copies)) return cardCount;
    return static_cast<uint8_t>(cardCount - copies);
}

// The high four bits are the colour, the low four the value. 0x19 passes; 0x1A fails on its value
// and 0x41 on its colour.
bool CGameLogic::IsValidCard(uint8_t card) const {
    uint8_t value = card & MASK_VALUE;
    uint8_t colour = (card & MASK_COLOR) >> 4;
    return value >= 1 && value <= 9 && colour <= 3;
}

uint8_t CGameLogic::GetCardCount(const uint8_t indexArray[CARD_INDEX_COUNT]) const {
    uint8_t total = 0;
    for (uint8_t i = 0; i < CARD_INDEX_COUNT; ++i) total = static_cast<uint8_t>(total + indexArray[i]);
    return total;
}

// The centre card goes to out[0] and the others follow, so a chi need not come out ascending:
// ACTION_YOU_CHI with 0x07 gives 07 06 05. The centre is not checked here; its neighbours must lie
// inside the suit. out[3] is written only for a gang.
uint8_t CGameLogic::GetWeaveCard(uint8_t weaveKind, uint8_t centreCard, uint8_t out[4]) const {
    auto at = [centreCard](int offset) { return static_cast<uint8_t>(centreCard + offset); };
    switch (weaveKind) {
        case ACTION_ZUO_CHI:
            out[0] = centreCard;
            out[1] = at(1);
            out[2] = at(2);
            return 3;
        case ACTION_ZHONG_CHI:
            out[0] = centreCard;
            out[1] = at(-1);
            out[2] = at(1);
            return 3;
        case ACTION_YOU_CHI:
            out[0] = centreCard;
            out[1] = at(-1);
            out[2] = at(-2);
            return 3;
        case ACTION_PENG:
            out[0] = out[1] = out[2] = centreCard;
            return 3;
        case ACTION_GANG:
            out[0] = out[1] = out[2] = out[3] = centreCard;
            return 4;
        default:
            return 0;
    }
}

// Tests from the strongest claim down, so a set of bits gets the rank of its best claim: 0x18,
// peng with gang, gives 3.
uint8_t CGameLogic::GetUserActionRank(uint8_t actions) const {
    if (actions & ACTION_HU) return 4;
    if (actions & ACTION_GANG) return 3;
    if (actions & ACTION_PENG) return 2;
    if (actions & ACTION_CHI_MASK) return 1;
    return 0;
}

uint8_t CGameLogic::GetChiHuActionRank(const CChiHuRight&) const {
    return 0;
}

// Index 13 is colour 1 and value 13 % 9 + 1 = 5, so the card is 0x15.
uint8_t CGameLogic::SwitchToCardData(uint8_t index) const {
    return static_cast<uint8_t>(((index / 9) << 4) | (index % 9 + 1));
}

// The inverse: 0x15 gives 1 * 9 + 5 - 1 = 13.
uint8_t CGameLogic::SwitchToCardIndex(uint8_t card) const {
    return static_cast<uint8_t>((card >> 4) * 9 + (card & MASK_VALUE) - 1);
}

uint8_t CGameLogic::SwitchToCardData(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t* out,
                                     uint8_t capacity) const {
    if (out == nullptr) return 0;
    uint8_t written = 0;
    unsigned dropped = 0;
    auto emit = [&](uint8_t index) {
        for (uint8_t n = 0; n < indexArray[index]; ++n) {
            if (written < capacity) {
                out[written++] = SwitchToCardData(index);
            } else {
                ++dropped;
            }
        }
    };
    // The magic card goes out here, and the loop below skips its index so that it is not written
    // twice.
    if (m_magicIndex < CARD_INDEX_COUNT) emit(m_magicIndex);
    for (uint8_t i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (i != m_magicIndex) emit(i);
    }
    if (dropped > 0) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "SwitchToCardData: %u cards beyond a capacity of %u dropped", dropped,
                            unsigned(capacity));
    }
    return written;
}

// The table is cleared even when cards is null, so the caller gets an empty hand and no old
// counts. A result below count tells that cards were skipped.
uint8_t CGameLogic::SwitchToCardIndex(const uint8_t* cards, uint8_t count,
                                      uint8_t indexArray[CARD_INDEX_COUNT]) const {
    std::memset(indexArray, 0, CARD_INDEX_COUNT);
    if (cards == nullptr) return 0;
    uint8_t counted = 0;
    for (uint8_t i = 0; i < count; ++i) {
        if (!IsValidCard(cards[i])) continue;
        ++indexArray[SwitchToCardIndex(cards[i])];
        ++counted;
    }
    return counted;
}

// An invalid byte is refused before conversion because it can land on another card's index: 0x0A
// gives 9, the index of 0x11.
bool CGameLogic::IsMagicCard(uint8_t card) const {
    if (m_magicIndex >= CARD_INDEX_COUNT || !IsValidCard(card)) return false;
    return SwitchToCardIndex(card) == m_magicIndex;
}

bool CGameLogic::SetMagicIndex(uint8_t index) {
    if (index > CARD_INDEX_COUNT) return false;
    m_magicIndex = index;
    return true;
}

// Tries the card as the lowest, middle and highest of a run and sets one bit for each run whose
// other two cards are held. For 0x05 with 03 04 06 in hand, both ACTION_ZHONG_CHI (04 05 06) and
// ACTION_YOU_CHI (03 04 05) are set.
uint8_t CGameLogic::EstimateEatCard(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) const {
    // Honours (colour 3) are never eaten.
    if (!IsValidCard(card) || card > 0x30 || IsMagicCard(card)) return ACTION_NONE;
    static constexpr uint8_t kinds[3] = {ACTION_ZUO_CHI, ACTION_ZHONG_CHI, ACTION_YOU_CHI};
    uint8_t index = SwitchToCardIndex(card);
    uint8_t value = index % 9;
    uint8_t actions = ACTION_NONE;
    for (uint8_t excursion = 0; excursion < 3; ++excursion) {
        // Keeps the run inside its suit. Card 0x09 has the zero-based value 8, so only excursion 2
        // is left, starting at 6: the run 07 08 09.
        if (value < excursion || value - excursion > 6) continue;
        uint8_t first = static_cast<uint8_t>(index - excursion);
        if (m_magicIndex < CARD_INDEX_COUNT && m_magicIndex >= first && m_magicIndex <= first + 2) continue;
        bool held = true;
        for (uint8_t k = first; k < first + 3; ++k) {
            // The claimed card is not in the counts, so only the other two places must be filled.
            if (k != index && indexArray[k] == 0) held = false;
        }
        if (held) actions |= kinds[excursion];
    }
    return actions;
}

// Three held copies qualify as well as two, so peng and gang can both be open for the same card.
uint8_t CGameLogic::EstimatePengCard(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) const {
    if (!IsValidCard(card) || IsMagicCard(card)) return ACTION_NONE;
    return indexArray[SwitchToCardIndex(card)] >= 2 ? ACTION_PENG : ACTION_NONE;
}

uint8_t CGameLogic::EstimateGangCard(const uint8_t indexArray[CARD_INDEX_COUNT], uint8_t card) const {
    if (!IsValidCard(card) || IsMagicCard(card)) return ACTION_NONE;
    return indexArray[SwitchToCardIndex(card)] == 3 ? ACTION_GANG : ACTION_NONE;
}

// Serves both public overloads, whose meld types share the field names used here. The result is
// reset first, so nothing from an earlier call remains. Four copies in hand make a concealed gang;
// a peng whose fourth card is in hand makes an added one.
template <typename Weave>
uint8_t CGameLogic::AnalyseGang(const uint8_t indexArray[CARD_INDEX_COUNT], const Weave* weaves,
                                uint8_t weaveCount, tagGangCardResult& result) const {
    result = tagGangCardResult{};
    constexpr uint8_t capacity = sizeof result.cardData;
    for (uint8_t i = 0; i < CARD_INDEX_COUNT && result.cardCount < capacity; ++i) {
        if (i != m_magicIndex && indexArray[i] == 4)
            result.cardData[result.cardCount++] = SwitchToCardData(i);
    }
    if (weaves == nullptr) weaveCount = 0;
    if (weaveCount > WEAVE_MAX) weaveCount = WEAVE_MAX;
    for (uint8_t i = 0; i < weaveCount && result.cardCount < capacity; ++i) {
        uint8_t centre = weaves[i].centreCard;
        // The centre must pass IsValidCard before it serves as an index, and && keeps that order.
        if (weaves[i].weaveKind == ACTION_PENG && IsValidCard(centre) &&
            indexArray[SwitchToCardIndex(centre)] == 1) {
            result.cardData[result.cardCount++] = centre;
        }
    }
    return result.cardCount > 0 ? ACTION_GANG : ACTION_NONE;
}

uint8_t CGameLogic::AnalyseGangCard(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                                    uint8_t weaveCount, tagGangCardResult& result) const {
    return AnalyseGang(indexArray, weaves, weaveCount, result);
}

uint8_t CGameLogic::AnalyseGangCard(const uint8_t indexArray[CARD_INDEX_COUNT], const CMD_WeaveItem* weaves,
                                    uint8_t weaveCount, tagGangCardResult& result) const {
    return AnalyseGang(indexArray, weaves, weaveCount, result);
}

// Bubble sort in place: each pass leaves its largest card at the end, so the next pass stops one
// earlier, and a pass without a swap ends the work.
bool CGameLogic::SortCardList(uint8_t* cards, uint8_t count) const {
    if (cards == nullptr || count == 0 || count > HAND_CARD_MAX) return false;
    for (uint8_t pass = 0; pass + 1 < count; ++pass) {
        bool swapped = false;
        for (uint8_t i = 0; i + 1 < count - pass; ++i) {
            if (cards[i] > cards[i + 1]) {
                uint8_t held = cards[i];
                cards[i] = cards[i + 1];
                cards[i + 1] = held;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
    return true;
}

namespace {

bool isChiKind(uint8_t kind) {
    return (kind & ACTION_CHI_MASK) != 0;
}

// A meld qualifies when one of its three cards (a chi) or its centre card (any other meld) has a value in
// set.
template <typename ValueTest>
bool weaveHasValue(const tagAnalyseItem& item, uint8_t weave, ValueTest test) {
    // One matching card is enough for a chi: 07 08 09 passes the terminal test through its 9.
    if (isChiKind(item.weaveKind[weave])) {
        for (uint8_t k = 0; k < 3; ++k) {
            if (test(item.weaveCards[weave][k] & MASK_VALUE)) return true;
        }
        return false;
    }
    return test(item.centreCard[weave] & MASK_VALUE);
}

bool isTerminalValue(uint8_t value) {
    return value == 1 || value == 9;
}
bool isJiangValue(uint8_t value) {
    return value == 2 || value == 5 || value == 8;
}

}  // namespace

bool CGameLogic::IsPengPeng(const tagAnalyseItem& item) const {
    for (uint8_t kind : item.weaveKind) {
        if (isChiKind(kind)) return false;
    }
    return true;
}

// The eye and all four melds must pass. A chi can do so only as 1 2 3 or 7 8 9.
bool CGameLogic::IsDaiYao(const tagAnalyseItem& item) const {
    if (!isTerminalValue(item.eyeCard & MASK_VALUE)) return false;
    for (uint8_t i = 0; i < 4; ++i) {
        if (!weaveHasValue(item, i, isTerminalValue)) return false;
    }
    return true;
}

// IsPengPeng has ruled out chis, so weaveHasValue looks only at centre cards here.
bool CGameLogic::IsJiangDui(const tagAnalyseItem& item) const {
    if (!IsPengPeng(item) || !isJiangValue(item.eyeCard & MASK_VALUE)) return false;
    for (uint8_t i = 0; i < 4; ++i) {
        if (!weaveHasValue(item, i, isJiangValue)) return false;
    }
    return true;
}

// Takes the colour from the first held card that is not magic, or from the first meld when there
// is none, then requires the current card and all melds to share it. A magic current card passes
// with any colour.
bool CGameLogic::IsQingYiSe(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                            uint8_t weaveCount, uint8_t currentCard) const {
    if (weaves == nullptr) weaveCount = 0;
    if (weaveCount > WEAVE_MAX) weaveCount = WEAVE_MAX;
    bool found = false;
    uint8_t colour = 0;
    for (uint8_t i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (i == m_magicIndex || indexArray[i] == 0) continue;
        if (found) return false;  // a held kind of a later colour
        found = true;
        colour = SwitchToCardData(i) & MASK_COLOR;
        // From index 4 this gives 8, and the loop's own increment then lands on 9.
        i = static_cast<uint8_t>((i / 9 + 1) * 9 - 1);  // on to the first index of the next colour
    }
    if (!found) {
        if (weaveCount == 0) return false;  // no card at all has a colour
        colour = weaves[0].centreCard & MASK_COLOR;
    }
    if ((currentCard & MASK_COLOR) != colour && !IsMagicCard(currentCard)) return false;
    for (uint8_t i = 0; i < weaveCount; ++i) {
        if ((weaves[i].centreCard & MASK_COLOR) != colour) return false;
    }
    return true;
}

// Seven pairs need a hand without melds. currentCard is added to a copy of the counts, so
// indexArray must not contain it yet.
bool CGameLogic::IsQiXiaoDui(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem*,
                             uint8_t weaveCount, uint8_t currentCard) const {
    if (weaveCount != 0 || !IsValidCard(currentCard)) return false;
    uint8_t counts[CARD_INDEX_COUNT];
    std::memcpy(counts, indexArray, sizeof counts);
    ++counts[SwitchToCardIndex(currentCard)];
    uint8_t singles = 0;
    for (uint8_t i = 0; i < CARD_INDEX_COUNT; ++i) {
        // Counts of 2 and 4 are whole pairs; 1 and 3 each leave one card without a partner.
        if (i != m_magicIndex && (counts[i] == 1 || counts[i] == 3)) ++singles;
    }
    if (m_magicIndex >= CARD_INDEX_COUNT) return singles == 0;
    // Each unpaired card takes one magic card. With 14 cards in all, the magic cards left over are
    // even in number and pair among themselves.
    return counts[m_magicIndex] >= singles;
}

// True when hand and melds together show all three suits. Honours, from index 27 up, do not count.
bool CGameLogic::IsHuaZhu(const uint8_t indexArray[CARD_INDEX_COUNT], const tagWeaveItem* weaves,
                          uint8_t weaveCount) const {
    if (weaves == nullptr) weaveCount = 0;
    if (weaveCount > WEAVE_MAX) weaveCount = WEAVE_MAX;
    bool seen[3] = {};
    for (uint8_t i = 0; i < 27; ++i) {
        if (indexArray[i] > 0) seen[i / 9] = true;
    }
    for (uint8_t i = 0; i < weaveCount; ++i) {
        uint8_t centre = weaves[i].centreCard;
        if (IsValidCard(centre) && (centre >> 4) < 3) seen[centre >> 4] = true;
    }
    return seen[0] && seen[1] && seen[2];
}

}  // namespace KXMJ
