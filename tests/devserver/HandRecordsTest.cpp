// Hand logs of the table's rules engine turned into hand records: seeded bot hands of both game types, each
// of which the client's own decoder must replay to its end; dealt flowers; the room record; the recorder,
// which stores hands at once and lists a room only at its end, across a reopening of the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/HandRecords.h"
#include "devserver/mahjong/HandLog.h"
#include "devserver/mahjong/MahjongTable.h"
#include "game/mj/GameLogic.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"
#include "tests/support/LogCapture.h"

namespace devserver {
namespace {

// Keeps the result the table reports at the end of a hand, for the caller to compare with the
// record.
struct Ended : mahjong::ITableSink {
    void onHandEnded(const mahjong::HandResult& ended) override { result = ended; }
    mahjong::HandResult result;
};

// One bot-only hand of the seed, played to its end; its log text.
std::string playHand(uint32_t seed, uint8_t gameType, uint16_t banker,
                     mahjong::HandResult* result = nullptr) {
    mahjong::HandLog log;
    mahjong::MahjongTable table({5, 100});
    Ended sink;
    // Sink and log are attached before the hand starts, so that the deal is logged as well.
    table.setSink(&sink);
    table.setHandLog(&log);
    mahjong::HandSetup setup;
    setup.gameType = gameType;
    setup.seed = seed;
    setup.banker = banker;
    // With four bots the hand needs no outside input; advancing the time is enough to finish it.
    setup.bots = {true, true, true, true};
    mahjong::HandLogContext context;
    context.room = 120001;
    // Gives hand numbers 1 to 8: seed 5 is hand 6. The tests work out the same formula again, so
    // both must change together.
    context.hand = 1 + seed % 8;
    // A fixed time keeps the log of a seed the same between runs; the tests expect it as the start
    // time.
    context.unixTime = 1709629623;
    context.players = {11, 12, 13, 14};
    table.startHand(setup, 1000, context);
    // Jumps from one deadline to the next, so no real time is spent. The step limit turns a hand
    // that does not end into a failed expectation instead of a hang.
    for (int steps = 0; table.inHand() && steps < 100000; ++steps) table.advance(table.nextDeadline());
    EXPECT_FALSE(table.inHand());
    if (result != nullptr) *result = sink.result;
    return log.text();
}

// Adds up the counts of the card indices from (included) to to (excluded), one signed byte for
// each index. The range stops at the end of the string, so asking for 36 to 53 in a string of 36
// gives 0.
int countIndex(const std::string& counts, int from, int to) {
    int total = 0;
    for (int i = from; i < to && i < int(counts.size()); ++i)
        total += static_cast<signed char>(counts[size_t(i)]);
    return total;
}

TEST(HandRecords, SeededBotHandsReplayInTheClientsDecoder) {
    // Counted over both game types and checked after the loops, so the test cannot pass on hands
    // that lack these steps.
    int flowerDeals = 0, claims = 0, gangs = 0, wins = 0;
    for (uint8_t gameType = 0; gameType <= 1; ++gameType) {
        for (uint32_t seed = 1; seed <= 100; ++seed) {
            mahjong::HandResult result;
            // The banker moves round the four chairs, 25 hands for each in a game type.
            const uint16_t banker = static_cast<uint16_t>(seed % 4);
            const std::string log = playHand(seed, gameType, banker, &result);
            VideoSys_pb::RoundVideo_pb hand;
            HandLogFacts facts;
            std::string error;
            ASSERT_TRUE(roundVideoFromHandLog(log, hand, facts, error)) << error;
            SCOPED_TRACE("type " + std::to_string(gameType) + " seed " + std::to_string(seed));
            const tagPrivateRoundVideoLine line = record::toHandLine(hand);
            // An empty result means the hand replayed to its end. The message below reads refusal
            // only when the assertion fails, which is when it holds a value.
            const auto refusal = record::validateHand(line, gameType);
            ASSERT_FALSE(refusal.has_value()) << "step " << refusal->step << ": " << refusal->reason << "\n"
                                              << log;

            EXPECT_EQ(hand.master_pos(), banker);
            EXPECT_EQ(hand.round_id(), 1 + seed % 8);
            EXPECT_EQ(hand.start_time(), 1709629623u);
            ASSERT_EQ(hand.user_round_infos_size(), 4);
            int dealtFlowers = 0;
            for (int c = 0; c < 4; ++c) {
                const std::string& counts = hand.user_round_infos(c).start_cards();
                // Game type 1 has 17 more indices, 36 to 52, and the flowers are counted there.
                EXPECT_EQ(counts.size(), gameType == 1 ? 53u : 36u);
                EXPECT_EQ(countIndex(counts, 0, 36), 13) << "every chair starts with 13 besides its flowers";
                // Adds 0 for game type 0, whose strings end at index 35.
                dealtFlowers += countIndex(counts, 36, 53);
                EXPECT_EQ(static_cast<int32_t>(hand.user_round_infos(c).score()), result.scores[size_t(c)]);
            }
            flowerDeals += dealtFlowers > 0;
            // The flowers laid out before the start were replaced from the wall.
            EXPECT_EQ(record::startingWall(gameType, line), KXMJ::cardSetCount(gameType) - 52 - dealtFlowers);
            // The banker's fourteenth card is the first step.
            ASSERT_GT(hand.operations_size(), 0);
            EXPECT_EQ(hand.operations(0).action_id(), uint32_t(record::kStepDraw));
            EXPECT_EQ(hand.operations(0).pos(), banker);
            const VideoSys_pb::Operation_pb& last = hand.operations(hand.operations_size() - 1);
            // A drawn hand has no winner to compare. Otherwise the record must close with step 7
            // or 8, naming the winner's chair and the chair that provided the card.
            if (!result.drawn) {
                EXPECT_TRUE(last.action_id() == 7 || last.action_id() == 8);
                EXPECT_EQ(last.pos(), result.winner);
                EXPECT_EQ(last.provide_pos(), result.provider);
                ++wins;
            }
            for (const VideoSys_pb::Operation_pb& step : hand.operations()) {
                // Each comparison adds 0 or 1: ids 3 and from 9 up count as claims, 4 to 6 as
                // gangs.
                claims += step.action_id() == 3 || step.action_id() >= 9;
                gangs += step.action_id() >= 4 && step.action_id() <= 6;
                EXPECT_LE(step.pos(), 3u);
                EXPECT_LE(step.provide_pos(), 3u);
            }
            // The same limit above which the recorder refuses a hand in the last test of this
            // file.
            EXPECT_LE(hand.ByteSizeLong(), 16368u);
        }
    }
    // The seeds reach every kind of step that matters.
    EXPECT_GT(flowerDeals, 0);
    EXPECT_GT(claims, 0);
    EXPECT_GT(gangs, 0);
    EXPECT_GT(wins, 0);
}

TEST(HandRecords, DealtFlowersAreLaidOutFromTheStart) {
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        const std::string log = playHand(seed, 1, 0);
        VideoSys_pb::RoundVideo_pb hand;
        HandLogFacts facts;
        std::string error;
        ASSERT_TRUE(roundVideoFromHandLog(log, hand, facts, error)) << error;
        for (int c = 0; c < 4; ++c) {
            const std::string& counts = hand.user_round_infos(c).start_cards();
            for (int index = 36; index < 53; ++index) {
                if (counts[size_t(index)] == 0) continue;
                // Turns an index into a card byte: the suit, index / 9, in the high four bits and
                // the rank, from 1, in the low four. Index 36 gives 0x41 and index 43 gives 0x48.
                const uint32_t flower = uint32_t(((index / 9) << 4) | (index % 9 + 1));
                for (const VideoSys_pb::Operation_pb& step : hand.operations()) {
                    EXPECT_FALSE(step.card() == flower && step.action_id() <= 1)
                        << "dealt flower " << flower << " of chair " << c << " appears again as a step";
                }
                // The dealer laid it out before the start: that is the move the record leaves out.
                char line[32];
                // Rebuilds the log line, with the card as two hex digits: chair 0 and index 36
                // give "flower 0 41 dealt".
                std::snprintf(line, sizeof line, "flower %d %02x dealt", c, flower);
                EXPECT_NE(log.find(line), std::string::npos);
                // One dealt flower is enough; the first one found ends the whole test, and the
                // failure below is reached only if no seed had any.
                return;
            }
        }
    }
    FAIL() << "no seed dealt a flower";
}

TEST(HandRecords, UnfinishedOrForeignLogsAreRefused) {
    const std::string log = playHand(3, 0, 0);
    // Cuts the log in front of its closing line, which starts with "end" or, failing that,
    // "drawn". What remains is a proper hand without an outcome.
    const std::string unfinished =
        log.substr(0, log.find("\nend ") != std::string::npos ? log.find("\nend ") : log.find("\ndrawn "));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other version", "hand-log 2\n"},
        {"unfinished", unfinished},
        {"no deal", "hand-log 1\nroom 1 hand 1 time 0 players 1 2 3 4\nend scores 0 0 0 0\n"},
        {"claim of no kind", std::string(log).insert(log.find("\ndraw "), "\nclaim 1 33 05 from 0")},
        {"chair 4", std::string(log).insert(log.find("\ndraw "), "\ndiscard 4 05")},
    };
    // The record, facts and error are new for each case, so a message cannot be left over from the
    // case before.
    for (const auto& c : cases) {
        VideoSys_pb::RoundVideo_pb hand;
        HandLogFacts facts;
        std::string error;
        EXPECT_FALSE(roundVideoFromHandLog(c.text, hand, facts, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Compares two truths: the claim case must name the unreadable claim, and the other cases
        // must be refused for a different reason.
        EXPECT_EQ(std::string(c.name) == "claim of no kind",
                  error.find("unreadable claim") != std::string::npos)
            << c.name << ": " << error;
    }
}

// The deal a record shows is worked out from the wall and the dealer's flower lines; a log whose flower
// lines do not fit its wall is refused rather than shown with a wrong deal.
TEST(HandRecords, DealtFlowersThatDoNotFitTheWallAreRefused) {
    std::string log;
    // Stops at the first seed whose log has a dealt flower; the edits below work on that log.
    for (uint32_t seed = 1; seed <= 100 && log.find(" dealt\n") == std::string::npos; ++seed)
        log = playHand(seed, 1, 0);
    const size_t dealtEnd = log.find(" dealt\n");
    ASSERT_NE(dealtEnd, std::string::npos) << "no seed dealt a flower";
    const size_t dealtStart = log.rfind('\n', dealtEnd) + 1;
    // The 7 takes in " dealt" and its newline, so the piece is a whole line that can be erased or
    // inserted without breaking its neighbours.
    const std::string dealtLine = log.substr(dealtStart, dealtEnd + 7 - dealtStart);
    std::string missing = log;
    missing.erase(dealtStart, dealtLine.size());
    std::string late = log;
    // The + 1 steps over the newline, so the line lands just before the first discard, after the
    // banker's draw. The original line stays where it was.
    late.insert(late.find("\ndiscard ") + 1, dealtLine);
    std::string otherFlower = log;
    // Flower cards are 0x41..0x48: another one in place of the dealt one.
    otherFlower[dealtEnd - 1] = otherFlower[dealtEnd - 1] == '1' ? '2' : '1';
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a laid-out flower left out", missing, "are not the ones of the deal"},
        {"a dealt flower after the first move", late, "after the first move"},
        {"another flower than the dealt one", otherFlower, "are not the ones of the deal"},
    };
    for (const auto& c : cases) {
        VideoSys_pb::RoundVideo_pb hand;
        HandLogFacts facts;
        std::string error;
        EXPECT_FALSE(roundVideoFromHandLog(c.text, hand, facts, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    VideoSys_pb::RoundVideo_pb hand;
    HandLogFacts facts;
    std::string error;
    // The unedited log is accepted, so the refusals above come from the edits.
    EXPECT_TRUE(roundVideoFromHandLog(log, hand, facts, error)) << error;
}

TEST(HandRecords, RoomRecordClampsTotals) {
    std::array<RoomPlayer, 4> players;
    players[0] = {1001, "A", -5};
    // 5 << 32 has 32 zero bits at the bottom, so plain truncation would give 0. The clamp must
    // give 2147483647 here and the lowest 32-bit value for the negative total.
    players[1] = {1002, "B", int64_t(5) << 32};
    players[2] = {1003, "C", -(int64_t(5) << 32)};
    const VideoSys_pb::RoomRecord_pb room = roomRecord(123456, players, 1709629623, 1, 2);
    ASSERT_EQ(room.user_base_infos_size(), 4);
    EXPECT_EQ(room.user_base_infos(0).total_score(), -5);
    EXPECT_EQ(room.user_base_infos(1).total_score(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(room.user_base_infos(2).total_score(), std::numeric_limits<int32_t>::min());
    // The fourth player was not filled in; the seat still gets an entry, with id 0, so positions
    // keep matching chairs.
    EXPECT_EQ(room.user_base_infos(3).id(), 0u);
    VideoSys_pb::RoomRecord_pb first;
    first.set_room_id(123456);
    *first.add_user_base_infos() = room.user_base_infos(0);
    first.set_start_time(1709629623);
    first.set_game_type(1);
    first.set_game_rule(2);
    // The player's entry takes 19 bytes: 3 for the id, 3 for the name, 11 for the score, since a
    // negative varint fills ten bytes, and 2 for tag and length. The room number adds 4, the start
    // time 6, type and rule 2 each.
    EXPECT_EQ(first.ByteSizeLong(), 33u) << "the worked example of the format";
}

class RoomRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    // The accounts are opened first because the record store is opened on them; reopen() closes
    // the two in the opposite order.
    void open() {
        std::string error;
        ASSERT_TRUE(m_accounts.open(m_directory.file("records.db"), error)) << error;
        ASSERT_TRUE(m_records.open(m_accounts, error)) << error;
    }
    // Opens the same file again, so whatever a test finds afterwards was kept in the database and
    // not in memory.
    void reopen() {
        m_records.close();
        m_accounts.close();
        open();
    }
    // The rooms listed for the user, parsed from their stored bytes; bytes that do not parse fail
    // the test.
    std::vector<VideoSys_pb::RoomRecord_pb> listed(uint32_t user) {
        std::vector<std::string> bytes;
        EXPECT_EQ(m_records.roomsOfUser(user, 100, bytes), RecordStore::Result::Ok);
        std::vector<VideoSys_pb::RoomRecord_pb> rooms(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) EXPECT_TRUE(rooms[i].ParseFromString(bytes[i]));
        return rooms;
    }

    // Declared before the stores so that it is destroyed after them, when the database is no
    // longer in use.
    testing::TemporaryDirectory m_directory;
    AccountStore m_accounts;
    RecordStore m_records;
};

TEST_F(RoomRecorderTest, HandsAtOnceRoomAtItsEndKeptOverAReopening) {
    Account player;
    player.account = "WeiXinrecorder";
    player.nickname = "玩家";  // as the client sends it: UTF-8
    player.passwordHash = "!";
    ASSERT_EQ(m_accounts.create(player), AccountStore::Result::Ok);
    RoomRecorder recorder(m_accounts, m_records);
    std::string first = playHand(1, 1, 0);
    const std::string players = "players 11 12 13 14";
    // Puts the real account in the first chair of the first hand. The second hand keeps 11 to 14,
    // yet the room is later listed for this player, so the first hand's players count.
    first.replace(first.find(players), players.size(),
                  "players " + std::to_string(player.userId) + " 12 13 14");
    ASSERT_TRUE(recorder.recordHand(first));
    ASSERT_TRUE(recorder.recordHand(playHand(2, 1, 1)));
    EXPECT_TRUE(listed(player.userId).empty()) << "a room is listed only at its end";

    reopen();
    // A new recorder on a reopened database knows nothing of the hands above, so it must find the
    // open room in the store to end it.
    RoomRecorder again(m_accounts, m_records);
    ASSERT_TRUE(again.recordRoomEnd(120001, {7, -3, -2, -2}, 1, 6, 1709700000));
    reopen();
    const auto rooms = listed(player.userId);
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].room_id(), 120001u);
    // The start is the time in the hand log, not the time passed with the room's end.
    EXPECT_EQ(rooms[0].start_time(), 1709629623u);
    EXPECT_EQ(rooms[0].game_type(), 1);
    EXPECT_EQ(rooms[0].game_rule(), 6);
    ASSERT_EQ(rooms[0].user_base_infos_size(), 4);
    EXPECT_EQ(rooms[0].user_base_infos(0).id(), player.userId);
    EXPECT_EQ(rooms[0].user_base_infos(0).name(), "\xCD\xE6\xBC\xD2") << "the nickname as GB18030";
    EXPECT_EQ(rooms[0].user_base_infos(0).total_score(), 7);
    // Player 12 has no account in this database, and the id is kept all the same.
    EXPECT_EQ(rooms[0].user_base_infos(1).id(), 12u);
    int64_t recordId = 0;
    ASSERT_EQ(m_records.roomOfUser(player.userId, 120001, recordId), RecordStore::Result::Ok);
    std::vector<std::string> hands;
    ASSERT_EQ(m_records.hands(recordId, hands), RecordStore::Result::Ok);
    EXPECT_EQ(hands.size(), 2u);

    // The same number again is another room; its end without a finished hand lists nothing.
    ASSERT_TRUE(again.recordRoomEnd(120001, {}, 1, 6, 1709800000));
    // The count stays at one: the room already ended is still listed, and the empty one adds
    // nothing.
    EXPECT_EQ(listed(player.userId).size(), 1u);
}

TEST_F(RoomRecorderTest, HandTooLargeForAReplyIsRefusedWhole) {
    std::string log = playHand(5, 0, 0);
    const size_t end = log.find("\nend ") != std::string::npos ? log.find("\nend ") : log.find("\ndrawn ");
    std::string padding;
    // 1700 draws and discards add 3400 steps, enough to push the record over the limit. The
    // padding begins with a newline and ends without one, so it fits in front of the closing line.
    for (int i = 0; i < 1700; ++i) padding += "\ndraw 0 29 offers 00\ndiscard 0 29";
    log.insert(end, padding);
    RoomRecorder recorder(m_accounts, m_records);
    // Set up before the call so that the refusal is captured.
    uitest::LogCapture capture;
    EXPECT_FALSE(recorder.recordHand(log));
    const std::string refusal = "records: hand " + std::to_string(1 + 5 % 8) + " of room 120001 has ";
    ASSERT_EQ(capture.countStartingWith(refusal), 1u) << "one log line names the hand and its size";
    for (const std::string& line : capture.lines()) {
        if (line.rfind(refusal, 0) == 0) {
            // The size follows the prefix directly, and stoul stops at the first character that is
            // not a digit.
            const size_t bytes = std::stoul(line.substr(refusal.size()));
            EXPECT_GT(bytes, 16368u);
        }
    }
    int64_t recordId = 0;
    // The room must not have been opened either, so the size is checked before anything is
    // written.
    EXPECT_EQ(m_records.findOpenRoom(120001, recordId), RecordStore::Result::NotFound)
        << "nothing was stored";
}

}  // namespace
}  // namespace devserver
