// The login server over loopback TCP: a spawned mahjong-devserver with its own database and a client in
// the client cipher role that speaks the records byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "DevServerTestSupport.h"
#include "devserver/AccountStore.h"
#include "devserver/DevServer.h"
#include "devserver/TextCodec.h"
#include "engine/ByteOrder.h"
#include "plaza/CMD_LogonServer.h"

namespace devserver {
namespace {

using testing::copy;
using testing::gb;
using testing::recordOf;
using testing::SpawnedServer;
using testing::TemporaryDirectory;

// An upper bound for waiting on the server, not a pause: a reply that arrives ends the wait.
constexpr int kWait = 5000;
// What the client sends as password: the MD5 of the shared WeChat password, as hex text.
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";

// Reads a text that must end inside the payload. With 10 bytes, offset 4 and no NUL, strnlen gives
// 6, and 4 + 6 is not below 10, so the check fails without a read past the end. A payload that
// ends at or before the offset gives an empty text.
std::string payloadText(const ReceivedPacket& packet, size_t offset) {
    if (packet.payload.size() <= offset) return {};
    const char* text = reinterpret_cast<const char*>(packet.payload.data() + offset);
    const size_t length = strnlen(text, packet.payload.size() - offset);
    EXPECT_LT(offset + length, packet.payload.size()) << "texts are NUL-terminated";
    return std::string(text, length);
}

// The client's own end of the connection. The server log names a peer by this port, which is how
// closeLines finds the right line. It must be read while the socket is still open.
uint16_t localPort(const LoopbackClient& client) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(client.descriptor(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The first four bytes, little-endian. A shorter payload gives -1, which matches none of the codes
// the tests expect, instead of a read past its end.
int32_t resultCode(const ReceivedPacket& packet) {
    return packet.payload.size() >= 4 ? engine::loadLE<int32_t>(packet.payload.data()) : -1;
}

// Runs each test against a spawned server and talks to it through LoopbackClient. The helpers
// build on each other: connect() opens a client, readBurst() takes the replies of a logon, and
// registerAccount() and expectNormalLogon() join the two into whole exchanges.
class LoginServerTest : public testing::SpawnedServerTest {
protected:
    // The default argument lets TEST_F construct the fixture without settings, while derived
    // fixtures pass the ones they need.
    explicit LoginServerTest(std::map<std::string, std::string> overrides = {})
        : SpawnedServerTest(std::move(overrides)) {}

    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The caller gets a client even when the connection failed, and its next receive then
    // fails the test.
    std::unique_ptr<LoopbackClient> connect() {
        auto client = std::make_unique<LoopbackClient>(testing::cipherKeys());
        EXPECT_TRUE(client->connect(m_server.port()));
        return client;
    }

    // The whole logon burst after a logon or registration, in order; fails the test on any deviation.
    struct Burst {
        // Stays zeroed when the burst ends early, so a user id of 0 also tells of a broken burst.
        CMD_GP_LogonSuccess success{};
        std::vector<ReceivedPacket> packets;
        size_t bytes = 0;
    };
    // Takes packets strictly in the order of the table. A wrong command is reported and reading
    // goes on, but a missing packet ends it, so callers that need the whole burst check for 8
    // packets. Nothing may have been taken from the burst before, as the first packet must be the
    // logon success.
    Burst readBurst(LoopbackClient& client) {
        const std::pair<uint16_t, uint16_t> order[] = {
            {MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS},     {MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND},
            {MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER}, {MDM_GP_SERVER_LIST, SUB_GP_LIST_FINISH},
            {MDM_GP_LOGON, SUB_GP_WEIXIN_TEXT},       {MDM_GP_LOGON, SUB_GP_SYSTEM_TEXT},
            {MDM_GP_LOGON, SUB_GP_LOGON_FINISH},      {MDM_GP_LOGON, SUB_GP_PAOMADENG},
        };
        Burst burst;
        for (const auto& [mainCommand, subCommand] : order) {
            auto packet = client.receive(kWait);
            if (!packet) {
                ADD_FAILURE() << "burst ended before (" << mainCommand << "," << subCommand << ")";
                return burst;
            }
            EXPECT_EQ(packet->mainCommand, mainCommand);
            EXPECT_EQ(packet->subCommand, subCommand);
            // Counts what travels on the wire, the header of each packet included, so that the
            // whole burst can be held against a size limit.
            burst.bytes += packet->payload.size() + net::SIZE_TCP_HEADER;
            burst.packets.push_back(std::move(*packet));
        }
        burst.success = recordOf<CMD_GP_LogonSuccess>(burst.packets[0]);
        return burst;
    }

    // Registers (after the expected code-1 refusal) on a fresh connection and returns the user id.
    uint32_t registerAccount(const std::string& account, const std::string& nickname = "player") {
        auto client = connect();
        const auto logon = makeLogonRequest(account, kPassword);
        client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        auto failure = client->receive(kWait);
        // The refusal has to be read before registering: left in the stream, it would be the first
        // packet that readBurst sees, where it expects the logon success.
        EXPECT_TRUE(failure && failure->subCommand == SUB_GP_LOGON_FAILURE && resultCode(*failure) == 1);
        const auto request = makeRegisterRequest(account, kPassword, nickname);
        client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                     static_cast<int>(request.size()));
        return readBurst(*client).success.dwUserID;
    }

    // Shows that the server still serves a client, whether the account exists or not: an unknown
    // one is refused and then registered on the same connection. Tests call it after they have
    // disturbed the server.
    void expectNormalLogon(const std::string& account) {
        auto client = connect();
        const auto logon = makeLogonRequest(account, kPassword);
        ASSERT_TRUE(
            client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size())));
        auto first = client->receive(kWait);
        ASSERT_TRUE(first.has_value());
        if (first->subCommand == SUB_GP_LOGON_FAILURE) {
            const auto request = makeRegisterRequest(account, kPassword, account);
            client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                         static_cast<int>(request.size()));
            EXPECT_EQ(readBurst(*client).packets.size(), 8u);
        } else {
            // The first packet of the burst is already taken here, so readBurst would be one
            // packet off. Reading up to the last packet of the burst shows that it came to its
            // end.
            EXPECT_EQ(first->subCommand, SUB_GP_LOGON_SUCCESS);
            EXPECT_TRUE(client->receiveUntil(MDM_GP_LOGON, SUB_GP_PAOMADENG, kWait).has_value());
        }
    }

