// Each screen of the shell drawn in a real GL context (Mesa under Xvfb) and checked drawn: the backdrop
// covers the frame, the pictures and texts differ from it, and a dialog changes the frame where it opens.
// The screenshots are kept in the test's build folder for a look. Skipped without a display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "app/KXGame.h"
#include "app/KXHomeScence.h"
#include "app/KXLogonScence.h"
#include "app/KXPrivateScenceKX.h"
#include "app/KXScenceManager.h"
#include "app/LobbyDialogs.h"
#include "app/Pop_UpDate.h"
#include "engine/FileUtils.h"
#include "engine/Settings.h"
#include "engine/render/SpriteFrame.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/TextField.h"
#include "tests/support/ClientState.h"
#include "tests/support/PixelFixture.h"
#include "ui/NoticeMsg.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "voice/DBChat.h"

namespace {

class ScreenPixelTest : public pixeltest::PixelFixture<1280, 720> {
protected:
    void prepare() override {
        m_data = testsupport::prepareClientState("mj-screens");
        ASSERT_FALSE(m_data.empty());
    }
    void SetUp() override {
        PixelFixture::SetUp();
        if (IsSkipped()) return;
        KXGame* game = KXGame::create();
        ASSERT_NE(game, nullptr);
        scene->addChild(game);
        director.mainLoop(0);
    }
    void TearDown() override {
        KXScenceManager::DestroyAll();
        PixelFixture::TearDown();
        testsupport::releaseClientState(m_data);
    }

    // Draws a frame, keeps it as name.png and checks it drawn: no black left where the backdrop is, and
    // more than a backdrop's few colours.
    engine::Image screenshot(const std::string& name) {
        director.mainLoop(0.0f);
        engine::Image image = draw();
        image.saveToFile(std::string(MJ_SCREENSHOT_DIR) + "/" + name + ".png");
        std::set<std::uint32_t> colours;
        int black = 0;
        for (int y = 0; y < kHeight; y += 4) {
            for (int x = 0; x < kWidth; x += 4) {
                const std::uint32_t rgb = rgbAt(image, x, y);
                colours.insert(rgb);
                black += rgb == 0;
            }
        }
        EXPECT_EQ(black, 0) << name << ": the backdrop leaves black";
        EXPECT_GT(colours.size(), 200u) << name << ": too few colours for pictures and texts";
        return image;
    }
    // The share of sampled pixels of a box (bottom left x0, y0, y up) that differ between two frames.
    static double changed(const engine::Image& a, const engine::Image& b, int x0, int y0, int width,
                          int height) {
        int differing = 0, total = 0;
        for (int y = y0; y < y0 + height; y += 2) {
            for (int x = x0; x < x0 + width; x += 2) {
                ++total;
                differing += rgbAt(a, x, y) != rgbAt(b, x, y);
            }
        }
        return static_cast<double>(differing) / total;
    }

