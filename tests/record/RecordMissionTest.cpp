// The game-record mission against the in-test login server over loopback, which answers with the sequences a
// faulty or hostile server could send: hand records without a count, extras, a count of 0, a refusal, broken
// lengths, a hang-up; and two requests in a row.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "RecordTestSupport.h"
#include "engine/ByteOrder.h"
#include "engine/HeadlessRunner.h"
#include "plaza/CMD_LogonServer.h"
#include "record/CMD_GameRecord.h"
#include "record/GPGameRecordMission.h"

namespace {

using missiontest::FakeLoginServer;
using Bytes = std::vector<char>;

constexpr uint32_t kUser = 1001;
// 32 characters. With the terminator and the 4-byte user id they make up the 37 bytes of a
// credential packet.
const char* const kPassword = "e14fcd72fc01736928c70c08a0328de5";

// A 4-byte little-endian length, then the bytes. The broken cases further down are made by
// breaking the match between the two.
Bytes withLength(const std::string& bytes) {
    Bytes payload(4 + bytes.size());
    engine::storeLE<uint32_t>(payload.data(), static_cast<uint32_t>(bytes.size()));
    std::memcpy(payload.data() + 4, bytes.data(), bytes.size());
    return payload;
}

// Records what the mission reports and the state the mission is in during the call. It copies the
// bytes, so the tests do not depend on how long the mission keeps its buffers.
struct Sink : CGGameRecordSink {
    void onGPBackGameRecordList(tagGameRecordData* list) override {
        lists.push_back(list->data);
        aliveInCall = mission != nullptr && mission->isAlive();
        if (then) then();
    }
    void onGPBackGameTotalRecordLine(std::vector<tagGameRecordData>* lines) override {
        std::vector<std::string> bytes;
        for (const tagGameRecordData& line : *lines) bytes.push_back(line.data);
        hands.push_back(bytes);
        aliveInCall = mission != nullptr && mission->isAlive();
        // The room must be read inside the call, because a later request gives the mission another
        // one.
        if (mission != nullptr) roomInCall = {mission->replyRoomIndex(), mission->replyRoomNumber()};
    }
    CGPGameRecordMission* mission = nullptr;
    std::vector<std::string> lists;
    std::vector<std::vector<std::string>> hands;
    // Starts as true, so a false seen by a test proves that a callback ran and found the
    // connection closed.
    bool aliveInCall = true;
    // No test asks for room -2, so an untouched pair cannot pass for a reply.
    std::pair<int, int> roomInCall{-2, -2};
    std::function<void()> then;
};

class RecordMissionTest : public ::testing::Test {
protected:
    // Reads the server's port in the initialiser, so m_server must stay declared before m_mission.
    RecordMissionTest() : m_mission("127.0.0.1", m_server.port()) {
        m_mission.setMissionSink(&m_sink);
        m_mission.setCredential(kUser, kPassword);
        m_sink.mission = &m_mission;
    }
    // Gives up after 5 seconds, so a reply that does not come fails the test instead of hanging
    // it.
    bool runUntil(const std::function<bool()>& condition) { return m_runner.runUntil(condition, 5.0); }
    // Answers the request (3,552) or (3,553) of a connection with the given packets (sub, payload).
    void answer(std::vector<std::pair<uint16_t, Bytes>> replies) {
        m_server.setHandler([replies](FakeLoginServer& server, const FakeLoginServer::Packet& packet) {
            // The credential is skipped, or the replies would go out twice for one request. The
            // replies need not fit the request, which lets a test answer a list request with a
            // hand count.
            if (packet.sub != SUB_GP_GAME_RECORD_LIST && packet.sub != SUB_GP_GAME_RECORD_HANDS) return;
            for (const auto& [sub, payload] : replies)
                server.send(packet.connection, MDM_GP_USER_SERVICE, sub, payload);
        });
    }
    // The braces make a vector of one byte with the value n, not one of n bytes. It is static so
    // that a handler without captures can call it.
    static Bytes count(uint8_t n) { return Bytes{static_cast<char>(n)}; }

