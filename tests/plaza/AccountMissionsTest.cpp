// The account-service missions against the in-test login server over loopback: queued queries and
// modifications (one at a time), their replies, the in-game-server query and the public notice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "engine/ByteOrder.h"
#include "engine/HeadlessRunner.h"
#include "plaza/GPIndividualMission.h"
#include "plaza/GPublicNoticMission.h"
#include "plaza/GUserInGameServerInfo.h"
#include "plaza/GlobalUserInfo.h"
#include "ui/TimeManager.h"

namespace {

using missiontest::FakeLoginServer;
using Bytes = std::vector<char>;

// The fixture stores this id as the logged-in user before each test. Account and individual
// replies that carry it change the global user data, while replies for another id such as 42 reach
// the sink only.
constexpr uint32_t kOwnUserID = 1001;

// Lays out a result as a little-endian 4-byte code, the text and a closing zero. The vector starts
// zeroed and one byte longer than the text needs, so the memcpy leaves the terminator in place:
// code 0 with "ok" gives 7 bytes. The notice tests use the same layout.
Bytes resultPayload(uint32_t code, const std::string& text) {
    Bytes payload(4 + text.size() + 1, 0);
    engine::storeLE<uint32_t>(payload.data(), code);
    std::memcpy(payload.data() + 4, text.data(), text.size());
    return payload;
}

// Turns each callback into one line of text, so that a test can compare the kind, the arguments
// and the order of the callbacks with a single vector.
class RecordingIndividualSink : public IGPIndividualMissionSink {
public:
    void onGPIndividualInfo(int kind) override { events.push_back("info " + std::to_string(kind)); }
    void onGPAccountInfo(CMD_GP_UserAccountInfo* info) override {
        events.push_back("account " + std::to_string(info->dwUserID));
    }
    void onGPAccountInfoHttpIP(unsigned int userId, std::string ip, std::string headUrl) override {
        events.push_back("http " + std::to_string(userId) + " " + ip + " " + headUrl);
    }
    void onGPIndividualSuccess(int kind, const char* text) override {
        events.push_back("success " + std::to_string(kind) + " " + text);
    }
    void onGPIndividualFailure(int kind, const char* text) override {
        events.push_back("failure " + std::to_string(kind) + " " + text);
    }
    std::vector<std::string> events;
};

// The user data is a process-wide singleton, so it is reset both before and after each test;
// otherwise a nickname or gender stored by one test would show up in the next.
class AccountMissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        user->dwUserID = kOwnUserID;
        // Gender and password come back in the modification requests: the gender as their first
        // byte unless a modification names its own, the password from offset 5.
        user->cbGender = 2;
        std::strcpy(user->szPassword, "own-password");
    }
    void TearDown() override { CGlobalUserInfo::GetInstance()->ResetUserInfoData(); }

    // Tests assert on the result, so a condition that is not reached within the given seconds
    // fails the test instead of letting it go on with missing packets.
    bool runUntil(const std::function<bool()>& condition, double seconds = 5) {
        return m_runner.runUntil(condition, seconds);
    }
    // Gives an unwanted packet or callback time to arrive before a test checks that there was
    // none.
    void runFor(double seconds) { m_runner.runFor(seconds); }

    engine::HeadlessRunner m_runner;
};

// Lists the sub commands in the order of arrival over all connections; the main command and the
// connection index are left out.
std::vector<uint16_t> subsOf(const FakeLoginServer& server) {
    std::vector<uint16_t> subs;
    for (const auto& packet : server.received()) subs.push_back(packet.sub);
    return subs;
}

