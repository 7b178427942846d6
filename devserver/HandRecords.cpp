// Hand logs into hand records, rooms into room records, and their storing.
#include "devserver/HandRecords.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

#include "devserver/TextCodec.h"
#include "engine/Log.h"
#include "game/mj/GameLogic.h"
#include "record/CMD_GameRecord.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

// Turns the text log of one finished hand into a protobuf record and stores it, then writes a
// summary record when the room ends. roundVideoFromHandLog reads the log line by line. It collects
// the wall and the flowers laid out in the deal, rebuilds the start cards through settleDeal
// before the first step, and appends one operation per move through addStep.
// RoomRecorder::recordHand stores the result only after a size check and a replay check.
// recordRoomEnd later reads the stored hands back, so it depends on recordHand having run for that
// room.
constexpr int kChairs = 4;

// Parses a whole word as hexadecimal. The limit of eight digits keeps the result within 32 bits
// even where unsigned long is wider, and value is written only on success.
bool readHex(const std::string& word, uint32_t& value) {
    if (word.empty() || word.size() > 8) return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(word.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Maps a card byte to its place in the count string: the high nibble picks a group of nine, the
// low nibble a value from 1 to 9. So 0x11 gives 1 * 9 + 1 - 1 = 9, and 0x41 gives 36, the first
// index past the 36 hand cards. The result can reach 53 (for 0x59), so the caller must still
// compare it with the size of its table.
int startIndex(uint8_t card) {
    const int colour = card >> 4, value = card & 0x0F;
    if (value < 1 || value > 9 || colour > 5) return -1;
    return colour * 9 + value - 1;
}

// The score field is unsigned, so a signed score travels as its two's complement bits: -5 becomes
// 4294967291. Clamping first keeps a sum beyond 32 bits from wrapping into a different score, so
// 3000000000 is stored as 2147483647.
uint32_t scoreBits(int64_t score) {
    const int64_t clamped =
        std::clamp<int64_t>(score, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<uint32_t>(static_cast<int32_t>(clamped));
}

void addStep(VideoSys_pb::RoundVideo_pb& out, uint32_t chair, uint32_t kind, uint32_t card,
             uint32_t provider) {
    VideoSys_pb::Operation_pb* step = out.add_operations();
    step->set_pos(chair);
    step->set_action_id(kind);
    step->set_card(card);
    step->set_provide_pos(provider);
}

// The step kind of a claim's operate code.
int claimKind(uint32_t code) {
    // Only a gang claimed from another chair's card comes this way; concealed and added gangs have
    // their own log line. The -1 marks an unknown code and must be tested before the value is cast
    // to unsigned.
    switch (code) {
        case KXMJ::ACTION_PENG:
            return record::kStepPeng;
        case KXMJ::ACTION_GANG:
            return record::kStepExposedGang;
        case KXMJ::ACTION_ZUO_CHI:
            return record::kStepLeftChi;
        case KXMJ::ACTION_ZHONG_CHI:
            return record::kStepMiddleChi;
        case KXMJ::ACTION_YOU_CHI:
            return record::kStepRightChi;
        default:
            return -1;
    }
}

// The start cards of every chair as the table dealt them: thirteen each from the front of the wall, the
// banker first; then, banker first again, one card from the back for every flower the chair laid out before
// the start (a replacement that is a flower again is laid out too). Flowers exist only in type 1, whose wall
// keeps no birds at its back. The flowers so dealt must be the ones the log says were laid out.
bool settleDeal(const std::vector<uint8_t>& wall, const HandLogFacts& facts,
                const std::array<std::vector<uint32_t>, kChairs>& dealtFlowers,
                std::array<std::string, kChairs>& startCards, std::string& error) {
    // The length of the count string depends on the game type, and it also decides which cards are
    // legal: in type 0 a flower index falls outside the string, so give() refuses it.
    const size_t indices = facts.gameType == 1 ? record::kStartCardIndices : record::kHandCardIndices;
    for (std::string& counts : startCards) counts.assign(indices, '\0');
    std::array<std::vector<uint32_t>, kChairs> flowers;
    // Counts one card for a chair and notes it separately if it is a flower. The comma expressions
    // set the error text and then yield false.
    const auto give = [&](int chair, uint8_t card) {
        const int index = startIndex(card);
        if (index < 0 || size_t(index) >= indices) return error = "a dealt card without an index", false;
        ++startCards[size_t(chair)][size_t(index)];
        if (index >= record::kHandCardIndices) flowers[size_t(chair)].push_back(card);
        return true;
    };
    // The two ends of the wall move towards each other. The caller has checked that the wall holds
    // at least 52 cards, so the thirteen-card loop needs no bounds check of its own.
    size_t front = 0, back = wall.size();
    for (int round = 0; round < kChairs; ++round) {
        // With banker 2 the order is 2, 3, 0, 1: chair 2 gets wall cards 0 to 12 and chair 1 gets
        // cards 39 to 51.
        const int chair = (facts.banker + round) % kChairs;
        for (int k = 0; k < 13; ++k) {
            if (!give(chair, wall[front++])) return false;
        }
    }
    for (int round = 0; round < kChairs; ++round) {
        const int chair = (facts.banker + round) % kChairs;
        // One replacement is drawn per logged flower, including flowers that were themselves
        // replacements. A chair with two logged flowers thus ends with 15 counted cards: 13 for
        // the hand and 2 flowers.
        for (size_t k = 0; k < dealtFlowers[size_t(chair)].size(); ++k) {
            if (back <= front) return error = "more dealt flowers than the wall replaces", false;
            if (!give(chair, wall[--back])) return false;
        }
        // The log and the wall may give the same flowers in a different order, so sorted copies
        // are compared. Sorting keeps duplicates, so the number of each flower must match too.
        auto dealt = dealtFlowers[size_t(chair)];
        auto found = flowers[size_t(chair)];
        std::sort(dealt.begin(), dealt.end());
        std::sort(found.begin(), found.end());
        if (dealt != found) {
            error = "the dealt flowers of chair " + std::to_string(chair) + " are not the ones of the deal";
            return false;
        }
    }
    return true;
}

}  // namespace

// Makes a single pass over the log. On failure out and facts may already be partly filled, so
// callers must use them only after a true result.
bool roundVideoFromHandLog(const std::string& handLog, VideoSys_pb::RoundVideo_pb& out, HandLogFacts& facts,
                           std::string& error) {
    out.Clear();
    facts = {};
    std::istringstream lines(handLog);
    std::string line;
    bool haveHeader = false, haveRules = false, haveWall = false, ended = false;
    std::array<std::string, kChairs> startCards;
    std::vector<uint8_t> wall;
    // The flowers the dealer laid out before the start ("flower <chair> <card> dealt"), by chair: the start
    // shows them laid out, so they are no step.
    std::array<std::vector<uint32_t>, kChairs> dealtFlowers;
    // Set once the start cards are built. Until then further dealt flowers may arrive; afterwards
    // they are refused, because the replacements have already been counted.
    bool dealSettled = false;
    std::array<int64_t, kChairs> scores{};
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        in >> word;
        // Prefixes the reason with the current line number. Errors from settleDeal bypass this, as
        // they concern the deal as a whole.
        const auto fail = [&](const char* reason) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        };
        if (number == 1) {
            int version = 0;
            if (word != "hand-log" || !(in >> version) || version != 1)
                return fail("not a hand log of version 1");
            continue;
        }
        // The first score line closes the hand; whatever follows it is ignored, even if malformed.
        if (ended) continue;
        std::string k1, k2, k3, k4;
        if (word == "room") {
            long long time = 0;
            // k1 to k3 swallow the label words between the values. The labels are not checked,
            // only their positions matter.
            if (!(in >> facts.room >> k1 >> facts.hand >> k2 >> time >> k3 >> facts.players[0] >>
                  facts.players[1] >> facts.players[2] >> facts.players[3]))
                return fail("unreadable room line");
            facts.unixTime = time;
            haveHeader = true;
        } else if (word == "type") {
            unsigned banker = 0;
            if (!(in >> facts.gameType >> k1 >> facts.ruleMask >> k2 >> banker) || banker >= kChairs ||
                facts.gameType > 1)
                return fail("unreadable rules line");
            facts.banker = static_cast<uint16_t>(banker);
            haveRules = true;
        } else if (word == "wall") {
            // The later deal reconstruction needs the game type and the banker, so the rules have
            // to be known first. This also means that haveWall implies haveRules, which is why the
            // final check does not test the rules.
            if (!haveRules) return fail("a wall before the rules");
            for (std::string card; in >> card;) {
                uint32_t value = 0;
                if (!readHex(card, value) || value > 0xFF) return fail("unreadable wall");
                wall.push_back(static_cast<uint8_t>(value));
            }
            // Thirteen cards for four chairs is 52; settleDeal indexes the front of the wall
            // relying on this minimum.
            if (wall.size() < size_t(13 * kChairs)) return fail("a wall too short for the deal");
            haveWall = true;
        } else if (word == "draw" || word == "discard" || word == "flower" || word == "claim" ||
                   word == "gang" || word == "win") {
            if (!haveWall) return fail("a move before the deal");
            unsigned chair = 0;
            std::string cardText;
            if (!(in >> chair) || chair >= kChairs) return fail("unreadable chair");
            // A line such as "flower 1 41 dealt" belongs to the deal, while the same line without
            // the suffix is a move. The length test comes first because the subtraction would wrap
            // on a shorter line.
            if (word == "flower" && line.size() > 6 && line.compare(line.size() - 6, 6, " dealt") == 0) {
                uint32_t card = 0;
                if (dealSettled) return fail("a dealt flower after the first move");
                if (!(in >> cardText) || !readHex(cardText, card)) return fail("unreadable card");
                dealtFlowers[chair].push_back(card);
                continue;
            }
            // The first real move proves that the list of dealt flowers is complete, so the deal
            // is settled here, before any step is added.
            if (!dealSettled && !settleDeal(wall, facts, dealtFlowers, startCards, error)) return false;
            dealSettled = true;
            if (word == "draw" || word == "discard" || word == "flower") {
                uint32_t card = 0;
                if (!(in >> cardText) || !readHex(cardText, card)) return fail("unreadable card");
                // A flower laid out during play is recorded with the discard kind. For all three
                // words the acting chair is also the provider.
                addStep(out, chair, word == "draw" ? record::kStepDraw : record::kStepDiscard, card, chair);
            } else if (word == "claim") {
                std::string codeText;
                uint32_t code = 0, card = 0;
                unsigned provider = 0;
                // The code is checked through claimKind here so that the cast below never turns -1
                // into a huge step kind.
                if (!(in >> codeText >> cardText >> k1 >> provider) || !readHex(codeText, code) ||
                    !readHex(cardText, card) || provider >= kChairs || claimKind(code) < 0)
                    return fail("unreadable claim");
                addStep(out, chair, static_cast<uint32_t>(claimKind(code)), card, provider);
            } else if (word == "gang") {
                uint32_t card = 0;
                std::string how;
                if (!(in >> cardText >> how) || !readHex(cardText, card) ||
                    (how != "concealed" && how != "added"))
                    return fail("unreadable gang");
                addStep(out, chair, how == "concealed" ? record::kStepConcealedGang : record::kStepBaGang,
                        card, chair);
            } else {
                unsigned provider = 0;
                uint32_t card = 0;
                if (!(in >> k1 >> provider >> k2 >> cardText) || provider >= kChairs ||
                    !readHex(cardText, card))
                    return fail("unreadable win");
                // The provider decides the kind of win: "chair 2 from provider 2" is self-drawn,
                // while any other provider means a win on that chair's card.
                addStep(out, chair, provider == chair ? record::kStepSelfDrawnWin : record::kStepDiscardWin,
                        card, provider);
            }
        } else if (word == "end" || word == "drawn") {
            long long values[kChairs] = {};
            if (!(in >> k1 >> values[0] >> values[1] >> values[2] >> values[3]))
                return fail("unreadable scores");
            for (int c = 0; c < kChairs; ++c) scores[size_t(c)] = values[c];
            ended = true;
        }
        // Inputs, offers, answers, ready hands, the bao, small wins and time-outs have no step.
    }
    // A text that breaks off before its score line is refused even if each line was readable,
    // because without scores the record would show zeros as if they were the result.
    if (!haveHeader || !haveWall) return error = "a hand log without its header or deal", false;
    if (!ended) return error = "a hand log of an unfinished hand", false;
    // Covers a hand that ended without a single move, where no move line triggered the deal.
    if (!dealSettled && !settleDeal(wall, facts, dealtFlowers, startCards, error)) return false;
    // Entries are added in chair order, since the position in the repeated field is what ties a
    // score and a deal to a chair.
    for (int c = 0; c < kChairs; ++c) {
        VideoSys_pb::UserRoundInfo_pb* user = out.add_user_round_infos();
        user->set_score(scoreBits(scores[size_t(c)]));
        user->set_start_cards(startCards[size_t(c)]);
    }
    // The field is unsigned, so a negative time is stored as 0 instead of wrapping to a far future
    // date.
    out.set_start_time(static_cast<uint32_t>(std::max<int64_t>(0, facts.unixTime)));
    out.set_round_id(facts.hand);
    out.set_master_pos(facts.banker);
    return true;
}

