// The event loop in-process with real loopback sockets: the cap per peer address, hung-up peers reaped
// before new ones are counted, the packet and idle clocks, the descriptor limit and a listener out of
// descriptors. The loop and its clients share this thread, so what one round sees is decided by the test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/AccountStore.h"
#include "devserver/EventLoop.h"
#include "devserver/LoginServer.h"
#include "devserver/PasswordHasher.h"
#include "devserver/ServerConfig.h"
#include "engine/Log.h"
#include "net/DeploymentConfig.h"
#include "plaza/CMD_LogonServer.h"

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Restores the descriptor limits of the test process.
class DescriptorLimitGuard {
public:
    DescriptorLimitGuard() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~DescriptorLimitGuard() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    const rlimit& saved() const { return m_saved; }

private:
    rlimit m_saved{};
};

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PasswordHasher::initialise());
        ASSERT_TRUE(engine::Log::setFile(m_directory.file("log")));
        engine::Log::setLevel(engine::LogLevel::Info);
    }
    void TearDown() override { engine::Log::setFile(""); }

    // A login server on a free port with these limits.
    void start(const std::map<std::string, std::string>& overrides) {
        net::DeploymentConfig settings;
        std::string error;
        ASSERT_TRUE(settings.parse(testing::testConfiguration(overrides), "test", error)) << error;
        ASSERT_TRUE(ServerConfig::fromSettings(settings, m_config, error)) << error;
        ASSERT_TRUE(m_store.open(":memory:", error)) << error;
        m_server = std::make_unique<LoginServer>(m_config, m_store, m_hasher);
        m_loop = std::make_unique<EventLoop>(testing::cipherKeys(), m_config.limits);
        ListenerOptions options;
        options.idleSeconds = m_config.limits.loginIdleSeconds;
        options.service = m_server.get();
        ASSERT_TRUE(m_loop->addListener(options, m_port, error)) << error;
    }

    std::unique_ptr<LoopbackClient> connect(const std::string& source = {}) {
        auto client = std::make_unique<LoopbackClient>(testing::cipherKeys());
        EXPECT_TRUE(client->connect(m_port, 0, source));
        return client;
    }

    // Rounds of the loop until done() or the time is up; true when done.
    bool runUntil(const std::function<bool()>& done, int milliseconds = 3000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            m_loop->runOnce(20);
        }
        return true;
    }

    // A review question answered: the client is served.
    bool served(LoopbackClient& client) {
        if (!client.send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE)) return false;
        for (int round = 0; round < 50; ++round) {
            m_loop->runOnce(10);
            if (auto answer = client.receive(10)) return answer->subCommand == SUB_MB_IOS_SHENHE;
            if (client.closedByPeer()) return false;
        }
        return false;
    }

    // True when the server closed the client (end of stream) within the rounds.
    bool closedByServer(LoopbackClient& client, int milliseconds = 3000) {
        return runUntil([&] { return client.waitForClose(1); }, milliseconds);
    }

    std::string log() const { return testing::readFile(m_directory.file("log")); }

    testing::TemporaryDirectory m_directory;
    ServerConfig m_config;
    AccountStore m_store;
    PasswordHasher m_hasher{PasswordStrength::Minimum};
    std::unique_ptr<LoginServer> m_server;
    std::unique_ptr<EventLoop> m_loop;
    uint16_t m_port = 0;
};

TEST_F(EventLoopTest, AnAddressGetsAtMostItsCapOfLiveConnections) {
    start({{"max_connections_per_address", "2"}});
    auto first = connect("127.0.0.1");
    auto second = connect("127.0.0.1");
    ASSERT_TRUE(served(*first));
    ASSERT_TRUE(served(*second));
    auto third = connect("127.0.0.1");
    EXPECT_TRUE(closedByServer(*third));
    EXPECT_NE(log().find("refused 127.0.0.1:"), std::string::npos) << log();
    auto elsewhere = connect("127.0.0.2");
    EXPECT_TRUE(served(*elsewhere)) << "another address has its own cap";
    first.reset();
    auto again = connect("127.0.0.1");
    EXPECT_TRUE(served(*again)) << "a closed connection frees its place";
    EXPECT_EQ(m_loop->connectionCount(), 3u);
}

TEST_F(EventLoopTest, PeersThatHungUpAreReapedBeforeNewOnesAreCounted) {
    start({{"max_connections", "2"}});
    ASSERT_EQ(m_loop->maxConnections(), 2);
    auto first = connect();
    auto second = connect();
    ASSERT_TRUE(served(*first));
    ASSERT_TRUE(served(*second));
    // Both hang up and two new peers connect before the loop's next round sees any of it.
    first.reset();
    second.reset();
    auto third = connect();
    auto fourth = connect();
    m_loop->runOnce(100);
    EXPECT_EQ(m_loop->connectionCount(), 2u);
    EXPECT_TRUE(served(*third));
    EXPECT_TRUE(served(*fourth));
    EXPECT_EQ(log().find("connection cap"), std::string::npos) << log();
}

