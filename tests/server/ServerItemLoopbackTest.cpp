// The session against an in-test game server over loopback, driven by the engine's frame loop: logon
// and configuration, own user first, quick sit-down and ready, chat and expressions, detect probes,
// private-room records, a refused logon, and the seat-action mends that need the packets on the wire.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeLoginServer.h"
#include "ServerTestSupport.h"
#include "engine/HeadlessRunner.h"
#include "net/WireRecord.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"

namespace {

using missiontest::FakeLoginServer;
using namespace servertest;

constexpr uint32_t kMe = 1001;
constexpr uint32_t kOther = 2002;
constexpr uint16_t kServerID = 7;
constexpr uint16_t kKindID = 310;
constexpr const char* kPassword = "0123456789abcdef0123456789abcdef";

// Puts one session against one server that answers logon, seating, chat and private-room requests.
// The sinks record what the session reports, and the server records what it was sent, so a test
// can check both ends.
class GameServerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The version has four different bytes, so a wrong byte order or offset in the logon
        // packet would show.
        DF::shared()->init(kKindID, 4, 0x01020304, "mahjong");
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        // The session takes the user ID and password from this shared record when it logs on, so
        // they must be set before the connect.
        tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        user->dwUserID = kMe;
        std::strcpy(user->szPassword, kPassword);
        CServerListData::purge();
        tagGameKind kind{};
        kind.wKindID = kKindID;
        CServerListData::shared()->InsertGameKind(&kind);
        tagGameServer record{};
        record.wKindID = kKindID;
        record.wServerID = kServerID;
        record.wServerType = GAME_GENRE_PRIVATE;
        record.wServerPort = uint16_t(server.port());
        std::strcpy(record.szServerAddr, "127.0.0.1");
        std::strcpy(record.szServerName, "room server");
        CServerListData::shared()->InsertGameServer(&record);
        attachAll(item, sinks, false);
        // The handler runs inside the frame loop's waits; the tests get their replies by running
        // frames until a condition holds.
        server.setHandler(
            [this](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) { answer(fake, packet); });
    }
    void TearDown() override { CServerListData::purge(); }

    // The server's side of the road.
    void answer(FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        const int c = packet.connection;
        if (packet.main == MDM_GR_LOGON && packet.sub == SUB_GR_LOGON_USERID) {
            // The exact size rule yields no value for a packet of any other length, so a change in
            // the record's size fails here first.
            const auto logon = net::readRecord<CMD_GR_LogonUserID>(
                packet.payload.data(), long(packet.payload.size()), net::SizeRule::Exact);
            ASSERT_TRUE(logon.has_value()) << packet.payload.size() << " bytes";
            // The server refuses by text alone and sends nothing further; the test expects the
            // session to close the connection.
            if (std::strncmp(logon->szPassword, kPassword, LEN_PASSWORD) != 0) {
                fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_FAILURE, codeText(3, "wrong password"));
                return;
            }
            fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_SUCCESS, Bytes(sizeof(CMD_GR_LogonSuccess)));
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_COLUMN, Bytes());
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, configServer(2, 4));
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_PROPERTY, Bytes());
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_USER_RIGHT, Bytes());
            fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_FINISH, Bytes());
            TestUser me{kMe};
            me.nickName = "me";
            // The user's own record goes out before the others, and the expected event list keeps
            // that order.
            fake.send(c, MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me));
            for (const TestUser& other : othersAtLogon)
                fake.send(c, MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(other));
            fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_FINISH, Bytes());
            // Comes after the logon finish, so a test that has seen it knows that the logon
            // packets before it were handled. The body is filled with ones to make its content
            // recognisable.
            fake.send(c, MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO, Bytes(sizeof(CMD_GR_Private_Info), 1));
        } else if (packet.main == MDM_GR_USER && packet.sub == SUB_GR_USER_SITDOWN) {
            // Seats the user at table 1, chair 0, whatever was asked for; table 0 has the other
            // user in it by default.
            fake.send(c, MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kMe, 1, 0, US_SIT));
        } else if (packet.main == MDM_GF_FRAME && packet.sub == SUB_GF_GAME_OPTION) {
            // The reply to the game option is status, scene and then the ready prompt, which the
            // session has to answer by itself.
            fake.send(c, MDM_GF_FRAME, SUB_GF_GAME_STATUS, Bytes{0, 0});
            fake.send(c, MDM_GF_FRAME, SUB_GF_GAME_SCENE, Bytes(12));
            fake.send(c, MDM_GF_FRAME, SUB_GF_USER_READY, Bytes());
        } else if (packet.main == MDM_GF_FRAME && packet.sub == SUB_GF_USER_READY) {
            fake.send(c, MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kMe, 1, 0, US_READY));
        } else if (packet.main == MDM_GF_FRAME && packet.sub == SUB_GF_USER_CHAT) {
            // A record that cannot be read turns into an empty chat, so the relay below still has
            // something to send.
            const auto chat =
                net::readRecord<CMD_GR_C_UserChat>(packet.payload.data(), long(packet.payload.size()),
                                                   net::SizeRule::ZeroPadded)
                    .value_or(CMD_GR_C_UserChat{});
            CMD_GR_S_UserChat relayed{};
            relayed.wChatLength = chat.wChatLength;
            relayed.dwSendUserID = kMe;  // from the connection, never from the record
            // Copies as many bytes as the outgoing text holds, so the incoming text field must be
            // at least that long.
            std::memcpy(relayed.szChatString, chat.szChatString, sizeof relayed.szChatString);
            fake.sendRecord(c, MDM_GF_FRAME, SUB_GF_USER_CHAT, relayed);
        } else if (packet.main == MDM_GF_FRAME && packet.sub == SUB_GF_USER_EXPRESSION) {
            CMD_GR_S_UserExpression relayed{};
            // The item index is the first two bytes of the record, in little-endian order.
            relayed.wItemIndex = engine::loadLE<uint16_t>(packet.payload.data());
            relayed.dwSendUserID = kMe;
            fake.sendRecord(c, MDM_GR_USER, SUB_GR_USER_EXPRESSION, relayed);
        } else if (packet.main == MDM_GR_PRIVATE &&
                   (packet.sub == SUB_GR_CREATE_PRIVATE || packet.sub == SUB_GR_JOIN_PRIVATE)) {
            // A created room gets this fixed number, while a join is answered with the number it
            // asked for.
            uint32_t room = 170003;
            if (packet.sub == SUB_GR_CREATE_PRIVATE) {
                CMD_GR_Create_Private_Sucess created{room, kMe, 5};
                fake.sendRecord(c, MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS, created);
            } else {
                ASSERT_EQ(packet.payload.size(), sizeof(CMD_GR_Join_Private));
                room = engine::loadLE<uint32_t>(packet.payload.data());
            }
            // Both requests end in the same room info, with one score for each of the four chairs.
            // Its lists vary in length, so it is written through StreamValue and not sent as a
            // plain record.
            CMD_GF_Private_Room_Info info;
            info.dwRoomNum = room;
            info.dwCreateUserID = kMe;
            info.dwPlayTotal = 8;
            info.winLoseScores = {0, 0, 0, 0};
            net::datastream stream;
            info.StreamValue(stream, true);
            fake.send(c, MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO, Bytes(stream.begin(), stream.end()));
        } else if (packet.main == MDM_GR_PRIVATE && packet.sub == SUB_GR_PRIVATE_DISMISS) {
            // One vote is enough here: the dismiss info is followed at once by the end of the
            // room.
            CMD_GF_Private_Dismiss_Info dismiss{};
            dismiss.dwDismissUserCount = 1;
            dismiss.dwDissChairID[0] = 0;
            fake.sendRecord(c, MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, dismiss);
            CMD_GF_Private_End_Info end;
            end.lPlayerWinLose = {5, -5, 10, -10};
            end.cbCounters.assign(32, 1);
            net::datastream stream;
            end.StreamValue(stream, true);
            fake.send(c, MDM_GR_PRIVATE, SUB_GF_PRIVATE_END, Bytes(stream.begin(), stream.end()));
        }
    }

    bool runUntil(const std::function<bool()>& predicate) { return runner.runUntil(predicate, 5.0); }

    void logOn() {
        ASSERT_TRUE(item.ConnectServer(CServerListData::shared()->SearchGameServer(kServerID), 0, 0));
        EXPECT_EQ(item.GetServiceStatus(), ServiceStatus_Entering);
        // The private info is the last packet of the logon, so waiting for it covers the
        // configuration and the user records as well.
        ASSERT_TRUE(runUntil([this] { return !sinks.privateInfos.empty(); }));
    }
    size_t sent(uint16_t main, uint16_t sub) const { return server.receivedWith(main, sub).size(); }

    FakeLoginServer server;
    // Changing this list before logOn decides who already sits at the tables; by default one other
    // user is at table 0, chair 0.
    std::vector<TestUser> othersAtLogon{TestUser{kOther, 0, 0, US_SIT}};
    RecordingSinks sinks;
    CServerItem item;
    engine::HeadlessRunner runner;
};

