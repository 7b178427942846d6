// The login server's game records over loopback: records seeded into the database of a spawned server, then
// requested byte for byte. Access as one table (credential, user id, room), the list cut to one packet, the
// hands of a room at once, and requests of the wrong size closing the connection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "RecordFixtures.h"
#include "engine/ByteOrder.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/TextField.h"
#include "record/CMD_GameRecord.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace devserver {
namespace {

using testing::kRecordPassword;
using testing::RecordSeeder;
using testing::SpawnedServer;
using testing::TemporaryDirectory;

// Sends raw request packets to a spawned server and checks the replies down to their bytes. The
// base fixture seeds users and rooms, closes the database and starts the server. Derived fixtures
// do their own seeding first and then call the base SetUp, since the server is running once that
// returns. A request normally goes out as a credential packet followed by a four-byte value on the
// same connection, and the first packet received counts as its answer.
constexpr int kWait = 5000;

// The record is zeroed before the text is copied in, so the unused part of the password field goes
// out as zeros. The result has the record's full size, whatever the length of the password.
std::vector<unsigned char> credential(uint32_t userId, const std::string& password) {
    CMD_GP_GameRecordCredential record{};
    record.dwUserID = userId;
    plaza::copyTextField(record.szPassword, password);
    std::vector<unsigned char> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

std::string recordBytes(const ReceivedPacket& packet) {
    EXPECT_GE(packet.payload.size(), 4u);
    // The first four bytes are the little-endian length of what follows. A payload of 39 bytes
    // starts with 35, and the 35 bytes behind it are returned.
    const uint32_t length = engine::loadLE<uint32_t>(packet.payload.data());
    EXPECT_EQ(length + 4, packet.payload.size()) << "the length field covers the rest";
    return std::string(packet.payload.begin() + 4, packet.payload.end());
}

// Base fixture for the tests here. m_many and m_manyRooms stay 0 unless a derived fixture sets
// them before this SetUp runs, and with 0 the loop that adds rooms does nothing.
class RecordServiceTest : public ::testing::Test {
protected:
    RecordServiceTest() : m_server(m_directory) {}

    void SetUp() override {
        {
            // The seeder lives in a block of its own so that its stores are closed before the
            // server starts.
            RecordSeeder seeder(m_server.databasePath());
            ASSERT_TRUE(seeder.ok()) << seeder.error();
            m_alice = seeder.addAccount("WeiXinalice", "alice");
            m_bob = seeder.addAccount("WeiXinbob", "bob");
            // addAccount returns 0 on failure, and a room seeded for id 0 would make later checks
            // misleading.
            ASSERT_NE(m_alice, 0u);
            ASSERT_NE(m_bob, 0u);
            // Room 120001 twice (numbers are reused): the newer one has 3 hands. Bob's own room 120002.
            ASSERT_FALSE(seeder.addRoom(120001, {m_alice, 12, 13, 14}, 2, 4, 1000).empty());
            ASSERT_FALSE(seeder.addRoom(120001, {12, m_alice, 13, 14}, 3, 4, 2000).empty());
            ASSERT_FALSE(seeder.addRoom(120002, {m_bob, 12, 13, 14}, 1, 4, 3000).empty());
            // Alice and Bob both sit in this room, so either of them may fetch it; the table below
            // uses that for Bob.
            ASSERT_FALSE(seeder.addRoom(120003, {m_alice, m_bob, 13, 14}, 1, 4, 4000).empty());
            // End times rise with the room number, so the room added last is the newest one.
            for (int i = 0; i < m_manyRooms; ++i)
                ASSERT_FALSE(
                    seeder.addRoom(130000 + uint32_t(i), {m_many, 12, 13, 14}, 1, 1, 5000 + i).empty());
        }
        ASSERT_TRUE(m_server.start()) << m_server.log();
    }

    std::unique_ptr<LoopbackClient> connect() {
        // A new connection for each call, so that a credential sent on one cannot affect a request
        // made on another.
        auto client = std::make_unique<LoopbackClient>(testing::cipherKeys());
        EXPECT_TRUE(client->connect(m_server.port()));
        return client;
    }
    // One request after an optional credential; the first reply.
    std::optional<ReceivedPacket> request(LoopbackClient& client,
                                          std::optional<std::vector<unsigned char>> proof, uint16_t sub,
                                          uint32_t value) {
        // No reply to the credential is awaited. A wrong one therefore shows up in the answer to
        // the request that follows it.
        if (proof) {
            EXPECT_TRUE(client.send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_CREDENTIAL, proof->data(),
                                    int(proof->size())));
        }
        unsigned char bytes[4];
        // The value is a user id for the list and a room number for the hands; both travel as four
        // little-endian bytes.
        engine::storeLE<uint32_t>(bytes, value);
        EXPECT_TRUE(client.send(MDM_GP_USER_SERVICE, sub, bytes, 4));
        return client.receive(kWait);
    }

    TemporaryDirectory m_directory;
    SpawnedServer m_server;
    uint32_t m_alice = 0;
    uint32_t m_bob = 0;
    uint32_t m_many = 0;
    int m_manyRooms = 0;
};

TEST_F(RecordServiceTest, AccessAsOneTable) {
    // Each row is one connection with one request. Rows with withCredential false send no
    // credential packet, and their password is not used.
    const struct {
        const char* name;
        bool withCredential;
        // A null pointer selects kRecordPassword, the right one.
        const char* password;
        bool aliceCredential;
        uint16_t sub;
        bool forAlice;  // 552: alice's id, else bob's; 553: the room number below
        uint32_t room;
        uint16_t replySub;
        // The code at the start of a refusal: 1 when the credential is absent, wrong or for
        // another id, 2 when the room is not the user's. An unknown room also gives 2, so the code
        // does not reveal whether the number exists. Rows that expect data hold 0, which is not
        // compared.
        int32_t refusal;
    } cases[] = {
        {"no credential", false, "", true, SUB_GP_GAME_RECORD_LIST, true, 0, SUB_GP_GAME_RECORD_REFUSED, 1},
        {"no credential, hands", false, "", true, SUB_GP_GAME_RECORD_HANDS, true, 120001,
         SUB_GP_GAME_RECORD_REFUSED, 1},
        {"wrong password", true, "00000000000000000000000000000000", true, SUB_GP_GAME_RECORD_LIST, true, 0,
         SUB_GP_GAME_RECORD_REFUSED, 1},
        {"another id", true, nullptr, true, SUB_GP_GAME_RECORD_LIST, false, 0, SUB_GP_GAME_RECORD_REFUSED, 1},
        {"another user's room", true, nullptr, true, SUB_GP_GAME_RECORD_HANDS, true, 120002,
         SUB_GP_GAME_RECORD_REFUSED, 2},
        {"unknown room", true, nullptr, true, SUB_GP_GAME_RECORD_HANDS, true, 999999,
         SUB_GP_GAME_RECORD_REFUSED, 2},
        {"own room", true, nullptr, true, SUB_GP_GAME_RECORD_HANDS, true, 120001, SUB_GP_GAME_RECORD_COUNT,
         0},
        {"shared room, other player", true, nullptr, false, SUB_GP_GAME_RECORD_HANDS, true, 120003,
         SUB_GP_GAME_RECORD_COUNT, 0},
        {"own list", true, nullptr, true, SUB_GP_GAME_RECORD_LIST, true, 0, SUB_GP_GAME_RECORD_LIST, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect();
        const uint32_t owner = c.aliceCredential ? m_alice : m_bob;
        std::optional<std::vector<unsigned char>> proof;
        if (c.withCredential) proof = credential(owner, c.password != nullptr ? c.password : kRecordPassword);
        // The sum of both ids minus the owner's leaves the other user's id: with ids 1 and 2 and
        // owner 1, 2 + 1 - 1 = 2. A list request therefore asks either for the owner's own id or
        // for the other one.
        const uint32_t value =
            c.sub == SUB_GP_GAME_RECORD_LIST ? (c.forAlice ? owner : m_bob + m_alice - owner) : c.room;
        const auto reply = request(*client, proof, c.sub, value);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->mainCommand, MDM_GP_USER_SERVICE);
        ASSERT_EQ(reply->subCommand, c.replySub);
        if (c.replySub == SUB_GP_GAME_RECORD_REFUSED) {
            // Four bytes of refusal code and at least the terminator of the text.
            ASSERT_GE(reply->payload.size(), 5u);
            EXPECT_EQ(engine::loadLE<int32_t>(reply->payload.data()), c.refusal);
            EXPECT_EQ(reply->payload.back(), 0) << "a terminated text";
            continue;
        }
        if (c.replySub == SUB_GP_GAME_RECORD_LIST) {
            std::vector<tagPrivateRandTotalRecord> rooms;
            std::vector<tagPrivateRoomRecordLine> lines;
            EXPECT_EQ(record::decodeRoomList(recordBytes(*reply), rooms, lines), 0);
            // Alice sits in both rooms numbered 120001 and in 120003. Bob's 120002 must be absent.
            ASSERT_EQ(rooms.size(), 3u);
            // Newest first; the newer 120001 has alice at chair 1.
            EXPECT_EQ(rooms[0].roomNumber, 120003);
            EXPECT_EQ(rooms[1].roomNumber, 120001);
            EXPECT_EQ(rooms[1].userIds[1], int32_t(m_alice));
            EXPECT_EQ(rooms[2].roomNumber, 120001);
            continue;
        }
        // The count, then that many hands at once, which the client's decoder accepts.
        ASSERT_EQ(reply->payload.size(), 1u);
        // The count is a single byte, and the loop below relies on it to know how many packets to
        // read.
        const int count = reply->payload[0];
        // The older room 120001 has 2 hands and the newer one 3, so a count of 2 would mean that
        // the older one was served. Room 120003 has one hand.
        EXPECT_EQ(count, c.room == 120001 ? 3 : 1) << "the newest room of the number";
        std::vector<tagGameRecordData> hands;
        for (int i = 0; i < count; ++i) {
            const auto hand = client->receive(kWait);
            ASSERT_TRUE(hand.has_value());
            ASSERT_EQ(hand->subCommand, SUB_GP_GAME_RECORD_HANDS);
            hands.push_back({recordBytes(*hand)});
        }
        // The decoder needs a room line, and this case has requested no list, so one is filled in
        // by hand with the requested number and type 1.
        tagPrivateRoomRecordLine room;
        room.roomNumber = int32_t(c.room);
        room.gameType = 1;
        std::vector<tagPrivateRandRecordChild> children;
        std::vector<tagPrivateRoundVideoLine> lines;
        EXPECT_EQ(record::decodeHands(room, hands, children, lines), 0);
        ASSERT_EQ(lines.size(), size_t(count));
        // Hands are numbered from 1, so the last one carries the count itself.
        EXPECT_EQ(lines.back().reserved, count) << "hand order";
    }
    const std::string log = m_server.log();
    // Finding the refusal first proves that the log has content; without that, the two searches
    // for absent passwords would also pass on an empty log.
    EXPECT_NE(log.find("record credential refused for user"), std::string::npos);
    EXPECT_EQ(log.find(kRecordPassword), std::string::npos) << "the password is never logged";
    EXPECT_EQ(log.find("00000000000000000000000000000000"), std::string::npos);
}

TEST_F(RecordServiceTest, RequestsOfAnotherSizeCloseTheConnection) {
    // The sizes lie just below and above the two exact ones, 4 and 37, with the empty packet
    // added.
    for (const int size : {0, 3, 5, 36, 38}) {
        for (const uint16_t sub :
             {SUB_GP_GAME_RECORD_CREDENTIAL, SUB_GP_GAME_RECORD_LIST, SUB_GP_GAME_RECORD_HANDS}) {
            const int exact = sub == SUB_GP_GAME_RECORD_CREDENTIAL ? 37 : 4;
            if (size == exact) continue;
            // A packet of the wrong size costs the connection, so each combination needs a new
            // one.
            auto client = connect();
            const std::vector<unsigned char> bytes(size_t(size), 0);
            // No credential is sent first. A list or hands request of the right size would then be
            // answered with a refusal, as the table above expects, so a closed connection points
            // to the size.
            ASSERT_TRUE(client->send(MDM_GP_USER_SERVICE, sub, bytes.data(), size));
            EXPECT_TRUE(client->waitForClose(kWait)) << "sub " << sub << " of " << size << " bytes";
        }
    }
}

class RecordListCutTest : public RecordServiceTest {
protected:
    // The number is set in the constructor because the base SetUp reads it when it adds the rooms.
    RecordListCutTest() { m_manyRooms = 300; }
    void SetUp() override {
        {
            // The account must exist before the base SetUp seats m_many in its 300 rooms. This
            // seeder is closed before the base opens its own.
            RecordSeeder seeder(m_server.databasePath());
            ASSERT_TRUE(seeder.ok()) << seeder.error();
            m_many = seeder.addAccount("WeiXinmany", "many");
        }
        RecordServiceTest::SetUp();
    }
};

TEST_F(RecordListCutTest, ThreeHundredRoomsFillOnePacketNewestFirst) {
    auto client = connect();
    // The user asks for their own list with the right password, so the only limit at work is the
    // packet size.
    const auto reply = request(*client, credential(m_many, kRecordPassword), SUB_GP_GAME_RECORD_LIST, m_many);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->subCommand, SUB_GP_GAME_RECORD_LIST);
    const std::string bytes = recordBytes(*reply);
    // The limit applies to the list without its four-byte length field, which recordBytes has
    // already removed.
    EXPECT_LE(bytes.size(), size_t(GAME_RECORD_MAX_BYTES));
    VideoSys_pb::RoomRecordStrs_pb list;
    ASSERT_TRUE(list.ParseFromString(bytes));
    // The lower bound rules out a list cut far too early; the upper one proves that a cut took
    // place.
    ASSERT_GT(list.records_size(), 50);
    ASSERT_LT(list.records_size(), 300);
    // Whole rooms only, and one more would not have fitted.
    EXPECT_GT(bytes.size() + size_t(list.records(0).size()) + 2, size_t(GAME_RECORD_MAX_BYTES));
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> lines;
    EXPECT_EQ(record::decodeRoomList(bytes, rooms, lines), 0);
    ASSERT_EQ(rooms.size(), size_t(list.records_size()));
    // Room 130000 + i ended at 5000 + i, so the list starts at 130299 and goes down by one per
    // entry. The cut thus drops the oldest rooms.
    for (size_t i = 0; i < rooms.size(); ++i) EXPECT_EQ(rooms[i].roomNumber, int32_t(130000 + 299 - i));
}

