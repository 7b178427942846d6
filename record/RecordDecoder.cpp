// The record decoder: lite-runtime parses with their results checked, conversions to lines, and the replay
// of a hand's steps on per-chair card counts that refuses the first step the replay could not show.
#include "record/RecordDecoder.h"

#include <algorithm>
#include <ctime>

#include "engine/Log.h"
#include "game/mj/GameLogic.h"
#include "record/video.pb.h"
#include "ui/TextEncoding.h"

namespace record {
namespace {

using engine::Log;
using engine::LogLevel;

// Lies outside the valid indices 0..52, so it has to be tested for before an index is used: cast
// to size_t it would point far past the held array.
constexpr int kNoCard = -1;

// The start_cards index of a card byte: suit cards and honours 0..35, flowers 0x41..0x49 and 0x51..0x58
// 36..52; kNoCard for any other byte. The inverse of CGameLogic::SwitchToCardData on these indices.
int cardIndex(uint8_t card) {
    // The high nibble picks a block of nine and the low one the place in it. 0x35 gives 3 * 9 + 5
    // - 1 = 31, and the flower 0x52 gives 45 + 2 - 1 = 46.
    const int colour = card >> 4;
    const int value = card & KXMJ::MASK_VALUE;
    if (value < 1 || value > 9) return kNoCard;
    if (colour <= 3) return colour * 9 + value - 1;
    if (colour == 4) return 36 + value - 1;
    if (colour == 5 && value <= 8) return 45 + value - 1;
    return kNoCard;
}

// One division serves hand cards and flowers alike, because the 0x4_ block fills nine indices: 36
// gives 0x41, 45 gives 0x51 and 52 gives 0x58. The index is not checked, so it must be a valid
// one.
uint8_t cardOfIndex(int index) {
    return static_cast<uint8_t>(((index / 9) << 4) | (index % 9 + 1));
}

bool isFlowerIndex(int index) {
    return index >= kHandCardIndices;
}

// The limit counts bytes, not characters: sixteen two-byte characters already fill it.
std::string cutName(const std::string& name) {
    return name.substr(0, std::min(name.size(), kNameBytes));
}

// A meld as the later steps need it: kind is the step that made it, and index the card claimed or
// laid down. For a chi that is the claimed card, not the lowest of the run.
struct Meld {
    int32_t kind = 0;
    int index = 0;
};

// A chair as the replay holds it. Flowers drawn and not yet laid out count among the held cards.
struct Chair {
    // Copies held per card index. heldCount is their sum, kept beside them so that the draw limit
    // needs no recount; change both through take() and give() only.
    std::array<int, kStartCardIndices> held{};
    int heldCount = 0;
    // Starts at the flowers dealt and grows with each flower discarded in game type 1.
    int flowersLaid = 0;
    std::array<Meld, KXMJ::WEAVE_MAX> melds{};
    int meldCount = 0;
    int newestDiscard = kNoCard;  // index of the discard still lying newest in the row; none once claimed

