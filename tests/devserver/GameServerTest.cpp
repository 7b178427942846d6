// The bundled game servers over loopback TCP: a spawned mahjong-devserver (game ports chosen by the system,
// fast detect probes), accounts registered through the login server, and clients that speak the game-server
// records byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "DevServerTestSupport.h"
#include "devserver/TextCodec.h"
#include "engine/ByteOrder.h"
#include "game/mj/GameMessages.h"
#include "net/DataStream.h"
#include "plaza/CMD_LogonServer.h"
#include "record/CMD_GameRecord.h"
#include "record/RecordDecoder.h"
#include "server/CMD_GameServer.h"

namespace devserver {
namespace {

using testing::copy;
using testing::gb;
using testing::recordOf;
using testing::SpawnedServer;
using testing::TemporaryDirectory;

// Milliseconds. GameClient's reads take it as their default time-out, the tests wait this long for
// a close, and the test's own database connections use it as their busy time-out. until() and
// statusOf() apply it to each packet they wait for, not to the whole search.
constexpr int kWait = 5000;
// Handed unchanged to the registration, the login-server logon, the game-server logon and the
// record credential. An account registered with it must therefore be accepted by all of them, and
// a test that wants a refusal passes another value.
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";
// Used in both directions. In a sit-down request it leaves the choice of table or chair to the
// server, and in the user and status records it is the table number of someone who has no seat.
constexpr uint16_t kAny = 0xFFFF;
// The server of the test settings without private rooms.
constexpr uint16_t kPublicServer = 3;

bool is(const ReceivedPacket& packet, uint16_t mainCommand, uint16_t subCommand) {
    return packet.mainCommand == mainCommand && packet.subCommand == subCommand;
}

// A relayed chat stops after its text's terminator; read as the client does, zero-padded.
CMD_GR_S_UserChat paddedChat(const ReceivedPacket& packet) {
    // The payload is shorter than the record, because the relay sends the head, the text and one
    // terminator. "hello table" has 11 bytes and arrives as USER_CHAT_HEAD + 12. Zero padding
    // fills the rest, so the fixed text field can be read as a C string.
    const auto record = net::readRecord<CMD_GR_S_UserChat>(
        packet.payload.data(), static_cast<long>(packet.payload.size()), net::SizeRule::ZeroPadded);
    // A record that can't be read fails the test here, and a zeroed one is returned in its place,
    // so that the caller runs on into its own comparisons instead of dereferencing an empty
    // optional.
    EXPECT_TRUE(record.has_value());
    return record.value_or(CMD_GR_S_UserChat{});
}

// The system message text: u16 type, u16 n, n bytes.
std::string systemText(const ReceivedPacket& packet) {
    // Without both u16 heads there is no text. The empty result then fails the caller's comparison
    // with the text it expects.
    if (packet.payload.size() < 4) return {};
    // The length stands at offset 2, after the type. It has to account for the whole rest of the
    // payload, which the expectation below checks as n + 4.
    const size_t n = engine::loadLE<uint16_t>(packet.payload.data() + 2);
    EXPECT_EQ(packet.payload.size(), n + 4);
    const char* text = reinterpret_cast<const char*>(packet.payload.data() + 4);
    // Two bounds apply: n and the bytes really present, so a wrong n can't make the read run past
    // the payload. strnlen also stops at a terminator counted in n, which keeps it out of the
    // returned string.
    return std::string(text, strnlen(text, std::min(n, packet.payload.size() - 4)));
}

// A game-server client: echoes detect probes unless told to be silent, and keeps every packet it read.
class GameClient {
public:
    // Nothing is checked or sent here. The id and password may be wrong on purpose: the refusal
    // tests pass an unknown id or a false password, and the size tests pass id 0 and never log on.
    GameClient(uint32_t userId, std::string password)
        : m_client(testing::cipherKeys()), m_userId(userId), m_password(std::move(password)) {}

    uint32_t userId() const { return m_userId; }
    // For what the wrapper can't do: send a record of a wrong size, close the connection, or wait
    // for the server to close it. Calls made through it bypass read(), so this class neither
    // counts nor echoes a probe met there, and the backlog isn't looked at.
    LoopbackClient& raw() { return m_client; }
    // With false, read() still counts the probes and still hides them from the caller, but sends
    // nothing back, which to the server looks like a client that has stopped answering.
    void setEchoProbes(bool echo) { m_echo = echo; }
    int probesSeen() const { return m_probes; }

    bool connect(uint16_t port) { return m_client.connect(port); }

    // Only sends. The reply stays in the stream: logOn() collects it as a burst, while the refusal
    // test reads it with next().
    bool sendLogon() {
        CMD_GR_LogonUserID logon{};
        logon.dwPlazaVersion = 0x06090003;
        logon.dwGameVersion = 0x06060003;
        logon.dwUserID = m_userId;
        // The record starts zeroed and at most size - 1 bytes are copied, so the field's last byte
        // stays 0 and the password is terminated even when it is too long and gets cut.
        std::strncpy(logon.szPassword, m_password.c_str(), sizeof logon.szPassword - 1);
        logon.wKindID = 310;
        return m_client.send(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &logon, sizeof logon);
    }

    // Sends exactly sizeof record bytes, so Record must be the wire layout itself. The server
    // closes a connection whose record is one byte off; tests that want this go through raw().
    template <typename Record>
    bool send(uint16_t mainCommand, uint16_t subCommand, const Record& record) {
        return m_client.send(mainCommand, subCommand, &record, sizeof record);
    }
    // For commands whose body is empty, such as the ready signal, for which the server expects 0
    // bytes.
    bool send(uint16_t mainCommand, uint16_t subCommand) { return m_client.send(mainCommand, subCommand); }

    // The next packet other than a probe (those kept by pump() first).
    std::optional<ReceivedPacket> next(int timeoutMilliseconds = kWait) {
        // Packets that pump() set aside are older than anything still in the socket, so they go
        // out first and in their order of arrival. While there are some, the time-out isn't used
        // at all.
        if (!m_backlog.empty()) {
            ReceivedPacket packet = std::move(m_backlog.front());
            m_backlog.erase(m_backlog.begin());
            return packet;
        }
        return read(timeoutMilliseconds);
    }

    // Reads (and answers probes) for a while, keeping the packets for next().
    void pump(int milliseconds) {
        // The deadline covers the whole call. Reading in slices of 10 ms keeps probes answered
        // during the wait and lets the loop end soon after the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // This has to be read(), not next(): next() would take back the packets just put in
            // the backlog, and the loop would turn them round instead of reading the socket. An
            // empty result only means that a slice was quiet.
            auto packet = read(10);
            if (packet) m_backlog.push_back(std::move(*packet));
            // Checked after the packet is stored, so the last one received before a close is still
            // there for next().
            if (m_client.closedByPeer()) return;
        }
    }

private:
    // The one place where GameClient receives. Both next() and pump() come through here, so a
    // probe is answered or ignored the same way whatever the test is waiting for.
    std::optional<ReceivedPacket> read(int timeoutMilliseconds) {
        // A fixed point in time rather than a wait per packet: probes that keep arriving must not
        // extend the read. With 1000 ms allowed and a probe after 700, the next receive gets at
        // most 300.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return std::nullopt;
            auto packet = m_client.receive(static_cast<int>(left));
            // No packet ends the read at once, and the caller isn't told why. A test that needs to
            // know about a lost connection asks closedByPeer() or waitForClose().
            if (!packet) return std::nullopt;
            // The pair (0,1) is the server's detect probe. Its payload goes back unchanged, and
            // the loop goes on with the time that is left.
            if (is(*packet, 0, 1)) {
                ++m_probes;
                if (m_echo)
                    m_client.send(0, 1, packet->payload.data(), static_cast<int>(packet->payload.size()));
                continue;
            }
            return packet;
        }
    }

public:
    // Reads until the pair arrives; the packets before it are kept in skipped().
    std::optional<ReceivedPacket> until(uint16_t mainCommand, uint16_t subCommand,
                                        int timeoutMilliseconds = kWait) {
        // Cleared on each call, so skipped() describes the latest search only. A test that wants
        // to look at it must do so before its next until() or statusOf().
        m_skipped.clear();
        for (;;) {
            // The time-out starts again with every packet that isn't a probe, so a search through
            // a busy stream may last much longer than timeoutMilliseconds. It fails only after a
            // silence of that length.
            auto packet = next(timeoutMilliseconds);
            // An empty result is a time-out, and what was read by then is in skipped(). Packets
            // passed over aren't put back: a test must wait for things in the order the server
            // sends them.
            if (!packet || is(*packet, mainCommand, subCommand)) return packet;
            m_skipped.push_back(std::move(*packet));
        }
    }
    const std::vector<ReceivedPacket>& skipped() const { return m_skipped; }

    // Reads until a status record of user with the given status; nullopt on time-out.
    std::optional<tagUserStatus> statusOf(uint32_t user, uint8_t status, int timeoutMilliseconds = kWait) {
        // Status records of other users, or with another status, are consumed without being kept.
        // Each pass calls until(), which clears skipped(), so afterwards skipped() holds just the
        // packets since the status record before the last one searched for.
        for (;;) {
            auto packet = until(MDM_GR_USER, SUB_GR_USER_STATUS, timeoutMilliseconds);
            if (!packet) return std::nullopt;
            const auto record = recordOf<CMD_GR_UserStatus>(*packet);
            if (copy(record.dwUserID) == user && copy(record.UserStatus.cbUserStatus) == status)
                return record.UserStatus;
        }
    }

    // Logon through to the private-room information (the logon finish on a server without private rooms);
    // the burst is kept in burst().
    bool logOn(bool privateServer = true) {
        // privateServer must suit the server. With true the burst ends at the private-room
        // information, which follows the logon finish. With false it ends at the finish, and on a
        // server with private rooms that information would still be waiting in the stream.
        if (!sendLogon()) return false;
        m_burst.clear();
        for (;;) {
            auto packet = next();
            if (!packet) return false;
            // Copied before it is examined, so the burst also holds the packet that ended it, be
            // it the last one of a success or the refusal.
            m_burst.push_back(*packet);
            if (is(*packet, MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO)) return true;
            if (!privateServer && is(*packet, MDM_GR_LOGON, SUB_GR_LOGON_FINISH)) return true;
            if (is(*packet, MDM_GR_LOGON, SUB_GR_LOGON_FAILURE)) return false;
        }
    }
    const std::vector<ReceivedPacket>& burst() const { return m_burst; }

    // Only asks for a seat. The answer comes as a status record with US_SIT on a server that seats
    // people without a room; on a private server with no room nothing comes back, so the caller
    // has to choose which of the two to wait for.
    bool sitAnywhere() {
        CMD_GR_UserSitDown sit{};
        sit.wTableID = kAny;
        sit.wChairID = kAny;
        return send(MDM_GR_USER, SUB_GR_USER_SITDOWN, sit);
    }

private:
    LoopbackClient m_client;
    uint32_t m_userId;
    std::string m_password;
    // Changes only whether a probe is answered, not whether it is counted in m_probes.
    bool m_echo = true;
    int m_probes = 0;
    std::vector<ReceivedPacket> m_skipped;
    // The packets of the last logOn(), in order of arrival. Tests index it: 0 is the logon
    // success, 2 the server configuration, 6 the user's own entry, and from 7 on come table mates,
    // if there are any, before the finish.
    std::vector<ReceivedPacket> m_burst;
    // Filled by pump() alone and emptied from the front by next(). until(), statusOf() and logOn()
    // read through next(), so they see these packets before new ones.
    std::vector<ReceivedPacket> m_backlog;
};

// Room information has parts of variable length, such as the scores per chair, so it is read field
// by field from a stream instead of being laid over the payload as recordOf() does with fixed
// records.
CMD_GF_Private_Room_Info decodeRoomInfo(const ReceivedPacket& packet) {
    net::datastream stream(packet.payload.data(), static_cast<int>(packet.payload.size()));
    CMD_GF_Private_Room_Info info;
    info.StreamValue(stream, false);
    return info;
}

// Settings of the spawned server: the defaults of this suite with the fixture's overrides laid
// over them. Any key may be given, and one that is already here is replaced.
std::map<std::string, std::string> gameSettings(std::map<std::string, std::string> overrides) {
    // Three unanswered probes cost a client its connection. At 1000 ms a test can leave one client
    // unread for a moment while it works with another; the 150 ms of the probe test leave less
    // than half a second. Bots are off so that they take no seats unless a fixture asks for them.
    std::map<std::string, std::string> values = {
        {"detect_interval_milliseconds", "1000"},
        {"bots", "off"},
        // Seats without a room exist only on a server without private rooms.
        {"server.3", "310, 0, 0, 3, 公共桌"},
    };
    for (auto& [key, value] : overrides) values[key] = value;
    return values;
}

