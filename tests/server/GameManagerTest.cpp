// The game manager against an in-test game server on loopback, driven by the frame loop (frames of a fixed
// dt where the watchdog's 15 seconds and the search's 3 seconds must pass, real-time frames where packets
// must travel): connecting, the watchdog in service and during the logon, the bounded in-game search,
// resuming a seated game, and the texts it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "FakeLoginServer.h"
#include "ServerTestSupport.h"
#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "server/GameManagerBase.h"
#include "ui/TimeManager.h"

namespace {

using missiontest::FakeLoginServer;
using missiontest::RefusingPort;
using namespace servertest;

constexpr uint32_t kMe = 1001;
constexpr uint16_t kKindID = 310;
constexpr uint16_t kGoodServer = 7;
constexpr uint16_t kOtherServer = 8;
constexpr uint16_t kRefusingServer = 9;
constexpr const char* kPassword = "0123456789abcdef0123456789abcdef";

// Keeps what the manager shows in order of arrival, with one list for each kind of call, so a test
// can tell a literal text from a script key and a top banner from a notice box.
class RecordingNotices : public IGameNoticeSink {
public:
    void ShowTopMsg(const std::string& text) override { top.push_back(text); }
    void ShowTopMsgByScript(const std::string& key) override { topScript.push_back(key); }
    void ShowNoticeMsgByScript(const std::string& key) override { noticeScript.push_back(key); }
    size_t count(const std::vector<std::string>& list, const std::string& key) const {
        return size_t(std::count(list.begin(), list.end(), key));
    }
    std::vector<std::string> top, topScript, noticeScript;
};

// The user session's side of the search: counts the questions, keeps the shared id, and answers the way
// the in-game mission does when the test says what the login server replies.
class ScriptedCheck : public IInGameServerCheck {
public:
    void resetInGameServerConnect() override { ++resets; }
    void checkInGameServer() override { ++checks; }
    void setInGameServerDisID(int value) override { id = value; }
    int getInGameServerDisID() override { return id; }

    // The reply names a server while the timer is pending: the timer is cancelled, then the connect.
    void answerServer(GameManagerBase& manager, int serverID) {
        if (id >= 0) TimeManager::Instance().removeByID(id);
        id = -1;
        manager.connectGameServerByServerID(serverID);
    }
    // The reply says the user sits nowhere while the timer is pending.
    void answerNoServer() {
        // Only a pending ID turns into -2, and the timer itself keeps running: the manager learns
        // of the answer when that timer next fires, or when a logon finishes first.
        if (id >= 0) id = -2;
    }

    int resets = 0;
    int checks = 0;
    // Holds a timer ID of 0 or more while a search is pending, -1 when there is none, and -2 once
    // the reply said that the user sits nowhere.
    int id = -1;
};

// Stands in for the table and counts the two calls the tests ask about: the reset when a game is
// entered and the close when a search series is given up.
class RecordingKernel : public IClientKernelSink {
public:
    void clearInfo() override { ++cleared; }
    void CloseGameClient() override { ++closes; }
    int cleared = 0;
    int closes = 0;
};

// Plays kind 310 only. Any other kind gets a null kernel, which is how the tests reach the path
// where the program cannot play the game. Each request is recorded, including the refused ones.
class TestManager : public GameManagerBase {
public:
    // The session hands the game's close to the kernel: end it while the kernel below still lives.
    ~TestManager() override { disconnectServer(); }
    IClientKernelSink* CreateGame(uint16_t kindID) override {
        created.push_back(kindID);
        return kindID == kKindID ? &kernel : nullptr;
    }
    void loadGameBaseData(uint16_t kindID) override { loaded.push_back(kindID); }