    // The kNoCard test comes first because it guards the array access after it.
    bool holds(int index, int copies) const { return index != kNoCard && held[size_t(index)] >= copies; }
    // Checks nothing itself: each caller asks holds() first, otherwise a count would go negative.
    void take(int index, int copies) {
        held[size_t(index)] -= copies;
        heldCount -= copies;
    }
    void give(int index) {
        ++held[size_t(index)];
        ++heldCount;
    }
};

// The hand cards a claim takes besides the claimed one (chi: the two partners; peng two and gang three
// copies); false when the partners are no cards.
bool claimPartners(int32_t kind, int index, std::array<int, 3>& partners, int& count) {
    // Neighbours are sought on the card byte, not on the index: indices 8 and 9 are adjacent, yet
    // they are 0x09 and 0x11, two different suits.
    const uint8_t card = cardOfIndex(index);
    switch (kind) {
        case kStepPeng:
            // Only the first count entries mean anything; the third slot is filler here.
            partners = {index, index, 0}, count = 2;
            return true;
        case kStepExposedGang:
            partners = {index, index, index}, count = 3;
            return true;
        default:
            break;
    }
    // The name tells where the claimed card sits in the run. Claiming 0x03 takes 0x04 and 0x05 as
    // left chi, 0x02 and 0x04 as middle chi, 0x01 and 0x02 as right chi.
    int offsets[2] = {};
    if (kind == kStepLeftChi)
        offsets[0] = 1, offsets[1] = 2;
    else if (kind == kStepMiddleChi)
        offsets[0] = -1, offsets[1] = 1;
    else
        offsets[0] = -2, offsets[1] = -1;
    count = 2;
    for (int k = 0; k < 2; ++k) {
        const int partner = card + offsets[k];
        // A partner must share the claimed card's suit: 0x09 + 1 is 0x0A, no card.
        if (partner < 0 || (partner >> 4) != (card >> 4)) return false;
        // A step past the end of a suit can keep the suit nibble, as 0x11 - 1 = 0x10 does, so
        // cardIndex() has to reject it by its value. The flower test is needed as well, since
        // flowers have valid neighbouring indices.
        partners[size_t(k)] = cardIndex(static_cast<uint8_t>(partner));
        if (partners[size_t(k)] == kNoCard || isFlowerIndex(partners[size_t(k)])) return false;
    }
    return true;
}

// Replays the operations on the dealt chairs; the refusal of the first impossible step.
std::optional<Refusal> replaySteps(const tagPrivateRoundVideoLine& hand, std::array<Chair, kChairs>& chairs,
                                   int wall, int32_t gameType) {
    // Lets several chairs win on one discard. The first win clears the provider's newest discard,
    // so a further win is accepted by matching this card and provider instead.
    struct LastWin {
        bool valid = false;
        int index = kNoCard;
        int provider = 0;
    } lastWin;
    for (size_t i = 0; i < hand.operations.size(); ++i) {
        const tagPrivateOperationLine& step = hand.operations[i];
        // Steps are reported from 1, which leaves 0 to mean the deal.
        const auto refuse = [&](const char* reason) { return Refusal{static_cast<int>(i + 1), reason}; };
        // Skipped steps are passed over before any check, so their chair and card may hold
        // anything. They also leave lastWin as it is and do not break a series of wins.
        if (isSkippedStep(step.operateType)) continue;
        // Both chairs index the array below, so the provider must be in range even for a draw or a
        // discard, which do not use it.
        if (step.chair < 0 || step.chair >= kChairs || step.provideChair < 0 || step.provideChair >= kChairs)
            return refuse("a chair or provider outside 0-3");
        // Higher bits are dropped before the lookup: 0x111 counts as 0x11, index 9.
        const int index = cardIndex(static_cast<uint8_t>(step.card & 0xFF));
        if (index == kNoCard) return refuse("a byte that is no suit card, honour or flower");
        Chair& chair = chairs[size_t(step.chair)];
        Chair& provider = chairs[size_t(step.provideChair)];
        const bool fromOther = step.chair != step.provideChair;
        bool discardWin = false;
        switch (step.operateType) {
            case kStepDraw:
                // Each meld lowers the limit by three, a gang too. With a limit of M, a full hand
                // that lays a concealed gang keeps M - 4 cards against a new limit of M - 3, which
                // leaves room for the replacement draw. Flowers still in hand count towards the
                // limit.
                if (chair.heldCount >= KXMJ::HAND_CARD_MAX - 3 * chair.meldCount)
                    return refuse("a draw by a chair that holds a full hand");
                if (wall <= 0) return refuse("a draw past the wall");
                chair.give(index);
                --wall;
                break;
            case kStepDiscard:
                if (!chair.holds(index, 1)) return refuse("a discard not held");
                chair.take(index, 1);
                // In game type 1 a discarded flower is laid out instead of joining the row, so the
                // chair's previous discard stays its newest. In other game types a flower is a
                // discard like the rest.
                if (gameType == 1 && isFlowerIndex(index)) {
                    if (++chair.flowersLaid > kMaxFlowers) return refuse("more than 28 flowers");
                } else {
                    chair.newestDiscard = index;
                }
                break;
            case kStepPeng:
            case kStepExposedGang:
            case kStepLeftChi:
            case kStepMiddleChi:
            case kStepRightChi: {
                // The newest discard is kept per chair, so the step must name the right provider
                // as well as the right card.
                if (!fromOther || provider.newestDiscard != index)
                    return refuse("a claim not on the provider's newest discard");
                if (chair.meldCount >= KXMJ::WEAVE_MAX) return refuse("a fifth meld");
                std::array<int, 3> partners{};
                int count = 0;
                if (!claimPartners(step.operateType, index, partners, count))
                    return refuse("a claim whose other cards are not held");
                // Copies are summed per card before the test. A peng lists the same partner twice;
                // asking for one copy each time would pass with a single card in hand.
                std::array<int, kStartCardIndices> needed{};
                for (int k = 0; k < count; ++k) ++needed[size_t(partners[size_t(k)])];
                for (int k = 0; k < count; ++k) {
                    if (!chair.holds(partners[size_t(k)], needed[size_t(partners[size_t(k)])]))
                        return refuse("a claim whose other cards are not held");
                }
                // Cards are taken only once all partners are known to be held. The claimed card
                // does not enter the hand: a peng takes two cards while the draw limit falls by
                // three, so a chair one short of full is now full and must discard before it
                // draws.
                for (int k = 0; k < count; ++k) chair.take(partners[size_t(k)], 1);
                chair.melds[size_t(chair.meldCount++)] = Meld{step.operateType, index};
                // The claimed card has left the row, so a second claim on it is refused. The
                // discard before it does not become claimable again.
                provider.newestDiscard = kNoCard;
                break;
            }
            case kStepConcealedGang:
                if (chair.meldCount >= KXMJ::WEAVE_MAX) return refuse("a fifth meld");
                if (isFlowerIndex(index) || !chair.holds(index, 4))
                    return refuse("a concealed gang without four copies");
                chair.take(index, 4);
                chair.melds[size_t(chair.meldCount++)] = Meld{kStepConcealedGang, index};
                break;
            case kStepBaGang: {
                // Only a meld that is still a peng qualifies, so a gang cannot be extended again.
                Meld* peng = nullptr;
                for (int k = 0; k < chair.meldCount; ++k) {
                    if (chair.melds[size_t(k)].kind == kStepPeng && chair.melds[size_t(k)].index == index)
                        peng = &chair.melds[size_t(k)];
                }
                if (peng == nullptr) return refuse("a ba gang without its peng");
                if (!chair.holds(index, 1)) return refuse("a ba gang whose fourth card is not held");
                chair.take(index, 1);
                // The peng is changed in place: the meld count stays, and so does the draw limit.
                // The hand is one card shorter, which makes room for the replacement draw.
                peng->kind = kStepBaGang;
                break;
            }
            case kStepSelfDrawnWin:
            case kStepDiscardWin:
                // The two chairs decide how a win is replayed, not which of the two win kinds the
                // step carries.
                if (!fromOther) break;  // self-drawn: the replay touches no card
                // Example: chair 2 discards, chair 0 wins on it and clears the discard; chair 1
                // winning next on the same card then passes through lastWin.
                if (provider.newestDiscard == index) {
                    provider.newestDiscard = kNoCard;
                } else if (!(lastWin.valid && lastWin.index == index &&
                             lastWin.provider == step.provideChair)) {
                    return refuse("a discard win on a card that is not the provider's newest discard");
                }
                // The winner's seat shows the card among his hand.
                chair.give(index);
                discardWin = true;
                lastWin = {true, index, step.provideChair};
                break;
            default:
                break;
        }
        // Any other replayed step, a self-drawn win included, ends the series, so a late win
        // cannot refer back to an old discard.
        if (!discardWin) lastWin.valid = false;
    }
    return std::nullopt;
}

}  // namespace

bool isSkippedStep(int32_t kind) {
    // Kinds 0, 1 and 3 to 11 are replayed; negative kinds are skipped too.
    return kind < kStepDraw || kind == 2 || kind > kStepRightChi;
}

tagRecordDate localDate(uint32_t secondsSince1970) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    tagRecordDate date;
    // A time that cannot be converted gives a date of zeros.
    if (localtime_r(&time, &local) == nullptr) return date;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    date.year = static_cast<uint16_t>(local.tm_year + 1900);
    date.month = static_cast<uint16_t>(local.tm_mon + 1);
    date.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    date.day = static_cast<uint16_t>(local.tm_mday);
    date.hour = static_cast<uint16_t>(local.tm_hour);
    date.minute = static_cast<uint16_t>(local.tm_min);
    date.second = static_cast<uint16_t>(local.tm_sec);
    // tm_isdst is negative when the state is unknown; that is stored as 0, like standard time.
    date.daylightSaving = static_cast<uint16_t>(local.tm_isdst > 0 ? 1 : 0);
    return date;
}