// Helpers for the usual scenes on top of a spawned server. The game ports are known only after a
// registration has read the server list, so registerAccount() or player() has to run before
// m_ports is used, and a restart of the server makes the ports stale.
class GameServerTest : public testing::SpawnedServerTest {
protected:
    explicit GameServerTest(std::map<std::string, std::string> overrides = {})
        : SpawnedServerTest(gameSettings(std::move(overrides))) {}

    // A separate connection for each errand, so that replies of one question can't mix with those
    // of another. The check is EXPECT because googletest allows its fatal assertions only in
    // functions that return void; a client is returned even when the connection failed.
    std::unique_ptr<LoopbackClient> loginClient() {
        auto client = std::make_unique<LoopbackClient>(testing::cipherKeys());
        EXPECT_TRUE(client->connect(m_server.port()));
        return client;
    }

    // The login road: logon (code 1), registration, the burst; returns the user id and notes the game ports.
    uint32_t registerAccount(const std::string& account, const std::string& nickname) {
        auto client = loginClient();
        // The account doesn't exist yet, so this logon has to fail. Its answer must be read before
        // the registration is sent, or it would be taken for the answer to that.
        const auto logon = makeLogonRequest(account, kPassword);
        client->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        auto failure = client->receive(kWait);
        EXPECT_TRUE(failure && failure->subCommand == SUB_GP_LOGON_FAILURE);
        const auto request = makeRegisterRequest(account, kPassword, nickname);
        client->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                     static_cast<int>(request.size()));
        auto success = client->receive(kWait);
        // Returns 0 after recording the failure. m_ports then stays without the ports this account
        // would have brought, and the caller's own steps fail in turn.
        if (!success || success->subCommand != SUB_GP_LOGON_SUCCESS) {
            ADD_FAILURE() << "no logon success";
            return 0;
        }
        std::vector<ReceivedPacket> skipped;
        auto servers = client->receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait, &skipped);
        EXPECT_TRUE(servers.has_value());
        if (servers) {
            // The payload is a row of tagGameServer records with no count in front. The condition
            // asks for a whole record, so a remainder shorter than one is left alone and the exact
            // read below has all its bytes.
            for (size_t offset = 0; offset + sizeof(tagGameServer) <= servers->payload.size();
                 offset += sizeof(tagGameServer)) {
                const auto server = net::readRecord<tagGameServer>(
                    servers->payload.data() + offset, sizeof(tagGameServer), net::SizeRule::Exact);
                // Keyed by the server's id rather than its place in the list, as the tests address
                // servers by number: 1 and 2 with private rooms, 3 without.
                m_ports[copy(server->wServerID)] = server->wServerPort;
            }
        }
        return recordOf<CMD_GP_LogonSuccess>(*success).dwUserID;
    }

    // A registered user logged on to game server 1 (or another).
    std::unique_ptr<GameClient> player(const std::string& account, uint16_t serverId = 1) {
        // The nickname is the account with two GB18030 characters before it. The burst and record
        // tests compare against exactly this text, so a change here has to be made there too.
        const uint32_t userId = registerAccount(account, gb("玩家") + account);
        auto client = std::make_unique<GameClient>(userId, kPassword);
        // Indexing the map yields port 0 for a server that wasn't listed, so a missing server
        // shows up as a failed connection.
        EXPECT_TRUE(client->connect(m_ports[serverId]));
        EXPECT_TRUE(client->logOn(serverId != kPublicServer));
        return client;
    }

    // Asks the login server which game server holds the user's room seat; 0 means none. The
    // question needs no logon on its connection, so it can be asked about anyone, also about a
    // user who is offline.
    uint32_t inGameServer(uint32_t userId) {
        auto client = loginClient();
        CMD_GP_QueryInGameSeverID query{userId};
        client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, &query, sizeof query);
        auto reply = client->receive(kWait);
        EXPECT_TRUE(reply.has_value());
        // A value that is neither 0 nor the id of a test server, so a missing reply can't pass for
        // "not seated" or for a seat.
        if (!reply) return 0xFFFFFFFF;
        EXPECT_EQ(reply->payload.size(), sizeof(CMD_GP_InGameSeverID));
        EXPECT_EQ(copy(recordOf<CMD_GP_InGameSeverID>(*reply).dwUserID), userId);
        return copy(recordOf<CMD_GP_InGameSeverID>(*reply).dwServerID);
    }

    // The room cards of an account, as the login server reports them.
    int64_t cardsOf(uint32_t userId) {
        // Read anew from the login server each time, not from what the game client was told, so it
        // shows what was really booked. The balance travels in lUserInsure; an account starts with
        // 10, and -1 stands for no reply.
        auto client = loginClient();
        CMD_GP_QueryAccountInfo query{userId};
        client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_ACCOUNTINFO, &query, sizeof query);
        auto reply = client->receive(kWait);
        EXPECT_TRUE(reply.has_value() && reply->subCommand == SUB_GP_QUERY_ACCOUNTINFO);
        return reply ? copy(recordOf<CMD_GP_UserAccountInfo>(*reply).lUserInsure) : -1;
    }

    // Sends a creation request and returns the system text it is refused with; a creation success before
    // it fails the test.
    std::string creationRefusal(GameClient& client) {
        // Type 1 with an empty rule mask is a valid request, so a refusal comes from the cause
        // under test and not from the rule check.
        CMD_GR_Create_Private create{};
        create.cbGameType = 1;
        client.send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, create);
        auto refusal = client.until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
        // The search stopped at the first system message, so skipped() holds all that came before
        // it. A creation success among it would mean the server answered first and refused
        // afterwards.
        for (const auto& packet : client.skipped())
            EXPECT_FALSE(is(packet, MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS))
                << "no creation is answered";
        // A time-out gives a text no server message equals, so the caller's comparison fails and
        // prints what happened.
        return refusal ? systemText(*refusal) : std::string("(no refusal)");
    }

    // Runs statements on the server's database through a connection of the test's own.
    void executeOnDatabase(const std::string& sql) {
        sqlite3* database = nullptr;
        // A fatal failure leaves this helper only; the test that called it runs on with the
        // failure recorded.
        ASSERT_EQ(sqlite3_open(m_server.databasePath().c_str(), &database), SQLITE_OK);
        // The server may have the same file open. Without a busy time-out a lock held at that
        // moment would make the statement fail at once; with it SQLite keeps trying for up to
        // kWait.
        sqlite3_busy_timeout(database, kWait);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message != nullptr ? message : "");
        // SQLite allocates the error text and its own function has to release it. A null pointer,
        // as after a success, is allowed.
        sqlite3_free(message);
        sqlite3_close(database);
    }

    // Creates a room from client and returns its number (after the creator's room info).
    uint32_t createRoom(GameClient& client, uint8_t countIndex = 0) {
        // The request is type 1 without rules, valid for either length. Index 0 costs three cards
        // and index 1 four, which is where the balances 10 - 3 and 10 - 4 in the tests come from.
        // A creation that isn't answered returns 0.
        CMD_GR_Create_Private create{};
        create.bPlayCoutIdex = countIndex;
        create.cbGameType = 1;
        create.dwRuleMask = 0;
        client.send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, create);
        auto success = client.until(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS);
        if (!success) return 0;
        EXPECT_EQ(success->payload.size(), sizeof(CMD_GR_Create_Private_Sucess));
        const uint32_t number = recordOf<CMD_GR_Create_Private_Sucess>(*success).dwRoomNum;
        // Reading on to the room information also consumes the creator's new score and its seat
        // status, which come before it. A later statusOf(creator, US_SIT) would therefore wait for
        // another seating.
        auto info = client.until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
        EXPECT_TRUE(info.has_value());
        return number;
    }

    // Server id to port, noted by registerAccount(). The system picks the ports at each start, so
    // after a restart a test reads the server list again.
    std::map<uint16_t, uint16_t> m_ports;
};

// Fixes the order and the contents of what a new user receives at logon. Many tests rely on it by
// taking entry 6 of the burst as the user's own record.
TEST_F(GameServerTest, LogonBurstConfigurationAndOwnUserFirst) {
    auto client = player("WeiXinburst");
    const auto& burst = client->burst();
    const std::pair<uint16_t, uint16_t> order[] = {
        {MDM_GR_LOGON, SUB_GR_LOGON_SUCCESS},      {MDM_GR_CONFIG, SUB_GR_CONFIG_COLUMN},
        {MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER},     {MDM_GR_CONFIG, SUB_GR_CONFIG_PROPERTY},
        {MDM_GR_CONFIG, SUB_GR_CONFIG_USER_RIGHT}, {MDM_GR_CONFIG, SUB_GR_CONFIG_FINISH},
        {MDM_GR_USER, SUB_GR_USER_ENTER},          {MDM_GR_LOGON, SUB_GR_LOGON_FINISH},
        {MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO},
    };
    // Fatal, because the fixed indexes used from here on are valid only when the burst has exactly
    // these nine packets.
    ASSERT_EQ(burst.size(), std::size(order));
    for (size_t i = 0; i < burst.size(); ++i) {
        EXPECT_EQ(burst[i].mainCommand, order[i].first) << i;
        EXPECT_EQ(burst[i].subCommand, order[i].second) << i;
    }
    EXPECT_EQ(burst[0].payload.size(), 264u);
    ASSERT_EQ(burst[2].payload.size(), 10u);
    const auto config = recordOf<CMD_GR_ConfigServer>(burst[2]);
    EXPECT_EQ(copy(config.wTableCount), 32);
    EXPECT_EQ(copy(config.wChairCount), 4);

    // Index 6 in the order above, the first packet after the configuration. It is a fixed head
    // followed by entries of variable length.
    const ReceivedPacket& enter = burst[6];
    ASSERT_GE(enter.payload.size(), sizeof(tagUserInfoHead));
    const auto head = recordOf<tagUserInfoHead>(enter);
    EXPECT_EQ(copy(head.dwUserID), client->userId()) << "the connecting user comes first";
    EXPECT_EQ(copy(head.lScore), USER_SCORE_OFFSET) << "a score of 0 with the client's offset";
    EXPECT_EQ(copy(head.lInsure), 10);
    EXPECT_EQ(copy(head.cbUserStatus), US_FREE);
    EXPECT_EQ(copy(head.wTableID), kAny);
    // The nickname entry: type 10, at most 31 bytes.
    const auto* entry = enter.payload.data() + sizeof(tagUserInfoHead);
    // The fixed head was checked above; four more bytes are needed for the entry's own size and
    // type.
    ASSERT_GE(enter.payload.size(), sizeof(tagUserInfoHead) + 4);
    // An entry is a u16 size, a u16 type and then size bytes. The size counts the text alone: two
    // characters of two bytes each and the 11 letters of the account make 15, without a
    // terminator.
    const auto size = engine::loadLE<uint16_t>(entry);
    EXPECT_EQ(engine::loadLE<uint16_t>(entry + 2), DTP_GR_NICK_NAME);
    EXPECT_LE(size, 31);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 4), size), gb("玩家") + "WeiXinburst");
    EXPECT_TRUE(burst[7].payload.empty()) << "(1,102) is empty";
    EXPECT_EQ(burst[8].payload.size(), 294u);
}