    // Lines of the server log that report the close of the connection from this local port.
    int closeLines(uint16_t port) {
        const std::string needle = "127.0.0.1:" + std::to_string(port) + " closed";
        const std::string log = m_server.log();
        int count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    }
};

TEST_F(LoginServerTest, TheWholeLogonRoad) {
    auto client = connect();
    // The server speaks only after the client's first packet, which carries the key.
    EXPECT_FALSE(client->receive(200).has_value());
    // Tells silence from a refusal: the server sent nothing, but it also kept the connection.
    EXPECT_FALSE(client->closedByPeer());

    ASSERT_TRUE(client->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE));
    auto review = client->receive(kWait);
    ASSERT_TRUE(review.has_value());
    EXPECT_EQ(review->subCommand, SUB_MB_IOS_SHENHE);
    ASSERT_GE(review->payload.size(), 5u);
    EXPECT_EQ(copy(recordOf<CMD_MB_IsIosShenHe>(*review).dwVersion), 5u);

    const auto logon = makeLogonRequest("WeiXinroad", kPassword);
    ASSERT_TRUE(
        client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size())));
    auto failure = client->receive(kWait);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->subCommand, SUB_GP_LOGON_FAILURE);
    EXPECT_EQ(resultCode(*failure), 1);
    EXPECT_EQ(payloadText(*failure, 4), gb("账号不存在。"));

    // The account refused above is now registered on the same connection, so the refusal must have
    // left it usable.
    const std::string nickname = gb("玩家一");
    const auto request = makeRegisterRequest("WeiXinroad", kPassword, nickname);
    ASSERT_TRUE(client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                             static_cast<int>(request.size())));
    const Burst burst = readBurst(*client);
    ASSERT_EQ(burst.packets.size(), 8u);
    EXPECT_LT(burst.bytes, 20480u);

    const CMD_GP_LogonSuccess& success = burst.success;
    EXPECT_GT(copy(success.dwUserID), 0u);
    EXPECT_GE(copy(success.dwGameID), 100000u);
    EXPECT_LE(copy(success.dwGameID), 999999u);
    EXPECT_EQ(copy(success.lUserInsure), 10) << "a new account's room cards";
    EXPECT_EQ(std::string(success.szAccounts), "WeiXinroad");
    EXPECT_EQ(std::string(success.szNickName), nickname) << "stored as received";
    // Entries behind the fixed part: type 5, type 6, then the type 0 end.
    const auto& logonPayload = burst.packets[0].payload;
    std::vector<std::pair<uint16_t, std::string>> entries;
    // Each entry is a 16-bit size, a 16-bit type and then that many bytes. A size of 20 at offset
    // o puts the next entry at o + 24, and an entry of size 0 still moves on by 4, so the loop
    // ends.
    for (size_t offset = sizeof(CMD_GP_LogonSuccess); offset + 4 <= logonPayload.size();) {
        const auto size = engine::loadLE<uint16_t>(logonPayload.data() + offset);
        const auto type = engine::loadLE<uint16_t>(logonPayload.data() + offset + 2);
        // Must come before the text is built, which would otherwise read past the payload when a
        // size is too large.
        ASSERT_LE(offset + 4 + size, logonPayload.size());
        entries.emplace_back(
            type, std::string(reinterpret_cast<const char*>(logonPayload.data() + offset + 4), size));
        offset += 4 + size;
    }
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0],
              std::make_pair(DTP_GP_BUY_TIP, gb("本地服务器没有商店：房卡由管理员发放（mahjong-devserver "
                                                "--db 数据库 --add-room-cards 账号 数量）。")));
    EXPECT_EQ(entries[1], std::make_pair(DTP_GP_SYSTEM_TIP, gb("请文明游戏，禁止赌博。")));
    EXPECT_EQ(entries[2].first, DTP_GP_END);

    const auto& kinds = burst.packets[1].payload;
    ASSERT_EQ(kinds.size(), sizeof(tagGameKind));
    EXPECT_EQ(copy(recordOf<tagGameKind>(burst.packets[1]).wKindID), 310);
    const auto& servers = burst.packets[2].payload;
    // No count is sent with the servers: their number follows from the payload size, here two
    // records back to back.
    ASSERT_EQ(servers.size(), 2 * sizeof(tagGameServer));
    for (size_t i = 0; i < 2; ++i) {
        const tagGameServer server = *net::readRecord<tagGameServer>(
            servers.data() + i * sizeof(tagGameServer), sizeof(tagGameServer), net::SizeRule::Exact);
        EXPECT_EQ(copy(server.wKindID), 310);
        // The server type is a set of flags, so the private flag is tested by itself and others
        // may be set beside it.
        EXPECT_NE(copy(server.wServerType) & GAME_GENRE_PRIVATE, 0);
        EXPECT_EQ(std::string(server.szServerAddr), "127.0.0.1");
        EXPECT_NE(copy(server.wServerPort), 0);
    }
    EXPECT_TRUE(burst.packets[3].payload.empty());
    EXPECT_EQ(payloadText(burst.packets[4], 0), gb("客服微信: mahjong-dev"));
    EXPECT_EQ(payloadText(burst.packets[5], 0), gb("本服务器仅供本地开发和测试使用。"));
    EXPECT_TRUE(burst.packets[6].payload.empty());
    const auto& marquee = burst.packets[7].payload;
    // A 32-bit count and then text slots of fixed width, so the second text starts at 4 +
    // SYS_MESSAGE_TEXT however short the first one is.
    ASSERT_EQ(marquee.size(), 4u + 2 * SYS_MESSAGE_TEXT);
    EXPECT_EQ(engine::loadLE<int32_t>(marquee.data()), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(marquee.data() + 4)), gb("欢迎来到麻将开发服务器！"));
    // The last byte of the first slot must be zero, or a reader of that slot could run on into the
    // second.
    EXPECT_EQ(marquee[4 + SYS_MESSAGE_TEXT - 1], 0);

    // The client disconnects after the second closing message: an ordinary hang-up, not logged as a fault.
    const uint16_t port = localPort(*client);
    client->close();
    expectNormalLogon("WeiXinafter");
    EXPECT_EQ(closeLines(port), 0);
}