void toRoomLines(const VideoSys_pb::RoomRecord_pb& room, tagPrivateRandTotalRecord& shown,
                 tagPrivateRoomRecordLine& replayed) {
    // Both outputs are emptied first, because the loop below appends to their lists.
    shown = {};
    replayed = {};
    shown.roomNumber = replayed.roomNumber = static_cast<int32_t>(room.room_id());
    shown.gameType = replayed.gameType = room.game_type();
    shown.ruleMask = replayed.ruleMask = room.game_rule();
    shown.date = localDate(room.start_time());
    for (const VideoSys_pb::UserBaseInfo_pb& user : room.user_base_infos()) {
        const std::string name = cutName(user.name());
        // Names, scores and ids are appended once per user, so one position means the same chair
        // in each list, in both lines.
        for (auto* names : {&shown.names, &replayed.names}) names->push_back(name);
        for (auto* scores : {&shown.totalScores, &replayed.totalScores})
            scores->push_back(user.total_score());
        for (auto* ids : {&shown.userIds, &replayed.userIds}) ids->push_back(static_cast<int32_t>(user.id()));
    }
}

tagPrivateRoundVideoLine toHandLine(const VideoSys_pb::RoundVideo_pb& hand) {
    tagPrivateRoundVideoLine line;
    line.users.reserve(size_t(hand.user_round_infos_size()));
    line.operations.reserve(size_t(hand.operations_size()));
    for (const VideoSys_pb::UserRoundInfo_pb& user : hand.user_round_infos())
        line.users.push_back({static_cast<int32_t>(user.score()), user.start_cards()});
    for (const VideoSys_pb::Operation_pb& operation : hand.operations()) {
        // The values are matched to the fields of tagPrivateOperationLine by position. All four
        // are int32_t, so a reordered struct would still compile and mix them up.
        line.operations.push_back(
            {static_cast<int32_t>(operation.pos()), static_cast<int32_t>(operation.action_id()),
             static_cast<int32_t>(operation.card()), static_cast<int32_t>(operation.provide_pos())});
    }
    line.reserved = static_cast<int32_t>(hand.round_id());
    line.bankerChair = static_cast<int32_t>(hand.master_pos());
    return line;
}