// Each record one byte short or long is a malformed packet: only its connection closes, with one line.
TEST_F(GameServerTest, RecordsOneByteShortOrLongCloseTheirConnection) {
    // size is what the test sends and expected what the server's log has to name. loggedOn tells
    // whether the command is tried by a user who is logged on or on a bare connection, as for the
    // logon record itself.
    struct Case {
        uint16_t mainCommand;
        uint16_t subCommand;
        size_t size;
        size_t expected;
        bool loggedOn;
    };
    const Case cases[] = {
        {MDM_GR_LOGON, SUB_GR_LOGON_USERID, 83, 84, false},
        {MDM_GR_LOGON, SUB_GR_LOGON_USERID, 85, 84, false},
        {MDM_GF_FRAME, SUB_GF_GAME_OPTION, 8, 9, true},
        {MDM_GF_FRAME, SUB_GF_GAME_OPTION, 10, 9, true},
        {MDM_GF_FRAME, SUB_GF_USER_READY, 1, 0, true},
        {MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, 38, 39, true},
        {MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, 5, 4, true},
    };
    registerAccount("WeiXinsizes", "x");  // learns the game ports
    int index = 0;
    for (const Case& test : cases) {
        const std::string pair =
            "(" + std::to_string(test.mainCommand) + "," + std::to_string(test.subCommand) + ")";
        SCOPED_TRACE(pair + " of " + std::to_string(test.size));
        std::unique_ptr<GameClient> client;
        // Each case needs a new connection, since the one before was closed by the server. The
        // running index keeps the account names apart, for a second registration of the same name
        // would not give a new user.
        if (test.loggedOn) {
            client = player("WeiXinsize" + std::to_string(index++));
        } else {
            client = std::make_unique<GameClient>(0, kPassword);
            ASSERT_TRUE(client->connect(m_ports[1]));
        }
        // The content is all zero because it shouldn't matter: the size alone has to condemn the
        // record.
        const std::vector<unsigned char> zeros(test.size, 0);
        ASSERT_TRUE(client->raw().send(test.mainCommand, test.subCommand, zeros.data(),
                                       static_cast<int>(zeros.size())));
        EXPECT_TRUE(client->raw().waitForClose(kWait));
        // The line names the pair and both sizes, for example "of 83 bytes, expected 84". It is
        // looked for only after the close, so the server has dealt with the record by then.
        const std::string line = "record " + pair + " of " + std::to_string(test.size) + " bytes, expected " +
                                 std::to_string(test.expected);
        EXPECT_NE(m_server.log().find(line), std::string::npos) << line;
    }
}

TEST_F(GameServerTest, LogonRefusedWithAWrongPassword) {
    const uint32_t userId = registerAccount("WeiXinwrong", "x");
    // A known user with a wrong password, then an id that nobody has with the right one. Both must
    // get the same text, so the answer doesn't tell which half was wrong.
    for (const auto& [user, password] : {std::pair{userId, std::string("00000000000000000000000000000000")},
                                         std::pair{userId + 1000, kPassword}}) {
        GameClient client(user, password);
        ASSERT_TRUE(client.connect(m_ports[1]));
        ASSERT_TRUE(client.sendLogon());
        auto failure = client.next();
        ASSERT_TRUE(failure.has_value());
        ASSERT_TRUE(is(*failure, MDM_GR_LOGON, SUB_GR_LOGON_FAILURE));
        // A four-byte code and at least one byte of text. The code must differ from 0, and the
        // text begins at offset 4 and is read up to its terminator.
        ASSERT_GT(failure->payload.size(), 4u);
        EXPECT_NE(engine::loadLE<int32_t>(failure->payload.data()), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(failure->payload.data() + 4)),
                  gb("用户或密码错误，无法进入游戏服务器。"));
        // Not logged on: a seat request is a fault that closes the connection.
        client.sitAnywhere();
        EXPECT_TRUE(client.raw().waitForClose(kWait));
    }
}

// Plays on the public server, because seats can be had there without a room. It follows two people
// through sitting, the game option, ready, chat, expression and standing up, each step seen from
// the connection that should learn of it.
TEST_F(GameServerTest, QuickSitDownReadyChatAndExpressionBetweenTwoClients) {
    auto first = player("WeiXinchatA", kPublicServer);
    auto second = player("WeiXinchatB", kPublicServer);
    ASSERT_TRUE(first->sitAnywhere());
    const auto firstSeat = first->statusOf(first->userId(), US_SIT);
    ASSERT_TRUE(firstSeat.has_value());
    ASSERT_TRUE(second->sitAnywhere());
    const auto secondSeat = second->statusOf(second->userId(), US_SIT);
    ASSERT_TRUE(secondSeat.has_value());
    EXPECT_EQ(copy(secondSeat->wTableID), copy(firstSeat->wTableID)) << "the server seats people together";
    EXPECT_NE(copy(secondSeat->wChairID), copy(firstSeat->wChairID));
    // The first learns who sat down next to it.
    ASSERT_TRUE(first->statusOf(second->userId(), US_SIT).has_value());
    // The statusOf() just above left the packets between the last two status records in skipped().
    // The newcomer's entry has to be among them: the first client must get to know a user before
    // it is told where that user sits.
    const bool entered =
        std::any_of(first->skipped().begin(), first->skipped().end(), [&](const auto& packet) {
            return is(packet, MDM_GR_USER, SUB_GR_USER_ENTER) &&
                   copy(recordOf<tagUserInfoHead>(packet).dwUserID) == second->userId();
        });
    EXPECT_TRUE(entered);

    // Game option: the table's users, own first, then the game status and the free scene.
    CMD_GF_GameOption option{};
    option.dwFrameVersion = FRAME_VERSION;
    ASSERT_TRUE(second->send(MDM_GF_FRAME, SUB_GF_GAME_OPTION, option));
    std::vector<uint32_t> entries;
    auto packet = second->until(MDM_GF_FRAME, SUB_GF_GAME_STATUS);
    ASSERT_TRUE(packet.has_value());
    for (const auto& skipped : second->skipped()) {
        if (is(skipped, MDM_GR_USER, SUB_GR_USER_ENTER))
            entries.push_back(copy(recordOf<tagUserInfoHead>(skipped).dwUserID));
    }
    // Compared as a list, so the order counts and no entry may appear twice: the asking user
    // first, then its table mate.
    EXPECT_EQ(entries, (std::vector<uint32_t>{second->userId(), first->userId()}));
    ASSERT_EQ(packet->payload.size(), 2u);
    EXPECT_EQ(packet->payload[0], 0) << "free";
    // next() rather than until(), which also shows that nothing comes between the status and the
    // scene.
    auto scene = second->next();
    ASSERT_TRUE(scene.has_value());
    EXPECT_TRUE(is(*scene, MDM_GF_FRAME, SUB_GF_GAME_SCENE));

    ASSERT_TRUE(first->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    EXPECT_TRUE(first->statusOf(first->userId(), US_READY).has_value());
    // The ready status goes to the whole table, so it is checked on the sender's connection and on
    // the other one.
    EXPECT_TRUE(second->statusOf(first->userId(), US_READY).has_value());

    CMD_GR_C_UserChat chat{};
    const std::string text = "hello table";
    // The length counts the text without a terminator, here 11. The relayed record has to carry
    // the same number although its payload is one byte longer.
    chat.wChatLength = static_cast<uint16_t>(text.size());
    chat.dwChatColor = 0xFF00FF;
    std::memcpy(chat.szChatString, text.data(), text.size());
    ASSERT_TRUE(first->send(MDM_GF_FRAME, SUB_GF_USER_CHAT, chat));
    // The sender gets its own chat back as well, so both clients are expected to read the same
    // record.
    for (GameClient* client : {first.get(), second.get()}) {
        auto relayed = client->until(MDM_GR_USER, SUB_GR_USER_CHAT);
        ASSERT_TRUE(relayed.has_value());
        ASSERT_EQ(relayed->payload.size(), USER_CHAT_HEAD + text.size() + 1) << "up to the terminator";
        const auto record = paddedChat(*relayed);
        EXPECT_EQ(copy(record.dwSendUserID), first->userId()) << "the sender is the connection's user";
        EXPECT_EQ(copy(record.wChatLength), text.size());
        EXPECT_EQ(copy(record.dwChatColor), 0xFF00FFu);
        EXPECT_EQ(std::string(record.szChatString), text);
    }

    CMD_GR_C_UserExpression expression{};
    expression.wItemIndex = 7;
    ASSERT_TRUE(second->send(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, expression));
    auto relayed = first->until(MDM_GR_USER, SUB_GR_USER_EXPRESSION);
    ASSERT_TRUE(relayed.has_value());
    ASSERT_EQ(relayed->payload.size(), sizeof(CMD_GR_S_UserExpression));
    EXPECT_EQ(copy(recordOf<CMD_GR_S_UserExpression>(*relayed).wItemIndex), 7);
    EXPECT_EQ(copy(recordOf<CMD_GR_S_UserExpression>(*relayed).dwSendUserID), second->userId());

    // Standing up frees the seat for both.
    ASSERT_TRUE(second->send(MDM_GR_USER, SUB_GR_USER_STANDUP, CMD_GR_UserStandUp{}));
    const auto stood = first->statusOf(second->userId(), US_FREE);
    ASSERT_TRUE(stood.has_value());
    EXPECT_EQ(copy(stood->wTableID), kAny);
}

// The relayed text keeps its terminator and never ends inside a character, whatever the sender put in its
// 128-byte field; the text itself never reaches the log.
struct ChatCutCase {
    const char* name;
    std::string text;      // the field's bytes (at most 128, unterminated when 128)
    uint16_t lengthField;  // the record's length value
    // The expected text in bytes, without the terminator. It is also the length value the relayed
    // record must carry, whatever the sender claimed.
    size_t relayedLength;
};

TEST_F(GameServerTest, RelayedChatIsCutOnACharacterBoundaryAndUnknownExpressionsAreDropped) {
    auto first = player("WeiXincutA", kPublicServer);
    auto second = player("WeiXincutB", kPublicServer);
    ASSERT_TRUE(first->sitAnywhere());
    ASSERT_TRUE(first->statusOf(first->userId(), US_SIT).has_value());
    ASSERT_TRUE(second->sitAnywhere());
    ASSERT_TRUE(second->statusOf(second->userId(), US_SIT).has_value());

    // UTF-8, unlike the nicknames. Three bytes in one character give the cut two wrong places to
    // fall, after the first byte and after the second.
    const std::string wide = "\xe4\xb8\xad";  // one character of three bytes
    // The text is bounded by the length field, then by 127 bytes, then shortened to a whole
    // character. 125 letters and one wide character fill 128 bytes; a cut at 127 would split the
    // character, so 125 remain. With 124 letters it ends at byte 127 and stays. Three letters and
    // the character under a length of 5 leave 3.
    const ChatCutCase cases[] = {
        {"empty", "", 0, 0},
        {"127 bytes fit with the terminator", std::string(127, 'a'), 127, 127},
        {"a full field loses its last byte", std::string(128, 'b'), 128, 127},
        {"a character across byte 127 goes whole", std::string(125, 'c') + wide, 128, 125},
        {"a character ending at byte 127 stays", std::string(124, 'd') + wide, 127, 127},
        {"the length field bounds the text", "hello there", 5, 5},
        {"a length beyond the field is bounded by it", std::string(128, 'e'), 0xFFFF, 127},
        {"the length field cutting a character", std::string(3, 'f') + wide, 5, 3},
    };
    for (const ChatCutCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMD_GR_C_UserChat chat{};
        chat.wChatLength = c.lengthField;
        // Copies at most the field. A text of 128 bytes fills it completely and leaves no
        // terminator, which is the very input some cases need.
        std::memcpy(chat.szChatString, c.text.data(), std::min(c.text.size(), sizeof chat.szChatString));
        ASSERT_TRUE(first->send(MDM_GF_FRAME, SUB_GF_USER_CHAT, chat));
        auto relayed = second->until(MDM_GR_USER, SUB_GR_USER_CHAT);
        ASSERT_TRUE(relayed.has_value());
        EXPECT_EQ(relayed->payload.size(), USER_CHAT_HEAD + c.relayedLength + 1);
        const auto record = paddedChat(*relayed);
        // The server computes this length anew. For the full field the sender wrote 128 and the
        // relay says 127, the bytes that were really passed on.
        EXPECT_EQ(copy(record.wChatLength), c.relayedLength);
        const std::string text(record.szChatString, strnlen(record.szChatString, sizeof record.szChatString));
        EXPECT_EQ(text, c.text.substr(0, c.relayedLength));
    }

    struct ExpressionCase {
        uint16_t index;
        bool relayed;
    };
    // The accepted indexes run from 0 to 23. Both ends are tried, then the first one past the end
    // and the largest value the field can hold.
    for (const ExpressionCase& c : {ExpressionCase{0, true}, ExpressionCase{23, true},
                                    ExpressionCase{24, false}, ExpressionCase{0xFFFF, false}}) {
        SCOPED_TRACE(c.index);
        CMD_GR_C_UserExpression expression{};
        expression.wItemIndex = c.index;
        ASSERT_TRUE(first->send(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, expression));
        // A chat after it marks where the expression would have been.
        CMD_GR_C_UserChat marker{};
        ASSERT_TRUE(first->send(MDM_GF_FRAME, SUB_GF_USER_CHAT, marker));
        ASSERT_TRUE(second->until(MDM_GR_USER, SUB_GR_USER_CHAT).has_value());
        // Refers to the client's own list, which the next until() clears, so it has to be used
        // within this round.
        const auto& before = second->skipped();
        const auto found = std::find_if(before.begin(), before.end(), [](const ReceivedPacket& packet) {
            return is(packet, MDM_GR_USER, SUB_GR_USER_EXPRESSION);
        });
        // Fatal, so that the record below is decoded only when the search found one.
        ASSERT_EQ(found != before.end(), c.relayed);
        if (c.relayed) {
            EXPECT_EQ(copy(recordOf<CMD_GR_S_UserExpression>(*found).wItemIndex), c.index);
        }
    }
    // A dropped expression leaves a line with its index, 0xFFFF being written as 65535. Chat texts
    // are looked for by parts of two cases above, "hello" and a run of the letter b, and must not
    // be found.
    const std::string log = m_server.log();
    for (const char* line : {"expression 24 from user", "expression 65535 from user"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("hello"), std::string::npos) << "chat texts stay out of the log";
    EXPECT_EQ(log.find(std::string(20, 'b')), std::string::npos);
}

// Fast probes: a client that stops reading is dropped within half a second.
class GameServerProbeTest : public GameServerTest {
protected:
    GameServerProbeTest() : GameServerTest({{"detect_interval_milliseconds", "150"}}) {}
};

// Two people share a room. One stops answering probes and loses its connection but not its seat,
// then comes back on a new connection and has to find everything as it was.
TEST_F(GameServerProbeTest, ProbesAreEchoedAndASilentClientIsDroppedKeepingItsSeatOffline) {
    auto owner = player("WeiXinprobeA");
    auto silent = player("WeiXinprobeB");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    ASSERT_TRUE(silent->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    const auto seat = silent->statusOf(silent->userId(), US_SIT);
    ASSERT_TRUE(seat.has_value());
    ASSERT_TRUE(owner->statusOf(silent->userId(), US_SIT).has_value());

    // The silent client stops echoing: after three unanswered probes the server drops it; the owner, who
    // echoes, stays, and sees the seat offline.
    silent->setEchoProbes(false);
    bool dropped = false;
    // The owner has to be pumped in between, or its probes would go unanswered too and it would be
    // dropped as well. 100 rounds of at most about 60 ms give the server some six seconds.
    for (int round = 0; round < 100 && !dropped; ++round) {
        owner->pump(50);
        dropped = silent->raw().waitForClose(10);
    }
    EXPECT_TRUE(dropped);
    // The offline record probably arrived during the pumping; statusOf() finds it all the same,
    // because it reads the backlog first.
    const auto offline = owner->statusOf(silent->userId(), US_OFFLINE);
    ASSERT_TRUE(offline.has_value());
    EXPECT_EQ(copy(offline->wTableID), copy(seat->wTableID));
    EXPECT_EQ(copy(offline->wChairID), copy(seat->wChairID));
    EXPECT_GE(owner->probesSeen(), 3);
    EXPECT_EQ(inGameServer(silent->userId()), 1u) << "the seat is still the user's";

    // Back on a new connection: the own record shows the seat, and the table sees it seated again.
    GameClient back(silent->userId(), kPassword);
    ASSERT_TRUE(back.connect(m_ports[1]));
    ASSERT_TRUE(back.logOn());
    // Entry 6 is the user's own record also for someone who returns. It already shows the seat,
    // before the logon is finished.
    const auto head = recordOf<tagUserInfoHead>(back.burst()[6]);
    EXPECT_EQ(copy(head.dwUserID), silent->userId());
    EXPECT_EQ(copy(head.cbUserStatus), US_SIT);
    EXPECT_EQ(copy(head.wChairID), copy(seat->wChairID));
    // Then the users it must know: the one at its table.
    ASSERT_TRUE(is(back.burst()[7], MDM_GR_USER, SUB_GR_USER_ENTER));
    EXPECT_EQ(copy(recordOf<tagUserInfoHead>(back.burst()[7]).dwUserID), owner->userId());
    // The reconnection is announced at the table: the seat the owner saw go offline is reported as
    // seated once more.
    EXPECT_TRUE(owner->statusOf(silent->userId(), US_SIT).has_value());
    EXPECT_FALSE(owner->raw().closedByPeer());
}

// No time-out and no offline status is involved here: the first connection is alive when the
// second logs on with the same id. The newer one wins and inherits the seat.
TEST_F(GameServerTest, ASecondLogonOfTheSameUserTakesOverTheSession) {
    auto first = player("WeiXintwice", kPublicServer);
    ASSERT_TRUE(first->sitAnywhere());
    const auto seat = first->statusOf(first->userId(), US_SIT);
    ASSERT_TRUE(seat.has_value());
    GameClient again(first->userId(), kPassword);
    ASSERT_TRUE(again.connect(m_ports[kPublicServer]));
    ASSERT_TRUE(again.logOn(false));
    EXPECT_TRUE(first->raw().waitForClose(kWait)) << "the older connection is closed";
    // The new session's own record already has the old table, so the seat was handed over rather
    // than given up and taken again.
    const auto head = recordOf<tagUserInfoHead>(again.burst()[6]);
    EXPECT_EQ(copy(head.cbUserStatus), US_SIT);
    EXPECT_EQ(copy(head.wTableID), copy(seat->wTableID));
}

TEST_F(GameServerTest, PrivateRoomCreatedByOneAndJoinedByAnotherWithRoomInfoOnBoth) {
    auto owner = player("WeiXinroomA");
    auto guest = player("WeiXinroomB");
    // The client's usual order: a quick sit-down after the logon (ignored here: no room yet, and no reply
    // that would show a text), then the pending create, which seats it.
    ASSERT_TRUE(owner->sitAnywhere());
    // Waits 300 ms for something that must not come. The searched packets are in skipped()
    // afterwards, where the loop below looks for an answer that would show the user a text.
    EXPECT_FALSE(owner->statusOf(owner->userId(), US_SIT, 300).has_value());
    for (const auto& packet : owner->skipped())
        EXPECT_FALSE(is(packet, MDM_GR_USER, SUB_GR_REQUEST_FAILURE) ||
                     is(packet, MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE));

    CMD_GR_Create_Private create{};
    // Length index 1 and exactly one rule bit, which type 0 requires. They differ from what
    // createRoom() sends, so the room information further down shows whether the choices were
    // taken over.
    create.bPlayCoutIdex = 1;
    create.cbGameType = 0;
    create.dwRuleMask = 0x2;
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, create));
    // From here the waits follow the order in which the server sends: success, new balance, seat,
    // room information. Because until() throws away what it passes, swapping two of them would
    // lose a packet.
    auto success = owner->until(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS);
    ASSERT_TRUE(success.has_value());
    ASSERT_EQ(success->payload.size(), 12u);
    const uint32_t number = recordOf<CMD_GR_Create_Private_Sucess>(*success).dwRoomNum;
    // The number tells the server: for id 1 it is (1 + 10) x 10000 = 110000 plus a running part,
    // so it stays below 120000.
    EXPECT_GE(number, 110000u) << "(server id + 10) x 10000 + n";
    EXPECT_LT(number, 120000u);
    auto score = owner->until(MDM_GR_USER, SUB_GR_USER_SCORE);
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(copy(recordOf<CMD_GR_UserScore>(*score).UserScore.lInsure), 10 - 4)
        << "four cards for length 1";
    const auto ownerSeat = owner->statusOf(owner->userId(), US_SIT);
    ASSERT_TRUE(ownerSeat.has_value());
    EXPECT_EQ(copy(ownerSeat->wChairID), 0);
    auto ownerInfo = owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    ASSERT_TRUE(ownerInfo.has_value());
    auto info = decodeRoomInfo(*ownerInfo);
    EXPECT_EQ(info.dwRoomNum, number);
    EXPECT_EQ(info.dwCreateUserID, owner->userId());
    // Length index 1 stands for 16 hands, none of them played yet, and there is one running score
    // per chair.
    EXPECT_EQ(info.dwPlayTotal, 16u);
    EXPECT_EQ(info.dwPlayCount, 0u);
    EXPECT_EQ(info.dwRuleMask, 0x2u);
    EXPECT_EQ(info.winLoseScores.size(), 4u);

    // A room number that does not exist: a system message, the connection stays.
    ASSERT_TRUE(guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE,
                            CMD_GR_Join_Private{number + 1 == 120000 ? 110000 : number + 1}));
    auto missing = guest->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(systemText(*missing), gb("房间不存在。"));

    ASSERT_TRUE(guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    const auto guestSeat = guest->statusOf(guest->userId(), US_SIT);
    ASSERT_TRUE(guestSeat.has_value());
    EXPECT_EQ(copy(guestSeat->wTableID), copy(ownerSeat->wTableID));
    auto guestInfo = guest->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    ASSERT_TRUE(guestInfo.has_value());
    EXPECT_EQ(decodeRoomInfo(*guestInfo).dwRoomNum, number);
    ASSERT_TRUE(owner->statusOf(guest->userId(), US_SIT).has_value());
    // The owner gets the room information a second time when the guest sits down, not only the
    // status of the new table mate.
    EXPECT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO).has_value());

    EXPECT_EQ(inGameServer(owner->userId()), 1u);
    EXPECT_EQ(inGameServer(guest->userId()), 1u);
}

