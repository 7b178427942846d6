// Start-up and screen switching: the creation order, the splash's 3 seconds, "only home visible" after a
// switch, the pop-up closed by HideAll, the back key's order, the UI test mode and the extra value files.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShellFixture.h"
#include "app/KXHomeScence.h"
#include "app/KXLogonScence.h"
#include "app/KXSplashScence.h"
#include "app/Pop_UpDate.h"
#include "game/mj/KXMJGameScence.h"
#include "record/DBZhanJiScence.h"
#include "ui/EffectScence.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"
#include "voice/DBChat.h"

namespace {

using apptest::ShellTest;

// Each test builds the client anew with the fixture's start() or with KXGame::create. It then
// drives the client by calls on the screen singletons, by keys and taps sent through the backend,
// or by letting time pass with seconds(), and reads back which nodes and panels show. The start is
// checked with ASSERT because the steps after it use the screens or the game object it makes. A
// node's visibility and its panels' visibility are separate facts here, so the tests choose
// between isVisible() and widgetIsVisible() with care.
class ScenceManagerTest : public ShellTest {};

// The whole child list is compared, so a screen that is missing, added twice, moved in the order
// or given another z-order fails the test.
TEST_F(ScenceManagerTest, ScreensAreMadeOnceInTheirOrderAndDrawInIt) {
    ASSERT_NE(start(), nullptr);
    // Creation order with each screen's z-order ("" the effect layer, which has no name of its own); the
    // table comes with the game manager, before the home screen.
    std::vector<std::pair<std::string, int>> expected = {{"KXMJGameScence", -1},
                                                         {"KXHomeScence", -2},
                                                         {"KXLogonScence", 0},
                                                         {"KXSplashScence", 0},
                                                         {"KXPrivateScenceKX", 0},
                                                         {"KXNewsScence", 0},
                                                         {"KXHelpScence", 0},
                                                         {"KXSetScence", 0},
                                                         {"PopScence", 10},
                                                         {"", 0},
                                                         {"NoticeMsg", 10},
                                                         {"DBBuyCardTips", 0},
                                                         {"DBExitTips", 0},
                                                         {"DBZhanJiScence", 0},
                                                         {"DBChat", 0},
                                                         {"DBNewTips", 0},
                                                         {"DBShareWinxin", 0},
                                                         {"KXGameReplayScence", 0},
                                                         {"Pop_UpDate", 0},
                                                         {"AboutScene", 0},
                                                         {"MatchScene", 0}};
    // Children draw by z-order, then in the order they were added.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // After the sort the table begins with KXHomeScence (-2) and KXMJGameScence (-1), runs through
    // the zeros in creation order and ends with PopScence and NoticeMsg, both 10. A plain sort
    // could shuffle the equal z-orders.
    std::vector<std::pair<std::string, int>> actual;
    for (engine::Node* child : KXScenceManager::Instance().getRootNode()->getChildren()) {
        // The effect layer is recognised by its address, and its name is replaced by the "" used
        // in the table.
        const bool effect = child == &EffectScence::Instance();
        actual.emplace_back(effect ? "" : child->getName(), child->getLocalZOrder());
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(ScenceManagerTest, TheSplashShowsForThreeSecondsThenTheLogonScreenWhateverTheInput) {
    ASSERT_NE(start(), nullptr);
    EXPECT_TRUE(KXSplashScence::Instance().isVisible());
    EXPECT_FALSE(KXLogonScence::Instance().isVisible());
    // A key and a tap arrive while the splash is up; neither may shorten its time.
    backend.key(engine::KeyCode::Back);
    backend.tap({640, 360});
    seconds(2.625f);  // with the start's frame, at most 2.75 s
    EXPECT_TRUE(KXSplashScence::Instance().isVisible());
    EXPECT_FALSE(KXLogonScence::Instance().isVisible());
    // The total is now at least 2.625 + 0.5 = 3.125 s, past the 3 seconds whatever the start's
    // frame took.
    seconds(0.5f);
    EXPECT_FALSE(KXSplashScence::Instance().isVisible());
    EXPECT_TRUE(KXLogonScence::Instance().isVisible());
}

// Visible screens that can cover the home screen: every screen but the notices, the effect layer and the
// two dialogs whose node stays shown and whose panels tell whether they are open.
std::vector<std::string> coveringScreens(const std::vector<std::string>& visible) {
    // Order and repeats are kept, so equality with a one-name vector means that exactly one
    // covering screen shows.
    std::vector<std::string> result;
    for (const std::string& name : visible)
        if (name != "NoticeMsg" && name != "PopScence" && name != "Pop_UpDate" && !name.empty())
            result.push_back(name);
    return result;
}

TEST_F(ScenceManagerTest, GoingHomeFromAnyScreenLeavesOnlyTheHomeScreenAndClosesThePopUp) {
    ASSERT_NE(start(), nullptr);
    KXScenceManager& scenes = KXScenceManager::Instance();
    // The prompt, the table and the warning are all opened first, so that going home has something
    // of each kind to close.
    scenes.showUpdateTip();
    KXMJGameScence::Instance().EnterScence();
    // Both answers raise the same counter, so a call of either one shows up in the final check.
    int answered = 0;
    PopScence::Instance().showZuoBiTipPlane(
        "same address", [&] { ++answered; }, [&] { ++answered; });
    // Without this check the later "not visible" would also pass if the warning had never opened.
    ASSERT_TRUE(PopScence::Instance().widgetIsVisible());
    scenes.InHomeScence();
    EXPECT_EQ(coveringScreens(visibleScreens()), std::vector<std::string>{"KXHomeScence"});
    // coveringScreens() leaves these two dialogs out, so their panels are asked directly.
    EXPECT_FALSE(Pop_UpDate::Instance().widgetIsVisible());
    EXPECT_FALSE(PopScence::Instance().widgetIsVisible());
    // The warning's buttons no longer reach the closed session.
    PopScence::Instance().Button_JieSanFangJian(nullptr, nullptr);
    PopScence::Instance().Button_PopCancel(nullptr, nullptr);
    EXPECT_EQ(answered, 0);
}

TEST_F(ScenceManagerTest, TheTableClosingReturnsHome) {
    ASSERT_NE(start(), nullptr);
    KXMJGameScence::Instance().EnterScence();
    ASSERT_TRUE(KXMJGameScence::Instance().isVisible());
    // Nothing in the test asks for the home screen, so closing the table must itself bring it up.
    KXMJGameScence::Instance().CloseGameClient();
    EXPECT_FALSE(KXMJGameScence::Instance().isVisible());
    EXPECT_EQ(coveringScreens(visibleScreens()), std::vector<std::string>{"KXHomeScence"});
}

TEST_F(ScenceManagerTest, TheBackKeyClosesTheUpdatePromptAndThePopUpOneAtATimeBeforeAskingToExit) {
    ASSERT_NE(start(), nullptr);
    KXScenceManager& scenes = KXScenceManager::Instance();
    // The home screen comes first, since switching to it would close the dialogs opened below.
    scenes.InHomeScence();
    scenes.showUpdateTip();
    PopScence::Instance().showAccessPlane("leave?", [] {}, {});
    // The pop-up comes before the update prompt in the order: one key, one dialog.
    backend.key(engine::KeyCode::Back);
    EXPECT_FALSE(PopScence::Instance().widgetIsVisible());
    EXPECT_TRUE(Pop_UpDate::Instance().widgetIsVisible());
    backend.key(engine::KeyCode::Back);
    EXPECT_FALSE(Pop_UpDate::Instance().widgetIsVisible());
    // The second key is used up by the prompt, so the home screen stays.
    EXPECT_TRUE(KXHomeScence::Instance().isVisible());
}

TEST_F(ScenceManagerTest, TheBackKeyWithNoDialogOpenAsksToExitAndAHiddenHomeIgnoresIt) {
    ASSERT_NE(start(), nullptr);
    // The logon screen takes the home screen's place, which sets up the case where the key must do
    // nothing.
    KXScenceManager::Instance().InLogonScence();
    backend.key(engine::KeyCode::Back);
    EXPECT_FALSE(PopScence::Instance().widgetIsVisible()) << "the home screen is hidden";
    KXScenceManager::Instance().InHomeScence();
    backend.key(engine::KeyCode::Back);
    EXPECT_TRUE(PopScence::Instance().widgetIsVisible()) << "the exit confirmation";
    // widgetIsVisible() only tells that some panel is open; this names the one expected.
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "AccessPlane"));
}

// The chat panel, the last in the back key's order: one call closes it and leaves the table; HideAll
// closes it too.
TEST_F(ScenceManagerTest, TheBackOrderClosesTheChatPanelAndHideAllClosesItToo) {
    ASSERT_NE(start(), nullptr);
    // Clears the splash left by the start before the table is entered.
    KXScenceManager::Instance().HideAll();
    KXMJGameScence::Instance().EnterScence();
    DBChat& chat = DBChat::Instance();
    chat.Button_LiaoTian(nullptr, nullptr);
    ASSERT_TRUE(chat.widgetIsVisible());
    // The back order is called directly, without a key. Despite its name it stays on the table
    // when it has a dialog to close.
    KXScenceManager::Instance().backToHome();
    EXPECT_FALSE(chat.widgetIsVisible());
    EXPECT_TRUE(KXMJGameScence::Instance().isVisible());
    EXPECT_FALSE(PopScence::Instance().widgetIsVisible()) << "no exit question while a dialog closed";
    chat.Button_LiaoTian(nullptr, nullptr);
    KXScenceManager::Instance().HideAll();
    EXPECT_FALSE(chat.widgetIsVisible());
    // The node is checked besides the panels, because hidden panels alone would leave it shown.
    EXPECT_FALSE(chat.isVisible());
}

// A screen's node alone is not an open screen: only its panels are; HideAll hides the node too.
TEST_F(ScenceManagerTest, AScreenWhoseNodeAloneShowsIsNotReportedOpenAndHideAllHidesIt) {
    ASSERT_NE(start(), nullptr);
    DBZhanJiScence& records = DBZhanJiScence::Instance();
    records.setVisible(true);
    EXPECT_FALSE(records.widgetIsVisible());
    KXScenceManager::Instance().HideAll();
    EXPECT_FALSE(records.isVisible());
}

TEST_F(ScenceManagerTest, ExtraValueFilesReplaceTheShippedValues) {
    // "address" is in both files and "FreeLogon" only in the first, which tests replacing and
    // keeping across two extra files.
    const std::string first = valuesFile("first.xml", R"(<ScriptValueStr Key="address" Value="10.0.0.1"/>
        <ScriptValueInt Key="FreeLogon" Value="1"/>)");
    const std::string second =
        valuesFile("second.xml", R"(<ScriptValueStr Key="address" Value="10.0.0.2"/>)");
    ASSERT_NE(start({first, second}), nullptr);
    EXPECT_EQ(utility::getScriptString("address"), "10.0.0.2");
    EXPECT_EQ(ScriptData<int>("FreeLogon").Value(), 1);
    EXPECT_EQ(ScriptData<int>("Port").Value(), 8600) << "a value no extra file names stays";
}

TEST_F(ScenceManagerTest, AnUnreadableValuesFileStopsTheStart) {
    EXPECT_EQ(KXGame::create({m_data + "/missing.xml"}), nullptr);
    const std::string broken = m_data + "/broken.xml";
    // The text breaks off inside a tag, so it cannot be parsed. The temporary stream closes at the
    // end of this statement, which puts the text on disk before create() reads it.
    std::ofstream(broken) << "<ScriptValue><ScriptValueStr Key=\"a\"";
    EXPECT_EQ(KXGame::create({broken}), nullptr);
}

TEST_F(ScenceManagerTest, TheUiTestModeShowsOneLayoutAndNoScreen) {
    const std::string values =
        valuesFile("uitest.xml", R"(<ScriptValueStr Key="UITest" Value="Script/KXHomeScence.xml"/>)");
    KXGame* game = start({values});
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->isUITest());
    // InstanceIfExists() can answer null, so it shows that the start built no scene manager and
    // neither of the two screens below.
    EXPECT_EQ(KXScenceManager::InstanceIfExists(), nullptr);
    EXPECT_EQ(KXLogonScence::InstanceIfExists(), nullptr);
    EXPECT_EQ(KXHomeScence::InstanceIfExists(), nullptr);
    engine::Node* root = game->getChildByTag(KXGame::kUITestRootTag);
    ASSERT_NE(root, nullptr);
    // A widget of the home layout is found under the test root although no home screen exists, so
    // the layout itself was loaded.
    EXPECT_NE(WidgetFun::getChildWidget(root, "paomadeng"), nullptr);
    engine::Node* overlay = root->getChildByTag(KXGame::kUITestOverlayTag);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getOpacity(), 128);
    // Each call flips the overlay between 128, about half of 255, and 0.
    game->reMask(nullptr);
    EXPECT_EQ(overlay->getOpacity(), 0);
    game->reMask(nullptr);
    EXPECT_EQ(overlay->getOpacity(), 128);
    // The root pointer is used again after the reload, so the root must survive it. The overlay is
    // looked up afresh, since the old pointer might no longer be valid, and must be back at 128.
    game->reLoad(nullptr);
    EXPECT_NE(WidgetFun::getChildWidget(root, "paomadeng"), nullptr);
    EXPECT_EQ(root->getChildByTag(KXGame::kUITestOverlayTag)->getOpacity(), 128);
}

