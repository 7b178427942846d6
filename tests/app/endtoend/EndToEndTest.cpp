// The whole client, headless, under its UI driver, against a spawned devserver: free ports, a temporary
// database and data folder, the minimum password cost. Each test runs mahjong-client (or scripts/play)
// as a child process with a script from this folder and checks its exit status; the last lines of its
// log are shown when a run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/endtoend/EndToEndFixture.h"

namespace {

using namespace endtoend;

TEST_F(EndToEndTest, GuestRoadRegistersOnceAndTheSecondRunIsTheSameGuest) {
    ProcessResult first = client(sourceTree() + "/tests/app/guest.ui");
    ASSERT_EQ(first.status, 0) << first.tail();
    EXPECT_NE(first.output.find("report home frame="), std::string::npos) << first.output;
    std::vector<long long> people = peopleGameIds(m_server.databasePath());
    ASSERT_EQ(people.size(), 1u);

    // The second run must show the same game id, from the same stored identity.
    std::string expected = m_directory.file("expected.xml");
    writeFile(expected, valuesFile({{"E2E_GameID", std::to_string(people[0])}}, {}));
    ProcessResult second = client(script("guest_again.ui"), {expected});
    ASSERT_EQ(second.status, 0) << second.tail();
    EXPECT_EQ(peopleGameIds(m_server.databasePath()), people);
}

TEST_F(EndToEndTest, ReviewVersionFiveOffersNoUpdate) {
    ProcessResult run = client(script("no_update.ui"), {}, 60);
    EXPECT_EQ(run.status, 0) << run.tail();
}

class UpdateEndToEndTest : public EndToEndTest {
protected:
    UpdateEndToEndTest() : EndToEndTest({{"review_version", "6"}}) {}
};

TEST_F(UpdateEndToEndTest, ReviewVersionSixOpensTheUpdatePrompt) {
    ProcessResult run = client(script("update.ui"), {}, 60);
    EXPECT_EQ(run.status, 0) << run.tail();
}

// The guest's seats as the devserver stores them: (room number, chair) pairs.
std::vector<std::pair<long long, int>> seatsOf(const std::string& database) {
    std::vector<std::pair<long long, int>> seats;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection,
                               "SELECT room_number, chair FROM room_seats JOIN accounts USING (user_id) "
                               "WHERE is_bot = 0 ORDER BY room_number, chair",
                               -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                seats.emplace_back(sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return seats;
}

// Bots off, so the room of the guest waits for its players instead of starting a game.
class SeatedEndToEndTest : public EndToEndTest {
protected:
    SeatedEndToEndTest() : EndToEndTest({{"bots", "off"}}) {}
};

TEST_F(SeatedEndToEndTest, BackToTheRoomAfterTheLogonWithoutSittingDownAgain) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    const uint32_t room = seatTheGuestInARoomAndDrop();
    ASSERT_NE(room, 0u);
    const auto seats = seatsOf(m_server.databasePath());
    ASSERT_EQ(seats.size(), 1u);

    ProcessResult back = client(script("back_to_room.ui"));
    ASSERT_EQ(back.status, 0) << back.tail();
    EXPECT_EQ(countOf(back.log, "GameManager::StartGame"), 1u) << back.tail();
    EXPECT_EQ(countOf(back.log, "CServerItem::PerformSitDownAction"), 0u) << "no sit-down of a seated guest";
    EXPECT_EQ(seatsOf(m_server.databasePath()), seats) << "the guest kept its one seat";
}

// No detect probes from the server, and the client at ten times: its watchdog (15 s of frame clock) fires
// after 1.5 s of wall clock.
class SilentServerEndToEndTest : public EndToEndTest {
protected:
    SilentServerEndToEndTest()
        : EndToEndTest({{"bots", "off"}, {"detect_interval_milliseconds", "600000"}}) {}
};

TEST_F(SilentServerEndToEndTest, TheWatchdogWarnsOnceReconnectsAndTheGameResumes) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    ProcessResult run = client(script("watchdog.ui"), {}, 150, {"--time-scale", "10"});
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "GameManager::StartGame"), 2u) << run.tail();
}

// Probes every 500 ms, within the client's watchdog at ten times (15 s / 10); bots off.
class RestartedServerEndToEndTest : public EndToEndTest {
protected:
    RestartedServerEndToEndTest() : EndToEndTest(settings({})) {}

    static std::map<std::string, std::string> settings(std::map<std::string, std::string> more) {
        more["bots"] = "off";
        more["detect_interval_milliseconds"] = "500";
        return more;
    }