TEST_F(GameServerRoad, LogonConfigurationAndOwnUserFirst) {
    logOn();
    const auto logons = server.receivedWith(MDM_GR_LOGON, SUB_GR_LOGON_USERID);
    ASSERT_EQ(logons.size(), 1u);
    // The fields are read from raw bytes at fixed offsets and not through the struct, so a moved
    // field is noticed even when both sides share the same header.
    const char* logon = logons[0].payload.data();
    EXPECT_EQ(engine::loadLE<uint32_t>(logon + 0), DF::GetPlazaVersion());
    EXPECT_EQ(engine::loadLE<uint32_t>(logon + 8), 0x01020304u);
    EXPECT_EQ(engine::loadLE<uint32_t>(logon + 12), kMe);
    EXPECT_STREQ(logon + 16, kPassword);
    EXPECT_EQ(engine::loadLE<uint16_t>(logon + 82), kKindID);

    EXPECT_TRUE(item.IsService());
    ASSERT_NE(item.GetMeUserItem(), nullptr);
    EXPECT_STREQ(item.GetMeUserItem()->GetNickName(), "me");
    EXPECT_EQ(item.GetUserAttribute().dwUserID, kMe);
    EXPECT_EQ(item.GetTotalTableCount(), 2);
    EXPECT_EQ(item.tableFrame().GetChairCount(), 4);
    EXPECT_NE(item.tableFrame().GetClientUserItem(0, 0), nullptr);
    // The list entry's count follows the users known to the session: the own user and the one
    // other.
    EXPECT_EQ(valueOf(CServerListData::shared()->SearchGameServer(kServerID)->m_GameServer.dwOnLineCount),
              2u);
    // Column, property and user-right packets came with empty bodies and leave no event; the
    // others must be reported in this order.
    const std::vector<std::string> expected{"logon success 264", "config server",   "config finish",
                                            "user enter 1001",   "user enter 2002", "logon finish"};
    EXPECT_EQ(sinks.events, expected);
    // The packet was filled with ones, so a 1 this far into the record shows that the body was
    // carried over and not left at zero.
    EXPECT_EQ(sinks.privateInfos[0].cbData[293], 1);
}