    RecordingKernel kernel;
    std::vector<uint16_t> created;
    std::vector<uint16_t> loaded;
};

// How the in-test game server answers a logon.
enum class Logon { Full, Silent, SuccessOnly };

// Lists three servers of one kind and drives one manager against them with two clocks: realTime
// lets packets travel over loopback, while frameClock makes seconds of timer time pass without
// waiting for them.
class GameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Director::instance().restart();
        DF::shared()->init(kKindID, 4, 0x06060003, "Game");
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        user->dwUserID = kMe;
        std::strcpy(user->szPassword, kPassword);
        CServerListData::purge();
        tagGameKind kind{};
        kind.wKindID = kKindID;
        CServerListData::shared()->InsertGameKind(&kind);
        // The online counts 5, 9 and 50 decide the choice by kind: the good server is the least
        // busy one.
        addServer(kGoodServer, "127.0.0.1", server.port(), 5);
        addServer(kOtherServer, "127.0.0.1", other.port(), 9);
        addServer(kRefusingServer, "127.0.0.1", refusing.port(), 50);
        // Both servers follow the same script but keep their own records of connections and
        // packets, so a test can tell which of them was reached.
        server.setHandler(
            [this](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) { answer(fake, packet); });
        other.setHandler(
            [this](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) { answer(fake, packet); });
        manager = new TestManager();
        manager->setNoticeSink(&notices);
        manager->setInGameServerCheck(&check);
    }
    void TearDown() override {
        // The manager goes first, while the timers and the server list it works with still exist.
        manager->release();
        TimeManager::DestroyInstance();
        CServerListData::purge();
        engine::Director::instance().restart();
    }

    static void addServer(uint16_t id, const char* address, int port, uint32_t online) {
        tagGameServer record{};
        record.wKindID = kKindID;
        record.wServerID = id;
        record.wServerType = GAME_GENRE_PRIVATE;
        record.wServerPort = uint16_t(port);
        record.dwOnLineCount = online;
        std::strcpy(record.szServerAddr, address);
        std::strcpy(record.szServerName, "room server");
        CServerListData::shared()->InsertGameServer(&record);
    }

    // Plays the server's part of a logon as far as the logon mode allows, and grants a sit-down.
    // The mode is read when the logon packet arrives, so a test may change it between two
    // connections.
    void answer(FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        const int c = packet.connection;
        if (packet.main == MDM_GR_LOGON && packet.sub == SUB_GR_LOGON_USERID) {
            if (logon == Logon::Silent) return;
            // The body is all zeros, but its length counts: the manager resets its watchdog only
            // for a logon success of exactly this size.
            fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_SUCCESS, Bytes(GameManagerBase::kLogonSuccessSize));
            // Stopping here leaves the session in ServiceStatus_Validate, since the logon finish
            // is not sent.
            if (logon == Logon::SuccessOnly) return;
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, configServer(2, 4));
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_FINISH, Bytes());
            TestUser me{kMe};
            // A user already playing at table 1, chair 2 makes the manager resume the game instead
            // of asking for a seat.
            if (seated) me = TestUser{kMe, 1, 2, US_PLAYING};
            fake.send(c, MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me));
            fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_FINISH, Bytes());
        } else if (packet.main == MDM_GR_USER && packet.sub == SUB_GR_USER_SITDOWN) {
            // The seat asked for is not looked at; the user is put at table 0, chair 0.
            fake.send(c, MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kMe, 0, 0, US_SIT));
        }
    }

    bool runUntil(const std::function<bool()>& predicate) { return realTime.runUntil(predicate, 5.0); }
    // Frames of 0.5 s of frame clock, run back to back.
    void advance(float seconds) {
        // Adding 0.5 before the cast rounds to the nearest whole frame. With 0.5 s frames, 3 s
        // gives 6 frames and 15.5 s gives 31.
        frameClock.runFrames(unsigned(seconds / frameClock.fixedDeltaTime() + 0.5f));
    }
    enServiceStatus status() const { return manager->session()->GetServiceStatus(); }
    size_t sent(const FakeLoginServer& to, uint16_t main, uint16_t sub) const {
        return to.receivedWith(main, sub).size();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // to its next line.
    void logOnToGoodServer() {
        ASSERT_TRUE(manager->connectGameServerByServerID(kGoodServer));
        ASSERT_TRUE(runUntil([this] { return manager->session()->IsService(); }));
    }

    FakeLoginServer server;
    FakeLoginServer other;
    RefusingPort refusing;
    Logon logon = Logon::Full;
    bool seated = false;
    RecordingNotices notices;
    ScriptedCheck check;
    TestManager* manager = nullptr;
    engine::HeadlessRunner realTime;
    engine::HeadlessRunner frameClock{0.5f};
};

// Connecting --------------------------------------------------------------------------------------------

