// CCallMission over loopback TCP against the in-test login server: the link queue (order, open connection,
// re-entrant calls, time-out), and the reply table (first match by sub command only; unknown closes).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "engine/ByteOrder.h"
#include "engine/HeadlessRunner.h"
#include "net/mission/CallMission.h"

namespace {

using missiontest::FakeLoginServer;

// Runs a call mission against the fake login server and compares the socket events the mission saw
// with the packets the server deciphered. The server is polled from the frames that the runner
// turns, so a packet shows up there only after runUntil or runFor. What a test checks directly
// after start(), with no frame in between, therefore happened inside that call.
constexpr uint16_t kRequestMain = 3;
constexpr uint16_t kRequestSub = 77;

// A call mission whose request sends its number as a 4-byte payload, and which records events.
class TestCallMission : public CCallMission {
public:
    explicit TestCallMission(int port) : CCallMission("TestCallMission", "127.0.0.1", port) {}

    // Queues first and starts second, so the call is already waiting whether start() has to
    // connect or finds the link open. The lambda holds this, so the mission must outlive its
    // queued calls.
    void request(int value) {
        addLinkCallFun([this, value] { sendValue(value); });
        start();
    }
    // Sends directly without queueing, so it belongs inside a queued call, which runs when the
    // link is up.
    void sendValue(int value) {
        char payload[4];
        engine::storeLE<int32_t>(payload, value);
        send(kRequestMain, kRequestSub, payload, sizeof payload);
    }

    void onEventTCPSocketLink() override {
        // The event is recorded before the base handler runs, here and in the two overrides below.
        // Events that the base handler sets off in turn are then listed after their cause.
        events.push_back("link");
        CCallMission::onEventTCPSocketLink();
    }
    void onEventTCPSocketShut() override {
        events.push_back("shut");
        CCallMission::onEventTCPSocketShut();
    }
    void onEventTCPSocketError(int code) override {
        events.push_back("error " + std::to_string(code));
        CCallMission::onEventTCPSocketError(code);
    }

    std::vector<std::string> events;
};

// A payload that is not 4 bytes long becomes -1, a value that no test sends, so a malformed
// request fails the comparison and is not read past its end.
std::vector<int> valuesSent(const FakeLoginServer& server) {
    std::vector<int> values;
    for (const auto& packet : server.receivedWith(kRequestMain, kRequestSub)) {
        values.push_back(packet.payload.size() == 4 ? engine::loadLE<int32_t>(packet.payload.data()) : -1);
    }
    return values;
}

class CallMissionTest : public ::testing::Test {
protected:
    bool runUntil(const std::function<bool()>& condition, double seconds = 5) {
        return m_runner.runUntil(condition, seconds);
    }
    void runFor(double seconds) { m_runner.runFor(seconds); }

    // As a fixture member the runner outlives the server and the mission, which are locals of the
    // test body.
    engine::HeadlessRunner m_runner;
};

TEST_F(CallMissionTest, TwoRequestsQueuedBeforeTheLinkGoOutInOrder) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    // This call is only queued. request(2) adds the second one and starts the connection, so both
    // are waiting when the link comes up.
    mission.addLinkCallFun([&] { mission.sendValue(1); });
    mission.request(2);
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 2; }));
    EXPECT_EQ(valuesSent(server), (std::vector<int>{1, 2}));
    EXPECT_EQ(mission.queuedCalls(), 0u);
}

TEST_F(CallMissionTest, StartOnAnOpenConnectionSendsAtOnce) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 1; }));
    mission.request(2);
    // Sent inside start(): no link event from a new connection is needed.
    EXPECT_EQ(mission.events, (std::vector<std::string>{"link", "link"}));
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 2; }));
    // One accepted connection shows that the second link event came from start() on the open link
    // and not from a reconnect.
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(CallMissionTest, RepliesGoToTheFirstHandlerOfTheirSubCommandWhateverTheMain) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    std::vector<std::string> handled;
    mission.addNetCall([&](void*, int size) { handled.push_back("first " + std::to_string(size)); }, 5);
    mission.addNetCall([&](void*, int) { handled.push_back("second"); }, 5);
    // The request went out with main command 3 and the reply comes back with 9, so only the sub
    // command 5 can lead to a handler. The expected "first 3" shows that the size passed on is
    // that of the payload, without the header.
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        fake.send(packet.connection, 9, 5, "abc", 3);
    });
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return !handled.empty(); }));
    EXPECT_EQ(handled, (std::vector<std::string>{"first 3"}));
    EXPECT_TRUE(mission.isAlive());
}

TEST_F(CallMissionTest, AnUnregisteredSubCommandClosesTheConnection) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    mission.addNetCall([](void*, int) {}, 5);
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        // The main command equals that of the request, and still the reply is refused, because
        // only sub command 5 has a handler.
        fake.send(packet.connection, 3, 6, nullptr, 0);
    });
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return server.closedByPeer() == 1; }));
    EXPECT_FALSE(mission.isAlive());
    EXPECT_EQ(mission.events.back(), "shut");
}