TEST_F(GameServerRoad, QuickSitDownStartsTheGameAndAnswersTheReadyPrompt) {
    // Called when the seat is granted. The kernel sink has to be in place before the game is
    // declared ready, because the status and scene sent in reply are delivered to it.
    sinks.onStartGame = [this] {
        item.SetClientKernelSink(&sinks);
        item.OnGFGameReady();
        return true;
    };
    logOn();
    // Table 0 holds the other user; the first search takes a partly empty table.
    ASSERT_TRUE(item.PerformQuickSitDown());
    // READY is the end of the chain: sit-down, seated status, game start, option, scene, ready
    // prompt, ready reply and the server's confirmation.
    ASSERT_TRUE(runUntil([this] { return item.GetMeUserItem()->GetUserStatus() == US_READY; }));
    const auto sitDowns = server.receivedWith(MDM_GR_USER, SUB_GR_USER_SITDOWN);
    ASSERT_EQ(sitDowns.size(), 1u);
    ASSERT_EQ(sitDowns[0].payload.size(), sizeof(CMD_GR_UserSitDown));
    // Quick sit-down names no seat: both fields carry the invalid marker and the server chooses.
    EXPECT_EQ(engine::loadLE<uint16_t>(sitDowns[0].payload.data()), INVALID_TABLE);
    EXPECT_EQ(engine::loadLE<uint16_t>(sitDowns[0].payload.data() + 2), INVALID_CHAIR);
    const auto options = server.receivedWith(MDM_GF_FRAME, SUB_GF_GAME_OPTION);
    ASSERT_EQ(options.size(), 1u);
    ASSERT_EQ(options[0].payload.size(), sizeof(CMD_GF_GameOption));
    // The frame version starts at offset 1, behind a single leading byte.
    EXPECT_EQ(engine::loadLE<uint32_t>(options[0].payload.data() + 1), FRAME_VERSION);
    EXPECT_EQ(sent(MDM_GF_FRAME, SUB_GF_USER_READY), 1u);
    EXPECT_EQ(sinks.kernelSetups, 1);
    EXPECT_EQ(sinks.waitTips, 1);
    // The recorded scene event ends in 12, the length of the scene body the server sent.
    EXPECT_NE(std::find(sinks.events.begin(), sinks.events.end(), "scene 0 12"), sinks.events.end());
    // The session moves its user to the seat in the server's status, table 1 and chair 0.
    EXPECT_EQ(item.tableFrame().GetClientUserItem(1, 0), item.GetMeUserItem());
    EXPECT_EQ(item.GetUserAttribute().wTableID, 1);
    EXPECT_TRUE(item.isGameReady());
}

