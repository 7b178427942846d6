// The client's own game-server session (CServerItem) against a spawned mahjong-devserver: the login road
// through the login mission, then logon to a game server, quick sit-down, a private room created by one
// session and joined by a second, chat and expressions between them, the dismissal vote, and a refused
// logon. Frames run headless in real time; every wait is bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/TextCodec.h"
#include "engine/HeadlessRunner.h"
#include "plaza/DF.h"
#include "plaza/GPLoginMission.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/TextField.h"
#include "server/ServerItem.h"

namespace devserver {
namespace {

using testing::SpawnedServer;
using testing::TemporaryDirectory;

const std::string kPassword = "e10adc3949ba59abbe56e057f20f883e";

struct LoginSink : IGPLoginMissionSink {
    std::optional<unsigned int> failureCode;
    bool success = false;
    bool complete = false;
    void onGPLoginSuccess() override { success = true; }
    void onGPLoginComplete() override { complete = true; }
    void onGPLoginFailure(unsigned int code, const char*) override { failureCode = code; }
};

// One client: the session with the game manager's part of its sinks (sit down after the logon, attach the
// table when seated) and the private-room scene's (send the pending request on the private information).
class Player : public IServerItemSink, public IStringMessageSink, public IServerPrivateSink {
public:
    Player() : m_kernel(*this) {
        m_item.SetServerItemSink(this);
        m_item.SetStringMessageSink(this);
        m_item.SetServerPrivateSink(this);
    }
    ~Player() override { m_item.IntermitConnect(true); }

    CServerItem& item() { return m_item; }
    uint32_t userId = 0;
    std::string password;
    std::function<void()> onPrivateInfo;

    bool logonFinished = false;
    int privateInfos = 0;
    std::vector<std::string> systemTexts;
    std::vector<CMD_GF_Private_Room_Info> roomInfos;
    std::optional<uint32_t> createdRoom;
    std::vector<CMD_GF_Private_Dismiss_Info> dismissInfos;
    int roomEnds = 0;
    std::vector<uint32_t> chatSenders;
    std::vector<std::string> chatTexts;
    std::vector<std::pair<uint32_t, uint16_t>> expressions;
    int scenes = 0;

    void OnGRLogonFinish() override {
        logonFinished = true;
        IClientUserItem* me = m_item.GetMeUserItem();
        if (me != nullptr && me->GetUserStatus() < US_SIT) m_item.PerformQuickSitDown();
    }
    bool StartGame() override {
        m_item.SetClientKernelSink(&m_kernel);
        m_item.OnGFGameReady();
        return true;
    }
    void InsertSystemString(const char* text) override {
        systemTexts.emplace_back(text != nullptr ? text : "");
    }

    void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) override { roomInfos.push_back(*info); }
    void OnSocketSubPrivateEnd(CMD_GF_Private_End_Info*) override { ++roomEnds; }
    void OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) override {
        dismissInfos.push_back(*info);
    }

    void OnSocketSubPrivateInfo(CMD_GR_Private_Info*) override {
        ++privateInfos;
        if (onPrivateInfo) onPrivateInfo();
    }
    void OnSocketSubPrivateCreateSuceess(CMD_GR_Create_Private_Sucess* result) override {
        const uint32_t number = result->dwRoomNum;
        createdRoom = number;
    }

private:
    // The running table's part: scene, chat and expressions.
    struct Kernel : IClientKernelSink {
        explicit Kernel(Player& player) : m_player(player) {}
        bool OnEventSceneMessage(unsigned char, bool, void*, int) override {
            ++m_player.scenes;
            return true;
        }
        void onEventChatResult(const CMD_GR_S_UserChat* chat) override {
            // Copies first: the packed fields may be misaligned.
            const uint32_t sender = chat->dwSendUserID;
            m_player.chatSenders.push_back(sender);
            m_player.chatTexts.emplace_back(plaza::readTextField(chat->szChatString));
        }
        void onEventExpressionResult(const CMD_GR_S_UserExpression* expression) override {
            const uint32_t sender = expression->dwSendUserID;
            const uint16_t index = expression->wItemIndex;
            m_player.expressions.emplace_back(sender, index);
        }
        Player& m_player;
    };