// Type 0 needs exactly one of the three bird rules; a refusal charges nothing. Type 1 stores no rule.
TEST_F(GameServerTest, CreateRulesAreCheckedAndTypeOneStoresNone) {
    auto owner = player("WeiXinrules");
    // No rule at all, two pairs of rules, a bit beyond the three rules, and a valid bit together
    // with an unknown one, low and high. The last two show that a foreign bit isn't simply
    // ignored.
    for (uint32_t mask : {0u, 3u, 6u, 8u, 0x9u, 0x80000001u}) {
        CMD_GR_Create_Private create{};
        create.cbGameType = 0;
        create.dwRuleMask = mask;
        ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, create));
        auto refused = owner->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
        ASSERT_TRUE(refused.has_value()) << mask;
        EXPECT_EQ(systemText(*refused), gb("不支持这种玩法。")) << mask;
    }
    // Type 1 takes a request with a rule bit set, but the room must not keep it: the information
    // below reports a mask of 0.
    CMD_GR_Create_Private create{};
    create.cbGameType = 1;
    create.dwRuleMask = 0x4;
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, create));
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS).has_value());
    auto score = owner->until(MDM_GR_USER, SUB_GR_USER_SCORE);
    ASSERT_TRUE(score.has_value());
    // One room of length 0 from a balance of 10. Had any of the six refusals above been charged,
    // less than 7 would be left.
    EXPECT_EQ(copy(recordOf<CMD_GR_UserScore>(*score).UserScore.lInsure), 10 - 3)
        << "only the room created paid";
    auto info = owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(decodeRoomInfo(*info).cbGameType, 1);
    EXPECT_EQ(decodeRoomInfo(*info).dwRuleMask, 0u);
}

// Room numbers are few per server: after five failed joins within a minute even a right number is refused.
TEST_F(GameServerTest, TheSixthJoinAfterFiveFailuresWithinAMinuteIsRefused) {
    auto owner = player("WeiXinjoinowner");
    auto guesser = player("WeiXinguesser");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    // Next to the real number and wrapped inside 110000 to 119999, so the failures are for a
    // missing room on this server.
    const uint32_t wrong = number + 1 == 120000 ? 110000 : number + 1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(guesser->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{wrong}));
        auto missing = guesser->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
        ASSERT_TRUE(missing.has_value()) << attempt;
        EXPECT_EQ(systemText(*missing), gb("房间不存在。")) << attempt;
    }
    // The sixth try has the right number and would succeed by itself. The other text and the
    // missing seat show that the limit is checked before the room is looked up.
    ASSERT_TRUE(guesser->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    auto limited = guesser->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(systemText(*limited), gb("加入房间失败次数过多，请一分钟后再试。"));
    EXPECT_EQ(inGameServer(guesser->userId()), 0u) << "not seated";

    // Another user is not affected.
    auto other = player("WeiXinotherjoiner");
    ASSERT_TRUE(other->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    EXPECT_TRUE(other->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO).has_value());
}

// The dismissal record of the next (10,406).
CMD_GF_Private_Dismiss_Info dismissInfo(GameClient& client, int timeoutMilliseconds = kWait) {
    // A packet that doesn't come fails the test, and a zeroed record is returned. The zero counts
    // look like a closing record, so it is the recorded failure that tells the two apart.
    auto packet = client.until(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, timeoutMilliseconds);
    EXPECT_TRUE(packet.has_value());
    CMD_GF_Private_Dismiss_Info info{};
    if (packet) {
        EXPECT_EQ(packet->payload.size(), 812u);
        info = recordOf<CMD_GF_Private_Dismiss_Info>(*packet);
    }
    return info;
}

