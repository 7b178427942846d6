// The small dialogs headless: the volumes (the music's floor, the store and a new start reading it), the
// settings opened from the lobby or the table, the news tabs (tab 2 asks for nothing; replies to their own
// widgets in UTF-8 as received; failures), the tips' panels and texts, sharing, and the back key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "ShellFixture.h"
#include "app/LobbyDialogs.h"
#include "engine/FileUtils.h"
#include "engine/Settings.h"
#include "engine/widgets/ListView.h"
#include "game/mj/LSound.h"
#include "tests/support/LogCapture.h"

namespace {

using apptest::ShellTest;

// Fixture for the lobby's dialogs: each test starts with a running client on the home screen.
// Buttons are pressed through the callback registry by widget name, so a test covers the
// registration of the handler as well as what it does.
class LobbyDialogsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // screens of a client that did not start.
        ASSERT_NE(start(), nullptr);
        KXScenceManager::Instance().InHomeScence();
    }
    static void press(const char* name, const std::string& idex = "") {
        // Without an idex the callback gets a null info, as for a plain button. Buttons that share
        // one name, such as the news tabs, are told apart by the string under "Idex".
        WidgetUserInfo* info = nullptr;
        if (!idex.empty()) {
            info = WidgetUserInfo::create();
            info->userInfo["Idex"] = idex;
        }
        WidgetManager::Instance().callButtonCallbacks(name, nullptr, info);
    }
    static bool shows(engine::Node* dialog, const char* panel) {
        return WidgetFun::isWidgetVisble(dialog, panel);
    }
};

