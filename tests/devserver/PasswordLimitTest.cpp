// The limit on wrong passwords end to end: a spawned mahjong-devserver (its checks on the hash workers) and
// clients from several loopback addresses. Also: an account name cannot forge a line of the server's log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "DevServerTestSupport.h"
#include "devserver/TextCodec.h"
#include "engine/ByteOrder.h"
#include "plaza/CMD_LogonServer.h"
#include "server/CMD_GameServer.h"

namespace devserver {
namespace {

using testing::SpawnedServer;
using testing::TemporaryDirectory;

// Upper bound for the wait on one reply from the spawned server.
constexpr int kWait = 5000;
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";
// As long as kPassword, so a logon with it fails on the comparison and not on its form.
const std::string kWrong = "00000000000000000000000000000000";

// What one request came to. A code of -1 means that no failure packet was read, whether the
// request succeeded or got no answer.
struct Answer {
    bool success = false;
    int32_t code = -1;
    std::string text;
};

class PasswordLimitTest : public ::testing::Test {
protected:
    // Derived fixtures pass settings to the server through overrides. The default keeps the class
    // constructible without arguments, which TEST_F requires.
    explicit PasswordLimitTest(std::map<std::string, std::string> overrides = {})
        : m_server(m_directory, std::move(overrides)) {}

    void SetUp() override { ASSERT_TRUE(m_server.start()) << m_server.log(); }

    // One logon (or registration) from the address, on a fresh connection.
    Answer request(uint16_t subCommand, const std::string& account, const std::string& password,
                   const std::string& address = "127.0.0.1") {
        LoopbackClient client(testing::cipherKeys());
        Answer answer;
        if (!client.connect(m_server.port(), 0, address)) {
            // ADD_FAILURE is used because a fatal assertion cannot return an Answer; the caller
            // gets the default one, which is no success.
            ADD_FAILURE() << "cannot connect from " << address;
            return answer;
        }
        // A registration uses the account name as the nickname too.
        const auto payload = subCommand == SUB_GP_REGISTER_ACCOUNTS
                                 ? makeRegisterRequest(account, password, account)
                                 : makeLogonRequest(account, password);
        client.send(MDM_GP_LOGON, subCommand, payload.data(), static_cast<int>(payload.size()));
        // Only the first reply is read, since it already decides the outcome; whatever follows a
        // success is dropped with the connection.
        auto reply = client.receive(kWait);
        if (!reply) {
            ADD_FAILURE() << "no answer for " << account << " from " << address;
            return answer;
        }
        answer.success = reply->subCommand == SUB_GP_LOGON_SUCCESS;
        // The payload holds a four-byte code and then the text, so more than 4 bytes are needed
        // for there to be any text.
        if (reply->subCommand == SUB_GP_LOGON_FAILURE && reply->payload.size() > 4) {
            answer.code = engine::loadLE<int32_t>(reply->payload.data());
            // The text ends at its first zero byte or at the end of the payload, whichever comes
            // first, so a missing terminator cannot cause a read past it. It stays in the encoding
            // the server sent.
            answer.text.assign(
                reinterpret_cast<const char*>(reply->payload.data() + 4),
                strnlen(reinterpret_cast<const char*>(reply->payload.data() + 4), reply->payload.size() - 4));
        }
        return answer;
    }
    Answer logon(const std::string& account, const std::string& password, const std::string& address) {
        return request(SUB_GP_LOGON_ACCOUNTS, account, password, address);
    }