// Votes run after the first hand started: two people with two bots (that come after the people sat down),
// votes of two seconds, and the table of an ended room left after one second.
class GameServerVoteTest : public GameServerTest {
protected:
    // The bots wait 1500 ms, which leaves the guest time to join before they take the free chairs.
    // The short vote and linger times keep the tests that wait for them to run out brief.
    GameServerVoteTest()
        : GameServerTest({{"bots", "on"},
                          {"bot_delay_milliseconds", "1500"},
                          {"dismiss_vote_seconds", "2"},
                          {"room_end_linger_seconds", "1"}}) {}

    // A room of owner and guest, with a hand running; returns its number.
    uint32_t startedRoom(GameClient& owner, GameClient& guest) {
        const uint32_t number = createRoom(owner);
        EXPECT_NE(number, 0u);
        guest.send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number});
        EXPECT_TRUE(guest.statusOf(guest.userId(), US_SIT).has_value());
        // Both ready signals go out before either client waits. The playing status comes only when
        // the whole table is ready, so waiting after the first signal would time out. The bots get
        // ready on their own.
        for (GameClient* client : {&owner, &guest}) client->send(MDM_GF_FRAME, SUB_GF_USER_READY);
        for (GameClient* client : {&owner, &guest})
            EXPECT_TRUE(client->statusOf(client->userId(), US_PLAYING).has_value());
        return number;
    }
};

// One room goes through two votes: a refusal that must leave it as it was, then an agreement that
// ends it, after which both people move on to a new room.
TEST_F(GameServerVoteTest, DismissalVoteRefusedThenAccepted) {
    auto owner = player("WeiXinvoteA");
    auto guest = player("WeiXinvoteB");
    startedRoom(*owner, *guest);

    // Asked by the owner, refused by the guest: the vote ends, a record with nobody agreeing closes it at
    // once, and the room stays.
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    for (GameClient* client : {owner.get(), guest.get()}) {
        const auto info = dismissInfo(*client);
        EXPECT_EQ(copy(info.dwDismissUserCount), 1u);
        EXPECT_EQ(copy(info.dwDissChairID[0]), 0u);
        EXPECT_EQ(copy(info.dwNotAgreeUserCout), 0u);
        EXPECT_EQ(copy(info.dwValue), 2u) << "the seconds left";
    }
    guest->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{0});
    for (GameClient* client : {owner.get(), guest.get()}) {
        const auto info = dismissInfo(*client);
        EXPECT_EQ(copy(info.dwNotAgreeUserCout), 1u);
        EXPECT_EQ(copy(info.dwNotAgreeChairID[0]), 1u);
        // The short time-out matters: the closing record has to come right after the refusal.
        // Waiting longer would also accept a vote that merely ran out after its two seconds.
        const auto closing = dismissInfo(*client, 200);
        EXPECT_EQ(copy(closing.dwDismissUserCount), 0u);
        EXPECT_EQ(copy(closing.dwNotAgreeUserCout), 0u);
    }
    EXPECT_EQ(inGameServer(owner->userId()), 1u) << "a refused vote keeps the room";

    // Asked by the guest, agreed by the owner: two of two dissolve the room.
    guest->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    // Both clients must read the record of the request before the owner agrees, or the next
    // dismissInfo() would get the older count of 1.
    for (GameClient* client : {owner.get(), guest.get()})
        EXPECT_EQ(copy(dismissInfo(*client).dwDismissUserCount), 1u);
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    for (GameClient* client : {owner.get(), guest.get()}) {
        // Only the two people count, so two votes are enough although two bots sit at the table
        // too. The full count is sent before the room's end.
        EXPECT_EQ(copy(dismissInfo(*client).dwDismissUserCount), 2u);
        auto end = client->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END);
        ASSERT_TRUE(end.has_value());
        net::datastream stream(end->payload.data(), static_cast<int>(end->payload.size()));
        CMD_GF_Private_End_Info summary;
        summary.StreamValue(stream, false);
        // One total per chair and 32 counters for the four chairs, eight each.
        EXPECT_EQ(summary.lPlayerWinLose.size(), 4u);
        EXPECT_EQ(summary.cbCounters.size(), 32u);
    }
    // Both stay at the roomless table until they leave; no room holds them any more.
    EXPECT_EQ(inGameServer(owner->userId()), 0u);

    // Another room with the same rules: the owner pays again (10 - 3 - 3), the guest joins it.
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_AGAIN, CMD_GR_Again_Private{});
    auto again = owner->until(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(copy(recordOf<CMD_GR_Create_Private_Sucess>(*again).dwCardsLeft), 4u);
    // The same command as the owner's, but sent after the owner's success, so a follow-up room
    // exists and the guest is put into it instead of creating one.
    guest->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_AGAIN, CMD_GR_Again_Private{});
    auto guestInfo = guest->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    ASSERT_TRUE(guestInfo.has_value());
    EXPECT_EQ(decodeRoomInfo(*guestInfo).dwRoomNum,
              copy(recordOf<CMD_GR_Create_Private_Sucess>(*again).dwRoomNum));
}

// The balance is brought to a value that play wouldn't give in a few steps, then a creation is
// tried that fails on the price alone.
TEST_F(GameServerTest, RoomCardsShortIsRefusedWithASystemMessage) {
    auto owner = player("WeiXincards");
    // A room dissolved before its first hand gives its cards back: the balance stays 10.
    ASSERT_NE(createRoom(*owner, 1), 0u);
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_FREE).has_value());
    EXPECT_EQ(cardsOf(owner->userId()), 10);
    // 2 left for a room of 3.
    executeOnDatabase("UPDATE accounts SET insure = 2 WHERE user_id = " + std::to_string(owner->userId()));
    CMD_GR_Create_Private create{};
    create.cbGameType = 1;  // valid rules, so that only the balance refuses it
    owner->send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, create);
    auto refusal = owner->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(systemText(*refusal), gb("房卡不足。"));
    EXPECT_EQ(inGameServer(owner->userId()), 0u);
}

// A room that has not started holds its owner: another creation is refused until it is dissolved, on this
// server and on the others.
TEST_F(GameServerTest, AnUnstartedOwnRoomBlocksASecondCreation) {
    auto owner = player("WeiXinowner");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    // The creator leaves its chair but the room remains. This separates the two blocks: it has no
    // seat any more, and the refusal speaks of the room that hasn't started.
    ASSERT_TRUE(owner->send(MDM_GR_USER, SUB_GR_USER_STANDUP, CMD_GR_UserStandUp{}));
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_FREE).has_value());
    EXPECT_EQ(inGameServer(owner->userId()), 0u) << "standing up frees the seat";
    EXPECT_EQ(creationRefusal(*owner), gb("你创建的房间还没有开始，请先开始或解散它。"));
    // The same user on server 2 while the connection to server 1 is still open. The unstarted room
    // must count there too, although that server doesn't hold it.
    GameClient elsewhere(owner->userId(), kPassword);
    ASSERT_TRUE(elsewhere.connect(m_ports[2]));
    ASSERT_TRUE(elsewhere.logOn());
    EXPECT_EQ(creationRefusal(elsewhere), gb("你创建的房间还没有开始，请先开始或解散它。"));
    EXPECT_EQ(cardsOf(owner->userId()), 10 - 3) << "only the first room was paid";

    // Back in the room and dissolved, the owner may create again.
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_SIT).has_value());
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_FREE).has_value());
    EXPECT_NE(createRoom(*owner), 0u);
}

// A seat in a room of one game server keeps the user out of the rooms of the others: the check asks the
// group, and the login server names the seating server.
TEST_F(GameServerTest, ARoomSeatOnOneServerBlocksRoomsOnAnother) {
    auto owner = player("WeiXinfirst");
    auto guest = player("WeiXinguest");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    ASSERT_TRUE(guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    ASSERT_TRUE(guest->statusOf(guest->userId(), US_SIT).has_value());
    // A second owner on server 2, so that there is a real room to join there. A refusal can't then
    // be explained by a missing one.
    auto other = player("WeiXinsecond", 2);
    const uint32_t otherNumber = createRoom(*other);
    ASSERT_NE(otherNumber, 0u);
    EXPECT_EQ(inGameServer(guest->userId()), 1u);
    EXPECT_EQ(inGameServer(other->userId()), 2u);

    // The guest is now connected to both servers and seated only on the first. Creating and
    // joining on the second must fail with the same text.
    GameClient elsewhere(guest->userId(), kPassword);
    ASSERT_TRUE(elsewhere.connect(m_ports[2]));
    ASSERT_TRUE(elsewhere.logOn());
    EXPECT_EQ(creationRefusal(elsewhere), gb("你已经在房间里了。"));
    elsewhere.send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{otherNumber});
    auto refusal = elsewhere.until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(systemText(*refusal), gb("你已经在房间里了。"));
    EXPECT_EQ(inGameServer(guest->userId()), 1u) << "still seated on server 1 only";
    EXPECT_EQ(cardsOf(guest->userId()), 10) << "nothing paid";
}

// A room creation whose storage fails is neither answered nor paid: the creator reads the server-fault
// text and keeps its cards.
TEST_F(GameServerTest, ARoomThatCannotBeStoredIsNeitherAnsweredNorCharged) {
    auto owner = player("WeiXinfault");
    // Makes each insert into rooms fail while the trigger exists, from outside the server. This
    // stands for a storage error at the one moment when a creation must not be half done.
    executeOnDatabase(
        "CREATE TRIGGER refuse_rooms BEFORE INSERT ON rooms BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    EXPECT_EQ(creationRefusal(*owner), gb("服务器暂时无法处理请求。"));
    EXPECT_EQ(cardsOf(owner->userId()), 10);
    EXPECT_EQ(inGameServer(owner->userId()), 0u);

    // The same connection succeeds once the trigger is gone, so the failed attempt left no room,
    // no seat and no block behind. The balance goes from 10 to 7 for this room alone.
    executeOnDatabase("DROP TRIGGER refuse_rooms;");
    EXPECT_NE(createRoom(*owner), 0u);
    EXPECT_EQ(cardsOf(owner->userId()), 7);
}

// A user back in its seat after a lost connection: its own (3,100) first, with the status it had (ready
// here), then its table mates, then (1,102).
TEST_F(GameServerTest, AReturningUserKeepsItsReadyStatus) {
    auto owner = player("WeiXinhost");
    auto guest = player("WeiXinready");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    ASSERT_TRUE(guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number}));
    ASSERT_TRUE(guest->statusOf(guest->userId(), US_SIT).has_value());
    ASSERT_TRUE(guest->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->statusOf(guest->userId(), US_READY).has_value());
    // Cuts the connection without standing up or logging off, which leaves the seat to the user
    // and makes it offline.
    guest->raw().close();
    // The new logon waits until the server has noticed the loss. Otherwise it would meet a live
    // session and test the takeover instead of the return.
    ASSERT_TRUE(owner->statusOf(guest->userId(), US_OFFLINE).has_value());

    GameClient back(guest->userId(), kPassword);
    ASSERT_TRUE(back.connect(m_ports[1]));
    ASSERT_TRUE(back.logOn());
    const auto& burst = back.burst();
    // The nine packets of an ordinary logon and one more entry, for the table mate.
    ASSERT_EQ(burst.size(), 10u);
    ASSERT_TRUE(is(burst[6], MDM_GR_USER, SUB_GR_USER_ENTER));
    EXPECT_EQ(copy(recordOf<tagUserInfoHead>(burst[6]).dwUserID), guest->userId());
    EXPECT_EQ(copy(recordOf<tagUserInfoHead>(burst[6]).cbUserStatus), US_READY);
    ASSERT_TRUE(is(burst[7], MDM_GR_USER, SUB_GR_USER_ENTER));
    EXPECT_EQ(copy(recordOf<tagUserInfoHead>(burst[7]).dwUserID), owner->userId());
    EXPECT_TRUE(is(burst[8], MDM_GR_LOGON, SUB_GR_LOGON_FINISH));
    // The table is told the old status too. US_SIT here would make the guest press ready again.
    EXPECT_TRUE(owner->statusOf(guest->userId(), US_READY).has_value());
}