    // Runs the client under script in the background; once its log shows text, stops the devserver and,
    // when restartAfter is not negative, starts it again after that many seconds on the same ports and
    // database. Returns the client's result.
    ProcessResult clientWithServerStop(const std::string& script, const std::string& text,
                                       double restartAfter) {
        std::map<uint16_t, uint16_t> ports;
        for (const std::string& line : m_server.process().listeningLines()) {
            unsigned id = 0, port = 0;
            if (std::sscanf(line.c_str(), "game server %u listening on 127.0.0.1:%u", &id, &port) == 2)
                ports[static_cast<uint16_t>(id)] = static_cast<uint16_t>(port);
        }
        EXPECT_EQ(ports.size(), 2u);
        const uint16_t loginPort = m_server.port();
        ProcessResult result;
        std::thread run([&] { result = client(script, {}, 150, {"--time-scale", "10"}); });
        bool stopped = false;
        for (int i = 0; i < 3000 && !stopped; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(m_directory.path())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("run", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log" &&
                    readFile(entry.path().string()).find(text) != std::string::npos) {
                    stopped = true;
                }
            }
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(stopped) << "the client never logged " << text;
        m_server.stop();
        if (stopped && restartAfter >= 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(restartAfter));
            m_restarted = std::make_unique<SpawnedServer>(
                m_directory,
                settings({{"server.1", "310, 8, " + std::to_string(ports[1]) + ", 1, room one"},
                          {"server.2", "310, 8, " + std::to_string(ports[2]) + ", 2, room two"}}));
            m_restarted->addArguments({"--login-port", std::to_string(loginPort)});
            EXPECT_TRUE(m_restarted->start()) << m_restarted->log();
        }
        run.join();
        return result;
    }

    std::unique_ptr<SpawnedServer> m_restarted;
};

TEST_F(RestartedServerEndToEndTest, AServerRestartedInTimeResumesTheGame) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    ProcessResult run = clientWithServerStop(script("server_restarted.ui"), "GameManager::StartGame", 0.5);
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "GameManager::StartGame"), 2u) << run.tail();
}

TEST_F(RestartedServerEndToEndTest, AServerThatStaysAwayEndsTheTenthSearchAtHome) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(), 0u);
    ProcessResult run = clientWithServerStop(script("server_gone.ui"), "GameManager::StartGame", -1);
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "GameManager::StartGame"), 1u) << run.tail();
}

// The pids of the processes whose command line mentions text.
std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string commandLine = readFile(entry.path().string() + "/cmdline");
        if (commandLine.find(text) != std::string::npos) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

TEST(PlayCommand, HeadlessGuestScriptEndsWithStatusZeroAndNoServerLeft) {
    TemporaryDirectory directory;
    std::string data = directory.file("xdg");
    std::filesystem::create_directories(data);
    ProcessResult run = runProgram(
        {"/bin/bash", sourceTree() + "/scripts/play", "--headless", "--script", "tests/app/guest.ui"},
        {{"XDG_DATA_HOME", data},
         {"MJ_PLAY_BUILD_DIR", MJ_ENDTOEND_BUILD_TREE},
         {"SDL_AUDIODRIVER", "dummy"}},
        directory.path(), 170);
    EXPECT_EQ(run.status, 0) << run.tail();
    EXPECT_TRUE(std::filesystem::exists(data + "/mahjong-play/devserver.db"));
    EXPECT_TRUE(processesMentioning(data).empty());
}

TEST(PlayCommand, WithoutADisplayOrHeadlessItHintsAndEndsWithStatusTwo) {
    TemporaryDirectory directory;
    ProcessResult run =
        runProgram({"/bin/bash", sourceTree() + "/scripts/play"},
                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", directory.file("xdg")}},
                   directory.path(), 30);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.log.find("play: no display"), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(directory.file("xdg")));
}

// The room number the client logged when its create succeeded, 0 when it logged none.
uint32_t createdRoom(const std::string& log) {
    const std::string marker = "KXPrivateScence: room ";
    const std::size_t at = log.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<uint32_t>(std::strtoul(log.c_str() + at + marker.size(), nullptr, 10));
}

// The stored rooms: number -> (game type, count index, rule mask, creator's game id).
std::map<long long, std::vector<long long>> roomsOf(const std::string& database) {
    std::map<long long, std::vector<long long>> rooms;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection,
                               "SELECT room_number, game_type, count_index, rule_mask, game_id FROM rooms "
                               "JOIN accounts ON accounts.user_id = rooms.creator_id",
                               -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                rooms[sqlite3_column_int64(statement, 0)] = {
                    sqlite3_column_int64(statement, 1), sqlite3_column_int64(statement, 2),
                    sqlite3_column_int64(statement, 3), sqlite3_column_int64(statement, 4)};
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return rooms;
}

// The join script for a room number: the keypad's six digits, then the table.
std::string joinScript(uint32_t room) {
    std::string script =
        "limit 90s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
        "wait KXHomeScence visible within 20s\npress Button_JiaRu\n"
        "wait JoinRoomPlane visible within 5s\n";
    for (char digit : std::to_string(room))
        script += "press JoinRoomPlane:Button_JoinNum[Idex=" + std::string(1, digit) + "]\n";
    script +=
        "wait log \"KXPrivateScence: joining room " + std::to_string(room) + " on server\" within 20s\n";
    script += "wait log \"KXPrivateScence: in room " + std::to_string(room) + "\" within 20s\n";
    script += "wait KXMJGameScence visible within 20s\n";
    return script;
}