TEST_F(GameManagerTest, KindWithoutServerSaysSoAndReportsFailure) {
    // SetUp lists kind 310 only, so there is no server to pick for 302: the manager shows one
    // script text and the session is left untouched.
    EXPECT_FALSE(manager->connectGameServerByKindID(302));
    EXPECT_EQ(notices.topScript, std::vector<std::string>{"System_Tips_2"});
    EXPECT_EQ(status(), ServiceStatus_Unknown);
    EXPECT_EQ(manager->chosenServerID(), 0);
}

TEST_F(GameManagerTest, KindPicksTheLeastBusyServerAndSitsDownAfterTheLogon) {
    ASSERT_TRUE(manager->connectGameServerByKindID(kKindID));
    EXPECT_EQ(manager->chosenServerID(), kGoodServer);
    EXPECT_EQ(manager->loaded, std::vector<uint16_t>{kKindID});
    // The game option is the last packet of the chain: logon, sit-down, seated status, game made,
    // option. Once it has arrived, the earlier steps can be checked without further waiting.
    ASSERT_TRUE(runUntil([this] { return sent(server, MDM_GF_FRAME, SUB_GF_GAME_OPTION) == 1; }));
    EXPECT_EQ(sent(server, MDM_GR_USER, SUB_GR_USER_SITDOWN), 1u);
    EXPECT_EQ(manager->created, std::vector<uint16_t>{kKindID});
    EXPECT_EQ(manager->kernel.cleared, 1);
}

TEST_F(GameManagerTest, UnlistedServerIdIsRefused) {
    EXPECT_FALSE(manager->connectGameServerByServerID(4242));
    EXPECT_FALSE(manager->connectGameServerByServerID(-1));
    EXPECT_EQ(status(), ServiceStatus_Unknown);
}

TEST_F(GameManagerTest, AFailedConnectDoesNotBlockTheNextOne) {
    // True means only that the attempt has begun. The refusal comes some frames later as a socket
    // error, which starts a search.
    ASSERT_TRUE(manager->connectGameServerByServerID(kRefusingServer));
    ASSERT_TRUE(runUntil([this] { return check.checks == 1; }))
        << "the refused connection reports a socket error";
    ASSERT_EQ(status(), ServiceStatus_Entering) << "the session itself keeps the failed attempt's status";
    // The manager must not take the leftover Entering status for a connection still in progress,
    // or no later connect would get through.
    EXPECT_TRUE(manager->connectGameServerByServerID(kGoodServer));
    EXPECT_TRUE(runUntil([this] { return manager->session()->IsService(); }));
    EXPECT_EQ(notices.top.size(), 0u) << "no refusal (System_Tips_1) shown";
}

TEST_F(GameManagerTest, AConnectionClosedBeforeTheLogonFinishDoesNotBlockTheNextOne) {
    logon = Logon::SuccessOnly;
    ASSERT_TRUE(manager->connectGameServerByServerID(kGoodServer));
    ASSERT_TRUE(runUntil([this] { return status() == ServiceStatus_Validate; }));
    // Both servers read this one mode, so it has to change before the second connect for the other
    // server to finish its logon.
    logon = Logon::Full;
    EXPECT_TRUE(manager->connectGameServerByServerID(kOtherServer));
    EXPECT_TRUE(runUntil([this] { return manager->session()->IsService(); }));
    EXPECT_EQ(manager->chosenServerID(), kOtherServer);
}

TEST_F(GameManagerTest, ARefusedServerIsNotRemembered) {
    logOnToGoodServer();
    // A record without a server id, which the session refuses before any connection.
    CGameServerItem unnamed;
    // Address and port stay valid, so the zero ID alone is what gets this record refused.
    unnamed.m_GameServer = CServerListData::shared()->SearchGameServer(kGoodServer)->m_GameServer;
    unnamed.m_GameServer.wServerID = 0;
    EXPECT_FALSE(manager->connectGameServer(&unnamed));
    EXPECT_EQ(manager->chosenServerID(), kGoodServer);
    // The reconnect goes back to the server that was accepted.
    manager->connectServer();
    // Two accepted connections are the first logon and the reconnect. Had the refused record been
    // remembered, the good server would have seen only one.
    ASSERT_TRUE(runUntil([this] { return server.accepted() == 2 && manager->session()->IsService(); }));
}

// Watchdog ----------------------------------------------------------------------------------------------