    // Counts lines and not occurrences: a line that holds the text twice adds 1. The log is
    // fetched anew on each call.
    int linesWith(const std::string& part) const {
        std::istringstream log(m_server.log());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    // Declared before the server, which is built from it; it is therefore also removed after the
    // server has gone.
    TemporaryDirectory m_directory;
    SpawnedServer m_server;
};

TEST_F(PasswordLimitTest, FiveWrongPasswordsStopTheChecksOfTheAccountAndOfTheAddress) {
    for (const char* account : {"WeiXinvictim", "WeiXinother", "WeiXinnext"})
        ASSERT_TRUE(request(SUB_GP_REGISTER_ACCOUNTS, account, kPassword).success);
    Answer wrong;
    // Five failures reach the limit for the account and for the address at once, as all come from
    // 127.0.0.2. Even the fifth is still checked and answered like the others.
    for (int i = 0; i < 5; ++i) {
        wrong = logon("WeiXinvictim", kWrong, "127.0.0.2");
        EXPECT_EQ(wrong.code, 2) << "attempt " << i;
    }
    std::string expected;
    // The reply's text travels in GB18030, so the expected one is converted before the two are
    // compared.
    ASSERT_TRUE(utf8ToGb18030("密码错误。", expected));
    EXPECT_EQ(wrong.text, expected);

    const struct {
        // Each refused case shares one thing with the failures, the account or the address, and
        // the served ones share neither. WeiXinother appears with both addresses, so its refusal
        // can only be due to 127.0.0.2.
        const char* account;
        const char* address;
        bool served;
    } cases[] = {
        {"WeiXinvictim", "127.0.0.3", false},  // the right password, refused as the wrong one
        {"WeiXinother", "127.0.0.2", false},   // the address of the five failures, another account
        {"WeiXinother", "127.0.0.3", true},
        {"WeiXinnext", "127.0.0.4", true},
    };
    for (const auto& c : cases) {
        const Answer answer = logon(c.account, kPassword, c.address);
        EXPECT_EQ(answer.success, c.served) << c.account << " from " << c.address;
        if (!c.served) {
            EXPECT_EQ(answer.code, wrong.code);
            EXPECT_EQ(answer.text, wrong.text);
        }
    }
    // Five checks ran and failed; the refused ones were never checked.
    EXPECT_EQ(linesWith("wrong password for user"), 5) << m_server.log();
    // The limit is logged once when it is reached, for the user and for the address separately;
    // the refused logons after it add no further line.
    EXPECT_EQ(linesWith("too many wrong passwords for user"), 1) << m_server.log();
    EXPECT_EQ(linesWith("too many wrong passwords from 127.0.0.2"), 1) << m_server.log();
}

class PasswordLimitWindowTest : public PasswordLimitTest {
protected:
    // Shortens the window to one second, so that a test can wait for its end.
    PasswordLimitWindowTest() : PasswordLimitTest({{"password_failure_seconds", "1"}}) {}
};

TEST_F(PasswordLimitWindowTest, TheLimitEndsWithItsWindow) {
    ASSERT_TRUE(request(SUB_GP_REGISTER_ACCOUNTS, "WeiXinwindow", kPassword).success);
    // Taken before the first failure, so the measured time is never shorter than the age of the
    // window.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(logon("WeiXinwindow", kWrong, "127.0.0.6").code, 2);
    // Comes from another address than the failures, so it is the account's limit that refuses it.
    // The result is kept and judged only if the time allows.
    const bool refused = !logon("WeiXinwindow", kPassword, "127.0.0.7").success;
    // Only meaningful while the window that opened with the first failure is still running.
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(900)) {
        EXPECT_TRUE(refused);
    }
    // Longer than the whole window, so the limit is over even if the window opened as late as the
    // last failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(logon("WeiXinwindow", kPassword, "127.0.0.7").success);
}

TEST_F(PasswordLimitTest, AnAccountNameCannotForgeALogLine) {
    // Within the 31 bytes of the account field.
    const std::string forged = "Wx\nI login #99 forged\x1b[2J";
    // The name is 25 bytes long, so it fits the field uncut. It holds a line break, followed by
    // text shaped like a log line, and an escape character.
    ASSERT_TRUE(request(SUB_GP_REGISTER_ACCOUNTS, forged, kPassword).success);
    std::istringstream log(m_server.log());
    bool registered = false;
    for (std::string line; std::getline(log, line);) {
        // rfind with position 0 matches only at the start of the line. The forged text may appear
        // inside a line, but must not begin one.
        EXPECT_NE(line.rfind("I login #99", 0), 0u) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        // The line break and the escape character have to appear in written-out form, as \n and
        // \x1B. The closing bracket shows that the name was logged to its end.
        if (line.find("account Wx\\nI login #99 forged\\x1B[2J)") != std::string::npos) registered = true;
    }
    EXPECT_TRUE(registered) << m_server.log();
}

// Game logons queued behind slow hashes: the connections wait, held, longer than the detect probes allow;
// they are not dropped for the echoes they cannot send meanwhile.
class HeldGameLogonTest : public PasswordLimitTest {
protected:
    // One worker and the standard strength make the checks queue up and take time, while a probe
    // interval of 50 ms with one allowed miss would soon drop a silent connection.
    HeldGameLogonTest()
        : PasswordLimitTest({{"password_strength", "standard"},
                             {"password_workers", "1"},
                             {"detect_interval_milliseconds", "50"},
                             {"detect_misses", "1"}}) {}
};

TEST_F(HeldGameLogonTest, AConnectionWaitingForItsCheckIsNotDroppedByTheProbes) {
    constexpr int kPlayers = 8;
    std::vector<uint32_t> users;
    uint16_t gamePort = 0;
    for (int i = 0; i < kPlayers; ++i) {
        // First each player is registered on the logon port, one after the other, which yields the
        // user ids and the port of the game server.
        LoopbackClient client(testing::cipherKeys());
        ASSERT_TRUE(client.connect(m_server.port()));
        const std::string account = "WeiXinheld" + std::to_string(i);
        const auto request = makeRegisterRequest(account, kPassword, account);
        client.send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(), static_cast<int>(request.size()));
        auto success = client.receive(kWait);
        ASSERT_TRUE(success && success->subCommand == SUB_GP_LOGON_SUCCESS &&
                    success->payload.size() >= sizeof(CMD_GP_LogonSuccess));
        CMD_GP_LogonSuccess record{};
        std::memcpy(&record, success->payload.data(), sizeof record);
        const uint32_t user = record.dwUserID;  // a copy: the packed field may be misaligned
        users.push_back(user);
        // Skips the packets that come between the success and the server list.
        auto servers = client.receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
        ASSERT_TRUE(servers && servers->payload.size() >= sizeof(tagGameServer));
        tagGameServer server{};
        // Only the first entry of the list is read. It is copied out because the payload's bytes
        // need not be aligned for the record.
        std::memcpy(&server, servers->payload.data(), sizeof server);
        gamePort = server.wServerPort;
    }
    // All logons at once: the last waits for seven checks before its own, many probe intervals.
    std::vector<std::unique_ptr<LoopbackClient>> players;
    for (const uint32_t user : users) {
        // The clients are kept in the vector so that all connections stay open together until the
        // last player has been checked.
        players.push_back(std::make_unique<LoopbackClient>(testing::cipherKeys()));
        ASSERT_TRUE(players.back()->connect(gamePort));
        CMD_GR_LogonUserID logon{};
        logon.dwUserID = user;
        std::strncpy(logon.szPassword, kPassword.c_str(), sizeof logon.szPassword - 1);
        logon.wKindID = 310;
        // No reply is read in this loop, so all eight logons are on their way before the first
        // answer is awaited.
        players.back()->send(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &logon, sizeof logon);
    }
    // Players are read in turn, so the later ones send no echo while an earlier one is being
    // waited for.
    for (size_t i = 0; i < players.size(); ++i) {
        bool loggedOn = false;
        while (!loggedOn) {
            auto packet = players[i]->receive(kWait);
            // No packet within the wait, or a closed connection, ends the loop with loggedOn still
            // false, and the check below then prints the server's log.
            if (!packet) break;
            // Probes are echoed at once, as the client does.
            if (packet->mainCommand == 0)
                players[i]->send(0, 1, packet->payload.data(), static_cast<int>(packet->payload.size()));
            // Packets other than the success are read past, so probes and other messages may come
            // in any number before it.
            loggedOn = packet->mainCommand == MDM_GR_LOGON && packet->subCommand == SUB_GR_LOGON_SUCCESS;
        }
        EXPECT_TRUE(loggedOn) << "player " << i << "\n" << m_server.log();
    }
}

}  // namespace
}  // namespace devserver