tagPrivateRandRecordChild toHandChild(const VideoSys_pb::RoundVideo_pb& hand) {
    tagPrivateRandRecordChild child;
    // Scores keep the message's order, the same that makes a position in toHandLine()'s users the
    // chair.
    for (const VideoSys_pb::UserRoundInfo_pb& user : hand.user_round_infos())
        child.scores.push_back(static_cast<int32_t>(user.score()));
    child.date = localDate(hand.start_time());
    return child;
}

bool readStartCards(const std::string& startCards, StartHand& out, std::string& reason) {
    out = {};
    // A shorter string is accepted; the indices it lacks count as zero cards.
    const size_t indices = std::min(startCards.size(), size_t(kStartCardIndices));
    for (size_t i = 0; i < indices; ++i) {
        // Read as signed, a byte of 0x80 or above is negative and is passed over with the zeros,
        // before the limit of copies is tested.
        const int count = static_cast<signed char>(startCards[i]);
        if (count <= 0) continue;
        if (count > kMaxCopies) return reason = "a start count above 4", false;
        const uint8_t card = cardOfIndex(static_cast<int>(i));
        for (int k = 0; k < count; ++k) {
            if (i < size_t(kHandCardIndices)) {
                // Tested before each write, since the limit is also the array's size. On a
                // refusal, out keeps the cards read so far.
                if (out.handCount == kMaxHandCards) return reason = "more than 14 start cards", false;
                // Walking the indices upwards gives the ascending order: counts of 2 at index 0
                // and 1 at index 9 yield 0x01, 0x01, 0x11.
                out.hand[size_t(out.handCount++)] = card;
            } else {
                if (out.flowerCount == kMaxFlowers) return reason = "more than 28 start flowers", false;
                out.flowers[size_t(out.flowerCount++)] = card;
            }
        }
    }
    return true;
}

int startingWall(int32_t gameType, const tagPrivateRoundVideoLine& hand) {
    int dealt = 0;
    for (const tagPrivateUserRoundInfoLine& user : hand.users) {
        StartHand start;
        std::string ignored;
        // A chair whose cards are refused takes nothing off the wall. Hands of 14, 13, 13 and 13
        // cards without flowers take 53.
        if (readStartCards(user.handCards, start, ignored)) dealt += start.handCount + start.flowerCount;
    }
    return std::max(0, KXMJ::cardSetCount(gameType) - dealt);
}

