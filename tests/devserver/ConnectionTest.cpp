// A server-role connection fed in-process: requests that cost a password hash are served one per round of
// the loop, and the packets behind them wait intact for the next round.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/AccountStore.h"
#include "devserver/Connection.h"
#include "devserver/LoginServer.h"
#include "devserver/PasswordHasher.h"
#include "devserver/ServerConfig.h"
#include "net/DeploymentConfig.h"
#include "net/Packet.h"
#include "plaza/CMD_LogonServer.h"
#include "record/CMD_GameRecord.h"

namespace devserver {
namespace {

// Each test builds its own LoginServer and Connection from these members and hands bytes straight
// to receive(). The members outlive both, because a test's locals are destroyed before its
// fixture.
class ConnectionRoundTest : public ::testing::Test {
protected:
    // The order matters: the hasher is initialised before it hashes, and the store is open before
    // the account goes in. A failed assertion here makes gtest skip the test body, so no test runs
    // on half a fixture.
    void SetUp() override {
        ASSERT_TRUE(PasswordHasher::initialise());
        net::DeploymentConfig settings;
        std::string error;
        ASSERT_TRUE(settings.parse(testing::testConfiguration(), "test", error)) << error;
        ASSERT_TRUE(ServerConfig::fromSettings(settings, m_config, error)) << error;
        ASSERT_TRUE(m_store.open(":memory:", error)) << error;
        m_account.account = "alice";
        m_account.nickname = "Alice";
        // "right" is the one password that matches alice's stored hash, so a request carrying
        // "wrong" costs a full check and is then refused.
        ASSERT_TRUE(m_hasher.hash("right", m_account.passwordHash));
        ASSERT_EQ(m_store.create(m_account), AccountStore::Result::Ok);
    }

    // One logon request as the client enciphers it, appended to the bytes of one delivery.
    void appendLogon(std::vector<unsigned char>& wire, const char* password) {
        CMD_GP_LogonAccounts request{};
        // The record starts zeroed and the copy stops one short of the field, so the text stays
        // terminated even when it is cut.
        std::strncpy(request.szAccounts, "alice", sizeof request.szAccounts - 1);
        std::strncpy(request.szPassword, password, sizeof request.szPassword - 1);
        // The buffer has the full packet size, not just header plus record, because encipher()
        // works in place and is told how much room it has.
        std::vector<unsigned char> packet(net::SIZE_TCP_PACKET_BUFFER);
        net::setPacketCommand(packet.data(), MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS);
        std::memcpy(packet.data() + net::SIZE_TCP_HEADER, &request, sizeof request);
        // The enciphered length comes from encipher() and need not equal the plain one, so exactly
        // that many bytes are appended.
        const int length =
            m_client.encipher(packet.data(), net::SIZE_TCP_HEADER + static_cast<int>(sizeof request),
                              static_cast<int>(packet.size()));
        ASSERT_GT(length, 0);
        wire.insert(wire.end(), packet.begin(), packet.begin() + length);
    }

    // Any request as the client enciphers it, appended to the bytes of one delivery.
    template <typename Record>
    void appendPacket(std::vector<unsigned char>& wire, uint16_t subCommand, const Record& request) {
        // The record's type fixes the packet's size and its bytes are copied raw, so Record has to
        // be a plain wire struct.
        std::vector<unsigned char> packet(net::SIZE_TCP_PACKET_BUFFER);
        net::setPacketCommand(packet.data(), MDM_GP_USER_SERVICE, subCommand);
        std::memcpy(packet.data() + net::SIZE_TCP_HEADER, &request, sizeof request);
        const int length =
            m_client.encipher(packet.data(), net::SIZE_TCP_HEADER + static_cast<int>(sizeof request),
                              static_cast<int>(packet.size()));
        ASSERT_GT(length, 0);
        wire.insert(wire.end(), packet.begin(), packet.begin() + length);
    }
    // The user id is read from m_account, so this is of use only after SetUp has filled the
    // account.
    CMD_GP_GameRecordCredential credential(const char* password) const {
        CMD_GP_GameRecordCredential request{};
        request.dwUserID = m_account.userId;
        std::strncpy(request.szPassword, password, sizeof request.szPassword - 1);
        return request;
    }

