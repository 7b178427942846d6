// The table against the devserver, whole programs: hands of both types, a room of eight hands, hands the
// client plays by itself, and returns to a running hand (a dropped connection, a restarted client) in a
// claim window, on an own turn with a gang offer and after a ready hand. Each run keeps the client's
// --table-trace and the server's trace of the same person; after every message the client's table must
// show what the server's view of him holds (TraceComparison.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/endtoend/EndToEndFixture.h"
#include "tests/app/endtoend/TraceComparison.h"

namespace {

using namespace endtoend;

// The trace's lines of one kind ("msg SUB | ...").
std::vector<std::string> traceLines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : splitOn(text, "\n"))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// Lines of the two traces' form for the comparator's own cases.
std::string traceLine(int sub, const std::string& state, const std::string& seat0, const std::string& hand) {
    const std::string empty = " ting 0 n 13 melds - out - hua -";
    return "msg " + std::to_string(sub) + " | " + state + " | c0" + seat0 + " | c1" + empty + " | c2" +
           empty + " | c3" + empty + " | hand " + hand + "\n";
}

TEST(TraceComparison, ComparesTheViewNotTheClientsOwnOrderOrTurn) {
    const std::string state = "state 3 cur 0 wall 50 bao 00";
    const std::string seat = " ting 0 n 13 melds - out 21 hua -";
    const std::string server = traceLine(1000, "state 0 cur -1 wall - bao 00", seat, "-") +
                               traceLine(102, state, seat, "01,02,03") + traceLine(101, state, seat, "01,02");
    struct Case {
        const char* name;
        std::vector<std::string> client;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same lines, commands between",
         {traceLine(1000, "state 0 cur 2 wall - bao 00", " ting 0 n 0 melds - out - hua -", "-") +
          traceLine(102, state, seat, "03,01,02") + "cmd 200:1 03\n" +
          traceLine(101, "state 3 cur -1 wall 50 bao 00", seat, "02,01")},
         true},
        {"a discard more",
         {traceLine(1000, state, seat, "-") + traceLine(102, state, seat, "01,02,03") +
          traceLine(101, state, " ting 0 n 13 melds - out 21,03 hua -", "01,02")},
         false},
        {"another card in hand",
         {traceLine(1000, state, seat, "-") + traceLine(102, state, seat, "01,02,04") +
          traceLine(101, state, seat, "01,02")},
         false},
        {"another turn after a draw",
         {traceLine(1000, state, seat, "-") +
          traceLine(102, "state 3 cur 1 wall 50 bao 00", seat, "01,02,03") +
          traceLine(101, state, seat, "01,02")},
         false},
        {"a line missing at the end",
         {traceLine(1000, state, seat, "-") + traceLine(102, state, seat, "01,02,03")},
         false},
        {"a line the server never sent",
         {traceLine(1000, state, seat, "-") + traceLine(102, state, seat, "01,02,03") +
          traceLine(101, state, seat, "01,02") + traceLine(101, state, seat, "01,02")},
         false},
    };
    for (const Case& c : cases) {
        const std::string report = compareTraces(c.client, server);
        EXPECT_EQ(report.empty(), c.same) << c.name << "\n" << report;
        if (!c.same) {
            EXPECT_NE(report.find("server"), std::string::npos) << c.name;
        }
    }
}

TEST(TraceComparison, AConnectionThatDroppedMayMissTheServersLastLinesButNotAnother) {
    const std::string state = "state 3 cur 0 wall 50 bao 00";
    const std::string seat = " ting 0 n 13 melds - out - hua -";
    const std::string server = traceLine(102, state, seat, "01") + traceLine(101, state, seat, "01") +
                               traceLine(105, state, seat, "01") + traceLine(1101, state, seat, "01") +
                               traceLine(102, state, seat, "01,02");
    // The client missed a discard and the ready-hand result sent ahead of the snapshot met a stale table.
    const std::string dropped = traceLine(102, state, seat, "01") + traceLine(105, state, seat, "09") +
                                traceLine(1101, state, seat, "01") + traceLine(102, state, seat, "01,02");
    EXPECT_EQ(compareTraces({dropped}, server), "");
    const std::string restarted = traceLine(1101, state, seat, "01") + traceLine(102, state, seat, "01,02");
    EXPECT_EQ(compareTraces({traceLine(102, state, seat, "01"), restarted}, server), "");
    EXPECT_NE(compareTraces({traceLine(102, state, seat, "01"), traceLine(1101, state, seat, "01")}, server),
              "");
}

