// The match shell in the headless client: every match record that a game-server session receives from an
// in-test server leaves the screen as it was, the buttons switch only their panels, the first match's
// button connects nowhere, and no lobby layout opens the match plane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "app/KXGame.h"
#include "app/KXScenceManager.h"
#include "engine/Settings.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "match/MatchScene.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "server/ServerItem.h"
#include "tests/app/HomeClientFixture.h"
#include "tests/support/ClientState.h"
#include "tests/support/HeadlessScene.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

using missiontest::FakeLoginServer;
using Bytes = std::vector<char>;

constexpr uint32_t kMe = 1001;
constexpr uint16_t kKindID = 310;
// The two servers have ids of their own: the first must see no connection at all, the second is
// the one the record test looks up and dials.
constexpr uint16_t kMatchServerID = 6;
constexpr uint16_t kRecordServerID = 7;

// Enters a server on the loopback address into the shared list, under the port a FakeLoginServer
// listens on. It has to run before SearchGameServer is asked for the id, and after prepare(),
// whose purge would drop the entry.
void listServer(uint16_t id, int port) {
    tagGameServer record{};
    record.wKindID = kKindID;
    record.wServerID = id;
    record.wServerType = GAME_GENRE_PRIVATE;
    record.wServerPort = uint16_t(port);
    std::strcpy(record.szServerAddr, "127.0.0.1");
    std::strcpy(record.szServerName, "match server");
    CServerListData::shared()->InsertGameServer(&record);
}

// Hands each match record to the screen and counts it, so that the test knows when all have arrived.
struct CountingMatchSink : IServerMatchSink {
    // Bound to the singleton scene when the sink is built, so the records reach the same screen
    // that match() and snapshot() look at.
    IServerMatchSink& screen = MatchScene::Instance();
    int count = 0;
    void OnSocketSubMatchDetails(CMD_GR_Match_Details* r) override {
        // The comma makes one statement of two steps: count first, then forward. Both happen
        // within the one call, so code on the same thread that sees the new count also finds the
        // screen done with the record.
        ++count, screen.OnSocketSubMatchDetails(r);
    }
    void OnSocketSubSignUpResult(CMD_GR_SignUp_Result* r) override {
        ++count, screen.OnSocketSubSignUpResult(r);
    }
    void OnSocketSubMatchRefresh(CMD_GR_Match_Refresh* r) override {
        ++count, screen.OnSocketSubMatchRefresh(r);
    }
    void OnSocketSubMatchFee(CMD_GR_Match_Fee* r) override { ++count, screen.OnSocketSubMatchFee(r); }
    void OnSocketSubMatchNum(CMD_GR_Match_Num* r) override { ++count, screen.OnSocketSubMatchNum(r); }
    void OnSocketSubMatchInfo(CMD_GR_Match_Info* r) override { ++count, screen.OnSocketSubMatchInfo(r); }
    void OnSocketSubMatchWaitTip(bool wait, CMD_GR_Match_Wait_Tip* r) override {
        ++count, screen.OnSocketSubMatchWaitTip(wait, r);
    }
    void OnSocketSubMatchResult(CMD_GR_MatchResult* r) override { ++count, screen.OnSocketSubMatchResult(r); }
    void OnSocketSubMatchStatus(unsigned char s) override { ++count, screen.OnSocketSubMatchStatus(s); }
    void OnSocketSubMatchGoldUpdate(CMD_GR_MatchGoldUpdate* r) override {
        ++count, screen.OnSocketSubMatchGoldUpdate(r);
    }
    void OnSocketSubMatchEliminate() override { ++count, screen.OnSocketSubMatchEliminate(); }
    void OnSocketSubMatchJoinResolt(bool joined) override {
        ++count, screen.OnSocketSubMatchJoinResolt(joined);
    }
};

class MatchSceneTest : public apptest::HomeClientTest {
protected:
    void prepare() override {
        m_data = testsupport::prepareClientState("mj-match");
        ASSERT_FALSE(m_data.empty());
        CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = kMe;
        // The list is shared by the whole process. Purging it first leaves just the kind added
        // below and the servers a test lists itself.
        CServerListData::purge();
        DF::shared()->init(kKindID, 4, 0x01020304, "mahjong");
        tagGameKind kind{};
        kind.wKindID = kKindID;
        CServerListData::shared()->InsertGameKind(&kind);
    }
    MatchScene& match() { return MatchScene::Instance(); }
    // Hands the widget manager a finished touch on the named button directly, with no screen
    // position, so a test need not first open the panel the button is on. A missing button ends
    // this helper with a fatal failure, but the calling test runs on.
    void release(const char* name) {
        engine::Node* button = WidgetFun::getChildWidget(&match(), name);
        ASSERT_NE(button, nullptr) << name;
        WidgetManager::Instance().ButtonReleaseEx(button, engine::Widget::TouchEventType::Ended);
    }
    bool shown(const char* panel) { return WidgetFun::isWidgetVisble(&match(), panel); }

