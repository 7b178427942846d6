// mahjong-client as a child process, without a server: every flag and every exit status, the failure
// line of a script as the last line on stderr, the data folder's mode, and a screenshot under Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/endtoend/ProcessRun.h"
#include "tests/devserver/DevServerTestSupport.h"

namespace {

using devserver::testing::TemporaryDirectory;
using devserver::testing::writeFile;
using endtoend::ProcessResult;

// Runs the client binary with chosen flags and checks its exit status, its stderr and the files it
// leaves. Tests build flags with headless() and script files with script(), then hand them to
// client(), which adds the fixed environment and waits for the end. GoogleTest makes a new fixture
// for each test, so tests share no folder, while several runs inside one test share the same data
// folder. The tests that need a real window are skipped when DISPLAY is unset or empty.
class ProgramTest : public ::testing::Test {
protected:
    // The client with the given flags; no server: the login address points at a closed loopback port.
    ProcessResult client(std::vector<std::string> flags, std::map<std::string, std::string> environment = {},
                         double timeoutSeconds = 60) {
        // The binary goes first because runProgram takes the first argument as the path to start.
        flags.insert(flags.begin(), MJ_CLIENT_BINARY);
        // emplace leaves an existing key alone, so a value the test passes itself wins over these
        // defaults.
        environment.emplace("SDL_AUDIODRIVER", "dummy");
        environment.emplace("MJ_LOGIN_ADDRESS", "127.0.0.1");
        environment.emplace("MJ_LOGIN_PORT", "1");
        return endtoend::runProgram(flags, environment, m_directory.path(), timeoutSeconds);
    }
    // A script file in the temporary folder.
    std::string script(const std::string& name, const std::string& text) {
        writeFile(m_directory.file(name), text);
        return m_directory.file(name);
    }
    std::vector<std::string> headless(std::vector<std::string> more = {}) {
        std::vector<std::string> flags = {"--headless", "--data-dir", m_directory.file("data")};
        flags.insert(flags.end(), more.begin(), more.end());
        return flags;
    }
    static std::string lastLine(const std::string& text) {
        // Trailing newlines go first, or the search below would find the final one and return an
        // empty line: "a\nb\n" gives "b".
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        std::size_t newline = trimmed.rfind('\n');
        return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
    }

