// The chat panel headless on the table's fixture: opening, the phrase list and its rows, phrases sent
// through the table with their pauses (3 s after a phrase, while typing and 1 s after), and rows the list
// does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/Label.h"
#include "tests/game/mj/TableTestSupport.h"
#include "ui/EditBoxWidget.h"
#include "ui/ZWLabel.h"
#include "voice/DBChat.h"
#include "voice/KXChatCell.h"

namespace {

// Puts the DBChat singleton into the scene of the table fixture and opens its panel before each
// test. Tests tap rows or call the panel's hooks, let the clock run with frames() at 0.25 s each,
// and compare what the table sent through sentFrames(). Destroying the singleton afterwards keeps
// one test's pauses out of the next.
class ChatPanel : public tabletest::TableTest {
public:
    void SetUp() override {
        tabletest::TableTest::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so it has to be asked
        // for here. The chat pointer then stays null, which TearDown allows for.
        if (HasFatalFailure()) return;
        chat = &DBChat::Instance();
        scene->addChild(chat);
        chat->Button_LiaoTian(nullptr, nullptr);
        // Drops what the table sent while it was set up, so that tests see only their own
        // commands.
        trace.commands.clear();
    }
    void TearDown() override {
        // The panel leaves the scene before the singleton is destroyed, and both happen before the
        // base takes the table down.
        if (chat) chat->removeFromParent();
        DBChat::DestroyInstance();
        tabletest::TableTest::TearDown();
    }

    // The (sub, expression index or chat size) of every frame command sent, in order.
    std::vector<std::pair<uint16_t, int>> sentFrames() const {
        std::vector<std::pair<uint16_t, int>> found;
        for (const tabletest::Command& command : trace.commands) {
            if (command.main != MDM_GF_FRAME) continue;
            // The size is checked first because the index is read from the first two bytes. Other
            // commands, and an expression too short for it, are listed with their size instead.
            const bool expression = command.sub == SUB_GF_USER_EXPRESSION && command.bytes.size() >= 2;
            found.emplace_back(
                command.sub, expression ? engine::loadLE<uint16_t>(command.bytes.data()) : int(command.size));
        }
        return found;
    }
    bool panelShown() { return chat->widgetIsVisible(); }
    // A tap of row's cell as a finger would make it.
    void touchRow(long row) {
        engine::TableViewCell* cell = chat->phraseList()->cellAtIndex(row);
        // On failure this leaves only touchRow; the test goes on and fails again at its own
        // checks.
        ASSERT_NE(cell, nullptr) << row;
        // The middle of the cell in world coordinates, so the touch has to find its way through
        // the dispatcher and the list to the row.
        const engine::Vec2 point =
            cell->convertToWorldSpace({KXChatCell::kWidth / 2, KXChatCell::kHeight / 2});
        director.eventDispatcher().touchBegan(0, point);
        director.eventDispatcher().touchEnded(0, point);
    }
    std::pair<uint16_t, int> phraseChat(long row) const {
        // Row r belongs to the script text Room_Chat_(15 + r), and its voice index is the same
        // number: row 2 has text 17 and expression 17.
        return {SUB_GF_USER_CHAT,
                int(utility::getScriptString("Room_Chat_" + std::to_string(15 + row)).size())};
    }