// Six requests are made before the loop first runs. The four queries and the gender change go out
// together, and the phone number stays queued until the test itself sends a result, as this server
// has no handler.
TEST_F(AccountMissionTest, QueriesAndOneModificationGoOutInOneLinkTheNextAfterTheResult) {
    FakeLoginServer server;
    CGPIndividualMission mission("127.0.0.1", server.port());
    RecordingIndividualSink sink;
    mission.setMissionSink(&sink);
    mission.query(7, false);
    mission.query(8, false);
    mission.query(9, false);
    // With -1 the request carries the id of the logged-in user: the fourth id checked below is
    // kOwnUserID.
    mission.queryAccountInfo(-1);
    mission.modifyGender(1);
    mission.modifyPhoneNumber("13800000000");
    // Waiting for five packets alone would not show that a sixth is held back, so the loop runs
    // 0.1 seconds more before the list is compared.
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 5; }));
    runFor(0.1);
    EXPECT_EQ(subsOf(server), (std::vector<uint16_t>{302, 302, 302, 304, 303}));
    std::vector<uint32_t> users;
    // Only the four queries start with the user id. The modification behind them starts with the
    // gender byte and has the id at offset 1, so the loop stops before it.
    for (int i = 0; i < 4; ++i)
        users.push_back(engine::loadLE<uint32_t>(server.received()[size_t(i)].payload.data()));
    EXPECT_EQ(users, (std::vector<uint32_t>{7, 8, 9, kOwnUserID}));

    const Bytes& gender = server.received()[4].payload;
    // The fixed part is 38 bytes: gender at 0, user id at 1 to 4 and the password field from 5 to
    // 37. A gender change adds no entries behind it.
    ASSERT_EQ(gender.size(), 38u);
    EXPECT_EQ(gender[0], 0);  // gender 1 is sent as 0
    EXPECT_EQ(engine::loadLE<uint32_t>(gender.data() + 1), kOwnUserID);
    EXPECT_STREQ(gender.data() + 5, "own-password");
    EXPECT_TRUE(mission.isAwaitingResult());

    // This result does two things: it applies the gender change to the global data, and it lets
    // the queued phone number go out as the sixth packet.
    server.send(0, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_SUCCESS, resultPayload(0, "ok"));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 6; }));
    const Bytes& phone = server.received()[5].payload;
    // One entry follows the fixed part: a 2-byte length at 38, a 2-byte type at 40 and the 11
    // digits from 42, with no terminator, so 38 + 4 + 11 = 53 bytes.
    ASSERT_EQ(phone.size(), 38u + 4 + 11);
    EXPECT_EQ(phone[0], 0);  // the global gender when sent, which the gender modification changed
    EXPECT_EQ(engine::loadLE<uint16_t>(phone.data() + 38), 11);
    EXPECT_EQ(engine::loadLE<uint16_t>(phone.data() + 40), DTP_GP_UI_PHONE);
    // The stored gender is the value as sent, 0, and not the 1 passed to modifyGender.
    EXPECT_EQ(CGlobalUserInfo::getGender(), 0);

    server.send(0, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_SUCCESS, resultPayload(0, "ok"));
    ASSERT_TRUE(runUntil([&] { return CGlobalUserInfo::getPhoneNumber() == "13800000000"; }));
    // Both modifications report the same kind, 3, so the sink cannot tell from the kind which
    // field was changed; only the order does.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"success 3 ok", "success 3 ok"}));
    // After the last result nothing is in flight and nothing is queued, and the whole exchange has
    // used one connection.
    EXPECT_FALSE(mission.isAwaitingResult());
    EXPECT_EQ(mission.queuedModifications(), 0u);
    EXPECT_EQ(server.accepted(), 1);
}

// The new value is applied to the global data only by a success result. Here the server refuses
// it, so the head URL stays empty and the sink gets the server's text without the code 1.
TEST_F(AccountMissionTest, AFailedModificationLeavesTheUserDataAlone) {
    FakeLoginServer server;
    // The handler runs for each packet received and answers on the connection the packet came
    // from, so the test need not know connection indexes.
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        if (packet.sub == SUB_GP_MODIFY_INDIVIDUAL) {
            fake.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_FAILURE,
                      resultPayload(1, "denied"));
        }
    });
    CGPIndividualMission mission("127.0.0.1", server.port());
    RecordingIndividualSink sink;
    mission.setMissionSink(&sink);
    mission.modifyHeadHttp("http://example.invalid/head.png");
    ASSERT_TRUE(runUntil([&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"failure 3 denied"}));
    EXPECT_EQ(CGlobalUserInfo::getHeadHttp(), "");
    EXPECT_EQ(server.received()[0].payload[0], 2);  // the head-URL modification carries the global gender
}

