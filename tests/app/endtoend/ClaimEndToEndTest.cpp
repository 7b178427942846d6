// Each kind of claim and own move, offered to the real client and taken by touches: per case a wall found
// in process (the table engine plays it with the guest moving only by the server's time-outs until the move
// is offered), dealt by the spawned devserver from a deal file, then the client headless under a script
// that waits for the offer, takes it, and waits for its result; the client's table trace and the server's
// hand log show the move done. Also the wall builder itself.
#include <gtest/gtest.h>

#include <map>

#include "devserver/mahjong/DealFile.h"
#include "devserver/mahjong/MahjongTable.h"
#include "game/mj/GameLogic.h"
#include "tests/app/endtoend/ClaimDeals.h"
#include "tests/app/endtoend/EndToEndFixture.h"

namespace endtoend {
namespace {

std::string hex(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

// ---- the wall builder

TEST(ClaimWalls, TheWantedHandsAndDrawsLieWhereTheTableDealsThem) {
    const std::array<std::vector<uint8_t>, 4> hands = {
        std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}, {0x29}, {}, {0x05, 0x06}};
    auto wall = wallFromHands(1, hands, {0x41, 0x23}, 5);
    ASSERT_TRUE(wall);
    EXPECT_TRUE(mahjong::isWholeWall(*wall, 1));
    mahjong::MahjongTable table;
    mahjong::HandSetup setup;
    setup.gameType = 1;
    setup.wall = *wall;
    table.startHand(setup, 0);
    auto count = [&](uint16_t chair, uint8_t card) {
        const std::vector<uint8_t> held = table.handCards(chair);
        return std::count(held.begin(), held.end(), card);
    };
    // The banker drew the flower after the deal.
    EXPECT_EQ(count(0, 0x11), 4);
    EXPECT_EQ(count(0, 0x41), 1);
    EXPECT_EQ(table.handCount(0), 14);
    EXPECT_GE(count(1, 0x29), 1);
    EXPECT_GE(count(3, 0x05), 1);
    EXPECT_GE(count(3, 0x06), 1);
    for (uint16_t chair = 1; chair < 4; ++chair) EXPECT_EQ(table.handCount(chair), 13) << chair;
    // No flower was dealt: none laid out before the start.
    for (uint16_t chair = 0; chair < 4; ++chair) EXPECT_TRUE(table.flowers(chair).empty()) << chair;
    EXPECT_EQ((*wall)[53], 0x23);
    // The same seed, the same wall; another seed, another order.
    EXPECT_EQ(wallFromHands(1, hands, {0x41, 0x23}, 5), wall);
    EXPECT_NE(wallFromHands(1, hands, {0x41, 0x23}, 6), wall);
}

TEST(ClaimWalls, CardsBeyondTheSetAreRefused) {
    EXPECT_FALSE(wallFromHands(1, {std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11}, {}, {}, {}}, {}, 1));
    EXPECT_FALSE(wallFromHands(0, {std::vector<uint8_t>{0x41}, {}, {}, {}}, {}, 1));
    EXPECT_FALSE(wallFromHands(1, {std::vector<uint8_t>(14, 0x01), {}, {}, {}}, {}, 1));
    EXPECT_FALSE(wallFromHands(1, {}, {0x35}, 1));
    EXPECT_FALSE(wallFromHands(1, {}, {0x41, 0x41}, 1));
    EXPECT_TRUE(wallFromHands(0, {}, {}, 1));
}

// ---- the moves at the client

struct ClaimCase {
    const char* name;
    Move move;
    uint8_t gameType;
    std::array<std::vector<uint8_t>, 4> hands;  // what each dealt hand begins with
    std::vector<uint8_t> draws;
};

// Test names and failure lines show a case by its name.
void PrintTo(const ClaimCase& c, std::ostream* out) {
    *out << c.name;
}

// A ready hand but for one card: 11-16, 21-23, 01 02 and a pair of 05 (waits on 03).
const std::vector<uint8_t> kReady = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x21,
                                     0x22, 0x23, 0x01, 0x02, 0x05, 0x05};