// The bad record goes to server 1 and the bystander sits on server 3. Both belong to one spawned
// process, so a crash or a general shutdown would show at the bystander.
TEST_F(GameServerTest, MalformedInputClosesOnlyItsConnection) {
    auto victim = player("WeiXinbad");
    auto bystander = player("WeiXingood", kPublicServer);
    // One byte less than the 37 of a sit-down request, sent through raw() because the template
    // always sends whole records.
    unsigned char shortSit[36] = {};
    ASSERT_TRUE(victim->raw().send(MDM_GR_USER, SUB_GR_USER_SITDOWN, shortSit, sizeof shortSit));
    EXPECT_TRUE(victim->raw().waitForClose(kWait));
    ASSERT_TRUE(bystander->sitAnywhere());
    EXPECT_TRUE(bystander->statusOf(bystander->userId(), US_SIT).has_value());
    EXPECT_NE(m_server.log().find("record (3,3) of 36 bytes, expected 37"), std::string::npos);
}

TEST_F(GameServerTest, RoomsSurviveARestartOfTheServer) {
    uint32_t userId = 0;
    uint32_t number = 0;
    {
        // The inner scope closes the owner's connection before the server is stopped; only the id
        // and the room number are needed later.
        auto owner = player("WeiXinrestart");
        userId = owner->userId();
        number = createRoom(*owner);
        ASSERT_NE(number, 0u);
    }
    ASSERT_EQ(m_server.stop(), 0);
    ASSERT_TRUE(m_server.start()) << m_server.log();
    // Asked before anybody has logged on again, so the seat must come from what was stored, not
    // from a returning client.
    EXPECT_EQ(inGameServer(userId), 1u);

    // The login road again gives the new ports.
    auto login = loginClient();
    const auto logon = makeLogonRequest("WeiXinrestart", kPassword);
    login->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
    // The account exists now, so the logon succeeds without a registration and the server list
    // follows in its burst. The first entry is server 1, where the room is.
    auto servers = login->receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
    ASSERT_TRUE(servers.has_value());
    const auto first = recordOf<tagGameServer>(*servers);
    GameClient owner(userId, kPassword);
    ASSERT_TRUE(owner.connect(first.wServerPort));
    ASSERT_TRUE(owner.logOn());
    const auto head = recordOf<tagUserInfoHead>(owner.burst()[6]);
    EXPECT_EQ(copy(head.cbUserStatus), US_SIT);
    EXPECT_EQ(copy(head.wChairID), 0);
    // On return the room information comes as part of the answer to the game option, so this
    // request has to be sent before waiting for it.
    CMD_GF_GameOption option{};
    owner.send(MDM_GF_FRAME, SUB_GF_GAME_OPTION, option);
    auto info = owner.until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(decodeRoomInfo(*info).dwRoomNum, number);
}

class GameServerBotTest : public GameServerTest {
protected:
    GameServerBotTest() : GameServerTest({{"bots", "on"}, {"bot_delay_milliseconds", "200"}}) {}
};

// The ready bots of the owner's table, as the owner's status records name them.
std::set<uint32_t> readyBots(GameClient& owner) {
    // Collects ids from the stream until there are three; a repeated status of one bot adds
    // nothing to the set. On a time-out fewer are returned, so callers check the size. Anyone but
    // the owner counts as a bot, which holds while no second person is at the table.
    std::set<uint32_t> bots;
    while (bots.size() < 3) {
        auto packet = owner.until(MDM_GR_USER, SUB_GR_USER_STATUS);
        if (!packet) break;
        const auto status = recordOf<CMD_GR_UserStatus>(*packet);
        if (copy(status.dwUserID) != owner.userId() && copy(status.UserStatus.cbUserStatus) == US_READY)
            bots.insert(copy(status.dwUserID));
    }
    return bots;
}

TEST_F(GameServerBotTest, TheBotsOfAnEndedRoomServeTheNextOne) {
    auto owner = player("WeiXinbotagain");
    ASSERT_NE(createRoom(*owner), 0u);
    const std::set<uint32_t> first = readyBots(*owner);
    ASSERT_EQ(first.size(), 3u);
    // A hand starts; the only person at the table agrees: the room ends.
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_PLAYING).has_value());
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());
    ASSERT_NE(createRoom(*owner), 0u);
    // The ids are compared, not just their number: the same three accounts must sit down again
    // instead of three more being taken.
    EXPECT_EQ(readyBots(*owner), first);
}

// After the room's end the person stays at the roomless table with the bots; the bots go with him.
TEST_F(GameServerBotTest, BotsOfAnEndedRoomLeaveWithTheLastPerson) {
    auto owner = player("WeiXinbotslast");
    ASSERT_NE(createRoom(*owner), 0u);
    const std::set<uint32_t> bots = readyBots(*owner);
    ASSERT_EQ(bots.size(), 3u);
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_PLAYING).has_value());
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());
    // Longer than the 200 ms in which bots act, so a bot that wanted to leave after the end would
    // have done so before the next check.
    owner->pump(300);
    // An absence is checked with a short wait, on one bot of the three. The search consumes the
    // status records it reads, so the departures counted below must come after this point.
    EXPECT_FALSE(owner->statusOf(*bots.begin(), US_NULL, 100).has_value()) << "the bots stay while he sits";
    CMD_GR_UserStandUp stand{};
    stand.wTableID = kAny;
    stand.wChairID = kAny;
    ASSERT_TRUE(owner->send(MDM_GR_USER, SUB_GR_USER_STANDUP, stand));
    // US_NULL means that the user has left the server. The loop ends with three different ids or a
    // time-out, and the comparison then shows which are missing.
    std::set<uint32_t> gone;
    while (gone.size() < bots.size()) {
        auto packet = owner->until(MDM_GR_USER, SUB_GR_USER_STATUS);
        if (!packet) break;
        const auto status = recordOf<CMD_GR_UserStatus>(*packet);
        if (copy(status.UserStatus.cbUserStatus) == US_NULL) gone.insert(copy(status.dwUserID));
    }
    EXPECT_EQ(gone, bots);
}

TEST_F(GameServerBotTest, BotsFillTheEmptySeatsAndGetReady) {
    auto owner = player("WeiXinbots");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    const std::set<uint32_t> bots = readyBots(*owner);
    ASSERT_EQ(bots.size(), 3u);
    // Accounts of their own, with distinct IP texts.
    auto client = loginClient();
    std::set<std::string> addresses;
    for (uint32_t bot : bots) {
        CMD_GP_QueryIndividual query{bot};
        client->send(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INDIVIDUAL, &query, sizeof query);
        auto reply = client->receive(kWait);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->subCommand, SUB_GP_USER_INDIVIDUAL);
        // After four leading bytes come entries of a u16 size, a u16 type and the data. Each step
        // adds 4 + size, and the condition makes sure that a whole entry head is left before it is
        // read.
        for (size_t offset = 4; offset + 4 <= reply->payload.size();) {
            const auto size = engine::loadLE<uint16_t>(reply->payload.data() + offset);
            const auto type = engine::loadLE<uint16_t>(reply->payload.data() + offset + 2);
            if (type == DTP_GP_UI_IP)
                addresses.insert(
                    std::string(reinterpret_cast<const char*>(reply->payload.data() + offset + 4), size));
            offset += 4 + size;
        }
    }
    // A set, so three members mean three different texts. None of them may be the loopback address
    // over which everything here is connected.
    EXPECT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses.count("127.0.0.1"), 0u);

    // The room is full now: a person who tries to join is told so and stays where it was.
    auto late = player("WeiXinlate");
    late->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number});
    auto refusal = late->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(systemText(*refusal), gb("房间已满。"));
    EXPECT_EQ(inGameServer(late->userId()), 0u);
}

// Hands of mahjong at a room's table: three bots and one person who never moves, so the server moves for
// him when his time is up.
class GameTableTest : public GameServerTest {
protected:
    // think is how long a bot takes for a move, in milliseconds, as text like the other settings.
    // extra is laid over the table settings and can replace any of them.
    explicit GameTableTest(std::string think = "0", std::map<std::string, std::string> extra = {})
        : GameServerTest(tableSettings(std::move(think), std::move(extra))) {}

    // Static because it is called in the constructor's initializer list, before the base and the
    // object exist.
    static std::map<std::string, std::string> tableSettings(std::string think,
                                                            std::map<std::string, std::string> extra) {
        // Waits are cut down so that a whole hand fits in a test: bots come after 100 ms, and the
        // person's turn is played for him after another 100 ms. The fixed seed belongs to these
        // settings and not to a single test.
        std::map<std::string, std::string> values = {{"bots", "on"},
                                                     {"bot_delay_milliseconds", "100"},
                                                     {"bot_think_milliseconds", std::move(think)},
                                                     {"turn_timeout_milliseconds", "100"},
                                                     {"game_seed", "7"}};
        for (auto& [key, value] : extra) values[key] = std::move(value);
        return values;
    }

    // The owner of a new room with three ready bots; returns the room number.
    uint32_t roomWithBots(GameClient& owner) {
        const uint32_t number = createRoom(owner);
        EXPECT_NE(number, 0u);
        EXPECT_EQ(readyBots(owner).size(), 3u);
        return number;
    }

    // Counts the stored hand logs through a connection of its own. It returns -1 when the count
    // can't be read, so an error isn't mistaken for an empty table.
    int handLogCount() {
        sqlite3* database = nullptr;
        EXPECT_EQ(sqlite3_open(m_server.databasePath().c_str(), &database), SQLITE_OK);
        sqlite3_busy_timeout(database, kWait);
        sqlite3_stmt* statement = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(database, "SELECT count(*) FROM hand_logs", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        // Allowed also when the statement was never prepared and is still null. It has to come
        // before the close, which SQLite refuses while a statement is open.
        sqlite3_finalize(statement);
        sqlite3_close(database);
        return count;
    }
};

// Follows one hand from the last ready signal to its result, as the person's client sees it, and
// then checks its two traces, the log line and the stored hand log.
TEST_F(GameTableTest, AHandStartsWhenAllAreReadyAndPlaysToItsEnd) {
    auto owner = player("WeiXinhand");
    const uint32_t number = roomWithBots(*owner);
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_PLAYING).has_value());
    // The start of a hand sends the room information anew, now marked as started and with the
    // first hand counted.
    auto info = owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(decodeRoomInfo(*info).bStartGame, 1);
    EXPECT_EQ(decodeRoomInfo(*info).dwPlayCount, 1u);
    auto start = owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_START);
    ASSERT_TRUE(start.has_value());
    const auto record = KXMJ::decodeGameStart(start->payload.data(), start->payload.size());
    ASSERT_TRUE(record.has_value());
    // The record has 56 card places. The first 13 are the receiver's and must all be set; the
    // other 43 must be zero, so that a client can't learn what the others hold.
    EXPECT_EQ(std::count(record->cardData, record->cardData + 13, 0), 0) << "his 13 cards";
    EXPECT_EQ(std::count(record->cardData + 13, record->cardData + 56, 0), 43) << "and no one else's";

    // Every later game message decodes; the hand ends with the game end and everybody seated again.
    auto end = owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_END, 60000);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(KXMJ::decodeGameEnd(end->payload.data(), end->payload.size()).has_value());
    // The cards played during the hand are in skipped() only until the next search, so they are
    // decoded before the seat status is awaited.
    for (const auto& packet : owner->skipped()) {
        if (packet.mainCommand == MDM_GF_GAME && packet.subCommand == KXMJ::SUB_S_OUT_CARD) {
            EXPECT_TRUE(KXMJ::decodeOutCard(packet.payload.data(), packet.payload.size()).has_value());
        }
    }
    EXPECT_TRUE(owner->statusOf(owner->userId(), US_SIT).has_value());
    EXPECT_NE(m_server.log().find("room " + std::to_string(number) + " hand 1 ended"), std::string::npos);
    EXPECT_EQ(handLogCount(), 1);
}

TEST_F(GameTableTest, GameCommandsOutsideAHandAreIgnoredAndWrongSizesClose) {
    auto owner = player("WeiXinidle");
    roomWithBots(*owner);
    // The bots are ready but the owner isn't, so no hand runs. A command of the right size at the
    // wrong time has to be logged and dropped, not answered with a close.
    const CMD_C_OutCard early{0x01};
    ASSERT_TRUE(owner->send(MDM_GF_GAME, KXMJ::SUB_C_OUT_CARD, early));
    // Gives the server time to handle the card before its log is read, and keeps answering probes
    // meanwhile.
    owner->pump(200);
    EXPECT_FALSE(owner->raw().closedByPeer());
    EXPECT_NE(m_server.log().find("outside a hand; ignored"), std::string::npos);
    const uint8_t tooLong[2] = {0x01, 0x02};
    ASSERT_TRUE(owner->raw().send(MDM_GF_GAME, KXMJ::SUB_C_OUT_CARD, tooLong, sizeof tooLong));
    EXPECT_TRUE(owner->raw().waitForClose(kWait));
}