    DBChat* chat = nullptr;
};

TEST_F(ChatPanel, OpensWithNinePhraseRowsOfTheScriptTexts) {
    EXPECT_TRUE(panelShown());
    // An ASSERT, because the loop below indexes nine entries.
    ASSERT_EQ(chat->phrases().size(), 9u);
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(chat->phrases()[size_t(row)],
                  utility::getScriptString("Room_Chat_" + std::to_string(15 + row)));
    engine::TableView* list = chat->phraseList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getParent(), WidgetFun::getChildWidget(chat, "Chat_MSG_Node"));
    EXPECT_EQ(list->getContentSize().width, 475);
    EXPECT_EQ(list->getContentSize().height, 313);
    // The count covers the whole list, although cells are asked for below only up to the visible
    // row 6.
    EXPECT_EQ(list->getCellCount(), 9);
    // 313 units show rows 0 to 6 (the last one in part).
    auto* first = dynamic_cast<KXChatCell*>(list->cellAtIndex(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "ChatRow0");
    EXPECT_EQ(first->getContentSize().width, 465);
    EXPECT_EQ(first->getContentSize().height, 50);
    EXPECT_EQ(first->label()->getString(), chat->phrases()[0]);
    // Six rows of 50 take 300 of the 313 units, so 13 units of row 6 still show and its cell must
    // exist.
    EXPECT_NE(list->cellAtIndex(6), nullptr);
    EXPECT_EQ(list->cellAtIndex(6)->getName(), "ChatRow6");
}

TEST_F(ChatPanel, ATappedPhraseSendsItsTextAndVoiceIndexClosesThePanelAndPausesThreeSeconds) {
    touchRow(2);
    EXPECT_EQ(sentFrames(),
              (std::vector<std::pair<uint16_t, int>>{phraseChat(2), {SUB_GF_USER_EXPRESSION, 17}}));
    EXPECT_FALSE(panelShown());

    trace.commands.clear();
    // The phrase closed the panel, so it has to be opened again before a row can be touched.
    chat->Button_LiaoTian(nullptr, nullptr);
    frames(11);  // 2.75 s
    touchRow(3);
    EXPECT_TRUE(sentFrames().empty()) << "within 3 s";
    // Now 3.25 s after the phrase. The refused tap at 2.75 s must not have started a pause of its
    // own, or this one would be refused too.
    frames(2);
    touchRow(3);
    EXPECT_EQ(sentFrames(),
              (std::vector<std::pair<uint16_t, int>>{phraseChat(3), {SUB_GF_USER_EXPRESSION, 18}}));
}

// Sending a phrase closes the panel: its 3-s pause outlasts opening the panel again, the typing pause
// does not.
TEST_F(ChatPanel, OpeningAgainEndsTheTypingPauseButNotThePhrasePause) {
    auto* edit = dynamic_cast<EditBoxWidget*>(WidgetFun::getChildWidget(chat, "EditBox_Chat"));
    ASSERT_NE(edit, nullptr);
    chat->phraseTapped(0);
    // Typing starts after the phrase, so both pauses hold at once and can be told apart when the
    // panel opens again.
    edit->editBoxEditingDidBegin(edit);
    edit->setText("half typed");
    EXPECT_FALSE(chat->phraseReady());
    EXPECT_FALSE(chat->typingAllowsPhrase());
    chat->Button_LiaoTian(nullptr, nullptr);
    EXPECT_FALSE(chat->phraseReady()) << "within 3 s of the phrase";
    EXPECT_TRUE(chat->typingAllowsPhrase());
    // Opening also throws away the text that was half typed.
    EXPECT_EQ(edit->getText(), "");
    frames(13);
    EXPECT_TRUE(chat->phraseReady());
    // Opening the panel must not start a phrase pause of its own either.
    chat->Button_LiaoTian(nullptr, nullptr);
    EXPECT_TRUE(chat->phraseReady());
}

TEST_F(ChatPanel, NoPhraseWhileTypingNorWithinOneSecondAfter) {
    auto* edit = dynamic_cast<EditBoxWidget*>(WidgetFun::getChildWidget(chat, "EditBox_Chat"));
    ASSERT_NE(edit, nullptr);
    edit->editBoxEditingDidBegin(edit);
    // Calls the handler directly, without a touch, so only the pauses decide whether the phrase
    // goes out.
    chat->phraseTapped(1);
    EXPECT_TRUE(sentFrames().empty()) << "while typing";
    edit->editBoxEditingDidEnd(edit);
    frames(3);  // 0.75 s
    chat->phraseTapped(1);
    EXPECT_TRUE(sentFrames().empty()) << "within 1 s after";
    // Ending again restarts the second.
    edit->editBoxEditingDidBegin(edit);
    edit->editBoxEditingDidEnd(edit);
    // 1.5 s after the first end but 0.75 s after the second; a pause counted from the first end
    // would let the phrase through.
    frames(3);
    chat->phraseTapped(1);
    EXPECT_TRUE(sentFrames().empty());
    // 1.25 s after the second end.
    frames(2);
    chat->phraseTapped(1);
    EXPECT_EQ(sentFrames(),
              (std::vector<std::pair<uint16_t, int>>{phraseChat(1), {SUB_GF_USER_EXPRESSION, 16}}));
}

// A row the list does not have sends nothing and starts no pause.
TEST_F(ChatPanel, ARowOutsideTheListNeitherSendsNorHoldsTheNextPhrase) {
    // The first index past the nine rows, a negative one and one far outside.
    for (long row : {9L, -1L, 1000L}) {
        SCOPED_TRACE(row);
        chat->phraseTapped(row);
        EXPECT_TRUE(sentFrames().empty());
        EXPECT_TRUE(chat->phraseReady());
        EXPECT_TRUE(panelShown());
    }
    // The last valid row goes out at once, with no frames run in between, which shows that the
    // refused rows started no pause.
    chat->phraseTapped(8);
    EXPECT_EQ(sentFrames(),
              (std::vector<std::pair<uint16_t, int>>{phraseChat(8), {SUB_GF_USER_EXPRESSION, 23}}));
}

TEST_F(ChatPanel, TheSendButtonSendsTheTypedTextAndTheHideHookClosesThePanel) {
    auto* edit = dynamic_cast<EditBoxWidget*>(WidgetFun::getChildWidget(chat, "EditBox_Chat"));
    ASSERT_NE(edit, nullptr);
    edit->setText("typed");
    // Goes through the table's handler for the send button, which has to fetch the text from the
    // panel's edit box.
    table->DBButton_FaSong(WidgetFun::getChildWidget(chat, "DBButton_LiaoTianFaSong"), nullptr);
    // Typed text is sent alone, without a voice index; 5 is the length of "typed" without a
    // terminator.
    EXPECT_EQ(sentFrames(), (std::vector<std::pair<uint16_t, int>>{{SUB_GF_USER_CHAT, 5}}));
    EXPECT_FALSE(panelShown());
    EXPECT_FALSE(chat->isVisible());
}

TEST_F(ChatPanel, TheTablesChatButtonOpensThePanel) {
    // SetUp opened the panel, so it has to be closed for the button to show an effect.
    chat->hideAll();
    EXPECT_FALSE(panelShown());
    engine::Node* button = WidgetFun::getChildWidget(table, "Button_YouXiLiaoTian");
    ASSERT_NE(button, nullptr);
    // Runs the callbacks registered under the button's name instead of calling DBChat, so a lost
    // registration would fail here.
    WidgetManager::Instance().callButtonCallbacks("Button_YouXiLiaoTian", button,
                                                  WidgetFun::getUserInfo(button));
    EXPECT_TRUE(panelShown());
}

}  // namespace