TEST_F(LoginServerTest, SecondLogonOfTheSameAccount) {
    const uint32_t userId = registerAccount("WeiXintwice");
    auto client = connect();
    const auto logon = makeLogonRequest("WeiXintwice", kPassword);
    // No registration this time: the logon itself must bring the burst, with the user id given at
    // registration.
    client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
    const Burst burst = readBurst(*client);
    EXPECT_EQ(copy(burst.success.dwUserID), userId);
    EXPECT_EQ(burst.packets.size(), 8u);
}

TEST_F(LoginServerTest, WrongPasswordAndTakenAccount) {
    registerAccount("WeiXinlocked");
    auto client = connect();
    const auto logon = makeLogonRequest("WeiXinlocked", "00000000000000000000000000000000");
    client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
    auto failure = client->receive(kWait);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->subCommand, SUB_GP_LOGON_FAILURE);
    // Code 1 is the answer for an unknown account, and here the account exists.
    EXPECT_NE(resultCode(*failure), 1) << "the client would register again";
    EXPECT_NE(resultCode(*failure), 3);
    EXPECT_EQ(payloadText(*failure, 4), gb("密码错误。"));

    // Registering a taken name: code 4, and the connection stays usable.
    const auto request = makeRegisterRequest("WeiXinlocked", kPassword, "x");
    client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(), static_cast<int>(request.size()));
    auto taken = client->receive(kWait);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->subCommand, SUB_GP_LOGON_FAILURE);
    EXPECT_EQ(resultCode(*taken), 4);
    // Any further exchange would do: its reply shows that neither of the two refusals ended the
    // connection.
    client->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
    auto review = client->receive(kWait);
    ASSERT_TRUE(review.has_value());
    EXPECT_EQ(review->subCommand, SUB_MB_IOS_SHENHE);
}