// A modification that names no gender takes the global one when it is sent, after the results of the earlier
// ones: a gender change queued first is not undone by the one behind it.
TEST_F(AccountMissionTest, AQueuedModificationTakesTheGenderWhenItIsSent) {
    FakeLoginServer server;
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        if (packet.sub == SUB_GP_MODIFY_INDIVIDUAL) {
            fake.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_SUCCESS, resultPayload(0, "ok"));
        }
    });
    CGPIndividualMission mission("127.0.0.1", server.port());
    RecordingIndividualSink sink;
    mission.setMissionSink(&sink);
    // Replaces the fixture's 2 with 0. The 2 found in the second and third packets can then only
    // come from the first modification, applied when its success arrived.
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->cbGender = 0;
    mission.modify("name", 2);
    mission.modifyHeadHttp("http://head.invalid/me.png");
    mission.modifyName("other");
    // Three results mean that the three modifications went out one after the other, since each
    // waits for the result of the one before.
    ASSERT_TRUE(runUntil([&] { return sink.events.size() == 3; }));
    const auto sent = server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].payload[0], 2);
    EXPECT_EQ(sent[1].payload[0], 2) << "the head-image modification keeps the gender sent before it";
    EXPECT_EQ(sent[2].payload[0], 2);
    EXPECT_EQ(CGlobalUserInfo::getGender(), 2);
    EXPECT_EQ(CGlobalUserInfo::getHeadHttp(), "http://head.invalid/me.png");
}

// The nickname goes out as typed (UTF-8) and is stored as typed; "中文" read as GB18030 would be other text.
TEST_F(AccountMissionTest, AChangedNicknameIsStoredAsTyped) {
    FakeLoginServer server;
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        if (packet.sub == SUB_GP_MODIFY_INDIVIDUAL) {
            fake.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_SUCCESS, resultPayload(0, "ok"));
        }
    });
    CGPIndividualMission mission("127.0.0.1", server.port());
    RecordingIndividualSink sink;
    mission.setMissionSink(&sink);
    for (const std::string name : {"中文", "新名字", "ascii"}) {
        // The count taken before the request makes the wait end on the result for this name, so
        // the comparison below does not see the state left by the previous one.
        const size_t before = sink.events.size();
        mission.modifyName(name);
        ASSERT_TRUE(runUntil([&] { return sink.events.size() == before + 1; })) << name;
        EXPECT_EQ(CGlobalUserInfo::getNickName(), name);
    }
}

// A modification queued on an open connection while another awaits its result waits for that result.
TEST_F(AccountMissionTest, NoSecondModificationGoesOutBeforeTheResult) {
    // No handler is set, so the first modification stays unanswered until the test sends its
    // result by hand.
    FakeLoginServer server;
    CGPIndividualMission mission("127.0.0.1", server.port());
    RecordingIndividualSink sink;
    mission.setMissionSink(&sink);
    mission.modifyName("first");
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 1; }));
    mission.modifyName("second");
    runFor(0.2);
    EXPECT_EQ(server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL).size(), 1u);
    // The modification in flight is not counted as queued: "first" is awaiting its result and only
    // "second" is in the count.
    EXPECT_EQ(mission.queuedModifications(), 1u);
    server.send(0, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_SUCCESS, resultPayload(0, "ok"));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL).size(), 2u);
}

// With the close flag set, a result stops the mission only when no further modification went out.
TEST_F(AccountMissionTest, AResultStopsOnlyWhenItDidNotSendTheNextModification) {
    FakeLoginServer server;
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        if (packet.sub == SUB_GP_MODIFY_INDIVIDUAL) {
            fake.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_SUCCESS, resultPayload(0, ""));
        }
    });
    CGPIndividualMission mission("127.0.0.1", server.port());
    // The true sets the close flag, which stays in force for the later results. The first result
    // finds "second" queued and sends it, so the connection stays open; the second finds the queue
    // empty and closes it. No sink is set, so the results must be handled without one.
    mission.query(7, true);
    mission.modifyName("first");
    mission.modifyName("second");
    ASSERT_TRUE(runUntil([&] { return server.closedByPeer() == 1; }));
    EXPECT_EQ(server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL).size(), 2u);
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "second");
}