class GameTableAttachTest : public GameTableTest {
protected:
    // Bots that think for 300 ms make the hand last long enough for a person to leave, log on
    // again and still find it running.
    GameTableAttachTest() : GameTableTest("300") {}
};

// Back mid-hand: the user entries, the room, the playing status and the play snapshot with his 13 or 14
// cards; meanwhile the server played his seat.
TEST_F(GameTableAttachTest, APersonBackMidHandGetsThePlaySnapshot) {
    auto owner = player("WeiXinattach");
    roomWithBots(*owner);
    const uint32_t userId = owner->userId();
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_START).has_value());
    owner->raw().close();
    owner.reset();

    GameClient back(userId, kPassword);
    ASSERT_TRUE(back.connect(m_ports[1]));
    ASSERT_TRUE(back.logOn());
    CMD_GF_GameOption option{};
    // The logon alone doesn't bring the table back. This request does: room information, game
    // status and scene follow in that order.
    ASSERT_TRUE(back.send(MDM_GF_FRAME, SUB_GF_GAME_OPTION, option));
    ASSERT_TRUE(back.until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO).has_value());
    auto status = back.until(MDM_GF_FRAME, SUB_GF_GAME_STATUS);
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status->payload.size(), 2u);
    EXPECT_EQ(status->payload[0], KXMJ::GAME_STATUS_PLAY);
    auto scene = back.next();
    ASSERT_TRUE(scene.has_value());
    ASSERT_TRUE(is(*scene, MDM_GF_FRAME, SUB_GF_GAME_SCENE));
    const auto snapshot = KXMJ::decodeStatusPlay(scene->payload.data(), scene->payload.size());
    ASSERT_TRUE(snapshot.has_value());
    // A set laid down counts as three cards whatever it shows. With two sets and 7 cards in hand
    // that is 7 + 3 x 2 = 13, or 14 when he has just drawn. Index 0 is his chair, as he created
    // the room.
    const int held = snapshot->cardCount + 3 * snapshot->weaveCount[0];
    EXPECT_TRUE(held == 13 || held == 14) << held;
    EXPECT_EQ(snapshot->gameType, 1);
    // The hand goes on with him: game messages keep coming.
    EXPECT_TRUE(back.until(MDM_GF_GAME, KXMJ::SUB_S_OUT_CARD, 10000).has_value());
}

}  // namespace
}  // namespace devserver

namespace devserver {
namespace {

// The game records of a room played at a table: hand logs off (the records are made from the tables' logs
// all the same), two hands played by three bots and a person who never moves, then the room dissolved. The
// login server lists the room only after its end, with its players and totals, and serves its hands, each of
// which the client's decoder replays to its end.
class GameRecordTest : public GameTableTest {
protected:
    GameRecordTest() : GameTableTest("0", {{"hand_log", "off"}}) {}

    // A login connection that presented the user's credential.
    std::unique_ptr<LoopbackClient> recordClient(uint32_t userId) {
        // The credential belongs to the connection, so the record requests have to use the client
        // returned here. It is not answered on success, and so the next packet received is the
        // reply to the first request.
        auto client = loginClient();
        CMD_GP_GameRecordCredential credential{};
        credential.dwUserID = userId;
        std::strncpy(credential.szPassword, kPassword.c_str(), sizeof credential.szPassword - 1);
        EXPECT_TRUE(
            client->send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_CREDENTIAL, &credential, sizeof credential));
        return client;
    }

    // The user's room list: the bytes after L of the (3,552) reply.
    std::string roomList(LoopbackClient& client, uint32_t userId) {
        const CMD_GP_GameRecordList request{userId};
        EXPECT_TRUE(client.send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_LIST, &request, sizeof request));
        auto reply = client.receive(kWait);
        if (!reply || reply->subCommand != SUB_GP_GAME_RECORD_LIST || reply->payload.size() < 4) {
            ADD_FAILURE() << "no room list";
            return {};
        }
        // The first four bytes give the length of the rest and are cut off, because the client's
        // decoder takes the bytes after them.
        const auto size = engine::loadLE<uint32_t>(reply->payload.data());
        EXPECT_EQ(size, reply->payload.size() - 4);
        return std::string(reinterpret_cast<const char*>(reply->payload.data()) + 4,
                           reply->payload.size() - 4);
    }
};

TEST_F(GameRecordTest, ARoomPlayedWithBotsIsListedAtItsEndWithHandsTheClientReplays) {
    auto owner = player("WeiXinrecord");
    const uint32_t number = roomWithBots(*owner);
    constexpr int kHands = 2;
    std::array<int64_t, 4> sums{};
    // The person has to signal ready for each hand, as the end of a hand puts him back to seated.
    // The seat status is awaited so that the next signal can't overtake the end of the last hand.
    for (int hand = 0; hand < kHands; ++hand) {
        ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
        auto end = owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_END, 60000);
        ASSERT_TRUE(end.has_value()) << "hand " << hand + 1;
        ASSERT_TRUE(owner->statusOf(owner->userId(), US_SIT).has_value());
    }
    auto early = recordClient(owner->userId());
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> roomLines;
    // Decoding an empty list is a success: the result is 0 and there are no rooms, although two
    // hands have been finished by now.
    EXPECT_EQ(record::decodeRoomList(roomList(*early, owner->userId()), rooms, roomLines), 0);
    EXPECT_TRUE(rooms.empty()) << "a room is listed only at its end";

    // The only person at the table agrees: the room is dissolved between hands.
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1}));
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());

    auto client = recordClient(owner->userId());
    EXPECT_EQ(record::decodeRoomList(roomList(*client, owner->userId()), rooms, roomLines), 0);
    ASSERT_EQ(rooms.size(), 1u) << m_server.log();
    EXPECT_EQ(rooms[0].roomNumber, int32_t(number));
    EXPECT_EQ(rooms[0].gameType, 1);
    ASSERT_EQ(rooms[0].userIds.size(), 4u);
    EXPECT_EQ(rooms[0].userIds[0], int32_t(owner->userId())) << "the creator's chair 0";
    EXPECT_EQ(rooms[0].names[0], gb("玩家") + "WeiXinrecord") << "the nickname as GB18030";
    for (size_t c = 1; c < 4; ++c) EXPECT_FALSE(rooms[0].names[c].empty()) << "bot " << c;

    const CMD_GP_GameRecordHands request{number};
    ASSERT_TRUE(client->send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, &request, sizeof request));
    // The answer comes in several packets: first one byte with the number of hands, then that many
    // packets with one hand each, in the order played.
    auto count = client->receive(kWait);
    ASSERT_TRUE(count.has_value());
    ASSERT_EQ(count->subCommand, SUB_GP_GAME_RECORD_COUNT);
    ASSERT_EQ(count->payload.size(), 1u);
    ASSERT_EQ(count->payload[0], kHands);
    std::vector<tagGameRecordData> hands;
    for (int hand = 0; hand < kHands; ++hand) {
        auto reply = client->receive(kWait);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->subCommand, SUB_GP_GAME_RECORD_HANDS);
        ASSERT_GE(reply->payload.size(), 4u);
        // Each hand has four bytes in front, as the room list does, and the decoder gets what
        // follows them.
        hands.push_back({std::string(reinterpret_cast<const char*>(reply->payload.data()) + 4,
                                     reply->payload.size() - 4)});
    }
    std::vector<tagPrivateRandRecordChild> children;
    std::vector<tagPrivateRoundVideoLine> lines;
    // The hands are decoded together with the line of their room from the list, so the list has to
    // be fetched first.
    EXPECT_EQ(record::decodeHands(roomLines[0], hands, children, lines), 0) << "every hand replays";
    ASSERT_EQ(lines.size(), size_t(kHands));
    for (int hand = 0; hand < kHands; ++hand) {
        EXPECT_EQ(lines[size_t(hand)].reserved, hand + 1) << "the hand number";
        // Replays the hand's steps by the client's own rules. An empty result means it went
        // through; otherwise the message names the step and the reason.
        const auto refusal = record::validateHand(lines[size_t(hand)], 1);
        EXPECT_FALSE(refusal.has_value())
            << "hand " << hand + 1 << " step " << refusal->step << ": " << refusal->reason;
        ASSERT_EQ(children[size_t(hand)].scores.size(), 4u);
        for (size_t c = 0; c < 4; ++c) sums[c] += children[size_t(hand)].scores[c];
    }
    // The totals in the list are checked against the scores of the single hands added up per
    // chair, two sources that the server stores separately.
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(rooms[0].totalScores[c], sums[c]) << "the totals of chair " << c;
    EXPECT_EQ(handLogCount(), 0) << "hand_log off stores no hand log";
}

// Each finished hand is stored as it ends; a dissolution mid-hand lists the room with its finished hands
// only, a room dissolved in its first hand is not listed, and what was listed is served again after a
// restart.
TEST_F(GameRecordTest, ADissolutionMidHandListsOnlyTheFinishedHandsAndARestartKeepsThem) {
    auto owner = player("WeiXinmidhand");
    const uint32_t number = roomWithBots(*owner);
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_END, 60000).has_value());
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_SIT).has_value());
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    // Only once the start has arrived is the second hand sure to be running. A dismissal sent
    // earlier would fall between two hands, which is another case.
    ASSERT_TRUE(owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_START).has_value()) << "the second hand runs";
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1}));
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());

    // Another room, dissolved in its first hand: nothing of it is listed.
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_AGAIN, CMD_GR_Again_Private{}));
    auto again = owner->until(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS);
    ASSERT_TRUE(again.has_value());
    const uint32_t second = copy(recordOf<CMD_GR_Create_Private_Sucess>(*again).dwRoomNum);
    // The follow-up room has a number of its own; otherwise the requests further down couldn't
    // tell the two rooms apart.
    ASSERT_NE(second, number);
    ASSERT_TRUE(owner->send(MDM_GF_FRAME, SUB_GF_USER_READY));
    ASSERT_TRUE(owner->until(MDM_GF_GAME, KXMJ::SUB_S_GAME_START).has_value());
    ASSERT_TRUE(owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1}));
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());
    const uint32_t userId = owner->userId();
    owner.reset();

    // Everything after this line is read by a fresh process, so the list and the hands must come
    // from storage.
    ASSERT_EQ(m_server.stop(), 0);
    ASSERT_TRUE(m_server.start()) << m_server.log();
    auto client = recordClient(userId);
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> roomLines;
    EXPECT_EQ(record::decodeRoomList(roomList(*client, userId), rooms, roomLines), 0);
    ASSERT_EQ(rooms.size(), 1u) << "only the room with a finished hand";
    EXPECT_EQ(rooms[0].roomNumber, int32_t(number));

    // The listed room is asked for first and read to its last packet. The second request then gets
    // its own reply, a refusal, and not a leftover hand.
    for (const uint32_t room : {number, second}) {
        const CMD_GP_GameRecordHands request{room};
        ASSERT_TRUE(client->send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, &request, sizeof request));
        auto reply = client->receive(kWait);
        ASSERT_TRUE(reply.has_value());
        if (room == second) {
            EXPECT_EQ(reply->subCommand, SUB_GP_GAME_RECORD_REFUSED) << "an unlisted room is not the user's";
            continue;
        }
        ASSERT_EQ(reply->subCommand, SUB_GP_GAME_RECORD_COUNT);
        ASSERT_EQ(reply->payload.size(), 1u);
        EXPECT_EQ(reply->payload[0], 1) << "the unfinished second hand left nothing";
        auto hand = client->receive(kWait);
        ASSERT_TRUE(hand.has_value());
        ASSERT_EQ(hand->subCommand, SUB_GP_GAME_RECORD_HANDS);
        ASSERT_GE(hand->payload.size(), 4u);
        std::vector<tagGameRecordData> hands{
            {std::string(reinterpret_cast<const char*>(hand->payload.data()) + 4, hand->payload.size() - 4)}};
        std::vector<tagPrivateRandRecordChild> children;
        std::vector<tagPrivateRoundVideoLine> lines;
        EXPECT_EQ(record::decodeHands(roomLines[0], hands, children, lines), 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].reserved, 1);
    }
}

// Private rooms before the first hand, votes, and the room's life around them ----------------------------

