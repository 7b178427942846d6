// Password checks in-process: the failure windows, the hash workers, a connection held while its check runs
// on a worker (the others served meanwhile, its own replies in order), and the limit on wrong passwords
// (refused as a wrong password, no hash spent).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/AccountStore.h"
#include "devserver/Connection.h"
#include "devserver/HashWorkers.h"
#include "devserver/LoginServer.h"
#include "devserver/PasswordChecks.h"
#include "devserver/PasswordHasher.h"
#include "devserver/RateLimiter.h"
#include "devserver/RecordStore.h"
#include "devserver/ServerConfig.h"
#include "engine/ByteOrder.h"
#include "net/DeploymentConfig.h"
#include "net/Packet.h"
#include "plaza/CMD_LogonServer.h"
#include "record/CMD_GameRecord.h"

namespace devserver {
namespace {

// Upper bound for one wait on the workers; a wait ends sooner when a result is ready.
constexpr int kWait = 5000;

// The limits of connections and password checks: the shipped values, and bad ones refused by key.
TEST(LimitSettings, ShippedValuesAndRefusals) {
    ServerConfig shipped;
    std::string error;
    ASSERT_TRUE(ServerConfig::load(testing::sourceDirectory() + "/devserver/devserver.conf", shipped, error))
        << error;
    EXPECT_EQ(shipped.limits.maxPerAddress, 16);
    EXPECT_EQ(shipped.limits.packetSeconds, 10);
    EXPECT_EQ(shipped.passwords.workers, 2);
    EXPECT_EQ(shipped.passwords.failureLimit, 5);
    EXPECT_EQ(shipped.passwords.failureSeconds, 60);
    // Each of the five keys is tried with three bad values: zero, a negative number and a word,
    // which makes 15 refusals.
    const char* const refused[] = {"max_connections_per_address", "packet_timeout_seconds",
                                   "password_workers", "password_failure_limit", "password_failure_seconds"};
    for (const char* key : refused) {
        for (const char* value : {"0", "-1", "many"}) {
            net::DeploymentConfig settings;
            // Parsing has to succeed, since the text is well formed; judging the value is left to
            // fromSettings, and that is the step under test.
            ASSERT_TRUE(settings.parse(std::string(key) + " = " + value + "\n", "test", error)) << error;
            ServerConfig config;
            EXPECT_FALSE(ServerConfig::fromSettings(settings, config, error)) << key << " = " << value;
            // The message must name the offending key, so that whoever edits the configuration can
            // find the line.
            EXPECT_NE(error.find(key), std::string::npos) << error;
        }
    }
    net::DeploymentConfig settings;
    // Only two keys are given and loading still succeeds, so the others may be left out. The 1 is
    // the lowest accepted number of connections, next to the 0 refused above.
    ASSERT_TRUE(settings.parse("password_workers = 64\nmax_connections_per_address = 1\n", "test", error));
    ServerConfig config;
    ASSERT_TRUE(ServerConfig::fromSettings(settings, config, error)) << error;
    EXPECT_EQ(config.passwords.workers, 64);
    EXPECT_EQ(config.limits.maxPerAddress, 1);
}

// Times are passed in as plain numbers, so the test steps through the window exactly, without
// sleeping.
TEST(RateLimiter, BlocksFromTheFailureThatReachesTheLimitUntilTheWindowEnds) {
    RateLimiter limiter(3, 1000);
    EXPECT_FALSE(limiter.recordFailure("a", 100));
    EXPECT_FALSE(limiter.recordFailure("a", 200));
    EXPECT_FALSE(limiter.blocked("a", 200)) << "two failures are below the limit";
    // recordFailure returns true just for the failure that reaches the limit. A caller can
    // therefore act once per block, for instance to log it, while blocked() keeps answering true.
    EXPECT_TRUE(limiter.recordFailure("a", 300)) << "the third failure is the one that blocks";
    EXPECT_FALSE(limiter.recordFailure("a", 350)) << "only one failure starts the block";
    // The window is anchored at the first failure: opened at 100 and 1000 long, it covers 1099 and
    // is over at 1100. The extra failure at 350 does not extend it, or the block would last until
    // 1350.
    const struct {
        const char* key;
        int64_t now;
        bool blocked;
    } cases[] = {
        {"a", 300, true},
        {"a", 1099, true},   // the rest of the window that opened at 100
        {"a", 1100, false},  // the window's end
        {"b", 300, false},   // other keys are not touched
    };
    for (const auto& c : cases)
        EXPECT_EQ(limiter.blocked(c.key, c.now), c.blocked) << c.key << " at " << c.now;
    // A failure after the window opens a new one: counting starts again.
    EXPECT_FALSE(limiter.recordFailure("a", 1100));
    // The earlier three failures are forgotten: the count stands at 1 of 3.
    EXPECT_FALSE(limiter.blocked("a", 1100));
    // The new window opened at 1100 and ends at 2100, so pruning at 2099 keeps the key and pruning
    // at 2100 drops it. The single tracked key also shows that asking blocked() about "b" did not
    // create an entry.
    limiter.prune(2099);
    EXPECT_EQ(limiter.trackedKeys(), 1u);
    limiter.prune(2100);
    EXPECT_EQ(limiter.trackedKeys(), 0u);
}

TEST(HashWorkers, ResultsComeBackOnTheDrainingThread) {
    ASSERT_TRUE(PasswordHasher::initialise());
    const PasswordHasher hasher(PasswordStrength::Minimum);
    HashWorkers workers(hasher, 2);
    ASSERT_TRUE(workers.started());
    EXPECT_EQ(workers.workerCount(), 2);
    // Compared inside the callback, to show that a result is delivered on the thread that drains
    // the completions and not on the worker that computed it.
    const std::thread::id loop = std::this_thread::get_id();
    std::string made;
    bool onLoop = false;
    // The callback writes to locals by reference without a lock. That is sound because it runs
    // inside waitAndRunCompletions, on this thread, while the locals are alive.
    workers.hash("secret", [&](bool ok, std::string hash) {
        EXPECT_TRUE(ok);
        made = std::move(hash);
        onLoop = std::this_thread::get_id() == loop;
    });
    // Goes on until the hash is there, or until a wait brings no completion at all; the ASSERT
    // after it tells the two apart.
    while (made.empty() && workers.waitAndRunCompletions(kWait) > 0) {
    }
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(onLoop);
    std::map<std::string, bool> verdicts;
    // The three checks are queued together and may finish in any order on the two workers, so
    // verdicts are filed by password. The loop variable is captured by value because it changes
    // before the callbacks run.
    for (const char* password : {"secret", "Secret", ""}) {
        workers.verify(made, password,
                       [&verdicts, password](bool ok, std::string) { verdicts[password] = ok; });
    }
    // One call may run one completion or several, so the loop counts verdicts; ten rounds bound it
    // if one never comes.
    for (int round = 0; round < 10 && verdicts.size() < 3; ++round) workers.waitAndRunCompletions(kWait);
    EXPECT_EQ(verdicts, (std::map<std::string, bool>{{"secret", true}, {"Secret", false}, {"", false}}));
    // One hash and three verifications: each counts as a job.
    EXPECT_EQ(workers.jobsRun(), 4u);
}

// Runs the login server without sockets: packets are handed straight to Connection::receive and
// replies are read from its output buffer. Worker results take effect only when a test calls
// waitAndRunCompletions, so the state between sending and settling can be checked without a race.
class PooledChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PasswordHasher::initialise());
        net::DeploymentConfig settings;
        std::string error;
        ASSERT_TRUE(settings.parse(testing::testConfiguration(), "test", error)) << error;
        ASSERT_TRUE(ServerConfig::fromSettings(settings, m_config, error)) << error;
        ASSERT_TRUE(m_store.open(":memory:", error)) << error;
        // Both accounts get the password "right". It is hashed here directly, not through the
        // workers, so jobsRun() still counts from zero when a test begins.
        for (const char* name : {"alice", "bob"}) {
            Account account;
            account.account = name;
            account.nickname = name;
            ASSERT_TRUE(m_hasher.hash("right", account.passwordHash));
            ASSERT_EQ(m_store.create(account), AccountStore::Result::Ok);
        }
        // A result finds its connection by id and not by pointer, because the connection may have
        // been closed while the check ran; the lookup then gives null.
        m_checks.useWorkers(&m_workers, [this](uint64_t id) {
            const auto found = m_connections.find(id);
            return found == m_connections.end() ? nullptr : found->second.get();
        });
        m_server.setPasswordChecks(&m_checks);
    }

    // Adds a connection from the given address together with the cipher of its client. Ids come
    // from the map's size, so they stay unique as long as nothing is erased before a later open.
    Connection& open(const std::string& address) {
        const uint64_t id = m_connections.size() + 1;
        // There is no socket behind the connection, hence the descriptor -1.
        auto connection = std::make_unique<Connection>(id, -1, address, 40000, m_server,
                                                       testing::cipherKeys(), m_config.limits.outputBytes);
        // Taken before the pointer is moved into the map. The object itself does not move, so the
        // reference stays valid until the entry is erased.
        Connection& added = *connection;
        m_connections.emplace(id, std::move(connection));
        m_ciphers.emplace(
            id, std::make_unique<net::PacketCipher>(net::CipherRole::Client, &testing::cipherKeys()));
        return added;
    }

    void sendPacket(Connection& connection, uint16_t subCommand, const void* data, int size,
                    uint16_t mainCommand = MDM_GP_LOGON) {
        // The buffer has the full packet size, not just the payload's, because encipher works in
        // place and is told how much room it has.
        std::vector<unsigned char> packet(net::SIZE_TCP_PACKET_BUFFER);
        net::setPacketCommand(packet.data(), mainCommand, subCommand);
        // A request without a body passes a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (size > 0) std::memcpy(packet.data() + net::SIZE_TCP_HEADER, data, static_cast<size_t>(size));
        const int length =
            m_ciphers.at(connection.id())
                ->encipher(packet.data(), net::SIZE_TCP_HEADER + size, static_cast<int>(packet.size()));
        ASSERT_GT(length, 0);
        connection.receive(packet.data(), length, 1);
    }

    void logon(Connection& connection, const char* account, const char* password) {
        CMD_GP_LogonAccounts request{};
        std::strncpy(request.szAccounts, account, sizeof request.szAccounts - 1);
        std::strncpy(request.szPassword, password, sizeof request.szPassword - 1);
        sendPacket(connection, SUB_GP_LOGON_ACCOUNTS, &request, sizeof request);
    }

    // The packets the connection queued for its client, deciphered as the client would.
    std::vector<ReceivedPacket> replies(Connection& connection) {
        std::vector<ReceivedPacket> packets;
        // The bytes are copied before consumeOutput, since the connection may reuse or release its
        // buffer once they are consumed.
        std::vector<unsigned char> bytes(connection.output(), connection.output() + connection.outputSize());
        connection.consumeOutput(connection.outputSize());
        size_t offset = 0;
        while (bytes.size() - offset >= static_cast<size_t>(net::SIZE_TCP_HEADER)) {
            const size_t size = net::packetSize(bytes.data() + offset);
            // A packet that claims more bytes than are left is incomplete, so reading stops there.
            if (size > bytes.size() - offset) break;
            std::vector<unsigned char> packet(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
            // Grown back to the full size after the copy, because decipher is given the buffer's
            // capacity as well as the packet's length.
            packet.resize(net::SIZE_TCP_PACKET_BUFFER);
            const int plain =
                m_ciphers.at(connection.id())
                    ->decipher(packet.data(), static_cast<int>(size), static_cast<int>(packet.size()));
            EXPECT_GE(plain, net::SIZE_TCP_HEADER);
            // The EXPECT above does not stop the function, and a length below the header's would
            // make the payload's end lie before its beginning.
            if (plain < net::SIZE_TCP_HEADER) break;
            ReceivedPacket received;
            received.mainCommand = net::packetMain(packet.data());
            received.subCommand = net::packetSub(packet.data());
            // The deciphered length includes the header, so a result of SIZE_TCP_HEADER + 4 leaves
            // a payload of 4 bytes.
            received.payload.assign(packet.begin() + net::SIZE_TCP_HEADER, packet.begin() + plain);
            packets.push_back(std::move(received));
            offset += size;
        }
        return packets;
    }

    // Runs the workers' results until no connection waits for one.
    void settle() {
        for (int round = 0; round < 100; ++round) {
            // Looked up afresh each round: a released connection goes on to the packets waiting
            // behind the check, and the next of them may hold it again.
            bool held = false;
            for (const auto& [id, connection] : m_connections) held = held || connection->isHeld();
            if (!held) return;
            m_workers.waitAndRunCompletions(kWait);
        }
        FAIL() << "a password check never came back";
    }

    // The order of these members matters. Workers, checks and server are built from members
    // declared above them, and destruction runs in reverse, so the connections are gone before the
    // server they refer to.
    ServerConfig m_config;
    AccountStore m_store;
    PasswordHasher m_hasher{PasswordStrength::Minimum};
    HashWorkers m_workers{m_hasher, 2};
    PasswordChecks m_checks{m_hasher, m_config.passwords};
    LoginServer m_server{m_config, m_store, m_hasher};
    std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
    std::map<uint64_t, std::unique_ptr<net::PacketCipher>> m_ciphers;
};

