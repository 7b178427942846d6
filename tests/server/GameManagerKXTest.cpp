// This client's game manager (in app/, tested beside its base): the kind's logon facts, the table it
// enters for kind 310 only, and the notices and in-game check it reaches through the screens' singletons.
#include <gtest/gtest.h>

#include "app/KXGameManager.h"
#include "app/shell/UserInfo.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/HeadlessRunner.h"
#include "engine/scene/Scene.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/DF.h"
#include "ui/NoticeMsg.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

// Each test gets a restarted director running an empty scene, and the singletons it may have
// touched are destroyed afterwards, so a pending search or a visible table does not carry over
// into the next test.
class KXGameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        director.restart();
        scene = engine::Scene::create();
        director.runWithScene(scene);
        runner.runFrames(1);
        ScriptDataManager::clear();
        // Zero facts give the first test a known start: a kind ID still at 0 shows that nothing
        // was loaded.
        DF::shared()->init(0, 0, 0, "");
    }
    void TearDown() override {
        KXGameManager::DestroyInstance();
        // One test puts the notice node into the scene, so it leaves its parent before the
        // instance is destroyed. Asking for an existing instance avoids making one just to tear it
        // down.
        if (NoticeMsg* notice = NoticeMsg::InstanceIfExists()) notice->removeFromParent();
        NoticeMsg::DestroyInstance();
        KXMJGameScence::DestroyInstance();
        UserInfo::DestroyInstance();
        TimeManager::DestroyInstance();
        WidgetManager::DestroyInstance();
        WidgetSkinRegistry::global().clearWidgetSkin();
        ScriptDataManager::clear();
        engine::FileUtils::instance().setSearchPaths({});
        director.restart();
    }

    engine::Director& director = engine::Director::instance();
    engine::HeadlessRunner runner{0.5f};
    engine::Scene* scene = nullptr;
};

TEST_F(KXGameManagerTest, LoadsTheLogonFactsOfItsKindOnly) {
    KXGameManager& manager = KXGameManager::Instance();
    manager.loadGameBaseData(302);
    EXPECT_EQ(DF::GetGameKindID(), 0);
    manager.loadGameBaseData(KXGameManager::kKindID);
    EXPECT_EQ(DF::GetGameKindID(), 310);
    EXPECT_EQ(DF::GetGamePlayer(), 4);
    EXPECT_EQ(DF::GetGameVersion(), 0x06060003u);
    char name[33];
    DF::GetGameName(name);
    EXPECT_STREQ(name, "Game");
}

TEST_F(KXGameManagerTest, EntersTheTableForItsKindAndNoOther) {
    KXGameManager& manager = KXGameManager::Instance();
    // InstanceIfExists makes nothing itself, so a table found here came with the manager's own
    // Instance call.
    KXMJGameScence* table = KXMJGameScence::InstanceIfExists();
    ASSERT_NE(table, nullptr) << "made with the manager";
    EXPECT_FALSE(table->isVisible());
    EXPECT_EQ(manager.CreateGame(302), nullptr);
    EXPECT_FALSE(table->isVisible());
    EXPECT_EQ(manager.CreateGame(KXGameManager::kKindID), static_cast<IClientKernelSink*>(table));
    EXPECT_TRUE(table->isVisible());
    manager.HideAll();
    EXPECT_FALSE(table->isVisible());
}

TEST_F(KXGameManagerTest, ItsNoticesAndSearchReachTheNoticeNodeAndTheUserSession) {
    // MJ_SOURCE_DIR must name the source root, because the skin file below is looked up by a path
    // relative to its assets folder.
    engine::FileUtils::instance().setSearchPaths({std::string(std::getenv("MJ_SOURCE_DIR")) + "/assets"});
    ASSERT_TRUE(WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok());
    scene->addChild(&NoticeMsg::Instance());
    // The manager is handed only the key, so finding this text in the banner shows that the key
    // was looked up in the script data.
    ScriptDataManager::setValue<std::string>("RoomFull", "The room is full");
    KXGameManager& manager = KXGameManager::Instance();
    manager.InsertSystemStringScript("RoomFull");
    EXPECT_EQ(WidgetFun::getText(&NoticeMsg::Instance(), "TopMsg"), "The room is full");
    ASSERT_EQ(UserInfo::Instance().getInGameServerDisID(), -1);
    // The ID is -1 while no search runs; the socket error starts one and leaves a timer ID of 0 or
    // more.
    manager.onEventTCPSocketError(1);
    EXPECT_GE(UserInfo::Instance().getInGameServerDisID(), 0) << "the search timer's id kept by the session";
}

}  // namespace