TEST_F(ScenceManagerTest, TheUiTestModeRefusesALayoutOutsideTheAssets) {
    // Refused are a leading "..", one in the middle of the path, an absolute path and a bare "..".
    for (const char* name : {"../secrets.xml", "Script/../../x.xml", "/etc/passwd", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(KXGame::isSafeLayoutName(name));
    }
    // Two dots inside a longer name are allowed; only a path part that is exactly ".." climbs out
    // of a folder.
    for (const char* name : {"Script/KXHomeScence.xml", "a..b.xml", "Script/..hidden.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(KXGame::isSafeLayoutName(name));
    }
    const std::string values =
        valuesFile("uitest.xml", R"(<ScriptValueStr Key="UITest" Value="../outside.xml"/>)");
    KXGame* game = start({values});
    ASSERT_NE(game, nullptr);
    // A refused layout does not fail the start: create() still returns a game, with the test mode
    // off and the scene manager built.
    EXPECT_FALSE(game->isUITest());
    EXPECT_NE(KXScenceManager::InstanceIfExists(), nullptr) << "the client starts normally instead";
}

TEST_F(ScenceManagerTest, ExitGameEndsTheLoop) {
    ASSERT_NE(start(), nullptr);
    // No frame runs between the call and the check, so ExitGame() must mark the director as ended
    // at once.
    KXGame::ExitGame();
    EXPECT_TRUE(director.isEnded());
}

}  // namespace