// A failure's payload starts with its code as four little-endian bytes; a shorter payload gives
// -1. It reads logon failures and record refusals alike.
int32_t failureCode(const ReceivedPacket& packet) {
    return packet.payload.size() >= 4 ? engine::loadLE<int32_t>(packet.payload.data()) : -1;
}

TEST_F(PooledChecksTest, AConnectionWaitsForItsCheckWhileTheOthersAreServed) {
    Connection& pipelining = open("127.0.0.1");
    Connection& other = open("127.0.0.2");
    logon(pipelining, "alice", "wrong");
    logon(pipelining, "alice", "right");
    sendPacket(pipelining, SUB_MB_IOS_SHENHE, nullptr, 0);
    EXPECT_TRUE(pipelining.isHeld());
    // Three packets were sent, but the first one's check holds the connection, so the second logon
    // and the query are not even counted yet.
    EXPECT_EQ(pipelining.packetsReceived(), 1u) << "the packets behind the check wait";
    EXPECT_EQ(pipelining.outputSize(), 0u);

    // The check runs on a worker: another connection is answered at once.
    sendPacket(other, SUB_MB_IOS_SHENHE, nullptr, 0);
    // No completion has been run so far, so this reply cannot have waited for the check of the
    // first connection.
    const auto answered = replies(other);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].subCommand, SUB_MB_IOS_SHENHE);

    // The wrong password is answered first, then the second logon holds the connection again, and
    // after its result the query is served.
    settle();
    EXPECT_EQ(pipelining.packetsReceived(), 3u);
    const auto packets = replies(pipelining);
    // At least three, because a successful logon may queue further packets after its success; the
    // query's reply is therefore looked for at the end and not at index 2.
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets.front().subCommand, SUB_GP_LOGON_FAILURE);
    EXPECT_EQ(failureCode(packets.front()), kLogonWrongPassword);
    EXPECT_EQ(packets[1].subCommand, SUB_GP_LOGON_SUCCESS);
    EXPECT_EQ(packets.back().subCommand, SUB_MB_IOS_SHENHE) << "replies keep the order of the requests";
    EXPECT_EQ(m_server.logonsServed(), 1u);
}