// A modify request as the client builds it: the fixed part and one entry per non-empty text.
std::vector<unsigned char> modifyRequest(uint32_t userId, const std::string& password, uint8_t gender,
                                         const std::vector<std::pair<uint16_t, std::string>>& entries) {
    // Zeroed first, so that the fields not set below go out as zeros.
    CMD_GP_ModifyIndividual fixed{};
    fixed.cbGender = gender;
    fixed.dwUserID = userId;
    // One byte less than the field, so its last byte stays zero and the text is always terminated.
    std::strncpy(fixed.szPassword, password.c_str(), sizeof fixed.szPassword - 1);
    std::vector<unsigned char> bytes(sizeof fixed);
    std::memcpy(bytes.data(), &fixed, sizeof fixed);
    for (const auto& [type, text] : entries) {
        unsigned char header[4];
        // The length of the text without a NUL. It has 16 bits, so a text must stay below 65536
        // bytes.
        engine::storeLE<uint16_t>(header, static_cast<uint16_t>(text.size()));
        engine::storeLE<uint16_t>(header + 2, type);
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

TEST_F(LoginServerTest, AccountModificationPersistsAcrossARestart) {
    const uint32_t userId = registerAccount("WeiXinmodify", gb("旧名"));
    {
        auto client = connect();
        // The wrong password goes first, and the valid request follows on the same connection, so
        // a refused change must not close it.
        const auto refused =
            modifyRequest(userId, "ffffffffffffffffffffffffffffffff", 2, {{DTP_GP_UI_PHONE, "1"}});
        client->send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, refused.data(),
                     static_cast<int>(refused.size()));
        auto failure = client->receive(kWait);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->subCommand, SUB_GP_OPERATE_FAILURE);
        EXPECT_EQ(payloadText(*failure, 4), gb("密码不匹配，修改失败。"));

        const auto request = modifyRequest(userId, kPassword, 2,
                                           {{DTP_GP_UI_NICKNAME, gb("新名")},
                                            {DTP_GP_UI_PHONE, "13800001111"},
                                            {DTP_GP_UI_HEAD_HTTP, "http://head.invalid/1.png"},
                                            {DTP_GP_UI_USER_CHANNEL, "dev"}});
        client->send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, request.data(),
                     static_cast<int>(request.size()));
        auto success = client->receive(kWait);
        ASSERT_TRUE(success.has_value());
        EXPECT_EQ(success->subCommand, SUB_GP_OPERATE_SUCCESS);
        EXPECT_EQ(resultCode(*success), 0);
    }
    // The block above has ended, so its client is gone before the server stops. What the queries
    // below return can come only from what was kept on disk.
    ASSERT_EQ(m_server.stop(), 0) << "SIGTERM ends the server cleanly";
    ASSERT_TRUE(m_server.start()) << m_server.log();

    auto client = connect();
    CMD_GP_QueryAccountInfo query{userId};
    client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &query, sizeof query);
    auto info = client->receive(kWait);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->subCommand, SUB_GP_QUERY_ACCOUNTINFO);
    ASSERT_GE(info->payload.size(), 212u);
    const auto account = recordOf<CMD_GP_UserAccountInfo>(*info);
    EXPECT_EQ(copy(account.dwUserID), userId);
    EXPECT_EQ(std::string(account.szAccounts), "WeiXinmodify");
    EXPECT_EQ(std::string(account.szNickName), gb("新名"));
    EXPECT_EQ(std::string(account.szLogonIp), "127.0.0.1");
    EXPECT_EQ(copy(account.cbGender), 2);
    EXPECT_EQ(copy(account.lUserInsure), 10);

    CMD_GP_QueryIndividual individual{userId};
    client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INDIVIDUAL, &individual, sizeof individual);
    auto reply = client->receive(kWait);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->subCommand, SUB_GP_USER_INDIVIDUAL);
    std::map<uint16_t, std::string> entries;
    // Starts behind the four fixed bytes of the reply and walks the same size, type and text
    // entries as the logon reply.
    for (size_t offset = 4; offset + 4 <= reply->payload.size();) {
        const auto size = engine::loadLE<uint16_t>(reply->payload.data() + offset);
        const auto type = engine::loadLE<uint16_t>(reply->payload.data() + offset + 2);
        // Collected by type, so their order in the reply does not matter. A type that never came
        // reads as an empty text in the checks below and fails them.
        entries[type].assign(reinterpret_cast<const char*>(reply->payload.data() + offset + 4), size);
        offset += 4 + size;
    }
    EXPECT_EQ(entries[DTP_GP_UI_IP], "127.0.0.1");
    EXPECT_EQ(entries[DTP_GP_UI_HEAD_HTTP], "http://head.invalid/1.png");
    EXPECT_EQ(entries[DTP_GP_UI_USER_CHANNEL], "dev");

    // This test has registered a single account and its id is another one. The query must be
    // answered with a failure, not with an empty record.
    CMD_GP_QueryAccountInfo nobody{999999};
    client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &nobody, sizeof nobody);
    auto missing = client->receive(kWait);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->subCommand, SUB_GP_OPERATE_FAILURE);
}

// Nicknames arrive in GB18030 (registration and change), are stored as UTF-8 and leave in GB18030 again.
TEST_F(LoginServerTest, NicknamesArriveInGb18030AndAreKeptAsUtf8) {
    uint32_t userId = 0;
    {
        auto client = connect();
        const auto request = makeRegisterRequest("WeiXinnick", kPassword, gb("中文"));
        client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                     static_cast<int>(request.size()));
        const Burst burst = readBurst(*client);
        userId = burst.success.dwUserID;
        EXPECT_EQ(std::string(burst.success.szNickName), gb("中文"));

        const auto change = modifyRequest(userId, kPassword, 0, {{DTP_GP_UI_NICKNAME, gb("麻将高手")}});
        // A new connection that never logged on: the change is accepted on the strength of the
        // user id and password it carries.
        client = connect();
        client->send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, change.data(),
                     static_cast<int>(change.size()));
        auto done = client->receive(kWait);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->subCommand, SUB_GP_OPERATE_SUCCESS);
        CMD_GP_QueryAccountInfo query{userId};
        client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &query, sizeof query);
        auto info = client->receive(kWait);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(std::string(recordOf<CMD_GP_UserAccountInfo>(*info).szNickName), gb("麻将高手"));
    }
    // The server must have ended before the test opens its database, so that the file is no longer
    // in use and the change is complete in it.
    ASSERT_EQ(m_server.stop(), 0);
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(m_server.databasePath(), error)) << error;
    Account stored;
    ASSERT_EQ(store.findByUserId(userId, stored), AccountStore::Result::Ok);
    // Compared with the plain UTF-8 literal and not with the bytes that were sent, since this is
    // the stored form.
    EXPECT_EQ(stored.nickname, "麻将高手");
}