// The worked room record typed by hand (room 123456, player 1001 "A", total -5, start 1709629623, type 1,
// rule 2), stored as it is and served in a list of its own: the reply is the 39 bytes typed below.
class WorkedRoomTest : public RecordServiceTest {
protected:
    void SetUp() override {
        {
            RecordSeeder seeder(m_server.databasePath());
            ASSERT_TRUE(seeder.ok()) << seeder.error();
            m_worked = seeder.addAccount("WeiXinworked", "worked");
            ASSERT_NE(m_worked, 0u);
            // The size is passed explicitly so that the string takes all 33 bytes, whatever their
            // values, instead of ending at a zero byte. The other three chairs are left at id 0.
            ASSERT_TRUE(
                seeder.addRoomRecord(123456, {m_worked, 0, 0, 0}, std::string(kRoom, sizeof kRoom), 1));
        }
        // Called last because it starts the server; the worked room has to be in the database by
        // then.
        RecordServiceTest::SetUp();
    }
    static constexpr char kRoom[33] = {
        0x08,       char(0xC0), char(0xC4), 0x07,       0x12,       0x11,       0x08,       char(0xE9),
        0x07,       0x12,       0x01,       0x41,       0x20,       char(0xFB), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0x01,       0x18,       char(0xB7),
        char(0xC1), char(0x9B), char(0xAF), 0x06,       0x20,       0x01,       0x28,       0x02,
    };
    uint32_t m_worked = 0;
};