    std::string m_data;
};

TEST_F(ScreenPixelTest, TheSplashIsDrawn) {
    const engine::Image image = screenshot("screen_splash");
    // The logo's red disc at its centre.
    const pixeltest::Rgb centre = at(image, 640, 410);
    EXPECT_GT(centre.r, 150);
    EXPECT_LT(centre.g, 100);
}

TEST_F(ScreenPixelTest, TheLogonScreenIsDrawnWithItsButtons) {
    KXScenceManager::Instance().InLogonScence();
    CMD_MB_IsIosShenHe answer{};
    KXLogonScence::Instance().onGPBackGameIOSResult(&answer);
    const engine::Image image = screenshot("screen_logon");
    // The WeChat button's green around its bubble.
    const pixeltest::Rgb button = at(image, 700, 230);
    EXPECT_GT(button.g, button.r + 40);
}

TEST_F(ScreenPixelTest, TheHomeScreenIsDrawnAndTheUpdatePromptOpensOverIt) {
    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    user->dwGameID = 123456;
    plaza::copyTextField(user->szNickName, "玩家一号");
    KXScenceManager::Instance().InHomeScence();
    KXHomeScence::Instance().ShowPaoMaDeng({"欢迎来到四人麻将"});
    for (int i = 0; i < 30; ++i) director.mainLoop(1.0f / 30);
    const engine::Image home = screenshot("screen_home");
    Pop_UpDate::Instance().EnterScence();
    for (int i = 0; i < 10; ++i) director.mainLoop(1.0f / 30);
    const engine::Image prompt = screenshot("screen_update");
    EXPECT_GT(changed(home, prompt, 400, 250, 480, 220), 0.9) << "the panel covers the middle";
}

// Each panel of the private-room scene and each dialog over the home screen: the panel covers the middle,
// and the pictures are kept for a look.
TEST_F(ScreenPixelTest, EachLobbyDialogIsDrawnOverTheHomeScreen) {
    KXScenceManager::Instance().InHomeScence();
    for (int i = 0; i < 5; ++i) director.mainLoop(1.0f / 30);
    const engine::Image home = screenshot("screen_home_plain");
    auto press = [](const char* name, const char* idex = nullptr) {
        WidgetUserInfo* info = nullptr;
        if (idex) {
            info = WidgetUserInfo::create();
            info->userInfo["Idex"] = idex;
        }
        WidgetManager::Instance().callButtonCallbacks(name, nullptr, info);
    };
    const struct {
        const char* shot;
        std::function<void()> open;
    } dialogs[] = {
        {"screen_private_create", [&] { press("Button_ChuangJian"); }},
        {"screen_private_rules",
         [&] {
             press("Button_ChuangJian");
             press("Button_GameSzClass0", "0");
         }},
        {"screen_private_join",
         [&] {
             press("Button_JiaRu");
             for (const char* digit : {"1", "1", "2", "3"}) press("Button_JoinNum", digit);
         }},
        {"screen_settings", [&] { press("Button_SheZhi"); }},
        {"screen_news", [&] { KXNewsScence::Instance().EnterScence(); }},
        {"screen_news_keys",
         [&] {
             KXNewsScence::Instance().EnterScence();
             press("Button_NewsShow", "2");
         }},
        {"screen_exit", [&] { press("Button_HomeExit"); }},
        {"screen_messages", [&] { press("Button_XiaoXi"); }},
        {"screen_buy", [&] { press("Button_ChongZhi"); }},
        {"screen_share", [&] { press("Button_FengXiang"); }},
        {"screen_help", [&] { press("Button_WanFaGuiZhe"); }},
        {"screen_about", [&] { AboutScene::Instance().EnterScence(); }},
    };
    for (const auto& dialog : dialogs) {
        KXScenceManager::Instance().InHomeScence();
        dialog.open();
        for (int i = 0; i < 10; ++i) director.mainLoop(1.0f / 30);
        const engine::Image shown = screenshot(dialog.shot);
        EXPECT_GT(changed(home, shown, 400, 250, 480, 220), 0.9)
            << dialog.shot << ": the panel covers the middle";
    }
}

// In a window the shared text also lands on the clipboard, and a top message says so.
TEST_F(ScreenPixelTest, SharingPutsTheTextOnTheClipboard) {
    KXScenceManager::Instance().InHomeScence();
    SDL_SetClipboardText("");
    WidgetManager::Instance().callButtonCallbacks("Button_Qun", nullptr, nullptr);
    char* clipboard = SDL_GetClipboardText();
    const std::string text = clipboard ? clipboard : "";
    SDL_free(clipboard);
    EXPECT_EQ(text, utility::getScriptString("ShareWeiXinTitel") + " " +
                        utility::getScriptString("ShareWeiXinDesc") + " " +
                        utility::getScriptString("ShareWeiXinUrl"));
    EXPECT_EQ(WidgetFun::getText(&NoticeMsg::Instance(), "TopMsg"), utility::getScriptString("Share_Copied"));
}

// The table with a bubble and an expression at every seat, then with the chat panel open over it.
TEST_F(ScreenPixelTest, TheTablesBubblesExpressionsAndChatPanelAreDrawn) {
    KXScenceManager::Instance().HideAll();
    KXMJGameScence& table = KXMJGameScence::Instance();
    table.EnterScence();
    for (int i = 0; i < 5; ++i) director.mainLoop(1.0f / 30);
    const engine::Image bare = screenshot("screen_table_plain");
    for (int view = 0; view < 4; ++view) {
        table.getSeat(view)->showChat(utility::getScriptString("Room_Chat_" + std::to_string(15 + view * 2)));
        table.getSeat(view)->showExpression(view * 4);
    }
    for (int i = 0; i < 5; ++i) director.mainLoop(1.0f / 30);
    const engine::Image chat = screenshot("screen_table_chat");
    // The bottom seat's bubble grows to the right of (120, 290), the right seat's to the left of (1160, 290).
    EXPECT_GT(changed(bare, chat, 124, 294, 80, 30), 0.5) << "the bottom seat's bubble";
    EXPECT_GT(changed(bare, chat, 1076, 294, 80, 30), 0.5) << "the right seat's bubble";
    WidgetManager::Instance().callButtonCallbacks("Button_YouXiLiaoTian", nullptr, nullptr);
    for (int i = 0; i < 10; ++i) director.mainLoop(1.0f / 30);
    ASSERT_TRUE(DBChat::Instance().widgetIsVisible());
    const engine::Image panel = screenshot("screen_chat_panel");
    EXPECT_GT(changed(chat, panel, 660, 80, 480, 560), 0.8) << "the panel covers the right of the table";
}

// The table of a private room before its first hand (room number, hands, rules label, invitation and
// dismissal buttons), then with a running dismissal vote over it.
TEST_F(ScreenPixelTest, TheTablesPrivateRoomLayerAndItsVotePlaneAreDrawn) {
    KXScenceManager::Instance().HideAll();
    KXMJGameScence& table = KXMJGameScence::Instance();
    table.EnterScence();
    for (int i = 0; i < 5; ++i) director.mainLoop(1.0f / 30);
    const engine::Image bare = screenshot("screen_table_bare");
    CMD_GF_Private_Room_Info info;
    info.cbGameType = 0;
    info.dwRuleMask = 2;
    info.dwRoomNum = 123456;
    info.dwPlayTotal = 8;
    table.OnSocketSubPrivateRoomInfo(&info);
    for (int i = 0; i < 5; ++i) director.mainLoop(1.0f / 30);
    const engine::Image room = screenshot("screen_table_private");
    EXPECT_GT(changed(bare, room, 0, 0, kWidth, kHeight), 0.01) << "the room's layer is drawn";
    // The top bar's parts lie on the screen and clear of each other, the rules label too.
    const char* parts[] = {"KXMJButton_GameExit", "PrivateInfo:RoomID", "PrivateInfo:RoomNumBack",
                           "PrivateInfo:Button_DismissPrivate", "YouXi_GuiZe:role"};
    std::vector<engine::Rect> boxes;
    for (const char* part : parts) {
        // The rules label is a plain node in its holder.
        engine::Node* node = std::string(part) == "YouXi_GuiZe:role"
                                 ? WidgetFun::getChildWidget(&table, "YouXi_GuiZe")->getChildByName("role")
                                 : WidgetFun::getChildWidget(&table, part);
        ASSERT_NE(node, nullptr) << part;
        const engine::Vec2 low = node->convertToWorldSpace({0, 0});
        const engine::Vec2 high =
            node->convertToWorldSpace({node->getContentSize().width, node->getContentSize().height});
        boxes.emplace_back(low.x, low.y, high.x - low.x, high.y - low.y);
        EXPECT_GT(high.x - low.x, 0.0f) << part;
        EXPECT_TRUE(low.x >= 0 && low.y >= 0 && high.x <= kWidth && high.y <= kHeight)
            << part << " off the screen";
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].intersects(boxes[j])) << parts[i] << " overlaps " << parts[j];
    CMD_GF_Private_Dismiss_Info vote{};
    vote.dwDismissUserCount = 1;
    vote.dwValue = 120;
    table.OnSocketSubPrivateDismissInfo(&vote);
    for (int i = 0; i < 5; ++i) director.mainLoop(1.0f / 30);
    const engine::Image plane = screenshot("screen_table_vote");
    EXPECT_GT(changed(room, plane, 440, 260, 400, 200), 0.5) << "the vote plane covers the middle";
}