TEST_F(PooledChecksTest, ARecordCredentialIsCheckedOnAWorkerWithTheRequestsBehindItHeld) {
    RecordStore records;
    std::string error;
    ASSERT_TRUE(records.open(m_store, error)) << error;
    m_server.setRecordStore(&records);
    Account alice;
    ASSERT_EQ(m_store.findByAccount("alice", alice), AccountStore::Result::Ok);
    // Builds a credential for alice from the user id the store gave her, with the password as the
    // part that varies.
    const auto credential = [&](const char* password) {
        CMD_GP_GameRecordCredential request{};
        request.dwUserID = alice.userId;
        std::strncpy(request.szPassword, password, sizeof request.szPassword - 1);
        return request;
    };
    Connection& reader = open("127.0.0.1");
    const CMD_GP_GameRecordCredential wrong = credential("wrong"), right = credential("right");
    const CMD_GP_GameRecordList list{alice.userId};
    sendPacket(reader, SUB_GP_GAME_RECORD_CREDENTIAL, &wrong, sizeof wrong, MDM_GP_USER_SERVICE);
    sendPacket(reader, SUB_GP_GAME_RECORD_CREDENTIAL, &right, sizeof right, MDM_GP_USER_SERVICE);
    sendPacket(reader, SUB_GP_GAME_RECORD_LIST, &list, sizeof list, MDM_GP_USER_SERVICE);
    EXPECT_TRUE(reader.isHeld()) << "the credential's hash runs on a worker, not on the loop";
    EXPECT_EQ(reader.packetsReceived(), 1u) << "the requests behind the check wait";
    EXPECT_EQ(reader.outputSize(), 0u);

    settle();
    EXPECT_EQ(reader.packetsReceived(), 3u);
    // Two credentials cost two hashes; the list request needs none.
    EXPECT_EQ(m_workers.jobsRun(), 2u) << "one check per credential, one at a time";
    const auto packets = replies(reader);
    // Three requests but two replies: the right credential is not answered on its own, and its
    // effect shows in the list being served.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].subCommand, SUB_GP_GAME_RECORD_REFUSED);
    EXPECT_EQ(failureCode(packets[0]), int32_t(GAME_RECORD_REFUSED_CREDENTIAL));
    EXPECT_EQ(packets[1].subCommand, SUB_GP_GAME_RECORD_LIST) << "the list after the right credential";
    EXPECT_EQ(packets[1].payload, std::vector<unsigned char>(4, 0)) << "no room yet: L = 0";
    // The store is a local of this test while the server belongs to the fixture, so the server
    // must let go of it before it is destroyed.
    m_server.setRecordStore(nullptr);
}