// A nickname that is no GB18030 text is refused (logon failure 5, (3,901)), never stored as it came.
TEST_F(LoginServerTest, UndecodableNicknamesAreRefused) {
    const uint32_t userId = registerAccount("WeiXinnamed", gb("原名"));
    const std::string refusal = gb("昵称无法识别，请换一个。");
    int index = 0;
    // Three ways to break the encoding: 0xD6 opens a two-byte character but the text ends, 0xFF
    // cannot open a character, and 0x20 cannot follow 0xD6.
    for (const std::string& bad : {std::string("ab\xD6"), std::string("\xFF\xFE"), std::string("\xD6\x20")}) {
        SCOPED_TRACE(index);
        // A new name in each round, so that a refusal cannot come from an account of an earlier
        // round.
        const std::string account = "WeiXinbadnick" + std::to_string(index++);
        auto client = connect();
        const auto request = makeRegisterRequest(account, kPassword, bad);
        client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                     static_cast<int>(request.size()));
        auto failure = client->receive(kWait);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->subCommand, SUB_GP_LOGON_FAILURE);
        EXPECT_EQ(resultCode(*failure), 5);
        EXPECT_EQ(payloadText(*failure, 4), refusal);
        const auto logon = makeLogonRequest(account, kPassword);
        client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        auto unknown = client->receive(kWait);
        ASSERT_TRUE(unknown.has_value());
        EXPECT_EQ(resultCode(*unknown), 1) << "no account was made";

        // The same bad text by the second way in, a change to an existing account. It must give
        // the same message under the other failure command.
        const auto change = modifyRequest(userId, kPassword, 0, {{DTP_GP_UI_NICKNAME, bad}});
        client->send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, change.data(),
                     static_cast<int>(change.size()));
        auto refused = client->receive(kWait);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->subCommand, SUB_GP_OPERATE_FAILURE);
        EXPECT_EQ(payloadText(*refused, 4), refusal);
    }
    // After three refused changes the account must still carry the nickname it was registered
    // with.
    auto client = connect();
    CMD_GP_QueryAccountInfo query{userId};
    client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &query, sizeof query);
    auto info = client->receive(kWait);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(std::string(recordOf<CMD_GP_UserAccountInfo>(*info).szNickName), gb("原名"));
}

TEST_F(LoginServerTest, PublicNoticeAndInGameServerQuery) {
    auto client = connect();
    CMD_GP_QueryNotice notice{};
    std::strcpy(notice.szKeyName, "news");
    client->send(MDM_GP_USER_SERVICE, SUB_GP_PUBLIC_NOTICE, &notice, sizeof notice);
    auto text = client->receive(kWait);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->subCommand, SUB_GP_PUBLIC_NOTICE_RESULT);
    EXPECT_EQ(resultCode(*text), 0);
    EXPECT_EQ(payloadText(*text, 4), gb("开发服务器公告：一切正常。"));

    // The longer key overwrites the earlier one together with its NUL, so the record can be used
    // again.
    std::strcpy(notice.szKeyName, "nothing");
    client->send(MDM_GP_USER_SERVICE, SUB_GP_PUBLIC_NOTICE, &notice, sizeof notice);
    auto missing = client->receive(kWait);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->subCommand, SUB_GP_OPERATE_FAILURE);
    EXPECT_NE(resultCode(*missing), 0);

    // This test has registered no account, yet the query is answered: the user id comes back with
    // server id 0, not with a failure.
    CMD_GP_QueryInGameSeverID query{1234};
    client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, &query, sizeof query);
    auto reply = client->receive(kWait);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->subCommand, SUB_GP_QUERY_INGAME_SERVERID);
    ASSERT_EQ(reply->payload.size(), 8u);
    const auto record = recordOf<CMD_GP_InGameSeverID>(*reply);
    EXPECT_EQ(copy(record.dwUserID), 1234u);
    EXPECT_EQ(copy(record.dwServerID), 0u);
}

TEST_F(LoginServerTest, SpreaderIsBoundOnce) {
    const uint32_t userId = registerAccount("WeiXinspread");
    auto client = connect();
    CMD_GP_ModifySpreader request{};
    request.dwUserID = userId;
    std::strcpy(request.szPassword, kPassword.c_str());
    std::strcpy(request.szSpreader, "friend");
    // The same request twice: the first binds the spreader and gives 0, the second finds it bound
    // and gives 1. The connection stays open for both.
    for (const uint32_t expected : {0u, 1u}) {
        client->send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_SPREADER, &request, sizeof request);
        auto reply = client->receive(kWait);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->subCommand, SUB_GP_SPREADER_RESULT);
        ASSERT_GE(reply->payload.size(), 12u);
        EXPECT_EQ(engine::loadLE<uint32_t>(reply->payload.data()), expected);
    }
}