    FakeLoginServer m_server;
    engine::HeadlessRunner m_runner;
    CGPGameRecordMission m_mission;
    Sink m_sink;
};

TEST_F(RecordMissionTest, CredentialGoesOutBeforeEachRequest) {
    answer({{SUB_GP_GAME_RECORD_LIST, withLength("list")}});
    m_mission.GetGameRecordList(kUser);
    ASSERT_TRUE(runUntil([&] { return !m_sink.lists.empty(); }));
    const auto& received = m_server.received();
    // One credential and one request, with nothing else sent in between.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].sub, SUB_GP_GAME_RECORD_CREDENTIAL);
    // 4 bytes of user id, 32 characters of password and the terminator.
    ASSERT_EQ(received[0].payload.size(), 37u);
    EXPECT_EQ(engine::loadLE<uint32_t>(received[0].payload.data()), kUser);
    EXPECT_STREQ(received[0].payload.data() + 4, kPassword);
    EXPECT_EQ(received[1].sub, SUB_GP_GAME_RECORD_LIST);
    ASSERT_EQ(received[1].payload.size(), 4u);
    EXPECT_EQ(engine::loadLE<uint32_t>(received[1].payload.data()), kUser);
    EXPECT_EQ(m_sink.lists, std::vector<std::string>{"list"});
}

TEST_F(RecordMissionTest, RoomListStopsBeforeTheSinkHearsOfIt) {
    // The sink may start the next request from its callback.
    answer({{SUB_GP_GAME_RECORD_LIST, withLength("rooms")}, {SUB_GP_GAME_RECORD_COUNT, count(0)}});
    m_sink.then = [&] {
        m_sink.then = nullptr;
        m_mission.GetPrivateRandTotalRecord(120001, 0);
    };
    m_mission.GetGameRecordList(kUser);
    ASSERT_TRUE(runUntil([&] { return m_sink.hands.size() == 1; }));
    // Both connections are sent "rooms", since the handler gives the same replies to either
    // request. One entry here shows that the hands request did not pass the list on.
    EXPECT_EQ(m_sink.lists, std::vector<std::string>{"rooms"}) << "the bytes were copied before stopping";
    EXPECT_FALSE(m_sink.aliveInCall);
    // Each request opened a connection of its own.
    EXPECT_EQ(m_server.accepted(), 2);
}

TEST_F(RecordMissionTest, HandsCompleteAtTheAnnouncedCountExtrasDropped) {
    // A hand before any count is dropped; three announced, three received, then one too many.
    answer({{SUB_GP_GAME_RECORD_HANDS, withLength("stray")},
            {SUB_GP_GAME_RECORD_COUNT, count(3)},
            {SUB_GP_GAME_RECORD_HANDS, withLength("h1")},
            {SUB_GP_GAME_RECORD_HANDS, withLength("h2")},
            {SUB_GP_GAME_RECORD_HANDS, withLength("h3")},
            {SUB_GP_GAME_RECORD_HANDS, withLength("extra")}});
    // Must exist before the request starts, or the message about the stray hand could be missed.
    recordtest::LogCapture log;
    m_mission.GetPrivateRandTotalRecord(120001, 4);
    ASSERT_TRUE(runUntil([&] { return !m_sink.hands.empty(); }));
    // Leaves time for the extra hand to do harm: a second sink call would show in the next check.
    m_runner.runFor(0.2);
    ASSERT_EQ(m_sink.hands.size(), 1u) << "the sink is called once";
    EXPECT_EQ(m_sink.hands[0], (std::vector<std::string>{"h1", "h2", "h3"}));
    EXPECT_FALSE(m_sink.aliveInCall) << "the connection is closed before the sink call";
    // The row comes first, then the room number, both as passed to the request.
    EXPECT_EQ(m_sink.roomInCall, (std::pair<int, int>{4, 120001}));
    EXPECT_FALSE(m_mission.isPending());
    EXPECT_TRUE(log.contains("a hand record without an open count dropped"));
}

TEST_F(RecordMissionTest, CountOfZeroStopsWithAnEmptyList) {
    answer({{SUB_GP_GAME_RECORD_COUNT, count(0)}});
    m_mission.GetPrivateRandTotalRecord(120001, 0);
    ASSERT_TRUE(runUntil([&] { return !m_sink.hands.empty(); }));
    // The sink is still called once, with a list of no hands, so a room without hands counts as
    // answered.
    EXPECT_TRUE(m_sink.hands[0].empty());
    EXPECT_FALSE(m_sink.aliveInCall);
    // The server notices the hang-up a little later than the mission makes it, hence the wait.
    EXPECT_TRUE(runUntil([&] { return m_server.closedByPeer() == 1; })) << "the mission hung up";
}

TEST_F(RecordMissionTest, NewestRequestWins) {
    // Only the second connection is answered, after the first one's request arrived.
    m_server.setHandler([](FakeLoginServer& server, const FakeLoginServer::Packet& packet) {
        // Connections count from 0, so this leaves the first one without an answer.
        if (packet.sub != SUB_GP_GAME_RECORD_HANDS || packet.connection == 0) return;
        server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_COUNT, count(1));
        server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, withLength("second"));
    });
    m_mission.GetPrivateRandTotalRecord(120001, 0);
    // Waits until the first request has reached the server, so that the second one replaces a
    // request that is truly under way.
    ASSERT_TRUE(runUntil(
        [&] { return m_server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS).size() == 1; }));
    m_mission.GetPrivateRandTotalRecord(120002, 1);
    ASSERT_TRUE(runUntil([&] { return !m_sink.hands.empty(); }));
    EXPECT_EQ(m_sink.hands[0], std::vector<std::string>{"second"});
    EXPECT_EQ(m_sink.roomInCall, (std::pair<int, int>{1, 120002}))
        << "the reply carries its own request's room";
    // Two connections close: the first because it was replaced, the second because its single hand
    // completed the count.
    EXPECT_TRUE(runUntil([&] { return m_server.closedByPeer() == 2; })) << "the first connection was stopped";
    EXPECT_FALSE(m_server.isOpen(0));
    EXPECT_EQ(m_sink.hands.size(), 1u);
}