// A spawned server that writes the people's traces beside the test's files.
class TraceEndToEndTest : public EndToEndTest {
protected:
    explicit TraceEndToEndTest(std::map<std::string, std::string> overrides,
                               std::vector<std::string> arguments = {})
        : EndToEndTest(std::move(overrides)) {
        arguments.insert(arguments.end(), {"--table-trace", m_directory.file("server.trace")});
        m_server.addArguments(arguments);
    }

    // The server's traces of the people, one file each.
    std::vector<std::string> serverTraces() {
        std::vector<std::string> traces;
        for (const auto& entry : std::filesystem::directory_iterator(m_directory.path()))
            if (entry.path().filename().string().rfind("server.trace.", 0) == 0)
                traces.push_back(readFile(entry.path()));
        return traces;
    }

    // The server's trace of the one person who played.
    std::string serverTrace() {
        const std::vector<std::string> traces = serverTraces();
        EXPECT_EQ(traces.size(), 1u) << "one person's trace";
        return traces.empty() ? std::string() : traces.front();
    }

    // The client's traces (one per run, in order) follow the server's view of him after every message.
    void expectTheServersView(const std::vector<std::string>& clientTraces) {
        std::vector<std::string> texts;
        for (const std::string& path : clientTraces) texts.push_back(readFile(path));
        const std::string server = serverTrace();
        const std::string report = compareTraces(texts, server);
        EXPECT_TRUE(report.empty()) << report;
    }
};

// Three bots fill the guest's room at once and play fast; the server moves for the guest after 300 ms, so a
// hand plays through while the client only follows it: every turn of the guest is a time-out.
class TableEndToEndTest : public TraceEndToEndTest {
protected:
    TableEndToEndTest()
        : TraceEndToEndTest({{"bot_delay_milliseconds", "200"},
                             {"bot_think_milliseconds", "20"},
                             {"turn_timeout_milliseconds", "300"},
                             {"game_seed", "7"}}) {}
};

TEST_F(TableEndToEndTest, AHandPlaysThroughToTheSettlementAndTheTraceFollowsIt) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_hand.ui"), {}, 150, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    const std::vector<std::string> starts = traceLines(trace, "msg 100 ");
    ASSERT_EQ(starts.size(), 1u) << trace;
    // Dealt: 13 in the local hand and 13 backs at every other seat.
    EXPECT_NE(starts[0].find("c1 ting 0 n 13 "), std::string::npos) << starts[0];
    const std::vector<std::string> ends = traceLines(trace, "msg 106 ");
    ASSERT_EQ(ends.size(), 1u) << trace;
    EXPECT_EQ(ends[0].rfind("msg 106 | state 0 ", 0), 0u) << ends[0];
    // Every draw and discard was followed: the guest's discards went out as commands or came from the server.
    EXPECT_GT(traceLines(trace, "msg 101 ").size(), 4u) << trace;
    EXPECT_GT(traceLines(trace, "msg 102 ").size(), 4u) << trace;
    EXPECT_EQ(traceLines(trace, "cmd 100:2 ").size(), 1u) << "one ready";
    EXPECT_TRUE(traceLines(trace, "cmd 200:1 ").empty()) << "the server discarded for the guest";
    expectTheServersView({tracePath});
}

TEST_F(TableEndToEndTest, ABirdModeHandPlaysThroughWithoutFlowers) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(0, 1), 0u);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_hand.ui"), {}, 150, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    EXPECT_TRUE(traceLines(trace, "msg 112 ").empty()) << "no flower laid out";
    EXPECT_EQ(trace.find(" hua 4"), std::string::npos) << trace;
    expectTheServersView({tracePath});
}

// The room's result shows at the roomless table after the last settlement; leaving it goes home.
TEST_F(TableEndToEndTest, AnEightHandRoomPlaysAllItsHands) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_room.ui"), {}, 280, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    EXPECT_EQ(traceLines(trace, "msg 100 ").size(), 8u) << trace;
    EXPECT_EQ(traceLines(trace, "msg 106 ").size(), 8u) << trace;
    // The first ready and one after each of the first seven hands: none after the room's end.
    EXPECT_EQ(traceLines(trace, "cmd 100:2 ").size(), 8u) << trace;
    expectTheServersView({tracePath});
}