const ClaimCase kCases[] = {
    {"ZuoChi", Move::ZuoChi, 1, {std::vector<uint8_t>{0x05, 0x06}, {}, {}, {}}, {}},
    {"ZhongChi", Move::ZhongChi, 1, {std::vector<uint8_t>{0x14, 0x16}, {}, {}, {}}, {}},
    {"YouChi", Move::YouChi, 1, {std::vector<uint8_t>{0x27, 0x28}, {}, {}, {}}, {}},
    {"Peng", Move::Peng, 1, {std::vector<uint8_t>{0x07, 0x07}, {}, {}, {}}, {}},
    {"ExposedGang", Move::ExposedGang, 1, {std::vector<uint8_t>{0x17, 0x17, 0x17}, {}, {}, {}}, {}},
    {"ConcealedGang", Move::ConcealedGang, 1, {std::vector<uint8_t>{0x22, 0x22, 0x22, 0x22}, {}, {}, {}}, {}},
    {"AddedGangChosen",
     Move::AddedGang,
     1,
     {std::vector<uint8_t>{0x15, 0x15, 0x15, 0x28, 0x28, 0x28, 0x28}, {}, {}, {}},
     {}},
    {"ReadyHand", Move::ReadyHand, 1, {kReady, {}, {}, {}}, {0x29}},
    {"BaoWin", Move::BaoWin, 1, {kReady, {}, {}, {}}, {0x29}},
    {"SmallWin",
     Move::SmallWin,
     0,
     {std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x11, 0x12, 0x13, 0x14},
      {},
      {},
      {}},
     {}},
    {"TappedFlower", Move::Flower, 1, {}, {0x41}},
    {"DiscardWin", Move::DiscardWin, 1, {kReady, {}, {}, {}}, {}},
    {"SelfDrawn", Move::SelfDrawn, 1, {kReady, {}, {}, {}}, {0x03}},
};

// The first seed whose wall brings the move after at most a few of the guest's time-outs.
struct Found {
    std::vector<uint8_t> wall;
    Play play;
    uint32_t seed = 0;
};

std::optional<Found> findWall(const ClaimCase& c) {
    std::string lastWhy;
    for (uint32_t seed = 1; seed <= 4000; ++seed) {
        auto wall = wallFromHands(c.gameType, c.hands, c.draws, seed);
        if (!wall) return std::nullopt;
        Play play = playUntil(*wall, c.gameType, 1, c.move);
        if (play.found && play.guestTimeOuts <= 5) return Found{*wall, play, seed};
    }
    return std::nullopt;
}

// The script's lines that wait for the offer, take it and wait for its result.
std::string movesOf(const ClaimCase& c, const Play& play) {
    auto take = [](const std::string& button) {
        return "wait KXMJButton_" + button + "Action visible within 60s\ntap KXMJButton_" + button +
               "Action\n";
    };
    const std::string meld = "wait Player0:CardNode1:KXMJ_PENG_0 visible within 15s\n";
    const std::string gang = "wait Player0:CardNode1:KXMJ_GANG_0 visible within 15s\n";
    const std::string settled = "wait GameJieSuanNode visible within 30s\n";
    switch (c.move) {
        case Move::ZuoChi:
            return take("ZuoChi") + meld;
        case Move::ZhongChi:
            return take("ZhongChi") + meld;
        case Move::YouChi:
            return take("YouChi") + meld;
        case Move::Peng:
            return take("Peng") + meld;
        case Move::ExposedGang:
        case Move::ConcealedGang:
            return take("Gang") + gang;
        case Move::AddedGang:
            // Two gangs: the button waits greyed until a card of one is touched.
            return take("Peng") + meld + "wait KXMJButton_GangAction visible within 60s\n" +
                   "expect KXMJButton_GangAction not enabled\n" + "tap-card " + hex(play.card) +
                   " within 5s\nwait KXMJButton_GangAction enabled within 5s\ntap KXMJButton_GangAction\n" +
                   gang;
        case Move::ReadyHand:
            return take("Ting") + "wait YouXi_BaoPai visible within 15s\n";
        case Move::BaoWin:
            return take("Ting") + "wait YouXi_BaoPai visible within 15s\n" + take("Hu") + settled;
        case Move::SmallWin:
            return take("XiaoHu") + "wait Player0:AddGoldTxt matches \"^[1-9][0-9]*$\" within 15s\n";
        case Move::Flower:
            // The first touch raises the card, the second lays it out.
            return "tap-card " + hex(play.card) + " within 60s\ntap-card " + hex(play.card) +
                   " within 5s\nwait Player0:HuaNum text \"X1\" within 15s\n";
        case Move::DiscardWin:
        case Move::SelfDrawn:
            return take("Hu") + settled;
    }
    return "";
}