    Kernel m_kernel;
    CServerItem m_item;
};

class SessionEndToEndTest : public testing::SpawnedServerTest {
protected:
    // Two bots join 1.5 s after the creation, so that a hand can start and a dismissal is voted on.
    SessionEndToEndTest()
        : SpawnedServerTest(
              {{"detect_interval_milliseconds", "500"}, {"bots", "on"}, {"bot_delay_milliseconds", "1500"}}) {
    }

    void SetUp() override {
        net::CipherKeys::install(testing::cipherKeys());
        DF::shared()->init(310, 4, 0x06060003, "Game");
        SpawnedServerTest::SetUp();
    }
    void TearDown() override { CServerListData::purge(); }

    bool runUntil(const std::function<bool()>& condition) { return m_runner.runUntil(condition, 10.0); }

    // The login road for an account (registering it), leaving its user data global as the client does.
    void logOn(const std::string& account, Player& player) {
        LoginSink sink;
        CGPLoginMission mission("127.0.0.1", m_server.port());
        mission.setMissionSink(&sink);
        CMD_GP_LogonAccounts logon{};
        logon.dwPlazaVersion = DF::GetPlazaVersion();
        plaza::copyTextField(logon.szPassword, kPassword);
        plaza::copyTextField(logon.szAccounts, account);
        logon.wLogonFlag = 3;
        mission.loginAccount(logon);
        ASSERT_TRUE(runUntil([&] { return sink.failureCode.has_value() || sink.success; }));
        if (sink.failureCode) {
            CMD_GP_RegisterAccounts request{};
            request.dwPlazaVersion = DF::GetPlazaVersion();
            plaza::copyTextField(request.szPassword, kPassword);
            plaza::copyTextField(request.szAccounts, account);
            plaza::copyTextField(request.szNickName, account);
            request.cbRegisterFlag = 3;
            mission.registerServer(request);
        }
        ASSERT_TRUE(runUntil([&] { return sink.complete && !mission.isAlive(); }));
        player.userId = CGlobalUserInfo::getUserID();
        player.password = CGlobalUserInfo::GetInstance()->GetGlobalUserData()->szPassword;
    }

    // The session's logon with the player's user data made global first (one logged-on user at a time).
    void connect(Player& player, uint16_t serverId = 1) {
        tagGlobalUserData* data = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        data->dwUserID = player.userId;
        plaza::copyTextField(data->szPassword, player.password);
        CGameServerItem* server = CServerListData::shared()->SearchGameServer(serverId);
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(player.item().ConnectServer(server, 0, 0));
    }

    engine::HeadlessRunner m_runner;
};