// Mend: PerformQuickSitDown is true exactly when a sit-down packet went out.
TEST_F(GameServerRoad, QuickSitDownWithNoFreeChairSendsNothing) {
    othersAtLogon.clear();
    // Fills both tables of four with users 3000 to 3007, numbered by table * 4 + chair.
    for (uint16_t table = 0; table < 2; ++table) {
        for (uint16_t chair = 0; chair < 4; ++chair) {
            othersAtLogon.push_back(TestUser{uint32_t(3000 + table * 4 + chair), table, chair, US_SIT});
        }
    }
    logOn();
    EXPECT_FALSE(item.PerformQuickSitDown());
    // Frames are run before counting, since a packet sent by mistake would need time to arrive.
    runner.runFor(0.1);
    EXPECT_EQ(sent(MDM_GR_USER, SUB_GR_USER_SITDOWN), 0u);
    EXPECT_EQ(sinks.prompts, (std::vector<std::string>{"No Table/1"}));

    // User 3005 is 3000 + 1 * 4 + 1, so this empties chair 1 of table 1 and gives the next search
    // one free chair.
    server.send(0, MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(3005, INVALID_TABLE, INVALID_CHAIR, US_FREE));
    ASSERT_TRUE(runUntil([this] { return item.tableFrame().GetClientUserItem(1, 1) == nullptr; }));
    EXPECT_TRUE(item.PerformQuickSitDown());
    ASSERT_TRUE(runUntil([this] { return sent(MDM_GR_USER, SUB_GR_USER_SITDOWN) == 1; }));
}

// Mend: chat text over 127 bytes is cut on a character boundary and the length field says what went out.
TEST_F(GameServerRoad, ChatAndExpressionAreRelayedWithTheServersSender) {
    logOn();
    item.SetClientKernelSink(&sinks);
    std::string longText;
    // The limit of 127 bytes falls inside the 64th character, so only 63 whole characters, 126
    // bytes, may go out.
    for (int i = 0; i < 65; ++i) longText += "\xC3\xA9";  // 130 bytes of two-byte characters
    ASSERT_TRUE(item.PerformUserChatAction("hello", 0xFF00FF));
    ASSERT_TRUE(item.PerformUserChatAction(longText.c_str(), 0));
    ASSERT_TRUE(item.PerformUserExpressionAction(kOther, 7));
    ASSERT_TRUE(runUntil([this] { return sinks.chats.size() == 2 && sinks.expressions.size() == 1; }));

    const auto chats = server.receivedWith(MDM_GF_FRAME, SUB_GF_USER_CHAT);
    ASSERT_EQ(chats.size(), 2u);
    ASSERT_EQ(chats[0].payload.size(), sizeof(CMD_GR_C_UserChat));
    EXPECT_EQ(engine::loadLE<uint16_t>(chats[0].payload.data()), 5);
    EXPECT_EQ(engine::loadLE<uint32_t>(chats[0].payload.data() + 2), 0xFF00FFu);
    EXPECT_EQ(engine::loadLE<uint16_t>(chats[1].payload.data()), 126);
    // The text starts at offset 10. Building a string from it also needs a terminator right after
    // byte 126, or the comparison would run on into other bytes.
    EXPECT_EQ(std::string(chats[1].payload.data() + 10), longText.substr(0, 126));
    const auto expressions = server.receivedWith(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION);
    ASSERT_EQ(expressions.size(), 1u);
    ASSERT_EQ(expressions[0].payload.size(), sizeof(CMD_GR_C_UserExpression));
    EXPECT_EQ(engine::loadLE<uint16_t>(expressions[0].payload.data()), 7);
    // The call named kOther, yet the field behind the index goes out as 0.
    EXPECT_EQ(engine::loadLE<uint32_t>(expressions[0].payload.data() + 2), 0u);

    EXPECT_STREQ(sinks.chats[0].szChatString, "hello");
    EXPECT_EQ(valueOf(sinks.chats[0].dwSendUserID), kMe);
    EXPECT_EQ(valueOf(sinks.expressions[0].wItemIndex), 7);
    // The sender comes from the server's relay, so the session shows the own user like any other
    // speaker.
    EXPECT_EQ(valueOf(sinks.expressions[0].dwSendUserID), kMe);
}