// The server waits long for the guest: every move of the guest's seat is the client's own.
class AutoplayEndToEndTest : public TraceEndToEndTest {
protected:
    AutoplayEndToEndTest()
        : TraceEndToEndTest({{"bot_delay_milliseconds", "200"},
                             {"bot_think_milliseconds", "20"},
                             {"turn_timeout_milliseconds", "60000"},
                             {"game_seed", "11"}}) {}
};

TEST_F(AutoplayEndToEndTest, TheClientPlaysItsSeatThroughAHandByTapsAndDrags) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_autoplay.ui"), {}, 180, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    // The guest's discards were its own commands (the server waits a minute before it moves for him).
    EXPECT_GT(traceLines(trace, "cmd 200:1 ").size(), 0u) << trace;
    expectTheServersView({tracePath});
}

TEST_F(AutoplayEndToEndTest, ADroppedConnectionMidHandIsRestoredFromTheSnapshotAndTheHandEnds) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_drop.ui"), {}, 180, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    const std::vector<std::string> snapshots = traceLines(trace, "msg 1101 ");
    ASSERT_EQ(snapshots.size(), 1u) << trace;
    // The restored table is in play with a local hand of 13 or 14 cards less three per meld.
    EXPECT_EQ(snapshots[0].rfind("msg 1101 | state 3 ", 0), 0u) << snapshots[0];
    EXPECT_EQ(traceLines(trace, "msg 100 ").size(), 1u) << "one deal";
    EXPECT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    expectTheServersView({tracePath});
}

// Returns to a running hand, forced by a dealt wall (bird mode, 2 birds): the guest at chair 0 is the
// banker; the bots hold loose hands far from ready. Bots think for 20 s, so a client restarted or
// reconnected is back before the server moves for its offline seat; the bots move once at most in these
// hands, which the guest wins at once.
const std::vector<uint8_t> kLooseHand = {0x01, 0x03, 0x14, 0x16, 0x18, 0x24, 0x26,
                                         0x29, 0x02, 0x15, 0x25, 0x17, 0x07};
// Ready, waiting on 0x26 or 0x29 (chair 1 draws 0x11 and lets its loose 0x29 go).
const std::vector<uint8_t> kWaitingHand = {0x05, 0x06, 0x07, 0x11, 0x12, 0x13, 0x21,
                                           0x22, 0x23, 0x27, 0x28, 0x09, 0x09};
// Three 0x05: the first draw, the fourth, offers a concealed gang; the replacement 0x29 wins.
const std::vector<uint8_t> kGangHand = {0x05, 0x05, 0x05, 0x11, 0x12, 0x13, 0x21,
                                        0x22, 0x23, 0x27, 0x28, 0x09, 0x09};

// A whole wall, front to back: the dealt hands (banker first), the draws, the rest of the set, then tail
// (the replacements from the back in reverse order, then the birds).
std::string dealtWall(const std::vector<std::vector<uint8_t>>& hands, const std::vector<uint8_t>& draws,
                      const std::vector<uint8_t>& tail, bool flowers = false) {
    std::map<uint8_t, int> left;
    for (int suit = 0; suit < 3; ++suit)
        for (int value = 1; value <= 9; ++value) left[uint8_t(suit << 4 | value)] = 4;
    std::vector<uint8_t> wall;
    for (const auto& hand : hands) wall.insert(wall.end(), hand.begin(), hand.end());
    wall.insert(wall.end(), draws.begin(), draws.end());
    for (uint8_t card : wall)
        if (card < 0x41) --left[card];
    for (uint8_t card : tail) --left[card];
    std::vector<uint8_t> rest;
    for (auto& [card, count] : left) {
        EXPECT_GE(count, 0) << "card " << int(card) << " dealt more than four times";
        for (; count > 0; --count) rest.push_back(card);
    }
    // Flower mode: the flowers not dealt lie in the middle, clear of the replacements from the back.
    std::vector<uint8_t> spare;
    for (uint8_t flower = 0x41; flowers && flower <= 0x48; ++flower)
        if (std::find(draws.begin(), draws.end(), flower) == draws.end()) spare.push_back(flower);
    rest.insert(rest.begin() + long(rest.size() / 2), spare.begin(), spare.end());
    wall.insert(wall.end(), rest.begin(), rest.end());
    wall.insert(wall.end(), tail.begin(), tail.end());
    std::string text;
    for (uint8_t card : wall) {
        char word[4];
        std::snprintf(word, sizeof word, "%02x ", card);
        text += word;
    }
    return text + "\n";
}