    // Every widget under the screen with its visibility, its enabled state, text and position.
    std::string snapshot() {
        std::ostringstream out;
        // A std::function rather than a plain lambda, because the walk has to call itself through
        // its own name.
        std::function<void(engine::Node*)> walk = [&](engine::Node* node) {
            // A node without widget info writes no line of its own, yet its children are still
            // visited, so widgets below a plain node are not lost.
            if (WidgetUserInfo* info = WidgetFun::getUserInfo(node)) {
                out << info->name << " v" << node->isVisible() << " e" << WidgetFun::isEnabled(node) << " '"
                    << WidgetFun::getTextStr(node) << "' " << node->getPosition().x << ","
                    << node->getPosition().y << "\n";
            }
            for (engine::Node* child : node->getChildren()) walk(child);
        };
        // Parents come before children, in child order, so a widget added, removed or moved among
        // its siblings changes the text as well. Images and colours are not part of it.
        walk(&match());
        return out.str();
    }
};

TEST_F(MatchSceneTest, ButtonsSwitchOnlyTheirPanels) {
    match().EnterScence();
    EXPECT_TRUE(match().widgetIsVisible());
    release("Button_BiSai");
    EXPECT_TRUE(shown("ChoicePlane"));
    for (const char* idle : {"Button_BiSaiDetail1", "Button_BiSaiDetail2", "Button_BiSaiDetail3",
                             "Button_QueWang", "Button_WoDeZhanJi"}) {
        // Taken anew for each button, so that a change made by one is not blamed on the next.
        const std::string before = snapshot();
        release(idle);
        EXPECT_EQ(snapshot(), before) << idle;
    }
    release("Button_BiSaiDetail0");
    EXPECT_TRUE(shown("DetailPlane"));
    release("Button_JiangLi");
    EXPECT_TRUE(shown("DetailPlane:JiangLiPlane")) << "by the layout's action";
    // The two sub-panels exclude each other: opening this one must also hide the one opened just
    // before.
    release("Button_XiangQing");
    EXPECT_TRUE(shown("DetailPlane:XiangQingPlane"));
    EXPECT_FALSE(shown("DetailPlane:JiangLiPlane"));

    // Called with several panels open, so the checks below show that it closes nested ones too and
    // not just the outermost.
    match().hideAll();
    for (const char* panel :
         {"MatchPlane", "ChoicePlane", "NoticePlane", "DetailPlane", "JiangLiPlane", "XiangQingPlane"})
        EXPECT_FALSE(shown(panel)) << panel;
    EXPECT_FALSE(match().widgetIsVisible());
}

TEST_F(MatchSceneTest, SigningUpDisablesTheButtonUntilTheLayoutIsBuiltAgain) {
    match().EnterScence();
    release("Button_BaoMing");
    EXPECT_FALSE(WidgetFun::isEnabled(WidgetFun::getChildWidget(&match(), "Button_BaoMing")));
    // Leaving and entering again must not enable the button: its disabled state outlasts hideAll
    // and a second EnterScence.
    match().hideAll();
    match().EnterScence();
    EXPECT_FALSE(WidgetFun::isEnabled(WidgetFun::getChildWidget(&match(), "Button_BaoMing")));
}

TEST_F(MatchSceneTest, ThePanelsCloseByTheirLayoutActions) {
    struct Case {
        const char* button;
        const char* panel;
    };
    for (const Case& c : std::vector<Case>{{"Button_MatchClose", "MatchPlane"},
                                           {"Button_ChoiceClose", "ChoicePlane"},
                                           {"Button_MatchNoticeClose", "NoticePlane"},
                                           {"Button_DetailClose", "DetailPlane"},
                                           {"Button_JiangLiClose", "JiangLiPlane"},
                                           {"Button_XiangQingClose", "XiangQingPlane"}}) {
        // Opened again in each round, because the fourth case closes it and the two after it
        // concern panels that lie inside it.
        WidgetFun::setVisible(&match(), "DetailPlane", true);
        // Without this a panel that was hidden from the start would pass without its button doing
        // anything.
        WidgetFun::setVisible(&match(), c.panel, true);
        release(c.button);
        EXPECT_FALSE(shown(c.panel)) << c.button;
    }
}

// The first match's logon would quick-sit the user at a table with no match flow behind it.
TEST_F(MatchSceneTest, TheFirstMatchShowsItsDetailAndConnectsNowhere) {
    // A real listener, so that a connection attempt would succeed and be counted instead of
    // failing unnoticed.
    FakeLoginServer matchServer;
    listServer(kMatchServerID, matchServer.port());
    const enServiceStatus before = IServerItem::get()->GetServiceStatus();
    match().EnterScence();
    release("Button_BiSai");
    release("Button_BiSaiDetail0");
    EXPECT_TRUE(shown("DetailPlane"));
    // Here the wait is meant to run out, so a passing run spends the full 0.5 on it.
    EXPECT_FALSE(runUntil([&] { return matchServer.accepted() > 0; }, 0.5));
    // Also catches an attempt that changed the shared session's state without reaching the
    // listener.
    EXPECT_EQ(IServerItem::get()->GetServiceStatus(), before);
}

