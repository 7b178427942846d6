// The user session: one callback entry per screen, the order of the logon callbacks and the in-game
// check, the in-game answer, the account request now or later, and the head URL's log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "../devserver/DevServerTestSupport.h"
#include "ShellFixture.h"
#include "app/KXHomeScence.h"
#include "app/KXLogonScence.h"
#include "app/shell/UserInfo.h"
#include "tests/support/LogCapture.h"

namespace {

using apptest::ShellTest;

// Exercises the UserInfo session twice over: alone, with replies and callbacks made by hand, and
// against a spawned development server after a real logon. Screen stands for a client screen and
// writes the name of the called method into a vector it does not own, so calls must be set before
// a callback can fire. The server fixture builds on the plain one and registers its counting
// screen only after the logon's own traffic has settled. What the counter then holds comes from
// the request a test makes itself.
class Screen : public TimeNode {
public:
    void first() { calls->push_back("first"); }
    void second() { calls->push_back("second"); }
    std::vector<std::string>* calls = nullptr;
};

class UserInfoTest : public ShellTest {
protected:
    void TearDown() override {
        // Drops the session with its registered screens before the base class takes the scene
        // down. The screens of a test body are already gone here, so their entries must not be
        // called again.
        UserInfo::DestroyInstance();
        ShellTest::TearDown();
    }
};

TEST_F(UserInfoTest, AScreenIsCalledOnceHoweverOftenItRegisters) {
    std::vector<std::string> calls;
    Screen a, b;
    a.calls = b.calls = &calls;
    UserInfo& user = UserInfo::Instance();
    // The first entry of a screen in a list stays: a keeps first, its second registration is
    // ignored, and b adds second, which gives {"first", "second"}.
    user.addLoginSucessCB(&a, &Screen::first);
    user.addLoginSucessCB(&a, &Screen::second);
    user.addLoginSucessCB(&b, &Screen::second);
    // The player-info list is separate from the logon list, so a gets a new entry here, and again
    // the earlier method wins.
    user.addUpPlayerInfoCB(&a, &Screen::second);
    user.addUpPlayerInfoCB(&a, &Screen::first);
    user.LoginSucess();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    CGlobalUserInfo::setUserScore(3);  // the global data tells its sink
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

TEST_F(UserInfoTest, AnInGameAnswerOfServerZeroStartsNoConnection) {
    ASSERT_NE(start(), nullptr);
    uitest::LogCapture log;
    CMD_GP_InGameSeverID reply{7, 0};
    UserInfo::Instance().onUserInGameServerID(&reply);
    EXPECT_EQ(log.countStartingWith("GameManagerBase"), 0u);
    // The same reply with a non-zero server does start a lookup, which shows that the silence
    // above came from the zero.
    reply.dwServerID = 77;
    UserInfo::Instance().onUserInGameServerID(&reply);
    EXPECT_EQ(log.count("GameManagerBase: server 77 is not listed"), 1u) << "a named server is looked up";
}

TEST_F(UserInfoTest, OnlyTheHeadUrlsHostIsLogged) {
    uitest::LogCapture log;
    UserInfo::Instance().setUserIDAndHeadUrl(2, "https://user:pw@head.example/path/0?token=secret");
    EXPECT_EQ(log.count("UserInfo::setUserIDAndHeadUrl head.example sex = 2"), 1u);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw@"), std::string::npos) << line;
    }
    // Without a scheme there is no host to cut out, and the result is empty.
    EXPECT_EQ(UserInfo::urlHost("no url"), "");
    EXPECT_EQ(UserInfo::urlHost("http://a.b"), "a.b");
}

class UserInfoServerTest : public UserInfoTest {
protected:
    void SetUp() override {
        UserInfoTest::SetUp();
        // The server has to run first, because its port is written into the values file that the
        // client's layer reads.
        ASSERT_TRUE(m_server.start()) << m_server.log();
        const std::string values = valuesFile(
            "server.xml",
            "<ScriptValueStr Key=\"address\" Value=\"127.0.0.1\"/>\n<ScriptValueInt Key=\"Port\" Value=\"" +
                std::to_string(m_server.port()) + "\"/>\n<ScriptValueInt Key=\"FreeLogon\" Value=\"1\"/>");
        ASSERT_NE(start({values}), nullptr);
        KXScenceManager::Instance().InLogonScence();
        // The free logon is pressed only once the logon screen has its review answer.
        ASSERT_TRUE(
            backend.runner().runUntil([] { return KXLogonScence::Instance().reviewAnswered(); }, 10.0));
        KXLogonScence::Instance().Button_FreeLogon(nullptr, nullptr);
        ASSERT_TRUE(backend.runner().runUntil([] { return CGlobalUserInfo::getGameID() != 0; }, 10.0));
        // Let the logon's own account request and head modification finish.
        backend.runner().runFor(1.0);
        // Registered after the wait, so m_calls starts empty and counts only what the test asks
        // for.
        m_counter.calls = &m_calls;
        UserInfo::Instance().addUpPlayerInfoCB(&m_counter, &Screen::first);
    }
    // Declared before the server, which is built from it and therefore also ends before the folder
    // does.
    devserver::testing::TemporaryDirectory m_directory;
    devserver::testing::SpawnedServer m_server{m_directory};
    std::vector<std::string> m_calls;
    Screen m_counter;
};

TEST_F(UserInfoServerTest, AnAccountRequestWithoutDelayGoesAtOnce) {
    UserInfo::Instance().reqAccountInfo(0);
    EXPECT_TRUE(backend.runner().runUntil([&] { return !m_calls.empty(); }, 5.0)) << m_server.log();
}

TEST_F(UserInfoServerTest, AnAccountRequestWithADelayGoesOnceAfterIt) {
    UserInfo::Instance().reqAccountInfo(0.5f);
    // 0.45 s of frame time in 45 frames 10 ms apart: a request sent now would be answered in time.
    for (int i = 0; i < 45; ++i) {
        ::usleep(10000);
        // 45 frames of 0.01 s make 0.45 s, just short of the 0.5 s asked for. The real pause
        // before each frame gives the server time to answer a request sent too early.
        director.mainLoop(0.01f);
    }
    EXPECT_TRUE(m_calls.empty()) << "not before half a second of frame time";
    EXPECT_TRUE(backend.runner().runUntil([&] { return !m_calls.empty(); }, 5.0)) << m_server.log();
    // One more second of frames, so that a repeating timer would show up as a second call.
    backend.runner().runFor(1.0);
    EXPECT_EQ(m_calls.size(), 1u);
}

}  // namespace