TEST_F(GameManagerTest, SilenceInServiceShowsOneNoticeAndReconnectsToTheSameServer) {
    logOnToGoodServer();
    // 31 frames of 0.5 s pass the watchdog's 15 s limit by one frame.
    advance(15.5f);
    EXPECT_EQ(notices.noticeScript, std::vector<std::string>{"NetReconnectError"});
    // The reconnect needs packets to travel, so it is awaited on the real-time runner and not on
    // the frame clock.
    ASSERT_TRUE(runUntil([this] { return server.accepted() == 2 && manager->session()->IsService(); }));
    EXPECT_EQ(sent(server, MDM_GR_LOGON, SUB_GR_LOGON_USERID), 2u);
    EXPECT_EQ(manager->reconnectState(), GameManagerBase::ReconnectIdle);
    EXPECT_EQ(notices.noticeScript.size(), 1u);
    EXPECT_EQ(check.checks, 0) << "a reconnect, not a search";
}

TEST_F(GameManagerTest, ProbesEveryFewSecondsKeepTheConnection) {
    logOnToGoodServer();
    // Eight rounds of 5 s make 40 s, far over the 15 s limit, so the connection lasts only if the
    // probes keep resetting the watchdog.
    for (int i = 0; i < 8; ++i) {
        server.send(0, net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, Bytes{1, 2, 3, 4});
        // Waiting for the echo makes sure that the session has handled this probe before the clock
        // moves on.
        ASSERT_TRUE(runUntil(
            [&] { return sent(server, net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT) == size_t(i + 1); }));
        advance(5);
    }
    EXPECT_TRUE(notices.noticeScript.empty());
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_TRUE(manager->session()->IsService());
}

TEST_F(GameManagerTest, ALogonThatNeverFinishesIsDroppedAndSearchedFor) {
    for (Logon mode : {Logon::Silent, Logon::SuccessOnly}) {
        SCOPED_TRACE(mode == Logon::Silent ? "status 1" : "status 3");
        logon = mode;
        // The recorder lives through both rounds, so each round compares with the count it started
        // from.
        const int checksBefore = check.checks;
        ASSERT_TRUE(manager->connectGameServerByServerID(kGoodServer));
        const enServiceStatus expected =
            mode == Logon::Silent ? ServiceStatus_Entering : ServiceStatus_Validate;
        // The status is Entering from the moment the connect begins, so in the silent round it is
        // the logon packet that shows the connection was really made.
        ASSERT_TRUE(runUntil(
            [&] { return status() == expected && sent(server, MDM_GR_LOGON, SUB_GR_LOGON_USERID) > 0; }));
        advance(15.5f);
        // During a logon the watchdog drops the connection and asks where the user sits. The
        // reconnect notice belongs to a connection in service, so none is shown.
        EXPECT_EQ(status(), ServiceStatus_NetworkDown);
        EXPECT_EQ(check.checks, checksBefore + 1);
        EXPECT_GE(check.id, 0) << "a search timer pending";
        EXPECT_TRUE(notices.noticeScript.empty());
        // Cancels this round's timer and sets the ID back to -1, so the next round starts without
        // a pending search.
        check.answerServer(*manager, kGoodServer);
    }
}

TEST_F(GameManagerTest, TwentySecondsInTheBackgroundFireNoWatchdog) {
    logOnToGoodServer();
    engine::Director& director = engine::Director::instance();
    director.stopAnimation();
    manager->applicationDidEnterBackground();
    // 20 s would pass the 15 s limit if the time in the background counted.
    advance(20);
    director.startAnimation();
    manager->applicationWillEnterForeground();
    advance(2);
    EXPECT_TRUE(notices.noticeScript.empty());
    // The 2 s after the return may count but the 20 s before it must not, so the watchdog has to
    // stand well under 5 s.
    EXPECT_LT(manager->watchdogTime(), 5.0f);
    EXPECT_EQ(server.accepted(), 1);
}

// Search ------------------------------------------------------------------------------------------------