TEST_F(GameServerTest, ASitDownWithoutARoomOnAPrivateServerIsIgnoredWithoutAReply) {
    auto client = player("WeiXinnoroom");
    ASSERT_TRUE(client->sitAnywhere());
    // Zeros name table 0, chair 0, a definite seat, whereas sitAnywhere() leaves the choice open.
    // Both kinds have to be ignored.
    CMD_GR_UserSitDown chosen{};
    ASSERT_TRUE(client->send(MDM_GR_USER, SUB_GR_USER_SITDOWN, chosen));
    client->pump(400);
    // Drains what pump() has kept and stops after 10 ms of silence, so everything the server sent
    // in that time is examined.
    while (auto packet = client->next(10)) {
        EXPECT_FALSE(is(*packet, MDM_GR_USER, SUB_GR_USER_STATUS)) << "not seated";
        EXPECT_FALSE(is(*packet, MDM_GR_USER, SUB_GR_REQUEST_FAILURE)) << "no text to show";
        EXPECT_FALSE(is(*packet, MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE));
    }
    EXPECT_FALSE(client->raw().closedByPeer());
    EXPECT_EQ(inGameServer(client->userId()), 0u);
}

// Before the first hand no vote is needed: the creator's request ends the room at once. Guests are
// told and stood up, the price is returned, and the number stops being valid.
TEST_F(GameServerTest, TheCreatorDissolvesARoomBeforeItsFirstHandAndGetsTheCardsBack) {
    auto owner = player("WeiXinquitA");
    auto guest = player("WeiXinquitB");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    EXPECT_EQ(cardsOf(owner->userId()), 10 - 3);
    guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number});
    ASSERT_TRUE(guest->statusOf(guest->userId(), US_SIT).has_value());
    // Both clients have now read the guest's seating, so what they find next belongs to the
    // dismissal.
    ASSERT_TRUE(owner->statusOf(guest->userId(), US_SIT).has_value());

    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    for (GameClient* client : {owner.get(), guest.get()}) {
        auto text = client->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(systemText(*text), gb("房主已解散房间，房卡已退还。"));
        ASSERT_TRUE(client->statusOf(client->userId(), US_FREE).has_value()) << "stood up";
        // The forbidden packets would come around the standing up, so the stream is read a little
        // longer before their absence is taken as proven.
        client->pump(200);
        while (auto packet = client->next(10)) {
            EXPECT_FALSE(is(*packet, MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS)) << "no vote";
            EXPECT_FALSE(is(*packet, MDM_GR_PRIVATE, SUB_GF_PRIVATE_END)) << "no room result";
        }
    }
    EXPECT_EQ(cardsOf(owner->userId()), 10);
    EXPECT_EQ(inGameServer(owner->userId()), 0u);
    EXPECT_EQ(inGameServer(guest->userId()), 0u);
    guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number});
    auto missing = guest->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(systemText(*missing), gb("房间不存在。"));
}

// The same command as the creator's has a smaller effect when a guest sends it: it gives up the
// guest's own seat, while the room, its creator and the price stay.
TEST_F(GameServerTest, AGuestsRequestBeforeTheFirstHandMakesTheGuestLeave) {
    auto owner = player("WeiXinleaveA");
    auto guest = player("WeiXinleaveB");
    const uint32_t number = createRoom(*owner);
    guest->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number});
    ASSERT_TRUE(owner->statusOf(guest->userId(), US_SIT).has_value());
    guest->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_TRUE(guest->statusOf(guest->userId(), US_FREE).has_value());
    ASSERT_TRUE(owner->statusOf(guest->userId(), US_FREE).has_value());
    for (const auto& packet : owner->skipped())
        EXPECT_FALSE(is(packet, MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS)) << "no vote";
    EXPECT_EQ(inGameServer(owner->userId()), 1u) << "the room stays";
    EXPECT_EQ(inGameServer(guest->userId()), 0u);
    EXPECT_EQ(cardsOf(owner->userId()), 10 - 3);
}

// Nobody answers the vote, so its two seconds run out. That has to count as a refusal and leave
// the way open for another vote.
TEST_F(GameServerVoteTest, AVoteUnansweredForItsSecondsEndsUndissolved) {
    auto owner = player("WeiXinslowA");
    auto guest = player("WeiXinslowB");
    startedRoom(*owner, *guest);
    guest->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    const auto asked = dismissInfo(*owner);
    EXPECT_EQ(copy(asked.dwDismissUserCount), 1u);
    EXPECT_EQ(copy(asked.dwDissChairID[0]), 1u);
    EXPECT_EQ(copy(asked.dwValue), 2u);
    // Measured from the arrival of the first record, a little after the vote began. The lower
    // bound is therefore 1500 ms rather than the full two seconds, and 4000 ms is the upper limit.
    const auto start = std::chrono::steady_clock::now();
    const auto closing = dismissInfo(*owner, 4000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(copy(closing.dwDismissUserCount), 0u);
    EXPECT_EQ(copy(closing.dwValue), 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(1500)) << "not before its time";
    EXPECT_EQ(inGameServer(owner->userId()), 1u) << "a vote that ran out keeps the room";
    // The guest saw the same two records; a new vote can start.
    EXPECT_EQ(copy(dismissInfo(*guest).dwDismissUserCount), 1u);
    EXPECT_EQ(copy(dismissInfo(*guest).dwDismissUserCount), 0u);
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    const auto again = dismissInfo(*guest);
    EXPECT_EQ(copy(again.dwDismissUserCount), 1u);
    EXPECT_EQ(copy(again.dwDissChairID[0]), 0u);
}

TEST_F(GameServerVoteTest, APersonBackMidVoteGetsTheVoteAfterTheRoomInfoThenTheRoomEndsAndItsTableIsLeft) {
    auto owner = player("WeiXinbackA");
    auto guest = player("WeiXinbackB");
    startedRoom(*owner, *guest);
    owner->send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_EQ(copy(dismissInfo(*guest).dwDismissUserCount), 1u);
    const uint32_t guestId = guest->userId();
    // Destroys the client and with it the connection. The vote keeps running while the guest is
    // away, so the way back has to take less than its two seconds.
    guest.reset();
    ASSERT_TRUE(owner->statusOf(guestId, US_OFFLINE).has_value());

    GameClient back(guestId, kPassword);
    ASSERT_TRUE(back.connect(m_ports[1]));
    ASSERT_TRUE(back.logOn());
    back.send(MDM_GF_FRAME, SUB_GF_GAME_OPTION, CMD_GF_GameOption{});
    auto vote = back.until(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS);
    ASSERT_TRUE(vote.has_value());
    EXPECT_TRUE(std::any_of(back.skipped().begin(), back.skipped().end(), [](const auto& packet) {
        return is(packet, MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO);
    })) << "the room information first";
    const auto info = recordOf<CMD_GF_Private_Dismiss_Info>(*vote);
    EXPECT_EQ(copy(info.dwDismissUserCount), 1u);
    EXPECT_EQ(copy(info.dwDissChairID[0]), 0u);
    // The record is sent on return with the time then left, so it may be 1 or still 2.
    EXPECT_GE(copy(info.dwValue), 1u);
    EXPECT_LE(copy(info.dwValue), 2u);

    back.send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    ASSERT_TRUE(owner->until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());
    ASSERT_TRUE(back.until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END).has_value());
    EXPECT_EQ(inGameServer(owner->userId()), 0u);
    // room_end_linger_seconds later the people still at the table stand up.
    const auto start = std::chrono::steady_clock::now();
    // The linger time starts with the end of the room, which the test sees slightly later. The
    // bound of 700 ms leaves room for that below the configured second.
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_FREE, 4000).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
    EXPECT_TRUE(back.statusOf(guestId, US_FREE, 1000).has_value());
}

// Checks that the figures of a room are loaded again after a restart and appear in its final
// summary. They are written to the database, as playing until known scores come up isn't
// practical.
TEST_F(GameServerTest, ARoomEndedAfterARestartShowsItsStoredTotalsAndCounters) {
    uint32_t userId = 0;
    uint32_t number = 0;
    {
        auto owner = player("WeiXinfigures");
        userId = owner->userId();
        number = createRoom(*owner);
        ASSERT_NE(number, 0u);
    }
    // The row is changed while the server is down, so that it reads these values on its next start
    // and has no older ones in memory.
    ASSERT_EQ(m_server.stop(), 0);
    // One hand played: totals 5, -5, 7, -7 and the first chair's counters 1..5.
    executeOnDatabase(
        "UPDATE rooms SET started = 1, hands_played = 1, scores = "
        "x'05000000fbffffff07000000f9ffffff', counters = "
        "x'0102030405000000000000000000000000000000000000000000000000000000' WHERE room_number = " +
        std::to_string(number));
    ASSERT_TRUE(m_server.start()) << m_server.log();
    auto login = loginClient();
    const auto logon = makeLogonRequest("WeiXinfigures", kPassword);
    login->send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
    auto servers = login->receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
    ASSERT_TRUE(servers.has_value());
    GameClient owner(userId, kPassword);
    ASSERT_TRUE(owner.connect(recordOf<tagGameServer>(*servers).wServerPort));
    ASSERT_TRUE(owner.logOn());
    // The room counts as started, so this is a vote and not a refund. The owner is the only person
    // in it, and his yes brings the summary at once.
    owner.send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, CMD_GR_Dismiss_Private{1});
    auto end = owner.until(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END);
    ASSERT_TRUE(end.has_value());
    net::datastream stream(end->payload.data(), static_cast<int>(end->payload.size()));
    CMD_GF_Private_End_Info summary;
    summary.StreamValue(stream, false);
    EXPECT_EQ(summary.lPlayerWinLose, (std::vector<long long>{5, -5, 7, -7}));
    ASSERT_EQ(summary.cbCounters.size(), 32u);
    // Eight counters belong to the first chair: the five stored ones and three that were left at
    // 0.
    EXPECT_EQ(std::vector<uint8_t>(summary.cbCounters.begin(), summary.cbCounters.begin() + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

// A new connection makes the user anew on the server; the failed joins of the last minute stay with its id.
TEST_F(GameServerTest, FailedJoinsCountAcrossReconnections) {
    auto owner = player("WeiXinlimitowner");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    const uint32_t wrong = number + 1 == 120000 ? 110000 : number + 1;
    // Registered without player(), because no connection may stay open: each attempt below makes
    // its own.
    const uint32_t guesser = registerAccount("WeiXinreguesser", gb("玩家"));
    // Attempts 0 to 4 use the wrong number and fail. Attempt 5 has the right one and must meet the
    // limit, though its connection has seen no failure itself. The client is destroyed at the end
    // of each round.
    for (int attempt = 0; attempt <= 5; ++attempt) {
        GameClient client(guesser, kPassword);
        ASSERT_TRUE(client.connect(m_ports[1]));
        ASSERT_TRUE(client.logOn());
        client.send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{attempt < 5 ? wrong : number});
        auto text = client.until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
        ASSERT_TRUE(text.has_value()) << attempt;
        EXPECT_EQ(systemText(*text),
                  gb(attempt < 5 ? "房间不存在。" : "加入房间失败次数过多，请一分钟后再试。"))
            << attempt;
    }
    EXPECT_EQ(inGameServer(guesser), 0u);
}

class GameServerEmptyRoomTest : public GameServerTest {
protected:
    // With 0 minutes a room may be removed as soon as nobody is in it, so the test needn't wait
    // for a real interval.
    GameServerEmptyRoomTest() : GameServerTest({{"empty_room_minutes", "0"}}) {}
};

TEST_F(GameServerEmptyRoomTest, AnUnstartedRoomWithoutPeopleIsRemovedWithItsCardsBack) {
    auto owner = player("WeiXinempty");
    const uint32_t number = createRoom(*owner);
    ASSERT_NE(number, 0u);
    // An occupied room must survive the same setting. The pause gives the server a chance to
    // remove it wrongly before the balance is checked.
    owner->pump(300);
    EXPECT_EQ(cardsOf(owner->userId()), 10 - 3) << "a room with its creator stays";
    ASSERT_TRUE(owner->send(MDM_GR_USER, SUB_GR_USER_STANDUP, CMD_GR_UserStandUp{}));
    ASSERT_TRUE(owner->statusOf(owner->userId(), US_FREE).has_value());
    int64_t cards = 0;
    // The removal isn't announced to the creator, who has already left, so the balance is polled:
    // up to 40 times with 50 ms between, ending as soon as the three cards are back.
    for (int i = 0; i < 40 && (cards = cardsOf(owner->userId())) != 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cards, 10);
    owner->send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, CMD_GR_Join_Private{number});
    auto missing = owner->until(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(systemText(*missing), gb("房间不存在。"));
}

}  // namespace
}  // namespace devserver