// A modification that was sent but not answered goes back to the queue when its connection drops.
// It does not start a connection by itself; the next request does, and carries it along.
TEST_F(AccountMissionTest, AModificationWhoseConnectionDropsIsSentAgainOnTheNextStart) {
    FakeLoginServer server;
    bool dropped = false;
    server.setHandler([&](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        // The flag limits the drop to the first modification; without it the repeated one would be
        // cut off too.
        if (packet.sub == SUB_GP_MODIFY_INDIVIDUAL && !dropped) {
            dropped = true;
            fake.close(packet.connection);
        }
    });
    CGPIndividualMission mission("127.0.0.1", server.port());
    mission.modifyUserChannel("channel");
    // Both conditions are needed, because the server sets the flag before the mission has noticed
    // that its connection is gone.
    ASSERT_TRUE(runUntil([&] { return dropped && !mission.isAlive(); }));
    EXPECT_EQ(mission.queuedModifications(), 1u);
    mission.queryAccountInfo(kOwnUserID);
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 3; }));
    // On the new connection the account query goes first and the returned modification follows it,
    // as queries are sent ahead of modifications.
    EXPECT_EQ(subsOf(server), (std::vector<uint16_t>{303, 304, 303}));
    // Connections are numbered from 0, so index 1 shows that the repeated modification used the
    // second one.
    EXPECT_EQ(server.received()[2].connection, 1);
}

// ---- Individual replies at their boundaries
// ----------------------------------------------------------------

class IndividualDecoderTest : public AccountMissionTest {
protected:
    // The base SetUp runs first, so the own user id is in the global data before a reply is fed.
    void SetUp() override {
        AccountMissionTest::SetUp();
        m_mission.setMissionSink(&m_sink);
    }
    // Hands a payload straight to the read handler as if it had come from the socket. An empty
    // payload goes in as a null pointer with size 0, and the result is false when the handler
    // refuses it.
    bool feed(uint16_t sub, Bytes payload) {
        return m_mission.onEventTCPSocketRead(
            MDM_GP_USER_SERVICE, sub, payload.empty() ? nullptr : payload.data(), int(payload.size()));
    }

    // These tests start no request, so the address and port are never connected to.
    CGPIndividualMission m_mission{"127.0.0.1", 1};
    RecordingIndividualSink m_sink;
};

// The reply is a user id followed by entries. The 300-byte head URL is too long for its field, but
// its length is still used to step over it, so the address and channel behind it are read.
TEST_F(IndividualDecoderTest, AnOversizedEntryIsSkippedAndTheEntriesBehindItRead) {
    Bytes payload(4);
    engine::storeLE<uint32_t>(payload.data(), kOwnUserID);
    missiontest::appendEntry(payload, DTP_GP_UI_HEAD_HTTP, std::string(300, 'h'));
    missiontest::appendEntry(payload, DTP_GP_UI_IP, "10.0.0.7");
    missiontest::appendEntry(payload, DTP_GP_UI_USER_CHANNEL, "store");
    ASSERT_TRUE(feed(SUB_GP_USER_INDIVIDUAL, payload));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"http 1001 10.0.0.7 ", "info 0"}));
    EXPECT_EQ(CGlobalUserInfo::getUserIP(), "10.0.0.7");
    EXPECT_EQ(CGlobalUserInfo::getUserChannel(), "store");
    EXPECT_EQ(CGlobalUserInfo::getHeadHttp(), "");
}

// A reply for user 42 is reported to the sink like the user's own, but the address is not written
// to the global data.
TEST_F(IndividualDecoderTest, AnotherUsersIndividualReplyLeavesTheOwnDataAlone) {
    Bytes payload(4);
    engine::storeLE<uint32_t>(payload.data(), 42);
    missiontest::appendEntry(payload, DTP_GP_UI_IP, "10.0.0.8");
    ASSERT_TRUE(feed(SUB_GP_USER_INDIVIDUAL, payload));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"http 42 10.0.0.8 ", "info 0"}));
    EXPECT_EQ(CGlobalUserInfo::getUserIP(), "");
}