TEST_F(GameManagerTest, WithoutAnAnswerTenSearchesThreeSecondsApartEndTheGame) {
    logOnToGoodServer();
    // The user has to be at the table first, because the end of the series is checked through the
    // close of the kernel made here.
    ASSERT_TRUE(runUntil([this] { return sent(server, MDM_GF_FRAME, SUB_GF_GAME_OPTION) == 1; }))
        << "at the table";
    server.close(0);
    // The first search goes out on the socket error itself, without waiting for a timer.
    ASSERT_TRUE(runUntil([this] { return check.checks == 1; }));
    // Searches 2 to 10 each follow an unanswered 3 s wait, one for each timer firing.
    for (int search = 2; search <= GameManagerBase::kMaxSearches; ++search) {
        advance(3);
        EXPECT_EQ(check.checks, search);
    }
    EXPECT_TRUE(notices.topScript.empty());
    // The tenth question also gets its full 3 s; the text and the close come only when that wait
    // runs out.
    advance(3);
    EXPECT_EQ(notices.count(notices.topScript, "GameNetReconnectError"), 1u);
    EXPECT_EQ(manager->kernel.closes, 1) << "the table closed";
    EXPECT_EQ(check.id, -1);
    // 30 s would be enough for ten more searches if a timer were still running.
    advance(30);
    EXPECT_EQ(check.checks, GameManagerBase::kMaxSearches) << "the series has ended";
}

TEST_F(GameManagerTest, AnUnreachableServerThatKeepsBeingNamedIsTriedTenTimesAtMost) {
    ASSERT_TRUE(manager->connectGameServerByServerID(kRefusingServer));
    int answered = 0;
    // Each question is answered with the unreachable server within a second, before its timer fires.
    ASSERT_TRUE(realTime.runUntil(
        [&] {
            // Answers each question once, and only while its timer is pending. The connect this
            // starts is refused, which raises the next socket error and with it the next search.
            if (check.checks > answered && check.id >= 0) {
                answered = check.checks;
                check.answerServer(*manager, kRefusingServer);
            }
            return notices.count(notices.topScript, "GameNetReconnectError") == 1;
        },
        10.0));
    // An answer that names a server does not restore the count. Only a finished logon does, so a
    // server that stays unreachable cannot keep the series going.
    EXPECT_EQ(check.checks, GameManagerBase::kMaxSearches);
    EXPECT_EQ(TimeManager::Instance().registrationCount(), 0u);
}

TEST_F(GameManagerTest, SocketErrorsWhileASearchIsPendingStartNoSecondTimer) {
    // This error asks the question and starts the timer. The two that follow find an ID of 0 or
    // more and must leave count, ID and timer as they are.
    manager->onEventTCPSocketError(1);
    const int pending = check.id;
    manager->onEventTCPSocketError(2);
    manager->onEventTCPSocketError(3);
    EXPECT_EQ(check.checks, 1);
    EXPECT_EQ(check.id, pending);
    EXPECT_EQ(TimeManager::Instance().registrationCount(), 1u);
}

TEST_F(GameManagerTest, TheAnswerNoServerEndsTheGameWithItsText) {
    manager->onEventTCPSocketError(1);
    check.answerNoServer();
    // The timer fires after 3 s, finds -2 in place of its ID, shows the text and puts the ID back
    // to -1.
    advance(3);
    EXPECT_EQ(notices.topScript, std::vector<std::string>{"JoinRoomNumError"});
    EXPECT_EQ(check.id, -1);
    advance(6);
    EXPECT_EQ(check.checks, 1);
}

TEST_F(GameManagerTest, ALogonFinishCancelsTheSearchAndRestoresAllSearches) {
    manager->onEventTCPSocketError(1);
    // One unanswered wait brings the count of questions to 2, so the logon below has a used-up
    // search to restore.
    advance(3);
    ASSERT_EQ(check.checks, 2);
    check.answerServer(*manager, kGoodServer);
    ASSERT_TRUE(runUntil([this] { return manager->session()->IsService(); }));
    EXPECT_EQ(manager->searchCount(), 0);
    EXPECT_EQ(TimeManager::Instance().registrationCount(), 0u);
}

TEST_F(GameManagerTest, ALogonFinishAfterTheAnswerNoServerLetsTheNextFailureSearch) {
    manager->onEventTCPSocketError(1);
    check.answerNoServer();
    // The logon finishes while the ID is still -2. It has to become -1 here, or the old answer
    // would stand in the way of the next failure's search.
    logOnToGoodServer();
    EXPECT_EQ(check.id, -1);
    manager->onEventTCPSocketError(2);
    EXPECT_EQ(check.checks, 2);
    EXPECT_GE(check.id, 0);
}

// Resuming -----------------------------------------------------------------------------------------------