// The table's invitation goes through the program's share: on the clipboard in a window, with a top message.
TEST_F(ScreenPixelTest, TheRoomInvitationPutsItsTextOnTheClipboard) {
    CMD_GF_Private_Room_Info info;
    info.cbGameType = 0;
    info.dwRuleMask = 4;
    info.dwRoomNum = 123456;
    info.dwPlayTotal = 16;
    KXMJGameScence::Instance().OnSocketSubPrivateRoomInfo(&info);
    SDL_SetClipboardText("");
    WidgetManager::Instance().callButtonCallbacks("XZDDButton_WeiXinFriend", nullptr, nullptr);
    char* clipboard = SDL_GetClipboardText();
    const std::string text = clipboard ? clipboard : "";
    SDL_free(clipboard);
    EXPECT_EQ(text, utility::getScriptString("ShareWeiXinTitel") + " " +
                        utility::getScriptReplaceValueStr("PrivateTxt1", "123456") + " " +
                        utility::getScriptString("class0") + " 16" + utility::getScriptString("jushu") + " " +
                        utility::getScriptString("HuRight26") + " " +
                        utility::getScriptString("ShareWeiXinUrl"));
    EXPECT_EQ(WidgetFun::getText(&NoticeMsg::Instance(), "TopMsg"), utility::getScriptString("Share_Copied"));
}

}  // namespace