// Builds the summary only, with players in chair order. Each total passes through scoreBits for
// its clamping and is then cast back, because this field is signed.
VideoSys_pb::RoomRecord_pb roomRecord(uint32_t roomNumber, const std::array<RoomPlayer, 4>& players,
                                      uint32_t firstDealTime, int32_t gameType, int32_t ruleMask) {
    VideoSys_pb::RoomRecord_pb room;
    room.set_room_id(roomNumber);
    for (const RoomPlayer& player : players) {
        VideoSys_pb::UserBaseInfo_pb* user = room.add_user_base_infos();
        user->set_id(player.userId);
        user->set_name(player.nickname);
        user->set_total_score(static_cast<int32_t>(scoreBits(player.total)));
    }
    room.set_start_time(firstDealTime);
    room.set_game_type(gameType);
    room.set_game_rule(ruleMask);
    return room;
}

bool RoomRecorder::recordHand(const std::string& handLog) {
    VideoSys_pb::RoundVideo_pb hand;
    HandLogFacts facts;
    std::string error;
    // All checks come before the first store call, so a hand that cannot be converted, is too
    // large or does not replay leaves the store untouched.
    if (!roundVideoFromHandLog(handLog, hand, facts, error)) {
        Log::writef(LogLevel::Error, "records: a hand log cannot be recorded: %s", error.c_str());
        return false;
    }
    const std::string bytes = hand.SerializeAsString();
    if (bytes.size() > size_t(GAME_RECORD_MAX_BYTES)) {
        Log::writef(LogLevel::Error,
                    "records: hand %u of room %u has %zu bytes, more than a reply carries; not stored",
                    facts.hand, facts.room, bytes.size());
        return false;
    }
    // The hand is replayed under the rules of its game type. A returned value is a refusal
    // carrying the failing step and its reason; an empty one means the hand replays.
    if (const auto refusal =
            record::validateHand(record::toHandLine(hand), static_cast<int32_t>(facts.gameType))) {
        Log::writef(LogLevel::Error, "records: hand %u of room %u does not replay (step %d: %s); not stored",
                    facts.hand, facts.room, refusal->step, refusal->reason.c_str());
        return false;
    }
    int64_t recordId = 0;
    // openRoom supplies the record id that addHand needs, and the short circuit keeps addHand from
    // running with an unset id.
    if (m_records.openRoom(facts.room, facts.players, recordId) != RecordStore::Result::Ok ||
        m_records.addHand(recordId, facts.hand, bytes) != RecordStore::Result::Ok) {
        Log::writef(LogLevel::Error, "records: cannot store hand %u of room %u: %s", facts.hand, facts.room,
                    m_records.lastError().c_str());
        return false;
    }
    return true;
}