// Unlike the logon success, this record is not padded when short: one byte less is refused without
// a callback, while surplus bytes at the end are ignored.
TEST_F(IndividualDecoderTest, AccountDataNeedsItsWholeRecord) {
    CMD_GP_UserAccountInfo info;
    std::memset(&info, 0, sizeof info);
    info.dwUserID = kOwnUserID;
    info.dwGameID = 654321;
    info.lUserScore = 77;
    info.cbGender = 1;
    std::memset(info.szAccounts, 'a', sizeof info.szAccounts);  // unterminated
    // These two bytes are one character in GB18030. It is expected below as its three UTF-8 bytes,
    // so the nickname is converted on the way in.
    std::strcpy(info.szNickName, "\xD6\xD0");
    std::strcpy(info.szLogonIp, "10.1.1.1");
    Bytes whole = missiontest::bytesOf(info);
    EXPECT_FALSE(feed(SUB_GP_QUERY_ACCOUNTINFO, Bytes(whole.begin(), whole.end() - 1)));
    EXPECT_TRUE(m_sink.events.empty());

    whole.push_back(9);  // longer records are accepted
    ASSERT_TRUE(feed(SUB_GP_QUERY_ACCOUNTINFO, whole));
    EXPECT_EQ(CGlobalUserInfo::getGameID(), 654321u);
    EXPECT_EQ(CGlobalUserInfo::getUserScore(), 77);
    EXPECT_EQ(CGlobalUserInfo::getGender(), 1);
    // The account field has no terminator here, so the copy has to stop by itself, after 31
    // characters.
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), std::string(31, 'a'));
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "\xE4\xB8\xAD");
    EXPECT_EQ(CGlobalUserInfo::getUserIP(), "10.1.1.1");

    // The same record under another id reaches the sink as "account 42", but the game id stays
    // 654321 instead of becoming 1.
    info.dwUserID = 42;
    info.dwGameID = 1;
    ASSERT_TRUE(feed(SUB_GP_QUERY_ACCOUNTINFO, missiontest::bytesOf(info)));
    EXPECT_EQ(CGlobalUserInfo::getGameID(), 654321u);
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"account 1001", "account 42"}));
}

TEST_F(IndividualDecoderTest, ShortOrUnawaitedResultsAreRefusedOrIgnored) {
    // Results start with a 4-byte code and the individual reply with a 4-byte user id, so 3 bytes
    // are refused in both cases.
    EXPECT_FALSE(feed(SUB_GP_OPERATE_SUCCESS, Bytes(3, 0)));
    EXPECT_FALSE(feed(SUB_GP_OPERATE_FAILURE, Bytes(3, 0)));
    EXPECT_FALSE(feed(SUB_GP_SPREADER_RESULT, Bytes(11, 0)));
    EXPECT_FALSE(feed(SUB_GP_USER_INDIVIDUAL, Bytes(3, 0)));
    EXPECT_FALSE(m_mission.onEventTCPSocketRead(MDM_GP_LOGON, SUB_GP_OPERATE_SUCCESS, nullptr, 0));
    // Nothing was sent, so a well-formed result has nothing to apply.
    EXPECT_TRUE(feed(SUB_GP_OPERATE_SUCCESS, resultPayload(0, "")));
    // The handler accepts the well-formed result but tells the sink nothing, because no
    // modification is awaiting one.
    EXPECT_TRUE(m_sink.events.empty());
}