TEST_F(EventLoopTest, APacketMustArriveWholeWithinItsTimeOut) {
    start({{"packet_timeout_seconds", "1"}, {"login_idle_seconds", "60"}});
    auto slow = connect();
    ASSERT_TRUE(served(*slow));
    const auto packet = slow->encipher(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, nullptr, 0);
    // One byte every 100 ms: every byte arrives, the packet never ends within its second.
    const auto started = Clock::now();
    size_t sent = 0;
    bool closed = false;
    while (!closed && Clock::now() - started < std::chrono::seconds(3)) {
        if (sent + 1 < packet.size()) slow->sendRaw(packet.data() + sent++, 1);
        runUntil([] { return false; }, 100);
        closed = slow->waitForClose(1);
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_NE(log().find("a packet unfinished 1 s after its first byte"), std::string::npos) << log();
}

TEST_F(EventLoopTest, OnlyAWholePacketRestartsTheIdleClock) {
    start({{"packet_timeout_seconds", "30"}, {"login_idle_seconds", "1"}});
    auto talking = connect();
    auto trickling = connect();
    ASSERT_TRUE(served(*talking));
    ASSERT_TRUE(served(*trickling));
    const auto packet = trickling->encipher(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, nullptr, 0);
    const auto started = Clock::now();
    size_t sent = 0;
    bool talkingServed = true;
    // For 1.6 s: one whole packet from the first every 300 ms, one byte of a packet from the second every
    // 100 ms.
    for (int tick = 0; tick < 16; ++tick) {
        if (tick % 3 == 0) talkingServed = talkingServed && served(*talking);
        if (sent + 1 < packet.size() && !trickling->waitForClose(1))
            trickling->sendRaw(packet.data() + sent++, 1);
        runUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(talkingServed) << "whole packets keep a connection alive";
    EXPECT_TRUE(trickling->waitForClose(1)) << "bytes of an unfinished packet do not";
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_NE(log().find("idle for 1 s"), std::string::npos) << log();
}

TEST_F(EventLoopTest, TheConnectionCapIsClippedToTheDescriptorLimit) {
    DescriptorLimitGuard guard;
    if (guard.saved().rlim_max != RLIM_INFINITY && guard.saved().rlim_max < 400) GTEST_SKIP() << "hard limit";
    rlimit lowered = guard.saved();
    lowered.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    start({{"max_connections", "4096"}});
    EXPECT_EQ(m_loop->maxConnections(), 200 - EventLoop::kReservedDescriptors);
    EXPECT_NE(log().find("max_connections 4096 clipped to 136 by the limit of 200 open descriptors"),
              std::string::npos)
        << log();
    // At start the server takes all the system allows.
    const long raised = EventLoop::raiseDescriptorLimit();
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, guard.saved().rlim_max);
    if (now.rlim_cur != RLIM_INFINITY) {
        EXPECT_EQ(raised, static_cast<long>(now.rlim_cur));
    }
}

TEST_F(EventLoopTest, OutOfDescriptorsTheListenerRestsAndLogsOnce) {
    DescriptorLimitGuard guard;
    start({});
    // Connected before the limit drops: the peer waits in the listener's backlog.
    auto waiting = connect();
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit exhausted = guard.saved();
    exhausted.rlim_cur = static_cast<rlim_t>(lowest);  // every descriptor below it is in use
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    int rounds = 0;
    runUntil([&] { return ++rounds < 0; }, 500);
    EXPECT_EQ(m_loop->connectionCount(), 0u);
    // Reading the log needs a descriptor too.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &guard.saved()), 0);
    EXPECT_EQ(countOf(log(), "accept failed"), 1) << "one line, not one per round: " << log();
    // Rounds wait instead of spinning on a listener that stays readable.
    EXPECT_LT(rounds, 100);

    EXPECT_TRUE(runUntil([&] { return m_loop->connectionCount() == 1; }, 3000)) << "accepted after the rest";
    EXPECT_TRUE(served(*waiting));
    EXPECT_EQ(countOf(log(), "accept failed"), 1);
}

// A watch with a time of its own (the HTTPS library's time-outs) runs when that time comes although its
// descriptor stays silent, and not before.
TEST_F(EventLoopTest, AWatchRunsAtItsDueTimeWithoutInput) {
    start({});
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    int calls = 0;
    int64_t due = EventLoop::nowMilliseconds() + 80;
    m_loop->addWatch(
        pipe[0], [&] { ++calls; },
        [&]() -> int64_t { return std::max<int64_t>(0, due - EventLoop::nowMilliseconds()); });
    m_loop->runOnce(10);
    EXPECT_EQ(calls, 0) << "not due yet";
    const int64_t started = EventLoop::nowMilliseconds();
    while (calls == 0 && EventLoop::nowMilliseconds() - started < 2000) m_loop->runOnce(1000);
    EXPECT_EQ(calls, 1);
    EXPECT_GE(EventLoop::nowMilliseconds(), due);
    EXPECT_LT(EventLoop::nowMilliseconds() - started, 1000) << "the wait ended at the watch's time";
    ::close(pipe[0]);
    ::close(pipe[1]);
}

}  // namespace
}  // namespace devserver