TEST_F(PooledChecksTest, AResultForAClosedConnectionIsDropped) {
    Connection& leaving = open("127.0.0.1");
    logon(leaving, "alice", "right");
    ASSERT_TRUE(leaving.isHeld());
    // The connection goes while its check is queued or running. The reference "leaving" must not
    // be used after this.
    m_connections.erase(leaving.id());
    // The completion still arrives and is counted, but the lookup by id finds nothing, so no logon
    // is served.
    EXPECT_EQ(m_workers.waitAndRunCompletions(kWait), 1u);
    EXPECT_EQ(m_server.logonsServed(), 0u);
}

TEST_F(PooledChecksTest, PastFiveWrongPasswordsChecksAreRefusedAsWrongWithoutAHash) {
    Connection& attacker = open("127.0.0.1");
    // All five go out on one connection, which takes them one at a time: each waits until the
    // check before it is answered.
    for (int i = 0; i < 5; ++i) logon(attacker, "alice", "wrong");
    settle();
    auto packets = replies(attacker);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(m_workers.jobsRun(), 5u);
    // A copy, because packets is overwritten in the loop below while this reply remains the
    // pattern for the refusals.
    const ReceivedPacket wrong = packets.back();
    EXPECT_EQ(failureCode(wrong), kLogonWrongPassword);

    // The account and the address are both limited now; a check for neither goes on.
    const struct {
        const char* account;
        const char* address;
        const char* password;
        bool limited;
    } cases[] = {
        {"alice", "127.0.0.1", "right", true},  // even the right password: no oracle
        {"alice", "127.0.0.9", "right", true},  // the account, from elsewhere
        {"bob", "127.0.0.1", "right", true},    // the address, for another account
        {"bob", "127.0.0.9", "right", false},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh connection, so a refusal must come from the account or the
        // address and not from the connection's own past.
        Connection& connection = open(c.address);
        const uint64_t hashesBefore = m_workers.jobsRun();
        logon(connection, c.account, c.password);
        settle();
        packets = replies(connection);
        // Fatal, because the first packet is read by index in both branches.
        ASSERT_FALSE(packets.empty()) << c.account << " from " << c.address;
        if (c.limited) {
            EXPECT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].subCommand, wrong.subCommand);
            EXPECT_EQ(packets[0].payload, wrong.payload)
                << "the refusal is the wrong password's, byte for byte";
            EXPECT_EQ(m_workers.jobsRun(), hashesBefore) << "no hash spent on a limited check";
        } else {
            EXPECT_EQ(packets[0].subCommand, SUB_GP_LOGON_SUCCESS) << c.account << " from " << c.address;
            // A check that is not limited costs exactly one hash, which confirms that the counter
            // would have shown one in the limited cases.
            EXPECT_EQ(m_workers.jobsRun(), hashesBefore + 1);
        }
    }
    // Just the three limited cases; the five wrong passwords were really checked and do not count
    // as refused.
    EXPECT_EQ(m_checks.refusedChecks(), 3u);
}

}  // namespace
}  // namespace devserver