TEST_F(SessionEndToEndTest, RoomCreatedAndJoinedThenChatAndDismissal) {
    Player owner;
    Player guest;
    logOn("WeiXinsessionA", owner);
    logOn("WeiXinsessionB", guest);

    // The owner's private-room scene sends its pending create on the private information.
    owner.onPrivateInfo = [&] {
        CMD_GR_Create_Private create{};
        create.bPlayCoutIdex = 0;
        create.cbGameType = 1;
        owner.item().SendSocketData(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, &create, sizeof create);
    };
    connect(owner);
    ASSERT_TRUE(runUntil([&] { return owner.createdRoom.has_value() && !owner.roomInfos.empty(); }));
    ASSERT_TRUE(owner.logonFinished);
    IClientUserItem* me = owner.item().GetMeUserItem();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->GetUserID(), owner.userId) << "the own user comes first";
    EXPECT_EQ(me->GetUserScore(), 0) << "the server's offset is the one the client removes";
    ASSERT_TRUE(
        runUntil([&] { return me->GetUserStatus() == US_SIT && me->GetChairID() == 0 && owner.scenes > 0; }));
    EXPECT_EQ(owner.roomInfos.back().dwRoomNum, *owner.createdRoom);
    EXPECT_EQ(owner.roomInfos.back().dwCreateUserID, owner.userId);

    const uint32_t number = *owner.createdRoom;
    guest.onPrivateInfo = [&] {
        CMD_GR_Join_Private join{number};
        guest.item().SendSocketData(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, &join, sizeof join);
    };
    connect(guest);
    ASSERT_TRUE(runUntil([&] {
        return !guest.roomInfos.empty() && guest.item().GetMeUserItem() != nullptr &&
               guest.item().GetMeUserItem()->GetTableID() == me->GetTableID() &&
               owner.item().SearchUserByUserID(guest.userId) != nullptr;
    }));
    EXPECT_EQ(guest.roomInfos.back().dwRoomNum, number);
    ASSERT_NE(guest.item().SearchUserByUserID(owner.userId), nullptr);

    ASSERT_TRUE(owner.item().PerformUserChatAction("hello", 0x00FF00));
    ASSERT_TRUE(guest.item().PerformUserExpressionAction(0, 5));
    ASSERT_TRUE(runUntil([&] { return !guest.chatSenders.empty() && !owner.expressions.empty(); }));
    EXPECT_EQ(guest.chatSenders[0], owner.userId);
    EXPECT_EQ(guest.chatTexts[0], "hello");
    EXPECT_EQ(owner.expressions[0], std::make_pair(guest.userId, uint16_t{5}));

    ASSERT_TRUE(guest.item().SendUserReady(nullptr, 0));
    ASSERT_TRUE(runUntil([&] {
        IClientUserItem* seen = owner.item().SearchUserByUserID(guest.userId);
        return seen != nullptr && seen->GetUserStatus() == US_READY;
    }));

    // With the bots the hand starts; a vote then: refused (and closed by a record with nobody agreeing),
    // then agreed by both.
    ASSERT_TRUE(owner.item().SendUserReady(nullptr, 0));
    ASSERT_TRUE(runUntil([&] { return me->GetUserStatus() == US_PLAYING; }));
    uint8_t yes = 1;
    uint8_t no = 0;
    owner.item().SendSocketData(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &yes, 1);
    ASSERT_TRUE(runUntil([&] { return guest.dismissInfos.size() == 1; }));
    guest.item().SendSocketData(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &no, 1);
    ASSERT_TRUE(runUntil([&] { return owner.dismissInfos.size() == 3; }));
    const uint32_t refusals = owner.dismissInfos[1].dwNotAgreeUserCout;
    EXPECT_EQ(refusals, 1u);
    const uint32_t closing = owner.dismissInfos[2].dwDismissUserCount;
    EXPECT_EQ(closing, 0u);
    EXPECT_EQ(owner.roomEnds, 0);
    owner.item().SendSocketData(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &yes, 1);
    ASSERT_TRUE(runUntil([&] { return guest.dismissInfos.size() == 4; }));
    guest.item().SendSocketData(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &yes, 1);
    ASSERT_TRUE(runUntil([&] { return owner.roomEnds == 1 && guest.roomEnds == 1; }));
    // The two stay at the roomless table, where the room's end shows, until they leave.
    EXPECT_EQ(me->GetUserStatus(), US_SIT);
    owner.item().PerformStandUpAction();
    ASSERT_TRUE(runUntil([&] { return me->GetUserStatus() == US_FREE; }));
}

TEST_F(SessionEndToEndTest, LogonWithAWrongPasswordIsRefused) {
    Player player;
    logOn("WeiXinsessionwrong", player);
    player.password = "00000000000000000000000000000000";
    connect(player);
    ASSERT_TRUE(runUntil([&] { return !player.systemTexts.empty(); }));
    std::string expected;
    ASSERT_TRUE(utf8ToGb18030("用户或密码错误，无法进入游戏服务器。", expected));
    EXPECT_EQ(player.systemTexts[0], expected) << "the server's text as sent";
    EXPECT_EQ(player.item().GetServiceStatus(), ServiceStatus_NetworkDown);
    EXPECT_FALSE(player.logonFinished);
}

}  // namespace
}  // namespace devserver