// Zeroed fields get no entry. The three that are set follow the 38 bytes in the order nickname at
// 38, phone at 46 and channel at 62, which makes 38 + 8 + 16 + 6 = 68 bytes.
TEST(ModifyRequest, EntriesFollowTheFixedPartInFieldOrder) {
    tagModifyIndividual record;
    std::memset(&record, 0, sizeof record);
    record.cbGender = 2;
    std::strcpy(record.szNickName, "nick");
    std::memset(record.szPhoneNumber, '1',
                sizeof record.szPhoneNumber);  // unterminated: bounded by the field
    std::strcpy(record.szUserChannel, "ch");
    const std::vector<char> request = CGPIndividualMission::buildModifyRequest(record);
    ASSERT_EQ(request.size(), 38u + (4 + 4) + (4 + 12) + (4 + 2));
    EXPECT_EQ(engine::loadLE<uint16_t>(request.data() + 40), DTP_GP_UI_NICKNAME);
    // The nickname entry takes 8 bytes, so the phone entry starts at 46 with its length, 12, and
    // has its type two bytes further on.
    EXPECT_EQ(engine::loadLE<uint16_t>(request.data() + 38 + 8), 12);
    EXPECT_EQ(engine::loadLE<uint16_t>(request.data() + 38 + 8 + 2), DTP_GP_UI_PHONE);
    EXPECT_EQ(engine::loadLE<uint16_t>(request.data() + 38 + 24 + 2), DTP_GP_UI_USER_CHANNEL);
}

// ---- In-game server
// ----------------------------------------------------------------------------------------

class RecordingInGameSink : public ICGUserInGameServerInfoSink, public TimeNode {
public:
    void onUserInGameServerID(CMD_GP_InGameSeverID* reply) override {
        servers.push_back(uint32_t(reply->dwServerID));
    }
    // The mission reads and changes the pending re-check id through these two methods, so the id
    // lives in the sink and the test can set it directly.
    int getInGameServerDisID() override { return pendingID; }
    void setInGameServerDisID(int id) override { pendingID = id; }
    // Does nothing; it exists so that a timer can be registered on this object.
    void recheck() {}

    std::vector<uint32_t> servers;
    // A value of -1 means that no re-check is pending, and -2 that a "no server" reply came while
    // one was.
    int pendingID = -1;
};

// Replies on connection 0, the only one the in-game tests open.
void sendInGame(FakeLoginServer& server, uint32_t user, uint32_t serverID) {
    CMD_GP_InGameSeverID reply{user, serverID};
    server.sendRecord(0, MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, reply);
}

TEST_F(AccountMissionTest, TheInGameReplyForAnotherUserOrWithoutAQueryIsIgnored) {
    FakeLoginServer server;
    CGUserInGameServerInfo mission("127.0.0.1", server.port());
    RecordingInGameSink sink;
    mission.setMissionSink(&sink);
    mission.PerformInGameServerID(int(kOwnUserID));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 1; }));
    EXPECT_EQ(engine::loadLE<uint32_t>(server.received()[0].payload.data()), kOwnUserID);
    ASSERT_TRUE(mission.isQueryOutstanding());

    // The order matters. The reply for another user and the 7-byte one must leave the query
    // outstanding, or the valid reply with server 7 would be ignored. That one uses the query up,
    // so server 8 is dropped.
    sendInGame(server, 1002, 5);
    server.send(0, MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, Bytes(7, 0));
    sendInGame(server, kOwnUserID, 7);
    sendInGame(server, kOwnUserID, 8);  // no query outstanding any more
    ASSERT_TRUE(runUntil([&] { return !sink.servers.empty(); }));
    // The wait above ends at the first callback; the extra time lets the reply with server 8
    // arrive and show up if it were passed on.
    runFor(0.1);
    EXPECT_EQ(sink.servers, (std::vector<uint32_t>{7}));
    EXPECT_TRUE(mission.isAlive());
}