TEST_F(GameManagerTest, ALogonThatFindsTheUserSeatedResumesTheGameWithoutSittingDown) {
    seated = true;
    logOnToGoodServer();
    ASSERT_TRUE(runUntil([this] { return sent(server, MDM_GF_FRAME, SUB_GF_GAME_OPTION) == 1; }));
    // The server already has the user in a seat, so the game is made straight from the logon and
    // no seat is asked for.
    EXPECT_EQ(sent(server, MDM_GR_USER, SUB_GR_USER_SITDOWN), 0u);
    EXPECT_EQ(manager->created, std::vector<uint16_t>{kKindID});
}

TEST_F(GameManagerTest, AKindThisProgramDoesNotPlayEndsTheConnection) {
    // Lists the same in-test server again under kind 302, which TestManager answers with a null
    // kernel.
    CServerListData::purge();
    tagGameKind kind{};
    kind.wKindID = 302;
    CServerListData::shared()->InsertGameKind(&kind);
    tagGameServer record{};
    record.wKindID = 302;
    record.wServerID = kGoodServer;
    record.wServerPort = uint16_t(server.port());
    std::strcpy(record.szServerAddr, "127.0.0.1");
    CServerListData::shared()->InsertGameServer(&record);
    // Being seated takes the manager from the logon directly to CreateGame, without a sit-down in
    // between.
    seated = true;
    ASSERT_TRUE(manager->connectGameServerByKindID(302));
    ASSERT_TRUE(runUntil([this] { return !manager->created.empty(); }));
    EXPECT_EQ(status(), ServiceStatus_NetworkDown);
    EXPECT_EQ(sent(server, MDM_GF_FRAME, SUB_GF_GAME_OPTION), 0u);
}

// Texts --------------------------------------------------------------------------------------------------

TEST_F(GameManagerTest, ServerTextsAreShownAsUtf8Banners) {
    // The two GB18030 characters take 4 bytes and come out as 6 bytes of UTF-8; the ASCII texts
    // below pass through unchanged.
    manager->InsertSystemString("\xC4\xE3\xBA\xC3");  // "ni hao" in GB18030
    manager->InsertNormalString("plain");
    manager->InsertPromptString("prompt", 1);
    manager->InsertSystemStringScript("RoomFull");
    // Leaves no trace in either list: a user's arrival is not shown.
    manager->InsertUserEnter("someone");
    EXPECT_EQ(notices.top, (std::vector<std::string>{"\xE4\xBD\xA0\xE5\xA5\xBD", "plain", "prompt"}));
    EXPECT_EQ(notices.topScript, std::vector<std::string>{"RoomFull"});
}

TEST_F(GameManagerTest, OnlyALogonSuccessOfItsExactSizeResetsTheWatchdog) {
    logOnToGoodServer();
    advance(5);
    // One byte longer than the record, so the same buffer serves for the size above, the size
    // below and the exact size.
    Bytes payload(GameManagerBase::kLogonSuccessSize + 1);
    manager->OnGRLogonSuccess(payload.data(), int(payload.size()));
    // The 5 s are still on the watchdog, less a margin; a reset would have put it at 0.
    EXPECT_GT(manager->watchdogTime(), 4.0f);
    manager->OnGRLogonSuccess(payload.data(), GameManagerBase::kLogonSuccessSize - 1);
    EXPECT_GT(manager->watchdogTime(), 4.0f);
    manager->OnGRLogonSuccess(payload.data(), GameManagerBase::kLogonSuccessSize);
    EXPECT_EQ(manager->watchdogTime(), 0.0f);
}

TEST_F(GameManagerTest, WithoutNoticesOrCheckNothingIsShownAndTheSearchStillEnds) {
    manager->setNoticeSink(nullptr);
    manager->setInGameServerCheck(nullptr);
    EXPECT_FALSE(manager->connectGameServerByKindID(302));
    manager->onEventTCPSocketError(1);
    // With no check to hold the timer ID, a second error must still find the pending search and
    // add no timer.
    manager->onEventTCPSocketError(1);
    EXPECT_EQ(TimeManager::Instance().registrationCount(), 1u);
    // Ten waits of 3 s and 1 s to spare make 31 s, enough for the whole series to run out.
    advance(3.0f * GameManagerBase::kMaxSearches + 1);
    EXPECT_EQ(TimeManager::Instance().registrationCount(), 0u);
    EXPECT_EQ(manager->searchCount(), 0);
}

}  // namespace