// The command the client sends for the final move, as the trace writes it.
std::string commandOf(const ClaimCase& c, const Play& play) {
    switch (c.move) {
        case Move::ZuoChi:
            return "cmd 200:3 0100";
        case Move::ZhongChi:
            return "cmd 200:3 0200";
        case Move::YouChi:
            return "cmd 200:3 0400";
        case Move::Peng:
            return "cmd 200:3 0800";
        case Move::ExposedGang:
            return "cmd 200:3 1000";
        case Move::ConcealedGang:
        case Move::AddedGang:
            return "cmd 200:3 10" + hex(play.card);
        case Move::ReadyHand:
            return "cmd 200:3 1100";
        case Move::BaoWin:
        case Move::DiscardWin:
        case Move::SelfDrawn:
            return "cmd 200:3 4000";
        case Move::SmallWin:
            return "cmd 200:5 ";
        case Move::Flower:
            return "cmd 200:1 " + hex(play.card);
    }
    return "";
}

// The trace's lines, and the part of one that shows chair 0.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string chairZero(const std::string& line) {
    const size_t from = line.find("| c0 ");
    if (from == std::string::npos) return "";
    const size_t to = line.find(" | c1", from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The hand logs the devserver stored, oldest first.
std::vector<std::string> handLogs(const std::string& database) {
    std::vector<std::string> logs;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT log FROM hand_logs ORDER BY log_id", -1, &statement,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                logs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return logs;
}

// The server moves for the guest after 3 s, long enough for a script to take what it waits for.
class ClaimEndToEndTest : public EndToEndTest, public ::testing::WithParamInterface<ClaimCase> {
protected:
    ClaimEndToEndTest()
        : EndToEndTest({{"bot_delay_milliseconds", "200"},
                        {"bot_think_milliseconds", "20"},
                        {"turn_timeout_milliseconds", "3000"},
                        {"game_seed", "7"}}) {
        m_found = findWall(GetParam());
        if (!m_found) return;
        std::string line;
        for (uint8_t card : m_found->wall) line += hex(card) + " ";
        writeFile(m_directory.file("deal.txt"), line + "\n");
        m_server.addArguments({"--deal", m_directory.file("deal.txt")});
    }

    std::optional<Found> m_found;
};

TEST_P(ClaimEndToEndTest, TheOfferShowsAndTakingItDoesTheMove) {
    const ClaimCase& c = GetParam();
    ASSERT_TRUE(m_found) << "no wall brings the move early";
    const Play& play = m_found->play;
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(c.gameType, 1), 0u);
    const std::string ui =
        "limit 150s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
        "wait KXMJGameScence visible within 20s\nwait KXMJButton_Ready visible within 20s\n"
        "tap KXMJButton_Ready\n" +
        movesOf(c, play) + "report \"taken\"\n";
    writeFile(m_directory.file("moves.ui"), ui);
    const std::string tracePath = m_directory.file("table.trace");
    ProcessResult run = client(m_directory.file("moves.ui"), {}, 180, {"--table-trace", tracePath});
    ASSERT_EQ(run.status, 0) << "seed " << m_found->seed << "\n" << ui << run.tail();
    const std::vector<std::string> trace = linesOf(readFile(tracePath));
    const std::string command = commandOf(c, play);
    auto sent = std::find_if(trace.begin(), trace.end(), [&](const std::string& line) {
        return line.rfind(command, 0) == 0 && line.find("unsent") == std::string::npos;
    });
    ASSERT_NE(sent, trace.end()) << command << "\n" << readFile(tracePath);
    // The result as the client shows it after the server's answer.
    std::string expected;
    std::string message;
    switch (c.move) {
        case Move::ZuoChi:
        case Move::ZhongChi:
        case Move::YouChi:
        case Move::Peng: {
            const uint8_t code = c.move == Move::ZuoChi     ? KXMJ::ACTION_ZUO_CHI
                                 : c.move == Move::ZhongChi ? KXMJ::ACTION_ZHONG_CHI
                                 : c.move == Move::YouChi   ? KXMJ::ACTION_YOU_CHI
                                                            : KXMJ::ACTION_PENG;
            message = "msg 105 ", expected = hex(code) + ":" + hex(play.card) + ":1";
            break;
        }
        case Move::ExposedGang:
        case Move::AddedGang:
            message = "msg 105 ", expected = "10:" + hex(play.card) + ":1";
            break;
        case Move::ConcealedGang:
            message = "msg 105 ", expected = "10:" + hex(play.card) + ":0";
            break;
        case Move::ReadyHand:
            message = "msg 105 ", expected = "| c0 ting 1 ";
            break;
        case Move::SmallWin:
            message = "msg 110 ", expected = "| c0 ";
            break;
        case Move::Flower:
            message = "msg 112 ", expected = "hua " + hex(play.card);
            break;
        case Move::BaoWin:
        case Move::DiscardWin:
        case Move::SelfDrawn:
            message = "msg 106 ", expected = "| c0 ";
            break;
    }
    auto shown = std::find_if(sent, trace.end(), [&](const std::string& line) {
        return line.rfind(message, 0) == 0 && chairZero(line).find(expected) != std::string::npos;
    });
    EXPECT_NE(shown, trace.end()) << message << expected << "\n" << readFile(tracePath);
    if (c.move == Move::AddedGang) {
        // The peng came first, and the gang grew out of it rather than beside it.
        EXPECT_NE(std::find_if(trace.begin(), sent,
                               [&](const std::string& line) {
                                   return line.rfind("msg 105 ", 0) == 0 &&
                                          chairZero(line).find("08:" + hex(play.card) + ":1") !=
                                              std::string::npos;
                               }),
                  sent);
        if (shown != trace.end()) {
            EXPECT_EQ(chairZero(*shown).find("08:" + hex(play.card)), std::string::npos);
        }
    }
    if (c.move == Move::BaoWin || c.move == Move::DiscardWin || c.move == Move::SelfDrawn) {
        // The server's hand log names the winner, the provider and the rights.
        std::string log;
        for (int i = 0; i < 100 && log.empty(); ++i) {
            for (const std::string& entry : handLogs(m_server.databasePath()))
                if (entry.find(" win 0 from ") != std::string::npos ||
                    entry.find("\nwin 0 from ") != std::string::npos)
                    log = entry;
            if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const size_t at = log.find("win 0 from ");
        ASSERT_NE(at, std::string::npos) << log;
        unsigned provider = 9, card = 0, rights = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "win 0 from %u card %x rights %x", &provider, &card, &rights),
                  3)
            << log.substr(at, 80);
        EXPECT_EQ(card, play.card);
        if (c.move == Move::DiscardWin) {
            EXPECT_NE(provider, 0u);
        } else {
            EXPECT_EQ(provider, 0u);
        }
        if (c.move == Move::BaoWin) {
            EXPECT_NE(rights & (1u << 11), 0u) << std::hex << rights;
        }
    }
}