TEST_F(LobbyDialogsTest, TheMusicBelowATenthIsOffTheEffectKeepsItsValueAndBothAreStored) {
    KXSetScence& set = KXSetScence::Instance();
    press("Button_SheZhi");
    EXPECT_TRUE(set.widgetIsVisible());
    set.setMusicValue(0.05f);
    set.setEffectValue(0.05f);
    EXPECT_EQ(LSound::getBGMVolume(), 0.0f);
    EXPECT_FLOAT_EQ(LSound::getEffectVolume(), 0.05f);
    set.setMusicValue(0.1f);
    EXPECT_FLOAT_EQ(LSound::getBGMVolume(), 0.1f) << "the floor itself plays";
    // The value goes below the floor again before closing, so that the store can tell the two
    // apart: it has to receive the floored 0, not the 0.05 that was set.
    set.setMusicValue(0.05f);
    press("Button_SetClose");
    EXPECT_FALSE(set.widgetIsVisible());
    // The default of 1 differs from both expected values, so a key that was never written fails
    // the check instead of passing as silence.
    EXPECT_EQ(engine::Settings::instance().getFloat(KXSetScence::kMusicKey, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(engine::Settings::instance().getFloat(KXSetScence::kEffectKey, 1.0f), 0.05f);

    // A new start reads the stored values before anything is opened.
    LSound::setBGMVolume(1.0f);
    // Both volumes are set to 1 first. Otherwise the checks after the restart could pass on values
    // still held by LSound from the first half of the test.
    LSound::setEffectVolume(1.0f);
    // The reference taken at the top belongs to the scenes that end here, so nothing below goes
    // through it.
    KXScenceManager::DestroyAll();
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(LSound::getBGMVolume(), 0.0f);
    EXPECT_FLOAT_EQ(LSound::getEffectVolume(), 0.05f);
}

TEST_F(LobbyDialogsTest, TheBackKeysCheckSavesTheSettings) {
    press("Button_SheZhi");
    KXSetScence::Instance().setEffectValue(0.5f);
    // Button_SetClose is never pressed here, so the stored 0.5 has to come from the back key's own
    // path.
    KXScenceManager::Instance().backToHome();
    EXPECT_FALSE(KXSetScence::Instance().widgetIsVisible());
    EXPECT_FLOAT_EQ(engine::Settings::instance().getFloat(KXSetScence::kEffectKey, 1.0f), 0.5f);
}

TEST_F(LobbyDialogsTest, FromTheLobbyTheAccountSwitchShowsFromTheTableTheDismissal) {
    KXSetScence& set = KXSetScence::Instance();
    press("Button_SheZhi");
    EXPECT_TRUE(shows(&set, "Button_SetTuiChu"));
    EXPECT_FALSE(shows(&set, "Button_DismissPrivate_Set"));
    press("Button_SetClose");
    press("Button_YouXiSheZhi");
    // The first opening left the account switch showing and the dismissal hidden. The second
    // opening therefore has to set both widgets, not only show its own.
    EXPECT_FALSE(shows(&set, "Button_SetTuiChu"));
    EXPECT_TRUE(shows(&set, "Button_DismissPrivate_Set"));
}

TEST_F(LobbyDialogsTest, TheNewsOpensOnTabZeroAndAsksForItsNotice) {
    KXNewsScence& news = KXNewsScence::Instance();
    // With nothing pending before the press, the request seen at the end can only come from
    // opening the dialog.
    EXPECT_FALSE(news.mission().isPending());
    press("Button_GongGao");
    EXPECT_TRUE(news.widgetIsVisible());
    EXPECT_TRUE(shows(&news, "NewsPlane0"));
    EXPECT_FALSE(shows(&news, "NewsPlane2"));
    EXPECT_TRUE(news.mission().isPending()) << "KX_NEWS_TXT_0 asked for";
}

TEST_F(LobbyDialogsTest, TabTwoIsFixedTextAndAsksForNothing) {
    KXNewsScence& news = KXNewsScence::Instance();
    // The dialog is shown directly and not through Button_GongGao, because that press asks for tab
    // 0's notice and would leave the mission pending, which would hide whether tab 2 asks for
    // anything.
    news.setVisible(true);
    press("Button_NewsShow", "2");
    EXPECT_TRUE(shows(&news, "NewsPlane2"));
    EXPECT_FALSE(shows(&news, "NewsPlane0"));
    EXPECT_FALSE(news.mission().isPending());
    EXPECT_EQ(WidgetFun::getText(&news, "News_Fixed_Txt"), utility::getScriptString("News_Fixed"));
    // One index past the last of the five tabs and one below the first: both leave the current
    // panel standing and start no request.
    press("Button_NewsShow", "5");
    press("Button_NewsShow", "-1");
    EXPECT_TRUE(shows(&news, "NewsPlane2")) << "no such tab";
    EXPECT_FALSE(news.mission().isPending());
}

// The mission hands over UTF-8: a second conversion garbled it. Each reply reaches its own key's widget,
// two in one frame too; a failure shows the server's text, or "NetError" when there is none.
TEST_F(LobbyDialogsTest, NoticeRepliesReachTheirOwnWidgetsAsReceived) {
    KXNewsScence& news = KXNewsScence::Instance();
    // The replies are handed straight to the callback, so the test needs neither a server nor a
    // request that was sent before.
    news.onGPPublicNoticeResult("KX_NEWS_TXT_1", 0, "活动：周末开房送房卡");
    news.onGPPublicNoticeResult("KX_NEWS_TXT_3", 0, "规则说明");
    EXPECT_EQ(WidgetFun::getText(&news, "KX_NEWS_TXT_1"), "活动：周末开房送房卡");
    EXPECT_EQ(WidgetFun::getText(&news, "KX_NEWS_TXT_3"), "规则说明");
    news.onGPPublicNoticeResult("KX_NEWS_TXT_4", 1, "没有这条公告。");
    EXPECT_EQ(WidgetFun::getText(&news, "KX_NEWS_TXT_4"), "没有这条公告。");
    news.onGPPublicNoticeResult("KX_NEWS_TXT_0", CGPublicNoticMission::kFailureCode, "");
    EXPECT_EQ(WidgetFun::getText(&news, "KX_NEWS_TXT_0"), utility::getScriptString("NetError"));
    news.onGPPublicNoticeResult("NoSuchWidget", 0, "x");  // nothing to fill
}

TEST_F(LobbyDialogsTest, TheTipsShowTheirPanelsAndTexts) {
    press("Button_XiaoXi");
    EXPECT_TRUE(DBNewTips::Instance().widgetIsVisible());
    EXPECT_EQ(WidgetFun::getText(&DBNewTips::Instance(), "XiaoXiTiShi"),
              utility::getScriptString("XiaoXi_None"));

    press("Button_ChongZhi");
    DBBuyCardTips& buy = DBBuyCardTips::Instance();
    EXPECT_TRUE(shows(&buy, "ChongZhiPlane"));
    EXPECT_TRUE(shows(&buy, "chongzhi"));
    EXPECT_FALSE(shows(&buy, "tishi"));
    EXPECT_EQ(WidgetFun::getText(&buy, "ChongZhiTiShi"), utility::getScriptString("BuyTip_Server"));

    press("Button_WanFaGuiZhe");
    EXPECT_TRUE(KXHelpScence::Instance().widgetIsVisible());
    // The about screen is entered directly, because Button_About is the button that closes it.
    AboutScene::Instance().EnterScence();
    EXPECT_TRUE(AboutScene::Instance().widgetIsVisible());
    press("Button_About");
    EXPECT_FALSE(AboutScene::Instance().widgetIsVisible());

    press("Button_HomeExit");
    EXPECT_TRUE(DBExitTips::Instance().widgetIsVisible());
    press("Button_FanHui");
    EXPECT_FALSE(DBExitTips::Instance().widgetIsVisible());
}

TEST_F(LobbyDialogsTest, ShareButtonsShareTheScriptLinkToAChatOrTheTimeline) {
    // The capture has to exist before the presses, since it can count only what is logged while it
    // lives.
    uitest::LogCapture log;
    press("Button_FengXiang");
    EXPECT_TRUE(DBShareWinxin::Instance().widgetIsVisible());
    press("Button_Qun");
    press("Button_PengYouQuan");
    // The desktop's share: the link as text (title, description, address) in share/last-link.txt.
    const std::string shared = "JniFun ShareUrlWX " + utility::getScriptString("ShareWeiXinUrl") + " to ";
    // The line ends in the target, 0 for the chat and 1 for the timeline. Counting each once also
    // catches two presses that went to the same target.
    EXPECT_EQ(log.count(shared + "0"), 1u);
    EXPECT_EQ(log.count(shared + "1"), 1u);
    std::ifstream in(engine::FileUtils::instance().writablePath() + "share/last-link.txt", std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two shares were made, yet the file has to equal a single link: the second share replaces the
    // text and does not append to it.
    EXPECT_EQ(text, utility::getScriptString("ShareWeiXinTitel") + "\n" +
                        utility::getScriptString("ShareWeiXinDesc") + "\n" +
                        utility::getScriptString("ShareWeiXinUrl"));
}

// The rules are taller than their list, which scrolls them: the text is its item, all of it inside.
TEST_F(LobbyDialogsTest, TheHelpScrollsTheRulesInItsList) {
    press("Button_WanFaGuiZhe");
    // The cast gives null both for a missing widget and for one of another type, and the assertion
    // below stops the test in either case.
    auto* list =
        dynamic_cast<engine::ListView*>(WidgetFun::getChildWidget(&KXHelpScence::Instance(), "HelpList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItems().size(), 1u);
    engine::Node* text = WidgetFun::getChildWidget(list, "HelpTxt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getParent(), list->getItem(0));
    EXPECT_EQ(WidgetFun::getTextStr(text), utility::getScriptString("Help_Rules"));
    EXPECT_GT(list->getInnerContainerSize().height, list->getContentSize().height) << "taller than the list";
    EXPECT_GE(list->getInnerContainerSize().height, text->getContentSize().height);
    // The position is taken before the jump, so the check compares movement and does not depend on
    // where the layout places the list.
    const float top = list->getInnerContainerPosition().y;
    list->jumpToBottom();
    EXPECT_GT(list->getInnerContainerPosition().y, top) << "the text moves up to show its end";
}

TEST_F(LobbyDialogsTest, TheBackKeyClosesOneDialogAtATimeAndHideAllClosesThemAll) {
    press("Button_WanFaGuiZhe");
    press("Button_XiaoXi");
    KXScenceManager::Instance().backToHome();
    // The help closes first although the tip was opened after it: the back key does not simply
    // close the dialog opened last.
    EXPECT_FALSE(KXHelpScence::Instance().widgetIsVisible());
    EXPECT_TRUE(DBNewTips::Instance().widgetIsVisible());
    KXScenceManager::Instance().backToHome();
    EXPECT_FALSE(DBNewTips::Instance().widgetIsVisible());
    press("Button_ChongZhi");
    press("Button_FengXiang");
    press("Button_GongGao");
    KXScenceManager::Instance().HideAll();
    // The list names the base type because the three pointers have different types, from which a
    // plain braced list could not deduce one.
    for (LobbyDialog* dialog : std::initializer_list<LobbyDialog*>{
             &DBBuyCardTips::Instance(), &DBShareWinxin::Instance(), &KXNewsScence::Instance()})
        EXPECT_FALSE(dialog->widgetIsVisible()) << dialog->getName();
}

// Callbacks bind by widget name in any layout: every name the screens register exists once across the
// shipped layouts and skin templates, except the repeats by design.
TEST_F(LobbyDialogsTest, EveryRegisteredButtonNameExistsOnceAcrossTheLayouts) {
    std::map<std::string, int> widgets;
    // Widgets of layouts, and children of skin templates (the table's seats are templates).
    const std::regex named("<(?:Widget|WidgetSkinChild) Name=\"([^\"]+)\"");
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(apptest::assetsDir() + "/Script")) {
        if (entry.path().extension() != ".xml") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator();
             ++it)
            ++widgets[(*it)[1]];
    }
    // These counts are exact: one copy more or one fewer in the layouts fails the test as well.
    const std::map<std::string, int> repeats = {{"Button_JoinNum", 10},
                                                {"Button_CreateRoom", 2},
                                                {"Button_NewsShow", 5},
                                                {"ButtonPlayerHeadClick", 4}};
    // Callbacks that actions call by name (no widget), and the settlement's share, which does nothing and has
    // no button of its own.
    const std::set<std::string> withoutWidget = {"KXMJButtonAction_ShowCard", "KXMJButtonAction_ShowNext",
                                                 "KXMJButton_JieSuanShare"};
    std::map<std::string, int> registrations;
    for (const auto& callback : WidgetManager::Instance().buttonCallbacks()) ++registrations[callback.name];
    // Two callbacks may share a name. The loop below compares widgets per name, so this pair still
    // needs just one Button_XiaoXi.
    EXPECT_EQ(registrations["Button_XiaoXi"], 2) << "the news dialog and the message tip";
    for (const auto& [name, count] : registrations) {
        if (withoutWidget.count(name)) continue;
        const auto repeat = repeats.find(name);
        // Looking up a name that no layout has inserts it with 0, so a missing widget fails
        // against the expected 1.
        EXPECT_EQ(widgets[name], repeat == repeats.end() ? 1 : repeat->second) << name;
    }
}

}  // namespace