bool RoomRecorder::recordRoomEnd(uint32_t roomNumber, const std::array<int64_t, 4>& totals, int32_t gameType,
                                 int32_t ruleMask, int64_t endedAt) {
    int64_t recordId = 0;
    const RecordStore::Result open = m_records.findOpenRoom(roomNumber, recordId);
    if (open == RecordStore::Result::NotFound) return true;  // no hand finished: nothing to list
    std::array<uint32_t, 4> ids{};
    std::vector<std::string> hands;
    // The chain stops at the first failed read. An open record without hands also counts as an
    // error, since the first hand is needed below for the start time.
    if (open != RecordStore::Result::Ok || m_records.players(recordId, ids) != RecordStore::Result::Ok ||
        m_records.hands(recordId, hands) != RecordStore::Result::Ok || hands.empty()) {
        Log::writef(LogLevel::Error, "records: cannot read the record of room %u: %s", roomNumber,
                    m_records.lastError().c_str());
        return false;
    }
    VideoSys_pb::RoundVideo_pb first;
    // The stored bytes are parsed again only to get the deal time of the first hand, which becomes
    // the start time of the room.
    if (!first.ParseFromString(hands.front())) {
        Log::writef(LogLevel::Error, "records: the first stored hand of room %u does not parse", roomNumber);
        return false;
    }
    std::array<RoomPlayer, 4> players;
    for (size_t chair = 0; chair < players.size(); ++chair) {
        players[chair].userId = ids[chair];
        players[chair].total = totals[chair];
        Account account;
        // User id 0 is not looked up. For it, and for an account that cannot be read, the nickname
        // stays empty and the room is still listed.
        if (ids[chair] != 0 && m_accounts.findByUserId(ids[chair], account) == AccountStore::Result::Ok)
            players[chair].nickname = receivedTextToGb18030(account.nickname);
    }
    const std::string bytes =
        roomRecord(roomNumber, players, first.start_time(), gameType, ruleMask).SerializeAsString();
    if (m_records.finishRoom(recordId, endedAt, bytes) != RecordStore::Result::Ok) {
        Log::writef(LogLevel::Error, "records: cannot list room %u: %s", roomNumber,
                    m_records.lastError().c_str());
        return false;
    }
    return true;
}

}  // namespace devserver