// ---- the room's end

// Per user id: the account's score.
std::map<long long, long long> accountScores(const std::string& database) {
    std::map<long long, long long> scores;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT user_id, score FROM accounts", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                scores[sqlite3_column_int64(statement, 0)] = sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return scores;
}

long long userOfGameId(const std::string& database, long long gameId) {
    long long user = -1;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT user_id FROM accounts WHERE game_id = ?1", -1, &statement,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(statement, 1, gameId);
            if (sqlite3_step(statement) == SQLITE_ROW) user = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return user;
}

// The texts the script printed ("print SELECTOR TEXT"), by selector.
std::map<std::string, std::string> printed(const std::string& output) {
    std::map<std::string, std::string> texts;
    for (const std::string& line : linesOf(output)) {
        if (line.rfind("print ", 0) != 0) continue;
        const size_t space = line.find(' ', 6);
        if (space == std::string::npos) continue;
        texts[line.substr(6, space - 6)] = line.substr(space + 1);
    }
    return texts;
}

// As in the other table tests: three bots, the server moving for the guest after 300 ms.
class RoomEndToEndTest : public EndToEndTest {
protected:
    RoomEndToEndTest()
        : EndToEndTest({{"bot_delay_milliseconds", "200"},
                        {"bot_think_milliseconds", "20"},
                        {"turn_timeout_milliseconds", "300"},
                        {"game_seed", "7"}}) {}
};