// Malformed input closes only its own connection, with one log line, while others log on normally.
TEST_F(LoginServerTest, MalformedInputClosesOnlyItsConnection) {
    // Built once and captured by reference in the cases below; it lives until the test ends,
    // longer than the table that uses it.
    const auto logon = makeLogonRequest("WeiXinbad", kPassword);
    // Each case gets a freshly connected client and sends one fault. A new case needs a name and a
    // function; the loop behind the table does the checks.
    const struct {
        const char* name;
        std::function<void(LoopbackClient&)> send;
    } cases[] = {
        {"garbage bytes",
         [](LoopbackClient& client) {
             const std::string garbage = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
             client.sendRaw(garbage.data(), garbage.size());
         }},
        {"impossible size",
         [](LoopbackClient& client) {
             const unsigned char header[8] = {2, 0, 0xFF, 0xFF, 0, 0, 0, 0};
             client.sendRaw(header, sizeof header);
         }},
        {"failed check sum",
         [&logon](LoopbackClient& client) {
             auto packet = client.encipher(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(),
                                           static_cast<int>(logon.size()));
             // The check code travels in the clear: changing it fails the sum deterministically.
             packet[1] ^= 0x40;
             client.sendRaw(packet.data(), packet.size());
         }},
        {"record one byte short",
         [&logon](LoopbackClient& client) {
             // send() frames and enciphers the shortened record properly, so the fault lies in the
             // record's size, not in the packet around it.
             client.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(),
                         static_cast<int>(logon.size()) - 1);
         }},
        {"record one byte long",
         [](LoopbackClient& client) {
             std::vector<unsigned char> longer = makeRegisterRequest("WeiXinlong", kPassword, "n");
             longer.push_back(0);
             client.send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, longer.data(),
                         static_cast<int>(longer.size()));
         }},
        {"review question with a payload",
         [](LoopbackClient& client) {
             const unsigned char extra = 0;
             client.send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, &extra, 1);
         }},
        {"unknown command", [](LoopbackClient& client) { client.send(MDM_GP_LOGON, 99); }},
        {"kernel command", [](LoopbackClient& client) { client.send(0, 1); }},
        {"server list main",
         [](LoopbackClient& client) { client.send(MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND); }},
        {"unterminated account",
         [](LoopbackClient& client) {
             auto request = makeLogonRequest("", kPassword);
             // Fills 32 bytes from the start of the field with letters, so that no NUL is left to
             // end the account.
             std::memset(request.data() + offsetof(CMD_GP_LogonAccounts, szAccounts), 'a', 32);
             client.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, request.data(),
                         static_cast<int>(request.size()));
         }},
        {"modify entry past the end",
         [](LoopbackClient& client) {
             auto request = modifyRequest(1, kPassword, 0, {{DTP_GP_UI_PHONE, "123"}});
             // The entry head still says 3 bytes for "123", but two are left.
             request.pop_back();
             client.send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, request.data(),
                         static_cast<int>(request.size()));
         }},
        {"modify entry head of three bytes",
         [](LoopbackClient& client) {
             auto request = modifyRequest(1, kPassword, 0, {{DTP_GP_UI_PHONE, "123"}});
             // A complete entry and then three bytes, one too few for the four of an entry head. A
             // parser that just stopped here would let them pass.
             request.insert(request.end(), {3, 0, 7});
             client.send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, request.data(),
                         static_cast<int>(request.size()));
         }},
        {"modify record one byte short",
         [](LoopbackClient& client) {
             // Without entries the request is the fixed part alone, so this cuts into the fixed
             // part itself.
             auto request = modifyRequest(1, kPassword, 0, {});
             client.send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, request.data(),
                         static_cast<int>(request.size()) - 1);
         }},
        {"in-game query one byte short",
         [](LoopbackClient& client) {
             // The query is a 32-bit user id: three bytes here and five in the next case lie on
             // both sides of the right size.
             const unsigned char query[3] = {1, 0, 0};
             client.send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, query, sizeof query);
         }},
        {"in-game query one byte long",
         [](LoopbackClient& client) {
             const unsigned char query[5] = {1, 0, 0, 0, 0};
             client.send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, query, sizeof query);
         }},
    };
    int round = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both are open before the fault is sent, so the good one shows what happens to a
        // neighbour that was already connected.
        auto bad = connect();
        auto good = connect();
        const uint16_t port = localPort(*bad);
        row.send(*bad);
        EXPECT_TRUE(bad->waitForClose(kWait));
        // The counter gives each round its own account, so each round runs the full registration.
        expectNormalLogon("WeiXinokay" + std::to_string(round++));
        // The good client of this round still works on its own open connection.
        good->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
        EXPECT_TRUE(good->receive(kWait).has_value());
        // The peer can see the close before the server's log line can be read, hence the short
        // pause. The line must appear exactly once.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(closeLines(port), 1) << m_server.log();
    }
}

// Limits small enough to be reached within a test. They hold for each connection of the fixture,
// so a client that has to stay open must not be silent for as long as a second.
class LoginServerLimitsTest : public LoginServerTest {
protected:
    LoginServerLimitsTest()
        : LoginServerTest(
              {{"output_limit_bytes", "32768"}, {"login_idle_seconds", "1"}, {"max_connections", "8"}}) {}
};