TEST_F(RecordMissionTest, BrokenRepliesEndTheRequestWithoutTheSink) {
    // The length says 3 but 4 bytes follow, so a decoder that ignored the surplus would accept it.
    Bytes longer = withLength("abc");
    longer.push_back('x');
    const struct {
        const char* name;
        // Chooses the request to send: true for the room list, false for a room's hands.
        bool list;
        std::vector<std::pair<uint16_t, Bytes>> replies;
        // A part of the expected log line, which shows that the reply failed for the intended
        // reason and not for some other one.
        const char* logged;
    } cases[] = {
        {"refused",
         true,
         {{SUB_GP_GAME_RECORD_REFUSED, Bytes{1, 0, 0, 0, 'n', 'o', 0}}},
         "request refused by the server (code 1)"},
        {"list length past the end",
         true,
         {{SUB_GP_GAME_RECORD_LIST, Bytes{9, 0, 0, 0, 'a'}}},
         "whose length is not its own"},
        {"list shorter than its length field",
         true,
         {{SUB_GP_GAME_RECORD_LIST, Bytes{1, 0}}},
         "whose length is not its own"},
        {"list longer than its length",
         true,
         {{SUB_GP_GAME_RECORD_LIST, longer}},
         "whose length is not its own"},
        {"count of two bytes",
         false,
         {{SUB_GP_GAME_RECORD_COUNT, Bytes{1, 0}}},
         "a hand count of 2 bytes refused"},
        {"hand shorter than its length",
         false,
         {{SUB_GP_GAME_RECORD_COUNT, count(1)}, {SUB_GP_GAME_RECORD_HANDS, Bytes{5, 0, 0, 0}}},
         "whose length is not its own"},
        {"hands of a list request",
         true,
         {{SUB_GP_GAME_RECORD_COUNT, count(0)}},
         "a hand count nobody asked for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recordtest::LogCapture log;
        answer(c.replies);
        // The server's counter runs on through the cases, so each case checks for one more than it
        // found.
        const int closedBefore = m_server.closedByPeer();
        if (c.list)
            m_mission.GetGameRecordList(kUser);
        else
            m_mission.GetPrivateRandTotalRecord(120001, 0);
        ASSERT_TRUE(runUntil([&] { return log.contains(c.logged); })) << log.text();
        // A count that a list request did not ask for is logged, but this case is not expected to
        // end the request. It stands last, so the hang-up made by stop() cannot be counted in a
        // following case.
        if (std::string(c.name) != "hands of a list request") {
            EXPECT_TRUE(runUntil([&] { return m_server.closedByPeer() == closedBefore + 1; }));
            EXPECT_FALSE(m_mission.isPending());
        }
        m_mission.stop();
    }
    // Checked once after the loop, since a call from any of the cases would have left an entry.
    EXPECT_TRUE(m_sink.lists.empty());
    EXPECT_TRUE(m_sink.hands.empty());
}

TEST_F(RecordMissionTest, HangUpBeforeTheReplyLeavesTheSinkAlone) {
    m_server.setHandler([](FakeLoginServer& server, const FakeLoginServer::Packet& packet) {
        if (packet.sub == SUB_GP_GAME_RECORD_HANDS) {
            // Two hands are announced but one is sent before the server closes, so the request
            // ends half complete.
            server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_COUNT, count(2));
            server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, withLength("one"));
            server.close(packet.connection);
        }
    });
    m_mission.GetPrivateRandTotalRecord(120001, 0);
    ASSERT_TRUE(runUntil([&] { return !m_mission.isPending(); }));
    // Runs on for a moment so that a late call to the sink would still be seen.
    m_runner.runFor(0.1);
    // One hand of two is not handed on as a shorter list; the sink hears nothing.
    EXPECT_TRUE(m_sink.hands.empty());
}

}  // namespace