TEST_F(RoomEndToEndTest, TheRoomsTotalsAreTheSumsOfItsHandsAndReachTheAccounts) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    const std::map<long long, long long> before = accountScores(m_server.databasePath());
    // The eight-hand room's script, printing the room's result and the seats' scores before it leaves.
    std::string ui = readFile(script("table_room.ui"));
    const size_t close = ui.find("tap KXMJButton_JieSuanClose\n");
    ASSERT_NE(close, std::string::npos);
    // The seats' scores once the last hand's are added, before the room's result covers the table.
    std::string seats = "wait Player0:GoldTxt visible\n";
    for (int view = 0; view < 4; ++view) seats += "print Player" + std::to_string(view) + ":GoldTxt\n";
    ui.replace(close, std::string("tap KXMJButton_JieSuanClose\n").size(),
               seats + "tap KXMJButton_JieSuanClose\n");
    const size_t leave = ui.find("tap XZDDButton_WeiXinImagic\n");
    ASSERT_NE(leave, std::string::npos);
    std::string rows;
    for (int view = 0; view < 4; ++view) {
        const std::string row = "PrivateEndPlane:PrivateEndPlayer" + std::to_string(view);
        rows += "print " + row + ":ID\nprint " + row + ":TotalScore\n";
    }
    ui.insert(leave, rows);
    writeFile(m_directory.file("room.ui"), ui);
    ProcessResult run = client(m_directory.file("room.ui"), {}, 280);
    ASSERT_EQ(run.status, 0) << run.tail();
    const std::map<std::string, std::string> texts = printed(run.output);

    // The hands' scores per user, from the server's hand logs.
    std::map<long long, long long> sums;
    int hands = 0;
    for (const std::string& log : handLogs(m_server.databasePath())) {
        long long players[4] = {};
        long long scores[4] = {};
        for (const std::string& line : linesOf(log)) {
            unsigned room = 0, hand = 0;
            long long time = 0;
            std::sscanf(line.c_str(), "room %u hand %u time %lld players %lld %lld %lld %lld", &room, &hand,
                        &time, &players[0], &players[1], &players[2], &players[3]);
            if (std::sscanf(line.c_str(), "end scores %lld %lld %lld %lld", &scores[0], &scores[1],
                            &scores[2], &scores[3]) == 4 ||
                std::sscanf(line.c_str(), "drawn scores %lld %lld %lld %lld", &scores[0], &scores[1],
                            &scores[2], &scores[3]) == 4)
                ++hands;
        }
        for (int chair = 0; chair < 4; ++chair) sums[players[chair]] += scores[chair];
    }
    ASSERT_EQ(hands, 8);
    const std::map<long long, long long> after = accountScores(m_server.databasePath());
    long long nonZero = 0;
    for (int view = 0; view < 4; ++view) {
        const std::string row = "PrivateEndPlane:PrivateEndPlayer" + std::to_string(view);
        ASSERT_EQ(texts.count(row + ":ID"), 1u) << run.output;
        const long long user =
            userOfGameId(m_server.databasePath(), std::atoll(texts.at(row + ":ID").c_str()));
        ASSERT_EQ(sums.count(user), 1u) << "row " << view << " is no player of the room";
        EXPECT_EQ(texts.at(row + ":TotalScore"), std::to_string(sums.at(user))) << "row " << view;
        // The account gained the room's total, and the seat shows the account's score.
        // A bot's account is made when it first sits, at 0.
        const long long start = before.count(user) ? before.at(user) : 0;
        ASSERT_EQ(after.count(user), 1u) << "user " << user;
        EXPECT_EQ(after.at(user) - start, sums.at(user)) << "row " << view;
        if (sums.at(user) != 0) ++nonZero;
    }
    long long shownSum = 0;
    for (int view = 0; view < 4; ++view) {
        const std::string seat = "Player" + std::to_string(view) + ":GoldTxt";
        ASSERT_EQ(texts.count(seat), 1u) << run.output;
        shownSum += std::atoll(texts.at(seat).c_str());
        bool isAnAccount = false;
        for (const auto& [user, score] : after)
            if (sums.count(user) && std::to_string(score) == texts.at(seat)) isAnAccount = true;
        EXPECT_TRUE(isAnAccount) << seat << " shows " << texts.at(seat);
    }
    long long accountSum = 0;
    for (const auto& [user, total] : sums) accountSum += after.count(user) ? after.at(user) : 0;
    EXPECT_EQ(shownSum, accountSum);
    EXPECT_GT(nonZero, 0) << "a room of drawn hands shows nothing";
}

INSTANTIATE_TEST_SUITE_P(EachMove, ClaimEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

}  // namespace
}  // namespace endtoend