class ReturnEndToEndTest : public TraceEndToEndTest {
protected:
    ReturnEndToEndTest(const std::vector<uint8_t>& guestHand, uint8_t firstDraw)
        : TraceEndToEndTest({{"bot_delay_milliseconds", "200"},
                             {"bot_think_milliseconds", "20000"},
                             {"turn_timeout_milliseconds", "60000"}}) {
        writeFile(m_directory.file("deal.txt"), dealtWall({guestHand, kLooseHand, kLooseHand, kLooseHand},
                                                          {firstDraw, 0x11}, {0x29, 0x19, 0x19}));
        m_server.addArguments({"--deal", m_directory.file("deal.txt")});
    }

    // The guest in his bird-mode room, its bots seated.
    void seatTheGuest() {
        ProcessResult first = client(script("guest_home.ui"));
        ASSERT_EQ(first.status, 0) << first.tail();
        ASSERT_NE(seatTheGuestInARoomAndDrop(0, 1), 0u);
    }
};

class WaitingReturnEndToEndTest : public ReturnEndToEndTest {
protected:
    WaitingReturnEndToEndTest() : ReturnEndToEndTest(kWaitingHand, 0x08) {}
};

class GangReturnEndToEndTest : public ReturnEndToEndTest {
protected:
    GangReturnEndToEndTest() : ReturnEndToEndTest(kGangHand, 0x05) {}
};

TEST_F(WaitingReturnEndToEndTest, ARestartedClientComesBackToItsOpenClaimAndWinsOnTheDiscard) {
    seatTheGuest();
    const std::string before = m_directory.file("before.trace");
    const std::string after = m_directory.file("after.trace");
    ProcessResult leave = client(script("table_claim_leave.ui"), {}, 120, {"--table-trace", before});
    ASSERT_EQ(leave.status, 0) << leave.tail();
    ProcessResult back = client(script("table_return.ui"), {}, 150, {"--table-trace", after});
    ASSERT_EQ(back.status, 0) << back.tail();
    const std::string trace = readFile(after);
    // Back in the claim window: nobody to discard, chair 1's 0x29 under claim.
    const std::vector<std::string> snapshots = traceLines(trace, "msg 1101 ");
    ASSERT_EQ(snapshots.size(), 1u) << trace;
    EXPECT_NE(snapshots[0].find("| c1 ting 0 n 13 melds - out 29 "), std::string::npos) << snapshots[0];
    EXPECT_EQ(traceLines(trace, "cmd 200:3 4000").size(), 1u) << trace;
    ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    expectTheServersView({before, after});
}

TEST_F(WaitingReturnEndToEndTest, ARestartedClientAfterItsReadyHandGetsTheMarkAndTheBaoBackAndWins) {
    seatTheGuest();
    const std::string before = m_directory.file("before.trace");
    const std::string after = m_directory.file("after.trace");
    ProcessResult leave = client(script("table_ready_leave.ui"), {}, 120, {"--table-trace", before});
    ASSERT_EQ(leave.status, 0) << leave.tail();
    EXPECT_EQ(traceLines(readFile(before), "cmd 200:3 1100").size(), 1u);
    ProcessResult back = client(script("table_return.ui"), {}, 150, {"--table-trace", after});
    ASSERT_EQ(back.status, 0) << back.tail();
    const std::string trace = readFile(after);
    // The ready-hand result comes again ahead of the snapshot, and the restored table keeps its mark.
    const std::vector<std::string> lines = traceLines(trace, "msg ");
    ASSERT_GE(lines.size(), 2u) << trace;
    EXPECT_EQ(lines[0].rfind("msg 105 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("msg 1101 ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" bao 29 | c0 ting 1 "), std::string::npos) << lines[1];
    ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    EXPECT_EQ(traceLines(trace, "msg 108 ").size(), 1u) << trace;
    expectTheServersView({before, after});
}

TEST_F(GangReturnEndToEndTest, ADroppedConnectionOnAnOwnTurnWithAGangOfferIsRestoredAndTheGangTaken) {
    seatTheGuest();
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_gang_drop.ui"), {}, 120, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    // His turn again with the fourth 0x05 in hand; the gang is his own, concealed, and its replacement wins.
    const std::vector<std::string> snapshots = traceLines(trace, "msg 1101 ");
    ASSERT_EQ(snapshots.size(), 1u) << trace;
    EXPECT_EQ(snapshots[0].rfind("msg 1101 | state 3 cur 0 ", 0), 0u) << snapshots[0];
    EXPECT_NE(snapshots[0].find("| c0 ting 0 n 14 melds - "), std::string::npos) << snapshots[0];
    EXPECT_EQ(traceLines(trace, "cmd 200:3 1005").size(), 1u) << trace;
    EXPECT_NE(trace.find("| c0 ting 0 n 10 melds 10:05:0 "), std::string::npos) << trace;
    ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    expectTheServersView({tracePath});
}