TEST_F(MatchSceneTest, EveryMatchRecordFromTheServerLeavesTheScreenAsItWas) {
    FakeLoginServer server;
    listServer(kRecordServerID, server.port());
    CMD_GR_MatchGoldUpdate gold{};
    gold.lCurrGold = 10;
    // Bytes(n, v) is n bytes of value v, a full-sized record of filler, while Bytes{1, 0} is the
    // two bytes 1 and 0. The wait tip goes out twice, once with a body and once empty, which makes
    // eleven records in all.
    const std::vector<std::pair<uint16_t, Bytes>> records = {
        {SUB_GR_MATCH_DETAILS, Bytes(sizeof(CMD_GR_Match_Details), 1)},
        {SUB_GR_MATCH_RESULT, Bytes(sizeof(CMD_GR_MatchResult), 2)},
        {SUB_GR_MATCH_ELIMINATE, Bytes()},
        {SUB_GR_MATCH_GOLD_UPDATE,
         Bytes(reinterpret_cast<const char*>(&gold), reinterpret_cast<const char*>(&gold) + sizeof gold)},
        {SUB_GR_MATCH_JOIN_RESULT, Bytes{1, 0}},
        {SUB_GR_MATCH_STATUS, Bytes{3}},
        {SUB_GR_MATCH_FEE, Bytes{50, 0, 0, 0, 0, 0, 0, 0}},
        {SUB_GR_MATCH_NUM, Bytes(sizeof(CMD_GR_Match_Num), 4)},
        {SUB_GR_MATCH_INFO, Bytes(sizeof(CMD_GR_Match_Info), 5)},
        {SUB_GR_MATCH_WAIT_TIP, Bytes(sizeof(CMD_GR_Match_Wait_Tip), 6)},
        {SUB_GR_MATCH_WAIT_TIP, Bytes()},
    };
    // Answers the logon by user id and ignores other packets. The logon and configuration replies
    // go first and the match records last, on the same connection, so they arrive in that order.
    server.setHandler([&records](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        if (packet.main != MDM_GR_LOGON || packet.sub != SUB_GR_LOGON_USERID) return;
        const int c = packet.connection;
        fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_SUCCESS, Bytes(sizeof(CMD_GR_LogonSuccess)));
        CMD_GR_ConfigServer config{1, 4, 0, 0};
        fake.sendRecord(c, MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, config);
        fake.send(c, MDM_GR_CONFIG, SUB_GR_CONFIG_FINISH, Bytes());
        fake.send(c, MDM_GR_LOGON, SUB_GR_LOGON_FINISH, Bytes());
        for (const auto& [sub, payload] : records) fake.send(c, MDM_GR_MATCH, sub, payload);
    });

    // Every panel open, so that a record that hid or changed one would show.
    match().EnterScence();
    for (const char* panel : {"ChoicePlane", "NoticePlane", "DetailPlane", "JiangLiPlane", "XiangQingPlane"})
        WidgetFun::setVisible(&match(), panel, true);
    // Must come after the panels are opened and before the session connects, or the comparison
    // would blame the records for the test's own changes.
    const std::string before = snapshot();

    // A session of the test's own, apart from the shared one behind IServerItem::get().
    CServerItem session;
    CountingMatchSink sink;
    session.SetServerMatchSink(&sink);
    ASSERT_TRUE(session.ConnectServer(CServerListData::shared()->SearchGameServer(kRecordServerID), 0, 0));
    // Waits for the exact number sent: eleven calls into the sink. Comparing the screen earlier
    // could miss a change made by a late record.
    ASSERT_TRUE(runUntil([&] { return sink.count == int(records.size()); })) << sink.count << " records";
    EXPECT_EQ(snapshot(), before);
    // The sink is declared after the session and so is destroyed before it; detaching it keeps the
    // session from holding a pointer to a dead object.
    session.SetServerMatchSink(nullptr);
}

// Needs no scene: the layouts are searched as plain text, so the name counts wherever it stands in
// a file, even in a comment or inside a longer name.
TEST(MatchLayouts, NoLobbyLayoutOpensTheMatchPlane) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::assetsDir() + "/Script")) {
        const std::string name = entry.path().filename().string();
        // The match screen's own layout is left out, as the plane's name belongs there.
        if (!entry.is_regular_file() || name == "MatchScene.xml") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("MatchPlane"), std::string::npos) << name;
    }
}

}  // namespace