std::optional<Refusal> validateHand(const tagPrivateRoundVideoLine& hand, int32_t gameType) {
    // Must come before the loop, which uses the position of a user as an index into four chairs.
    if (hand.users.size() > size_t(kChairs)) return Refusal{0, "more than four user entries"};
    std::array<Chair, kChairs> chairs;
    int dealt = 0;
    for (size_t c = 0; c < hand.users.size(); ++c) {
        StartHand start;
        std::string reason;
        if (!readStartCards(hand.users[c].handCards, start, reason))
            return Refusal{0, "chair " + std::to_string(c) + ": " + reason};
        // Dealt flowers are only counted as laid out, not held, so they do not use up room for
        // draws. A chair without a user entry starts empty.
        for (int k = 0; k < start.handCount; ++k) chairs[c].give(cardIndex(start.hand[size_t(k)]));
        chairs[c].flowersLaid = start.flowerCount;
        dealt += start.handCount + start.flowerCount;
    }
    // The wall as startingWall() gives it, from the deal just read.
    return replaySteps(hand, chairs, std::max(0, KXMJ::cardSetCount(gameType) - dealt), gameType);
}

int decodeRoomList(const std::string& bytes, std::vector<tagPrivateRandTotalRecord>& rooms,
                   std::vector<tagPrivateRoomRecordLine>& roomLines) {
    rooms.clear();
    roomLines.clear();
    VideoSys_pb::RoomRecordStrs_pb list;
    if (!list.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        Log::writef(LogLevel::Warn, "record: a room list of %zu bytes does not parse; no room shown",
                    bytes.size());
        // The unreadable list counts as one refusal, whatever it held.
        return 1;
    }
    int refused = 0;
    for (int i = 0; i < list.records_size(); ++i) {
        // Each entry is a serialised message of its own, so one that fails leaves the others
        // readable.
        const std::string& element = list.records(i);
        VideoSys_pb::RoomRecord_pb room;
        const char* reason = nullptr;
        if (!room.ParseFromArray(element.data(), static_cast<int>(element.size())))
            reason = "does not parse";
        else if (room.user_base_infos_size() > kChairs)
            reason = "has more than four players";
        if (reason != nullptr) {
            // The list position is logged too, since the number of a room that does not parse may
            // not have been read.
            Log::writef(LogLevel::Warn, "record: room %u (list entry %d) refused: %s", room.room_id(), i + 1,
                        reason);
            ++refused;
            continue;
        }
        // Both lists grow together and only after the checks, which keeps them aligned by index.
        rooms.emplace_back();
        roomLines.emplace_back();
        toRoomLines(room, rooms.back(), roomLines.back());
    }
    return refused;
}

int decodeHands(const tagPrivateRoomRecordLine& room, const std::vector<tagGameRecordData>& hands,
                std::vector<tagPrivateRandRecordChild>& children,
                std::vector<tagPrivateRoundVideoLine>& handLines) {
    children.clear();
    handLines.clear();
    int refused = 0;
    for (size_t i = 0; i < hands.size(); ++i) {
        const std::string& bytes = hands[i].data;
        VideoSys_pb::RoundVideo_pb hand;
        std::optional<Refusal> refusal;
        tagPrivateRoundVideoLine line;
        if (!hand.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
            // Step 0 is shared with a refused deal; the reason tells them apart.
            refusal = Refusal{0, "does not parse"};
        } else {
            line = toHandLine(hand);
            refusal = validateHand(line, room.gameType);
        }
        if (refusal) {
            // The hand number is the position in the reply. It can differ from the position in the
            // output lists, which close up over refused hands.
            Log::writef(LogLevel::Warn, "record: room %d hand %zu step %d refused: %s", room.roomNumber,
                        i + 1, refusal->step, refusal->reason.c_str());
            ++refused;
            continue;
        }
        children.push_back(toHandChild(hand));
        handLines.push_back(std::move(line));
    }
    return refused;
}

bool replyFitsRoom(const std::vector<tagPrivateRandTotalRecord>& rooms, int roomIndex, int roomNumber) {
    // The range is tested before the access; the number then catches a different room now standing
    // at that index.
    return roomIndex >= 0 && size_t(roomIndex) < rooms.size() &&
           rooms[size_t(roomIndex)].roomNumber == roomNumber;
}

std::string displayName(const std::vector<std::string>& names, size_t chair) {
    if (chair >= names.size()) return {};
    const std::string& name = names[chair];
    // Bounds the length again, for names that did not come through toRoomLines().
    return utility::a_u8(name.data(), std::min(name.size(), kNameBytes));
}

}  // namespace record