TEST_F(CallMissionTest, AFailedConnectDropsTheQueueUnsent) {
    missiontest::RefusingPort refusing;
    TestCallMission mission(refusing.port());
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return !mission.events.empty(); }));
    // A refused connect reports 4 and the time-out in the next test reports 0, so the two failures
    // can be told apart.
    EXPECT_EQ(mission.events, (std::vector<std::string>{"error 4"}));
    EXPECT_EQ(mission.queuedCalls(), 0u);
}

TEST_F(CallMissionTest, AfterAConnectTimeOutALaterStartSendsOnlyTheNewQueue) {
    // Linux keeps one finished connection even with a backlog of 0, so the three fillers below are
    // more than enough to fill the queue while the server does not accept.
    FakeLoginServer server(0);
    server.setAccepting(false);
    // Fill the accept queue so that the mission's handshake is never answered.
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a connect that gets no answer would otherwise stall the test here.
        // For the same reason the result of connect is not checked.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(server.port()));
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // Gives the fillers time to take the queue before the mission dials.
    runFor(0.1);

    TestCallMission mission(server.port());
    mission.setConnectTimeout(0.3f);
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return !mission.events.empty(); }, 3));
    EXPECT_EQ(mission.events, (std::vector<std::string>{"error 0"}));
    EXPECT_EQ(mission.queuedCalls(), 0u);

    // Closing the fillers and accepting again lets the next handshake through. The fillers never
    // sent a packet, so they add nothing to valuesSent.
    for (int filler : fillers) ::close(filler);
    server.setAccepting(true);
    runFor(0.1);
    mission.setConnectTimeout(5.0f);
    mission.request(2);
    ASSERT_TRUE(runUntil([&] { return !valuesSent(server).empty(); }));
    // The wait above ends at the first packet. These extra frames give a leftover request 1 time
    // to arrive and spoil the result.
    runFor(0.1);
    EXPECT_EQ(valuesSent(server), (std::vector<int>{2}));
}

// The queue being run is moved out first: a call that stops the mission (which clears the queue) cannot
// free the calls still to run.
TEST_F(CallMissionTest, ACallThatStopsTheMissionLetsTheRestOfTheQueueRun) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return mission.isAlive() && valuesSent(server).size() == 1; }));

    std::vector<std::string> ran;
    mission.addLinkCallFun([&] {
        ran.push_back("stop");
        mission.stop();
    });
    mission.addLinkCallFun([&] { ran.push_back("after"); });
    // The link is open, so start() runs the whole queue before it returns, and the checks below
    // need no frame.
    mission.start();
    EXPECT_EQ(ran, (std::vector<std::string>{"stop", "after"}));
    EXPECT_EQ(mission.events.back(), "shut");
    EXPECT_EQ(mission.queuedCalls(), 0u);
}

TEST_F(CallMissionTest, ACallThatQueuesAndStartsOnTheOpenConnectionIsSentAtOnce) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 1; }));

    // While this call runs, 4 is still waiting behind it. sendValue(2) goes out directly, and
    // request(3) fills a fresh queue that the nested start() runs at once, so 3 leaves before the
    // outer loop reaches 4.
    mission.addLinkCallFun([&] {
        mission.sendValue(2);
        mission.request(3);
    });
    mission.request(4);
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 4; }));
    EXPECT_EQ(valuesSent(server), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(server.accepted(), 1);
}

// What a call queues after stopping waits for the next link instead of being cleared behind the loop.
TEST_F(CallMissionTest, ACallThatReconnectsKeepsWhatItQueuedForTheNewLink) {
    FakeLoginServer server;
    TestCallMission mission(server.port());
    mission.request(1);
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 1; }));

    mission.addLinkCallFun([&] {
        mission.stop();
        mission.request(2);  // connects again; not sent yet
    });
    mission.start();
    // The outer start() has returned, yet the call for 2 is still queued, since the new connection
    // is not up yet.
    EXPECT_EQ(mission.queuedCalls(), 1u);
    ASSERT_TRUE(runUntil([&] { return valuesSent(server).size() == 2; }));
    // Connections are numbered from 0 in the order of acceptance, so 1 is the one opened after the
    // stop.
    EXPECT_EQ(server.received().back().connection, 1);
}

TEST(CallStruct, PassesItsStoredValue) {
    int seen = 0;
    CallStruct<int> call([&](int value) { seen = value; }, 42);
    call.CallFun();
    EXPECT_EQ(seen, 42);
}

TEST(SocketMission, SetUrlKeepsAtMost259CharactersAndTurnsNullIntoEmpty) {
    // No connection is made here, as nothing calls start(). The 300 characters are there only to
    // pass the limit.
    CSocketMission mission(std::string(300, 'h').c_str(), 1);
    EXPECT_EQ(std::string(mission.getUrl()).size(), 259u);
    mission.setUrl(nullptr, 2);
    EXPECT_STREQ(mission.getUrl(), "");
    EXPECT_EQ(mission.getPort(), 2);
}

}  // namespace