TEST_F(LoginServerLimitsTest, APeerThatStopsReadingIsClosedAlone) {
    // The query needs an existing user: an unknown one gets a failure in place of the large record
    // that fills the queue.
    const uint32_t userId = registerAccount("WeiXinflood");
    LoopbackClient stalled(testing::cipherKeys());
    ASSERT_TRUE(stalled.connect(m_server.port(), 4096));
    const uint16_t port = localPort(stalled);
    // Each 4-byte query asks for a 212-byte record; never reading, the peer makes the server's queue grow
    // to its cap (a query costs no password check, so the server answers a whole delivery in one round).
    CMD_GP_QueryAccountInfo query{userId};
    // The loop asks for up to 20000 × 212 = 4,240,000 bytes, against a limit of 32768, which about
    // 154 such records fill. What the sockets buffer comes on top. A failed send means that the
    // server has already closed, so the loop stops.
    for (int i = 0; i < 20000; ++i) {
        if (!stalled.send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &query, sizeof query)) break;
    }
    // Another client must get through a complete logon although the stalled peer has asked for so
    // much.
    expectNormalLogon("WeiXinreader");
    EXPECT_TRUE(stalled.waitForClose(kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closeLines(port), 1);
    EXPECT_NE(m_server.log().find("output limit"), std::string::npos) << m_server.log();
}

TEST_F(LoginServerLimitsTest, SilentConnectionsTimeOut) {
    auto client = connect();
    // One exchange comes first, so the timeout is shown on a connection that was in use and then
    // fell silent. The wait of 4000 leaves room above the limit of one second.
    client->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
    ASSERT_TRUE(client->receive(kWait).has_value());
    EXPECT_TRUE(client->waitForClose(4000));
    EXPECT_NE(m_server.log().find("idle"), std::string::npos);
}

TEST_F(LoginServerLimitsTest, ConnectionsBeyondTheCapAreRefused) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    // Each client waits for a reply before the next one connects. A finished connect proves only
    // that the system took the connection; the reply proves that the server holds it, so the next
    // peer is surely the ninth.
    for (int i = 0; i < 8; ++i) {
        clients.push_back(connect());
        clients.back()->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
        ASSERT_TRUE(clients.back()->receive(kWait).has_value());
    }
    // The connect itself succeeds even beyond the cap. The refusal shows as a close right after
    // it.
    auto extra = connect();
    EXPECT_TRUE(extra->waitForClose(kWait));
    // Once a slot is free again a new peer is served; the server sees the hang-up in its next round.
    clients.pop_back();
    bool served = false;
    // An attempt that comes too early is refused and its client is dropped at the end of the
    // round, so it takes no slot from the next. The pauses add up to five seconds at most.
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        auto again = connect();
        again->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
        served = again->receive(kWait).has_value();
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
}

TEST_F(LoginServerTest, PrintsItsSocketAndEndsCleanlyOnSigint) {
    // One line per socket: the two game servers, the HTTPS side, then the login server, whose line means all
    // are up.
    const auto& lines = m_server.process().listeningLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("game server 1 listening on 127.0.0.1:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("game server 2 listening on 127.0.0.1:", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("https server listening on 127.0.0.1:", 0), 0u) << lines[2];
    // Compared as a whole line, unlike the three above, because the port of the login server is
    // known to the fixture.
    EXPECT_EQ(lines[3], "login server listening on 127.0.0.1:" + std::to_string(m_server.port()));
    auto client = connect();
    client->send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE);
    ASSERT_TRUE(client->receive(kWait).has_value());
    // The client is still connected when the signal arrives, so an open connection must neither
    // hold up the exit nor change the exit code.
    EXPECT_EQ(m_server.stop(SIGINT), 0);
    EXPECT_TRUE(client->waitForClose(kWait)) << "open connections are closed on the way out";
    EXPECT_NE(m_server.log().find("mahjong-devserver stopped"), std::string::npos);
}

// Two runs of 200 make at most 400 connections, even if none of the first has been cleared away
// when the second starts; the cap of 1024 covers that.
class LoginServerSwarmTest : public LoginServerTest {
protected:
    // Room for the second burst while the server may still be reaping the hang-ups of the first.
    LoginServerSwarmTest() : LoginServerTest({{"max_connections", "1024"}}) {}
};

TEST_F(LoginServerSwarmTest, TwoHundredClientsLogOnConcurrently) {
    LogonSwarm swarm(testing::cipherKeys(), m_server.port());
    // First run registers every account, the second logs them all on again.
    EXPECT_EQ(swarm.run(200, "WeiXinswarm", kPassword, 60000), 200);
    EXPECT_EQ(swarm.run(200, "WeiXinswarm", kPassword, 60000), 200);
}

// The spawned server of a test binary that ends without stopping it (a crash, a kill) ends too.
// The port of "<name> listening on <address>:<port>" among the server's start-up lines, 0 when missing.
uint16_t listenedPort(const ServerProcess& process, const std::string& name) {
    for (const std::string& line : process.listeningLines()) {
        // The name must be followed at once by " listening on ", so "game server 1" does not match
        // a line of "game server 10". The port is what stands behind the last colon, as the
        // address comes before it.
        if (line.rfind(name + " listening on ", 0) == 0)
            return static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    }
    return 0;
}