    TemporaryDirectory m_directory;
};

TEST_F(ProgramTest, HelpPrintsTheFlagsAndEndsWithZero) {
    ProcessResult run = client({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* flag : {"--headless", "--frames", "--screenshot", "--script", "--data-dir", "--values",
                             "--time-scale", "--assets", "--log-level", "--help"})
        EXPECT_NE(run.output.find(flag), std::string::npos) << flag;
}

TEST_F(ProgramTest, BadFlagsEndWithTwo) {
    // Covers an unknown flag, a missing value, values out of range or not numeric, and flags that
    // do not go together. "nan" has its own case because comparisons with it are false, so a plain
    // below-or-above range check would let it pass.
    const std::vector<std::vector<std::string>> cases = {
        {"--fly"},
        {"--frames"},
        {"--frames", "0"},
        {"--frames", "ten"},
        {"--time-scale", "0.09"},
        {"--time-scale", "101"},
        {"--time-scale", "nan"},
        {"--log-level", "loud"},
        {"--assets", "/no/such/folder"},
        {"--screenshot", "shot.bmp"},
        {"--headless", "--screenshot", "shot.png"},
        {"--values", ""},
        {"--data-dir", ""},
    };
    for (const auto& flags : cases) {
        ProcessResult run = client(flags);
        EXPECT_EQ(run.status, 2) << flags[0] << " " << (flags.size() > 1 ? flags[1] : "");
        // The usage text is expected on stderr here, whereas --help prints to stdout.
        EXPECT_NE(run.log.find("usage: mahjong-client"), std::string::npos) << flags[0];
    }
}

TEST_F(ProgramTest, AScriptThatCannotBeReadOrParsedEndsWithTwoBeforeAnyFrame) {
    ProcessResult missing = client(headless({"--script", m_directory.file("none.ui")}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(lastLine(missing.log), "none.ui:0: script: cannot be read");
    ProcessResult bad = client(headless({"--script", script("bad.ui", "sleep 1f\nwait Nothing soon\n")}));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(lastLine(bad.log), "bad.ui:2: wait Nothing soon: unknown state soon");
    // Neither run may have got as far as creating the data folder.
    EXPECT_FALSE(std::filesystem::exists(m_directory.file("data")));
}

TEST_F(ProgramTest, AValuesOrDeploymentFileThatFailsEndsWithThree) {
    ProcessResult values = client(headless({"--values", m_directory.file("none.xml"), "--frames", "1"}));
    EXPECT_EQ(values.status, 3);
    // The message is checked too, since status 3 alone does not tell a values failure from a
    // deployment one.
    EXPECT_NE(values.log.find("values file " + m_directory.file("none.xml") + " cannot be read"),
              std::string::npos)
        << values.log;
    writeFile(m_directory.file("broken.conf"), "this line has no equals sign\n");
    ProcessResult deployment =
        client(headless({"--frames", "1"}), {{"MJ_DEPLOYMENT", m_directory.file("broken.conf")}});
    EXPECT_EQ(deployment.status, 3);
    EXPECT_NE(deployment.log.find("mahjong-client: deployment: "), std::string::npos) << deployment.log;
    // This file can be read but stops in the middle of an attribute, so it fails in parsing,
    // unlike the absent none.xml.
    writeFile(m_directory.file("malformed.xml"), "<ScriptValue><ScriptValueInt Key=");
    ProcessResult malformed =
        client(headless({"--values", m_directory.file("malformed.xml"), "--frames", "1"}));
    EXPECT_EQ(malformed.status, 3) << malformed.tail();
}

TEST_F(ProgramTest, AssetsWithoutADeploymentFileEndWithThree) {
    // The folder has to exist: a missing one is a bad flag and ends with 2, not 3.
    std::filesystem::create_directories(m_directory.file("assets"));
    ProcessResult run = client(headless({"--assets", m_directory.file("assets"), "--frames", "1"}));
    EXPECT_EQ(run.status, 3) << run.tail();
    EXPECT_NE(run.log.find("mahjong-client: deployment: "), std::string::npos) << run.log;
}

TEST_F(ProgramTest, TheLogLevelFiltersStderr) {
    // Past the splash: the logon screen's connection to the closed port logs info and warning lines.
    const std::vector<std::string> pastSplash = {"--frames", "240", "--time-scale", "20"};
    ProcessResult info = client(headless(pastSplash));
    // The leading newline ties the level letter to the start of a line.
    EXPECT_NE(info.log.find("\nI "), std::string::npos) << info.log;
    EXPECT_NE(info.log.find("\nW "), std::string::npos) << info.log;
    std::vector<std::string> quietFlags = pastSplash;
    quietFlags.insert(quietFlags.end(), {"--log-level", "error"});
    ProcessResult quiet = client(headless(quietFlags));
    EXPECT_EQ(quiet.status, 0);
    // Searched without the newline, so a first line of that level would be found as well.
    EXPECT_EQ(quiet.log.find("I "), std::string::npos) << quiet.log;
    EXPECT_EQ(quiet.log.find("W "), std::string::npos) << quiet.log;
}

TEST_F(ProgramTest, HeadlessFramesEndWithZeroAndMakeTheDataFolderPrivate) {
    ProcessResult run = client(headless({"--frames", "3"}));
    EXPECT_EQ(run.status, 0) << run.tail();
    struct stat info {};
    ASSERT_EQ(::stat(m_directory.file("data").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode; 0700 leaves access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ProgramTest, ScriptStatusesBecomeTheProgramsStatus) {
    struct Case {
        const char* name;
        const char* text;
        int status;
        const char* lastLine;  // null: no failure line
    } cases[] = {
        {"end.ui", "wait KXSplashScence visible\n", 0, nullptr},
        {"exit.ui", "wait KXSplashScence visible\nexit 42\n", 42, nullptr},
        {"fail.ui", "# the splash has no such widget\nexpect KXSplashScence:NoSuchWidget visible\n", 1,
         "fail.ui:2: expect KXSplashScence:NoSuchWidget visible: no node matches"},
        {"limit.ui", "limit 300ms\nwait NoSuchWidget visible within 20s\n", 4,
         "limit.ui:2: wait NoSuchWidget visible within 20s: limit of 0.3 s passed"},
    };
    for (const Case& c : cases) {
        ProcessResult run = client(headless({"--script", script(c.name, c.text)}));
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.tail();
        if (c.lastLine) {
            EXPECT_EQ(lastLine(run.log), c.lastLine) << c.name;
        }
    }
}

TEST_F(ProgramTest, AProgramThatEndsBeforeTheScriptEndsWithFive) {
    // The script wants 600 frames but the program stops after 5, so the sleep is still pending at
    // the end.
    ProcessResult run = client(headless({"--frames", "5", "--script", script("long.ui", "sleep 600f\n")}));
    EXPECT_EQ(run.status, 5) << run.tail();
    EXPECT_EQ(lastLine(run.log), "long.ui:1: sleep 600f: the program ended first");
}

TEST_F(ProgramTest, TimeScaleShortensTheSplashOnTheFrameClock) {
    // The splash switches to the logon screen after 3 s of frame time: 0.3 s of wall clock at ten times.
    std::string text = "wait KXSplashScence visible\nwait KXLogonScence visible within 1500ms\n";
    // The 1500 ms of the wait run on the wall clock: at ten times the speed the switch comes after
    // about 0.3 s, well inside them.
    ProcessResult fast = client(headless({"--time-scale", "10", "--script", script("fast.ui", text)}));
    EXPECT_EQ(fast.status, 0) << fast.tail();
    // At normal speed the same switch needs 3 s, so the same wait has to time out.
    ProcessResult normal = client(headless({"--script", script("normal.ui", text)}));
    EXPECT_EQ(normal.status, 1);
    // rfind from position 0 yields 0 only when the line starts with this text; whatever follows it
    // is left open.
    EXPECT_EQ(lastLine(normal.log)
                  .rfind("normal.ui:2: wait KXLogonScence visible within 1500ms: timed out after 1.5 s", 0),
              0u)
        << normal.log;
}

TEST_F(ProgramTest, AScreenshotWithoutGlEndsWith77) {
    // The flags are spelled out because headless() would add --headless, which is refused together
    // with --screenshot.
    ProcessResult run = client(
        {"--frames", "1", "--data-dir", m_directory.file("data"), "--screenshot", m_directory.file("s.png")},
        {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(run.status, 77) << run.tail();
    EXPECT_FALSE(std::filesystem::exists(m_directory.file("s.png")));
}

TEST_F(ProgramTest, AScreenshotUnderAWindowIsSavedOrEndsWithSix) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    ProcessResult saved = client(
        {"--frames", "2", "--data-dir", m_directory.file("data"), "--screenshot", m_directory.file("s.png")});
    EXPECT_EQ(saved.status, 0) << saved.tail();
    // file_size throws when the file is missing, which GoogleTest also reports as a failure.
    EXPECT_GT(std::filesystem::file_size(m_directory.file("s.png")), 0u);
    // The folders above the file do not exist, so the picture cannot be written there.
    ProcessResult failed = client({"--frames", "2", "--data-dir", m_directory.file("data"), "--screenshot",
                                   m_directory.file("no/such/folder/s.png")});
    EXPECT_EQ(failed.status, 6) << failed.tail();
}

TEST_F(ProgramTest, TheScriptsScreenshotIsSavedInAWindowAndSkippedHeadless) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    std::string text = "wait KXSplashScence visible\nscreenshot \"" + m_directory.file("splash.png") + "\"\n";
    ProcessResult window =
        client({"--data-dir", m_directory.file("data"), "--script", script("shot.ui", text)});
    EXPECT_EQ(window.status, 0) << window.tail();
    EXPECT_GT(std::filesystem::file_size(m_directory.file("splash.png")), 0u);
    // Without this the picture from the first run would still be there and break the last check.
    std::filesystem::remove(m_directory.file("splash.png"));
    // The same script passes without a window: the skipped screenshot is logged and does not count
    // as a failure.
    ProcessResult none = client(headless({"--script", script("shot.ui", text)}));
    EXPECT_EQ(none.status, 0) << none.tail();
    EXPECT_NE(none.log.find("driver: screenshot " + m_directory.file("splash.png") + " skipped (no window)"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_directory.file("splash.png")));
}

TEST_F(ProgramTest, ClosingTheWindowEndsWithZero) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    // SDL turns SIGTERM into the window's quit request once the window is open.
    const std::string log = m_directory.file("window.log");
    // The shell starts the client in the background and looks for the window line in its log up to
    // 300 times, 0.1 s apart, so for about 30 s. It then sends SIGTERM, copies the log to its own
    // stderr, where runProgram captures it, and exits with the client's status.
    std::string command =
        std::string("\"") + MJ_CLIENT_BINARY + "\" --data-dir \"" + m_directory.file("data") + "\" 2>\"" +
        log + "\" & pid=$!; for i in $(seq 300); do grep -q 'GLView: window' \"" + log +
        "\" && break; sleep 0.1; done; sleep 0.5; kill -TERM $pid; wait $pid; status=$?; cat \"" + log +
        "\" >&2; exit $status";
    // This starts bash instead of the client, so client() cannot be used and its environment is
    // repeated here.
    ProcessResult run = endtoend::runProgram(
        {"/bin/bash", "-c", command},
        {{"SDL_AUDIODRIVER", "dummy"}, {"MJ_LOGIN_ADDRESS", "127.0.0.1"}, {"MJ_LOGIN_PORT", "1"}},
        m_directory.path(), 60);
    // Had the signal simply killed the client, bash would report 128 + 15 = 143, so 0 means the
    // client ended by itself.
    EXPECT_EQ(run.status, 0) << run.tail();
    // The loop also goes on when its tries run out, so this confirms that a window was really
    // open.
    EXPECT_NE(run.log.find("GLView: window"), std::string::npos) << run.tail();
}

}  // namespace