    ServerConfig m_config;
    AccountStore m_store;
    PasswordHasher m_hasher{PasswordStrength::Minimum};
    Account m_account;
    // This is the client's end of the cipher, with the same keys the tests give the Connection;
    // every packet of a test passes through it in wire order.
    net::PacketCipher m_client{net::CipherRole::Client, &testing::cipherKeys()};
};

TEST_F(ConnectionRoundTest, PipelinedPasswordChecksWaitForTheirRounds) {
    LoginServer server(m_config, m_store, m_hasher);
    // The descriptor is -1: no socket stands behind the connection, and replies pile up in its
    // output buffer.
    Connection connection(1, -1, "127.0.0.1", 40000, server, testing::cipherKeys(),
                          m_config.limits.outputBytes);
    std::vector<unsigned char> wire;
    appendLogon(wire, "wrong");
    appendLogon(wire, "wrong");
    appendLogon(wire, "right");
    // Half of a fourth packet: it must survive the rounds intact.
    const size_t complete = wire.size();
    // The fourth packet is enciphered whole and only then cut, so its two deliveries join into the
    // same bytes.
    appendLogon(wire, "wrong");
    // With 300 bytes in the three whole packets and 400 in all, the cut falls at 300 + 100 / 2 =
    // 350.
    const size_t cut = complete + (wire.size() - complete) / 2;

    // Three whole packets arrive, but the first one's password check ends the round; the rest stay
    // buffered and the connection reports itself yielded.
    ASSERT_TRUE(connection.receive(wire.data(), static_cast<int>(cut)));
    EXPECT_EQ(connection.packetsReceived(), 1u);
    EXPECT_TRUE(connection.isYielded());
    ASSERT_TRUE(connection.resume());
    EXPECT_EQ(connection.packetsReceived(), 2u);
    ASSERT_TRUE(connection.resume());
    EXPECT_EQ(connection.packetsReceived(), 3u);
    // Three checks have run and only the third had the right password, hence one logon served.
    EXPECT_EQ(server.logonsServed(), 1u);
    // Only half a packet is left, so this round counts nothing new and clears the yield.
    ASSERT_TRUE(connection.resume());
    EXPECT_EQ(connection.packetsReceived(), 3u);
    EXPECT_FALSE(connection.isYielded());
    // The missing half completes the fourth packet. Its wrong password is refused without closing
    // the connection.
    ASSERT_TRUE(connection.receive(wire.data() + cut, static_cast<int>(wire.size() - cut)));
    EXPECT_EQ(connection.packetsReceived(), 4u);
    EXPECT_FALSE(connection.isClosing());
}

TEST_F(ConnectionRoundTest, RecordCredentialsAreCheckedOnePerRound) {
    // Declared before the server that is given its address, so it is destroyed after it.
    RecordStore records;
    std::string error;
    ASSERT_TRUE(records.open(m_store, error)) << error;
    LoginServer server(m_config, m_store, m_hasher);
    server.setRecordStore(&records);
    Connection connection(1, -1, "127.0.0.1", 40000, server, testing::cipherKeys(),
                          m_config.limits.outputBytes);
    std::vector<unsigned char> wire;
    appendPacket(wire, SUB_GP_GAME_RECORD_CREDENTIAL, credential("wrong"));
    appendPacket(wire, SUB_GP_GAME_RECORD_CREDENTIAL, credential("right"));
    // The list and hands requests need no password hash, so they can share the round that follows
    // the two checks.
    appendPacket(wire, SUB_GP_GAME_RECORD_LIST, CMD_GP_GameRecordList{m_account.userId});
    appendPacket(wire, SUB_GP_GAME_RECORD_HANDS, CMD_GP_GameRecordHands{120001});
    ASSERT_TRUE(connection.receive(wire.data(), static_cast<int>(wire.size())));
    EXPECT_EQ(connection.packetsReceived(), 1u) << "the first check ends the round";
    // Only the first packet has been served by now and nothing drains the buffer, so these bytes
    // answer the wrong credential alone.
    const size_t refusal = connection.outputSize();
    EXPECT_GT(refusal, 0u) << "a wrong credential is answered";
    ASSERT_TRUE(connection.resume());
    EXPECT_EQ(connection.packetsReceived(), 2u) << "the second check ends the next round";
    EXPECT_TRUE(connection.isYielded());
    // The count goes from 2 to 4 in one call, and with no input left the connection is no longer
    // yielded.
    ASSERT_TRUE(connection.resume());
    EXPECT_EQ(connection.packetsReceived(), 4u) << "requests without a check share a round";
    EXPECT_FALSE(connection.isYielded());
    EXPECT_FALSE(connection.isClosing());
}

TEST_F(ConnectionRoundTest, BytesBeyondTheStagingAreaCloseTheConnection) {
    LoginServer server(m_config, m_store, m_hasher);
    Connection connection(1, -1, "127.0.0.1", 40000, server, testing::cipherKeys(),
                          m_config.limits.outputBytes);
    // The loop also goes on at equality, so the delivery ends strictly above the limit: with a
    // limit of 1000 and packets of 300 it would stop at 1200.
    std::vector<unsigned char> wire;
    while (wire.size() <= static_cast<size_t>(net::SIZE_TCP_BUFFER)) appendLogon(wire, "wrong");
    // The whole delivery is refused before any of it is served: the count stays 0 although the
    // bytes begin with complete packets.
    EXPECT_FALSE(connection.receive(wire.data(), static_cast<int>(wire.size())));
    EXPECT_TRUE(connection.closedForFault());
    EXPECT_EQ(connection.packetsReceived(), 0u);
}

}  // namespace
}  // namespace devserver
