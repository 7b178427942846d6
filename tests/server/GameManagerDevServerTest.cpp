// The game manager against a spawned mahjong-devserver on loopback: the login road fills the server list,
// then the manager connects by kind, sits down and starts the game; silence of 15 seconds of frame clock
// drops the connection, and the manager logs on to the same server again and starts the game again.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "DevServerTestSupport.h"
#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "plaza/DF.h"
#include "plaza/GPLoginMission.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/TextField.h"
#include "server/GameManagerBase.h"
#include "ui/TimeManager.h"

namespace {

using devserver::testing::SpawnedServerTest;

const std::string kPassword = "e10adc3949ba59abbe56e057f20f883e";

struct LoginSink : IGPLoginMissionSink {
    std::optional<unsigned int> failureCode;
    bool success = false;
    bool complete = false;
    void onGPLoginSuccess() override { success = true; }
    void onGPLoginComplete() override { complete = true; }
    void onGPLoginFailure(unsigned int code, const char*) override { failureCode = code; }
};

class Notices : public IGameNoticeSink {
public:
    void ShowNoticeMsgByScript(const std::string& key) override { notices.push_back(key); }
    void ShowTopMsgByScript(const std::string& key) override { banners.push_back(key); }
    std::vector<std::string> notices, banners;
};

class Table : public IClientKernelSink {
public:
    void SetupGameClient() override { ++setups; }
    void CloseGameClient() override { ++closes; }
    bool OnEventSceneMessage(unsigned char, bool, void*, int) override {
        ++scenes;
        return true;
    }
    int setups = 0;
    int closes = 0;
    int scenes = 0;
};

class Manager : public GameManagerBase {
public:
    ~Manager() override { disconnectServer(); }
    IClientKernelSink* CreateGame(uint16_t kindID) override {
        ++games;
        return kindID == 310 ? &table : nullptr;
    }
    void loadGameBaseData(uint16_t kindID) override {
        if (kindID == 310) DF::shared()->init(310, 4, 0x06060003, "Game");
    }
    void CB_GameLogonFinsh() override {
        ++sitDowns;
        GameManagerBase::CB_GameLogonFinsh();
    }
    Table table;
    int games = 0;
    int sitDowns = 0;
};

class GameManagerDevServerTest : public SpawnedServerTest {
protected:
    // Probes every 20 s: none arrives within one watchdog period unless the test waits for one.
    // Servers without private rooms, where the quick sit-down after the logon finds a seat.
    GameManagerDevServerTest()
        : SpawnedServerTest({{"detect_interval_milliseconds", "20000"},
                             {"bots", "off"},
                             {"server.1", "310, 0, 0, 1, 公共桌一"},
                             {"server.2", "310, 0, 0, 2, 公共桌二"}}) {}

    void SetUp() override {
        engine::Director::instance().restart();
        net::CipherKeys::install(devserver::testing::cipherKeys());
        SpawnedServerTest::SetUp();
        CServerListData::purge();
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        manager = new Manager();
        manager->setNoticeSink(&notices);
    }
    void TearDown() override {
        manager->release();
        TimeManager::DestroyInstance();
        CServerListData::purge();
    }

    bool runUntil(const std::function<bool()>& condition) { return realTime.runUntil(condition, 10.0); }

    void logOn(const std::string& account) {
        LoginSink sink;
        CGPLoginMission mission("127.0.0.1", m_server.port());
        mission.setMissionSink(&sink);
        CMD_GP_RegisterAccounts request{};
        request.dwPlazaVersion = DF::GetPlazaVersion();
        plaza::copyTextField(request.szPassword, kPassword);
        plaza::copyTextField(request.szAccounts, account);
        plaza::copyTextField(request.szNickName, account);
        request.cbRegisterFlag = 3;
        mission.registerServer(request);
        ASSERT_TRUE(runUntil([&] { return sink.complete && !mission.isAlive(); }));
        ASSERT_TRUE(sink.success);
        ASSERT_NE(CServerListData::getGameServerByKind(310), nullptr);
    }

    Notices notices;
    Manager* manager = nullptr;
    engine::HeadlessRunner realTime;
    engine::HeadlessRunner frameClock{0.5f};
};

TEST_F(GameManagerDevServerTest, ASilentConnectionIsMadeAgainAndTheGameStartsAgain) {
    logOn("WeiXinmanagerA");
    ASSERT_TRUE(manager->connectGameServerByKindID(310));
    const int chosen = manager->chosenServerID();
    ASSERT_NE(chosen, 0);
    ASSERT_TRUE(runUntil([this] { return manager->table.scenes > 0; })) << m_server.log();
    EXPECT_EQ(manager->sitDowns, 1);
    EXPECT_EQ(manager->games, 1);
    IClientUserItem* me = manager->session()->GetMeUserItem();
    ASSERT_NE(me, nullptr);
    EXPECT_GE(me->GetUserStatus(), US_SIT);

    // 15 s of silence on the frame clock: one notice, the connection dropped and made again.
    frameClock.runFrames(31);
    EXPECT_EQ(notices.notices, std::vector<std::string>{"NetReconnectError"});
    ASSERT_TRUE(runUntil([this] { return manager->games == 2 && manager->table.scenes > 1; }))
        << m_server.log();
    // Whether the user is found seated again depends on how soon the server frees the dropped seat, so
    // the test does not count the sit-downs here (the seated resume is tested against the in-test server).
    EXPECT_EQ(manager->chosenServerID(), chosen);
    EXPECT_EQ(notices.notices.size(), 1u);
    EXPECT_TRUE(manager->session()->IsService());
}

}  // namespace
