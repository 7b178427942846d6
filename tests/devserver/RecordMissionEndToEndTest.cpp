// The client's game-record mission against a spawned mahjong-devserver whose database holds seeded records:
// the room list, a room of 16 long hands sent at once (a burst above the socket's 20,480-byte buffer)
// reaching the mission whole, a wrong credential answered by a refusal, and another user's room.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "RecordFixtures.h"
#include "engine/HeadlessRunner.h"
#include "record/GPGameRecordMission.h"
#include "record/RecordDecoder.h"

namespace devserver {
namespace {

using testing::kRecordPassword;
using testing::RecordSeeder;
using testing::SpawnedServer;
using testing::TemporaryDirectory;

// Runs the real client mission in this process against a server process and checks what arrives at
// a sink. The fixture seeds the database, closes it and only then starts the server. Each test
// gives a mission its sink and credential, issues a request and turns the runner until a condition
// holds. The sink copies what each callback hands it, so the tests can decode the data after the
// callback has returned.
struct Sink : CGGameRecordSink {
    void onGPBackGameRecordList(tagGameRecordData* list) override { lists.push_back(list->data); }
    void onGPBackGameTotalRecordLine(std::vector<tagGameRecordData>* lines) override {
        hands.push_back(*lines);
    }
    std::vector<std::string> lists;
    // One entry per callback, so hands[0] is the complete set delivered by the first reply.
    std::vector<std::vector<tagGameRecordData>> hands;
};

class RecordMissionEndToEndTest : public ::testing::Test {
protected:
    RecordMissionEndToEndTest() : m_server(m_directory) {}

    void SetUp() override {
        net::CipherKeys::install(testing::cipherKeys());
        {
            // The inner block destroys the seeder, and with it both stores, before the server
            // opens the same database.
            RecordSeeder seeder(m_server.databasePath());
            ASSERT_TRUE(seeder.ok()) << seeder.error();
            m_user = seeder.addAccount("WeiXinreplayer", "replayer");
            m_other = seeder.addAccount("WeiXinother", "other");
            // Sixteen hands of 64 draw-discard pairs hold 16 * 128 = 2048 operations, which makes
            // the reply large. Ids 12 to 14 merely fill the other chairs; no account is created
            // for them here.
            ASSERT_FALSE(seeder.addRoom(120001, {m_user, 12, 13, 14}, 16, 64, 1000).empty());
            ASSERT_FALSE(seeder.addRoom(120002, {m_other, 12, 13, 14}, 1, 4, 2000).empty());
        }
        ASSERT_TRUE(m_server.start()) << m_server.log();
    }
    bool runUntil(const std::function<bool()>& condition) { return m_runner.runUntil(condition, 10.0); }

    // The directory is declared before the server because the server's constructor uses it; in
    // reverse order of destruction it also outlives the server.
    TemporaryDirectory m_directory;
    SpawnedServer m_server;
    engine::HeadlessRunner m_runner;
    uint32_t m_user = 0;
    uint32_t m_other = 0;
};

TEST_F(RecordMissionEndToEndTest, RoomListThenSixteenLongHandsWhole) {
    Sink sink;
    CGPGameRecordMission mission("127.0.0.1", m_server.port());
    mission.setMissionSink(&sink);
    mission.setCredential(m_user, kRecordPassword.c_str());
    mission.GetGameRecordList(int(m_user));
    ASSERT_TRUE(runUntil([&] { return !sink.lists.empty(); })) << m_server.log();
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> roomLines;
    EXPECT_EQ(record::decodeRoomList(sink.lists[0], rooms, roomLines), 0);
    // The other user's room 120002 must not be listed, and the check guards the rooms[0] and
    // roomLines[0] accesses further down.
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].roomNumber, 120001);
    EXPECT_FALSE(mission.isAlive());

    // The same mission object is used for a second request, after the check above that the first
    // one has ended.
    mission.GetPrivateRandTotalRecord(rooms[0].roomNumber, 0);
    ASSERT_TRUE(runUntil([&] { return !sink.hands.empty(); })) << m_server.log();
    ASSERT_EQ(sink.hands[0].size(), 16u);
    size_t total = 0;
    for (const tagGameRecordData& hand : sink.hands[0]) total += hand.data.size() + 4 + 8;
    // With 16 hands, this needs an average of more than 1280 bytes per hand, so shortening the
    // seeded hands can defeat the purpose of the test.
    EXPECT_GT(total, 20480u) << "the hands arrived as one burst larger than the receive buffer";
    std::vector<tagPrivateRandRecordChild> children;
    std::vector<tagPrivateRoundVideoLine> lines;
    // Decoding hands needs the room's line from the earlier list reply, which is why the list is
    // requested first.
    EXPECT_EQ(record::decodeHands(roomLines[0], sink.hands[0], children, lines), 0);
    ASSERT_EQ(lines.size(), 16u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The decoder puts the hand number in reserved. The seeder counts hands from 1, so
        // lines[0] holds 1 and lines[15] holds 16; a lost or swapped hand would show here.
        EXPECT_EQ(lines[i].reserved, int32_t(i + 1));
        // 64 pairs of two operations each.
        EXPECT_EQ(lines[i].operations.size(), 128u);
    }
    EXPECT_EQ(mission.replyRoomNumber(), 120001);
    EXPECT_FALSE(mission.isAlive());
}

TEST_F(RecordMissionEndToEndTest, RefusalsReachNoSink) {
    Sink sink;
    CGPGameRecordMission mission("127.0.0.1", m_server.port());
    mission.setMissionSink(&sink);
    mission.setCredential(m_user, "00000000000000000000000000000000");
    mission.GetGameRecordList(int(m_user));
    // A refusal makes no sink call to wait for, so the end of the pending request is the
    // condition.
    ASSERT_TRUE(runUntil([&] { return !mission.isPending(); }));

    mission.setCredential(m_user, kRecordPassword.c_str());
    // The credential is now right, but the room belongs to m_other, so this refusal has a
    // different cause from the first.
    mission.GetPrivateRandTotalRecord(120002, 0);
    ASSERT_TRUE(runUntil([&] { return !mission.isPending(); }));
    // Gives a late callback the chance to arrive before the sink is checked for being empty.
    m_runner.runFor(0.1);
    EXPECT_TRUE(sink.lists.empty());
    EXPECT_TRUE(sink.hands.empty());
    const std::string log = m_server.log();
    // The log shows that both requests were refused for the expected reasons; an empty sink alone
    // would also fit a request that never reached the server.
    EXPECT_NE(log.find("record credential refused for user " + std::to_string(m_user)), std::string::npos);
    EXPECT_NE(log.find("has no room 120002"), std::string::npos);
}

}  // namespace
}  // namespace devserver