TEST_F(WorkedRoomTest, TheListOfTheWorkedRoomIsItsThirtyNineBytes) {
    // The length 0x23 is 35: one tag byte, one byte holding the room's size 0x21 = 33, and the 33
    // bytes themselves. With the four length bytes in front that makes 39.
    std::vector<unsigned char> expected = {0x23, 0x00, 0x00, 0x00, 0x0A, 0x21};
    expected.insert(expected.end(), std::begin(kRoom), std::end(kRoom));
    ASSERT_EQ(expected.size(), 39u);
    auto client = connect();
    const auto reply =
        request(*client, credential(m_worked, kRecordPassword), SUB_GP_GAME_RECORD_LIST, m_worked);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->subCommand, SUB_GP_GAME_RECORD_LIST);
    // Comparing the whole payload shows that the stored room reaches the client unchanged.
    EXPECT_EQ(reply->payload, expected);
}

TEST_F(RecordServiceTest, UserWithoutRoomsGetsAnEmptyListAndRecordsOutliveARestart) {
    uint32_t nobody = 0;
    // SetUp has already started the server, so it is stopped before the seeder opens the database
    // to add another account.
    m_server.stop();
    {
        RecordSeeder seeder(m_server.databasePath());
        ASSERT_TRUE(seeder.ok()) << seeder.error();
        nobody = seeder.addAccount("WeiXinnobody", "nobody");
    }
    ASSERT_TRUE(m_server.start()) << m_server.log();
    auto client = connect();
    const auto reply = request(*client, credential(nobody, kRecordPassword), SUB_GP_GAME_RECORD_LIST, nobody);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->subCommand, SUB_GP_GAME_RECORD_LIST);
    // An empty list is a normal reply, not a refusal: four zero bytes of length and nothing behind
    // them.
    EXPECT_EQ(reply->payload, std::vector<unsigned char>(4, 0)) << "L = 0 for none";

    // The records written before the restart are still served.
    auto again = connect();
    const auto list = request(*again, credential(m_alice, kRecordPassword), SUB_GP_GAME_RECORD_LIST, m_alice);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->subCommand, SUB_GP_GAME_RECORD_LIST);
    VideoSys_pb::RoomRecordStrs_pb rooms;
    ASSERT_TRUE(rooms.ParseFromString(recordBytes(*list)));
    // Alice's three rooms were seeded before the first start, so they have come through a stop and
    // a second start.
    EXPECT_EQ(rooms.records_size(), 3);
}

}  // namespace
}  // namespace devserver