// Every turn of the guest times out (1 s); his first draw is a flower, which the server lays out for him
// (the flower leaves his hand with the discard sent to him alone, then joins his row), and the hand plays
// on to its end with the server discarding for him.
class TimeOutEndToEndTest : public TraceEndToEndTest {
protected:
    TimeOutEndToEndTest()
        : TraceEndToEndTest({{"bot_delay_milliseconds", "200"},
                             {"bot_think_milliseconds", "20"},
                             {"turn_timeout_milliseconds", "1000"}}) {
        writeFile(m_directory.file("deal.txt"), dealtWall({kWaitingHand, kLooseHand, kLooseHand, kLooseHand},
                                                          {0x41}, {0x29, 0x19, 0x19}, true));
        m_server.addArguments({"--deal", m_directory.file("deal.txt")});
    }
};

TEST_F(TimeOutEndToEndTest, AFlowerLeftInTheHandIsLaidOutOnTimeAndTheHandPlaysOnToItsEnd) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(1, 0), 0u);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(script("table_hand.ui"), {}, 150, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::string trace = readFile(tracePath);
    EXPECT_TRUE(traceLines(trace, "cmd 200:").empty()) << "the guest did nothing";
    const std::vector<std::string> flowers = traceLines(trace, "msg 112 ");
    ASSERT_FALSE(flowers.empty()) << trace;
    EXPECT_NE(flowers[0].find("| c0 ting 0 n 13 melds - out - hua 41 "), std::string::npos) << flowers[0];
    ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
    expectTheServersView({tracePath});
}

// Two people and two bots at one table, the people's clients side by side: each person's trace follows the
// server's view of him, which is in a file of its own.
class TwoPeopleEndToEndTest : public TraceEndToEndTest {
protected:
    TwoPeopleEndToEndTest()
        : TraceEndToEndTest({{"bot_delay_milliseconds", "8000"},
                             {"bot_think_milliseconds", "20"},
                             {"turn_timeout_milliseconds", "60000"},
                             {"game_seed", "5"}}) {}
};

TEST_F(TwoPeopleEndToEndTest, EachPersonsTraceFollowsTheServersViewOfHimAlone) {
    const std::vector<std::string> dataDirs = {"client", "second"};
    for (const std::string& dataDir : dataDirs) {
        ProcessResult home = client(script("guest_home.ui"), {}, 60, {}, dataDir);
        ASSERT_EQ(home.status, 0) << home.tail();
    }
    const uint32_t room = seatTheGuestInARoomAndDrop();
    ASSERT_NE(room, 0u);
    ASSERT_EQ(seatTheGuestInARoomAndDrop(1, 0, dataDirs[1], room), room);
    const std::vector<std::string> traces = {m_directory.file("first.trace"),
                                             m_directory.file("second.trace")};
    ProcessResult runs[2];
    std::thread second([&] {
        runs[1] = client(script("table_autoplay.ui"), {}, 180, {"--table-trace", traces[1]}, dataDirs[1]);
    });
    runs[0] = client(script("table_autoplay.ui"), {}, 180, {"--table-trace", traces[0]}, dataDirs[0]);
    second.join();
    for (const ProcessResult& run : runs) ASSERT_EQ(run.status, 0) << run.tail();
    const std::vector<std::string> server = serverTraces();
    ASSERT_EQ(server.size(), 2u) << "a file per person";
    // Each client follows exactly one of the two views, and not the same one.
    std::vector<size_t> followed;
    for (const std::string& path : traces) {
        const std::string trace = readFile(path);
        ASSERT_EQ(traceLines(trace, "msg 106 ").size(), 1u) << trace;
        std::string reports;
        const size_t before = followed.size();
        for (size_t k = 0; k < server.size(); ++k) {
            const std::string report = compareTraces({trace}, server[k]);
            if (report.empty()) followed.push_back(k);
            reports += "server file " + std::to_string(k) + ":\n" + report;
        }
        EXPECT_EQ(followed.size(), before + 1) << path << "\n" << reports;
    }
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_NE(followed[0], followed[1]);
}

}  // namespace