TEST_F(AccountMissionTest, APendingRecheckIsCancelledOrMarkedByTheReply) {
    FakeLoginServer server;
    CGUserInGameServerInfo mission("127.0.0.1", server.port());
    RecordingInGameSink sink;
    mission.setMissionSink(&sink);

    // "No server" while a re-check is pending: the id becomes -2 and the sink hears nothing.
    sink.pendingID = 5;
    mission.PerformInGameServerID(int(kOwnUserID));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 1; }));
    sendInGame(server, kOwnUserID, 0);
    ASSERT_TRUE(runUntil([&] { return sink.pendingID == -2; }));
    EXPECT_TRUE(sink.servers.empty());

    // A server while a re-check is pending: the re-check timer is cancelled, the sink told, the id -1.
    Time_CBInfo* timer =
        TimeManager::Instance().addCerterTimeCB(&RecordingInGameSink::recheck, &sink, 30.0f, false);
    ASSERT_NE(timer, nullptr);
    // The pending id is now that of a registered timer, so the mission can cancel it. The 30
    // seconds are longer than the waits below, so the timer does not end by firing.
    sink.pendingID = timer->m_id;
    // Counted after the timer is registered, so its cancelling shows as exactly one registration
    // less.
    const size_t registrations = TimeManager::Instance().registrationCount();
    mission.PerformInGameServerID(int(kOwnUserID));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 2; }));
    sendInGame(server, kOwnUserID, 9);
    ASSERT_TRUE(runUntil([&] { return !sink.servers.empty(); }));
    EXPECT_EQ(sink.servers, (std::vector<uint32_t>{9}));
    EXPECT_EQ(sink.pendingID, -1);
    EXPECT_EQ(TimeManager::Instance().registrationCount(), registrations - 1);
}

// ---- Public notice
// -----------------------------------------------------------------------------------------

class RecordingNoticeSink : public CGPublicNoticMissionSink {
public:
    // Records key, code and text. An empty text leaves a space at the end, as in "key -1 ".
    void onGPPublicNoticeResult(std::string key, int code, const char* text) override {
        results.push_back(key + " " + std::to_string(code) + " " + text);
    }
    std::vector<std::string> results;
};

// The replies carry a code and a text but no key, so they are matched to the requests in order:
// the first goes to "first", the second to "second". A failure answers a request just as a result
// does, and the connection closes once both are answered.
TEST_F(AccountMissionTest, ASecondNoticeRequestGoesOutOnTheOpenConnection) {
    FakeLoginServer server;
    CGPublicNoticMission mission("127.0.0.1", server.port());
    RecordingNoticeSink sink;
    mission.setMissionSink(&sink);
    mission.PublicNotice("first");
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 1; }));
    mission.PublicNotice("second");
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_STREQ(server.received()[1].payload.data(), "second");
    // The key is sent in a fixed field of 32 bytes, however short it is.
    EXPECT_EQ(server.received()[1].payload.size(), 32u);

    server.send(0, MDM_GP_USER_SERVICE, SUB_GP_PUBLIC_NOTICE_RESULT, resultPayload(0, "hello"));
    server.send(0, MDM_GP_USER_SERVICE, SUB_GP_OPERATE_FAILURE, resultPayload(3, "none"));
    ASSERT_TRUE(runUntil([&] { return server.closedByPeer() == 1; }));
    EXPECT_EQ(sink.results, (std::vector<std::string>{"first 0 hello", "second 3 none"}));
}

// A refused connection and a reply too short for its 4-byte code end the same way: the sink gets
// the key with code -1 and an empty text, so a caller waiting for the notice always hears back in
// these cases.
TEST_F(AccountMissionTest, ANoticeThatCannotBeAnsweredIsReportedAsFailed) {
    missiontest::RefusingPort refusing;
    CGPublicNoticMission refused("127.0.0.1", refusing.port());
    RecordingNoticeSink sink;
    refused.setMissionSink(&sink);
    refused.PublicNotice("key");
    ASSERT_TRUE(runUntil([&] { return !sink.results.empty(); }));
    EXPECT_EQ(sink.results, (std::vector<std::string>{"key -1 "}));

    FakeLoginServer server;
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        fake.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_PUBLIC_NOTICE_RESULT, Bytes(2, 0));
    });
    CGPublicNoticMission shortReply("127.0.0.1", server.port());
    shortReply.setMissionSink(&sink);
    shortReply.PublicNotice("short");
    // The sink is shared with the refused mission and already holds one result, so the short reply
    // is the second.
    ASSERT_TRUE(runUntil([&] { return sink.results.size() == 2; }));
    EXPECT_EQ(sink.results.back(), "short -1 ");
}

}  // namespace