// --free-ports: every server binds a free port, whatever the settings say, and the lists carry the bound
// ones; --client-values names the login server for the client.
TEST(LoginServerFreePortsTest, EveryServerBindsAFreePortAndTheClientValuesNameTheLoginServer) {
    // A port that is taken: configured for game server 1, it keeps a server without the flag from starting.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks a free one. getsockname below tells
    // which.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string taken = std::to_string(ntohs(address.sin_port));
    const std::map<std::string, std::string> settings = {{"server.1", "310, 8, " + taken + ", 1, 私人房一"}};
    {
        TemporaryDirectory directory;
        SpawnedServer fixed(directory, settings);
        // The control run: the port really does keep a server from starting, so the start further
        // down succeeds because of the flag. It has its own directory and leaves nothing behind
        // for the second server.
        EXPECT_FALSE(fixed.start()) << "the configured port is taken";
    }

    TemporaryDirectory directory;
    SpawnedServer server(directory, settings);
    const std::string values = directory.file("server.xml");
    server.addArguments({"--free-ports", "--client-values", values});
    ASSERT_TRUE(server.start()) << server.log();
    const uint16_t game1 = listenedPort(server.process(), "game server 1");
    const uint16_t game2 = listenedPort(server.process(), "game server 2");
    EXPECT_NE(game1, 0);
    EXPECT_NE(std::to_string(game1), taken);
    EXPECT_NE(game2, 0);

    // The HTTPS side's values follow the login server's: its port, the CA and the app id of this database.
    const std::string https =
        "https://127.0.0.1:" + std::to_string(listenedPort(server.process(), "https server"));
    const std::string data = directory.file("data");
    const std::string app = testing::readFile(data + "/wechat-app.conf");
    // The value starts 9 characters on, behind "app_id = ", and the 18 characters from there are
    // taken as the id.
    const size_t appId = app.find("app_id = ");
    ASSERT_NE(appId, std::string::npos);
    const ScriptTexts texts = {{"WeiXinApiHost", https},
                               {"HttpCaFile", data + "/tls/ca.pem"},
                               {"HeadImageHosts", https},
                               {"WeiXinAppId", app.substr(appId + 9, 18)},
                               {"WxStandInConfig", data + "/wechat-app.conf"},
                               {"OpenUrl", https + "/update"}};
    // The whole file is compared, so an entry too many or in another place fails as well as a
    // wrong value.
    EXPECT_EQ(testing::readFile(values), clientValuesXml("127.0.0.1", server.port(), texts));
    struct stat status {};
    ASSERT_EQ(::stat(values.c_str(), &status), 0);
    // Masked to the permission bits: the owner may read and write, group and others may do
    // neither.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    LoopbackClient client(testing::cipherKeys());
    ASSERT_TRUE(client.connect(server.port()));
    const auto request = makeRegisterRequest("WeiXinports", kPassword, "ports");
    client.send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(), static_cast<int>(request.size()));
    // Passes over the packets that come before the server list; this test does not look at them.
    auto list = client.receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->payload.size(), 2 * sizeof(tagGameServer));
    // Keyed by server id, so the check does not depend on the order of the list. An id that is not
    // listed reads as port 0, which no server above may have.
    std::map<uint16_t, uint16_t> listed;
    for (size_t offset = 0; offset < list->payload.size(); offset += sizeof(tagGameServer)) {
        const auto entry = net::readRecord<tagGameServer>(list->payload.data() + offset,
                                                          sizeof(tagGameServer), net::SizeRule::Exact);
        listed[copy(entry->wServerID)] = copy(entry->wServerPort);
    }
    EXPECT_EQ(listed[1], game1);
    EXPECT_EQ(listed[2], game2);
    ::close(blocker);
}

// A forked helper starts the server and leaves without stopping it, and the parent then watches
// the server by its pid. The fork is needed because the process that started the server has to end
// while the test goes on.
TEST(ServerProcessTest, EndsWithTheProcessThatStartedIt) {
    TemporaryDirectory directory;
    // After the fork the two processes share no memory, so the helper sends the pid of the server
    // through this pipe.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        SpawnedServer server(directory);
        // A failed start is sent as -1 and left for the parent to report, as a failed check inside
        // the helper would not reach the test run.
        const pid_t started = server.start() ? server.process().pid() : -1;
        [[maybe_unused]] const ssize_t written = ::write(channel[1], &started, sizeof started);
        ::_exit(0);  // no destructors: the server is left as a crashed binary would leave it
    }
    ::close(channel[1]);
    pid_t server = -1;
    // The parent has closed its own writing end before this; as long as it was open, read could
    // not see the end of the pipe and might wait forever for a helper that died early.
    ASSERT_EQ(::read(channel[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(helper, &status, 0);
    // Must stand before the kill at the end: with a pid of -1 kill would signal every process that
    // this one is allowed to signal.
    ASSERT_GT(server, 0);
    // Gone, or a zombie waiting for whoever adopted it.
    const auto ended = [server] {
        // Linux shows a process here as "1234 (name) Z ...". A file that cannot be opened or read
        // means that the process is gone.
        std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        // The name in parentheses may itself contain a parenthesis or a blank, so the last one is
        // searched for. The state letter stands two characters behind it.
        const size_t state = line.rfind(')');
        return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
    };
    bool gone = false;
    // Up to 500 looks, 20 ms apart, so about ten seconds before the test gives up.
    for (int attempt = 0; attempt < 500 && !gone; ++attempt) {
        gone = ended();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Leaves no server running after a failed test. The check comes afterwards and still reports
    // the failure.
    if (!gone) ::kill(server, SIGKILL);
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace devserver