// Without bots, which would fill the room's empty seats before the second guest arrives.
class PrivateRoomEndToEndTest : public EndToEndTest {
protected:
    PrivateRoomEndToEndTest() : EndToEndTest({{"bots", "off"}}) {}
};

// One guest creates a room from the create panel; a second guest types its number and sits at its table.
TEST_F(PrivateRoomEndToEndTest, AGuestCreatesARoomFromThePanelAndAnotherJoinsItByNumber) {
    ProcessResult creator = client(script("create_room.ui"));
    ASSERT_EQ(creator.status, 0) << creator.tail();
    const uint32_t room = createdRoom(creator.log);
    ASSERT_GE(room, 100000u) << creator.tail();
    const auto rooms = roomsOf(m_server.databasePath());
    ASSERT_EQ(rooms.count(room), 1u);
    const std::vector<long long> people = peopleGameIds(m_server.databasePath());
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(rooms.at(room), (std::vector<long long>{1, 0, 0, people[0]})) << "type 1, 8 hands, mask 0";

    writeFile(m_directory.file("join.ui"), joinScript(room));
    ProcessResult joiner = client(m_directory.file("join.ui"), {}, 150, {}, "client2");
    ASSERT_EQ(joiner.status, 0) << joiner.tail() << m_server.log();
    EXPECT_NE(joiner.log.find("KXPrivateScence: in room " + std::to_string(room)), std::string::npos)
        << joiner.tail();
    const auto seats = seatsOf(m_server.databasePath());
    ASSERT_EQ(seats.size(), 2u);
    EXPECT_EQ(seats[0].first, room);
    EXPECT_EQ(seats[1].first, room) << "both people at the created room's table";
}

// The dialogs of the lobby under the driver; the exit tip's confirm, the script's last line, ends the
// program with status 0.
TEST_F(EndToEndTest, TheLobbyDialogsOpenCloseAndTheExitTipEndsTheProgram) {
    ProcessResult run = client(script("dialogs.ui"));
    EXPECT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "DBExitTips: exit"), 1u) << run.tail();
}

// Room 990001 names game server 89, which is not listed: refused before any connection.
TEST_F(PrivateRoomEndToEndTest, ANumberOfAnUnlistedServerIsRefusedWithoutAConnection) {
    ProcessResult run = client(script("join_unknown.ui"));
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "GameManagerBase::connectGameServer"), 0u) << run.tail();
    EXPECT_EQ(countOf(run.log, "KXPrivateScence: join pending"), 0u) << run.tail();
}

// The create panel's choices as the server stores them, one new guest per case (an unstarted room of its
// own keeps a user from creating another): type 1 in both lengths, type 0 with each bird rule, and type 1
// chosen after type 0, whose rule the client still sends and the server stores as none.
TEST_F(PrivateRoomEndToEndTest, TheCreatePanelsChoicesAreTheStoredRoomsRules) {
    const struct {
        int type;
        int count;
        int rule;  // type 0 only
        long long mask;
        bool viaTypeZero = false;
    } cases[] = {{1, 0, -1, 0}, {1, 1, -1, 0}, {0, 0, 0, 1}, {0, 0, 1, 2}, {0, 1, 2, 4}, {1, 0, -1, 0, true}};
    int run = 0;
    for (const auto& c : cases) {
        const std::string plane = c.type == 0 ? "LaiquziyouPlane" : "CreateRoomPlane";
        std::string ui =
            "limit 60s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
            "wait KXHomeScence visible within 20s\npress Button_ChuangJian\n"
            "wait CreateRoomPlane visible within 5s\n";
        if (c.type == 0 || c.viaTypeZero)
            ui += "press Button_GameSzClass0\nwait LaiquziyouPlane visible within 5s\n";
        if (c.viaTypeZero) ui += "press Button_GameClass1\nwait CreateRoomPlane visible within 5s\n";
        if (c.rule > 0) ui += "press Button_GameFans" + std::to_string(c.rule) + "\n";
        if (c.count == 1)
            ui += std::string(c.type == 0 ? "press Button_GameCount1\n" : "press Button_GameSzCount1\n");
        ui += "press " + plane + ":Button_CreateRoom\nwait log \"KXPrivateScence: room \" within 20s\n";
        const std::string name = "create" + std::to_string(run) + ".ui";
        writeFile(m_directory.file(name), ui);
        ProcessResult result = client(m_directory.file(name), {}, 150, {}, "creator" + std::to_string(run++));
        ASSERT_EQ(result.status, 0) << name << "\n" << result.tail();
        const uint32_t room = createdRoom(result.log);
        const auto rooms = roomsOf(m_server.databasePath());
        ASSERT_EQ(rooms.count(room), 1u) << name;
        const std::vector<long long>& stored = rooms.at(room);
        EXPECT_EQ(stored[0], c.type) << name;
        EXPECT_EQ(stored[1], c.count) << name;
        EXPECT_EQ(stored[2], c.mask) << name;
    }
    EXPECT_EQ(countOf(m_server.log(), "sent rule mask 1 for type 1; stored as 0"), 1u)
        << "the lingering rule";
}

}  // namespace