TEST_F(GameServerRoad, DetectProbesAreEchoed) {
    logOn();
    const Bytes probe{1, 2, 3, 4};
    // Two probes are sent back to back, and each must get its own echo with the same four bytes.
    server.send(0, net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, probe);
    server.send(0, net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, probe);
    ASSERT_TRUE(runUntil([this] { return sent(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT) == 2; }));
    EXPECT_EQ(server.receivedWith(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT)[0].payload, probe);
    EXPECT_EQ(sinks.heartTicks, 2);
    EXPECT_TRUE(item.IsService());
}

TEST_F(GameServerRoad, PrivateRoomCreateJoinDismissAndEnd) {
    logOn();
    item.SetClientKernelSink(&sinks);
    CMD_GR_Create_Private create{};
    create.bPlayCoutIdex = 1;
    create.dwRuleMask = 0x3;
    ASSERT_TRUE(item.SendSocketData(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, &create, sizeof create));
    // One room info packet raises this count by two, so 2 here stands for a single reply, and 4
    // after the join for the second.
    ASSERT_TRUE(runUntil([this] { return sinks.kernelRoomInfos == 2; }));
    ASSERT_EQ(sinks.created.size(), 1u);
    EXPECT_EQ(valueOf(sinks.created[0].dwRoomNum), 170003u);
    EXPECT_EQ(valueOf(sinks.roomInfo.dwRoomNum), 170003u);
    EXPECT_EQ(sinks.roomInfo.dwCreateUserID, kMe);
    EXPECT_EQ(sinks.roomInfo.winLoseScores.size(), 4u);

    // A number other than the created 170003 shows that the room info was replaced and not merely
    // kept.
    CMD_GR_Join_Private join{170004};
    ASSERT_TRUE(item.SendSocketData(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, &join, sizeof join));
    ASSERT_TRUE(runUntil([this] { return sinks.kernelRoomInfos == 4; }));
    EXPECT_EQ(sinks.roomInfo.dwRoomNum, 170004u);

    CMD_GR_Dismiss_Private vote{1};
    ASSERT_TRUE(item.SendSocketData(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &vote, sizeof vote));
    // The end is sent after the dismiss info, so once it has been counted both records can be
    // checked.
    ASSERT_TRUE(runUntil([this] { return sinks.kernelEnds == 2; }));
    EXPECT_EQ(valueOf(sinks.dismissInfo.dwDismissUserCount), 1u);
    EXPECT_EQ(sinks.endInfo.lPlayerWinLose, (std::vector<long long>{5, -5, 10, -10}));
    EXPECT_EQ(sinks.endInfo.cbCounters.size(), 32u);
    // Fixes the size of the create request on the wire at 39 bytes.
    EXPECT_EQ(server.receivedWith(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE)[0].payload.size(), 39u);
}

TEST_F(GameServerRoad, MalformedDismissInfoClosesTheConnection) {
    logOn();
    // A body of 811 bytes does not match the dismiss record. The session must close the connection
    // and must not pass a partly filled record to the kernel.
    server.send(0, MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, Bytes(811));
    ASSERT_TRUE(runUntil([this] { return server.closedByPeer() == 1; }));
    EXPECT_EQ(sinks.kernelDismissInfos, 0);
}

TEST_F(GameServerRoad, LogonRefusedShowsTheTextAndDrops) {
    // Has to be changed before the connect, because the logon packet carries the password found in
    // this record.
    std::strcpy(CGlobalUserInfo::GetInstance()->GetGlobalUserData()->szPassword, "wrong");
    ASSERT_TRUE(item.ConnectServer(CServerListData::shared()->SearchGameServer(kServerID), 0, 0));
    ASSERT_TRUE(runUntil([this] { return !sinks.systemStrings.empty(); }));
    EXPECT_EQ(sinks.systemStrings[0], "wrong password");
    // The session is already down when the text has been shown; the server sees the close some
    // frames later.
    EXPECT_EQ(item.GetServiceStatus(), ServiceStatus_NetworkDown);
    ASSERT_TRUE(runUntil([this] { return server.closedByPeer() == 1; }));
    // Nothing of the logon sequence may follow a refusal.
    EXPECT_TRUE(sinks.privateInfos.empty());
}

}  // namespace
