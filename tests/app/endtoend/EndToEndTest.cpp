// The whole client, headless, under its UI driver, against a spawned devserver: free ports, a temporary
// database and data folder, the minimum password cost. Each test runs mahjong-client (or scripts/play)
// as a child process with a script from this folder and checks its exit status; the last lines of its
// log are shown when a run fails.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/endtoend/ProcessRun.h"
#include "tests/devserver/DevServerTestSupport.h"

namespace {

using devserver::testing::readFile;
using devserver::testing::SpawnedServer;
using devserver::testing::TemporaryDirectory;
using devserver::testing::writeFile;
using endtoend::ProcessResult;
using endtoend::runProgram;

std::string sourceTree() { return MJ_ENDTOEND_SOURCE_TREE; }

// The game ids of the people (not bots) in a devserver database.
std::vector<long long> peopleGameIds(const std::string& database) {
    std::vector<long long> ids;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT game_id FROM accounts WHERE is_bot = 0 ORDER BY user_id", -1,
                               &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return ids;
}

std::string valuesFile(const std::map<std::string, std::string>& strings, const std::map<std::string, int>& ints) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScriptValue>\n";
    for (const auto& [key, value] : strings) xml += "\t<ScriptValueStr Key=\"" + key + "\" Value=\"" + value + "\"/>\n";
    for (const auto& [key, value] : ints)
        xml += "\t<ScriptValueInt Key=\"" + key + "\" Value=\"" + std::to_string(value) + "\"/>\n";
    return xml + "</ScriptValue>\n";
}

class EndToEndTest : public ::testing::Test {
protected:
    explicit EndToEndTest(std::map<std::string, std::string> overrides = {}) : m_server(m_directory, overrides) {}

    void SetUp() override {
        m_server.addArguments({"--free-ports", "--client-values", m_directory.file("server.xml")});
        ASSERT_TRUE(m_server.start()) << m_server.log();
        for (int i = 0; i < 200 && !std::filesystem::exists(m_directory.file("server.xml")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(m_directory.file("server.xml"))) << m_server.log();
        writeFile(m_directory.file("play.xml"), valuesFile({}, {{"FreeLogon", 1}}));
    }

    // mahjong-client --headless under script (a file of this folder or tests/app/), with the server's and
    // the guest logon's values and the given extra values files.
    ProcessResult client(const std::string& script, const std::vector<std::string>& extraValues = {},
               double timeoutSeconds = 150) {
        std::vector<std::string> arguments = {MJ_CLIENT_BINARY,
                                              "--headless",
                                              "--data-dir",
                                              m_directory.file("client"),
                                              "--values",
                                              m_directory.file("server.xml"),
                                              "--values",
                                              m_directory.file("play.xml"),
                                              "--script",
                                              script,
                                              "--log-level",
                                              "info"};
        for (const std::string& file : extraValues) {
            arguments.push_back("--values");
            arguments.push_back(file);
        }
        return runProgram(arguments, {{"SDL_AUDIODRIVER", "dummy"}}, m_directory.path(), timeoutSeconds);
    }

    static std::string script(const std::string& name) { return sourceTree() + "/tests/app/endtoend/" + name; }

    TemporaryDirectory m_directory;
    SpawnedServer m_server;
};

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
    ProcessResult run = runProgram({"/bin/bash", sourceTree() + "/scripts/play", "--headless", "--script", "tests/app/guest.ui"},
                         {{"XDG_DATA_HOME", data}, {"MJ_PLAY_BUILD_DIR", MJ_ENDTOEND_BUILD_TREE}, {"SDL_AUDIODRIVER", "dummy"}},
                         directory.path(), 170);
    EXPECT_EQ(run.status, 0) << run.tail();
    EXPECT_TRUE(std::filesystem::exists(data + "/mahjong-play/devserver.db"));
    EXPECT_TRUE(processesMentioning(data).empty());
}

TEST(PlayCommand, WithoutADisplayOrHeadlessItHintsAndEndsWithStatusTwo) {
    TemporaryDirectory directory;
    ProcessResult run = runProgram({"/bin/bash", sourceTree() + "/scripts/play"},
                         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", directory.file("xdg")}},
                         directory.path(), 30);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.log.find("play: no display"), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(directory.file("xdg")));
}

}  // namespace
