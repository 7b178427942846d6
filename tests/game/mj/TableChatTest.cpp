// Quick chat at the table, headless: what the session's chat and expression records show at the sender's
// seat (the bubble, its wrap and hide, the expression sprite and its frames, the phrase voices), and what
// the chat panel's buttons make the table send.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TableTestSupport.h"
#include "engine/render/Animation.h"
#include "engine/render/Label.h"
#include "engine/render/SpriteFrame.h"

namespace {

using tabletest::kMe;

// Sends chat and expression records through the session and checks what appears under the sender's
// player node; in the other direction it presses chat buttons and reads the commands left in the
// trace. Bubbles and sprites hide on a timer, and tests step it with frames() at a quarter of a
// second each. One test calls the table directly to get round the session's own termination of the
// text. The hides counter, fed by a hook set after the base setup, tells whether the chat panel
// was asked to close.
class TableChat : public tabletest::TableTest {
public:
    void SetUp() override {
        tabletest::TableTest::SetUp();
        // A fatal failure in the base setup returns only from that function, so this check keeps
        // the hook from being set on a table that may not exist.
        if (HasFatalFailure()) return;
        table->setChatHideHook([this] { ++hides; });
    }

    // The chat record as the session passes it on, from a payload of size bytes.
    void chatPayload(uint32_t sender, const std::string& text, int size = int(sizeof(CMD_GR_S_UserChat))) {
        // The buffer holds at least a whole record even when size is smaller, so the writes below
        // stay inside it; only the size passed to the session is short.
        std::vector<char> payload(std::max<size_t>(size_t(size), sizeof(CMD_GR_S_UserChat)), 0);
        // The head is written by offset in little-endian order: the text length at 0, the sender
        // at 6. The length is that of the whole text, even where size cuts the record shorter.
        engine::storeLE<uint16_t>(payload.data(), uint16_t(text.size()));
        engine::storeLE<uint32_t>(payload.data() + 6, sender);
        std::memcpy(payload.data() + USER_CHAT_HEAD, text.data(),
                    std::min<size_t>(text.size(), LEN_USER_CHAT));
        session->onEventTCPSocketRead(MDM_GF_FRAME, SUB_GF_USER_CHAT, payload.data(), size);
    }
    void expression(uint32_t sender, uint16_t index) {
        // The index comes before the sender in the record, the reverse of this helper's
        // parameters.
        CMD_GR_S_UserExpression record{index, sender, 0};
        session->onEventTCPSocketRead(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, &record, int(sizeof record));
    }
    engine::Node* bubbleOf(int chair) {
        return WidgetFun::getChildWidget(seatOf(chair)->getPlayerNode(), "LiaoTiaoKuang");
    }
    engine::Label* labelOf(int chair) {
        engine::Node* bubble = bubbleOf(chair);
        // Null when the seat has no label yet or the child is of another type, so tests assert on
        // the pointer before they read the text.
        return bubble ? dynamic_cast<engine::Label*>(bubble->getChildByName("lable")) : nullptr;
    }
    engine::Node* spriteOf(int chair) {
        engine::Node* mark = WidgetFun::getChildWidget(seatOf(chair)->getPlayerNode(), "LiaoTiaoBiaoQing");
        // The sprite is a sibling of the marker widget, not its child, so the search goes through
        // the marker's parent. Null means that the seat has not played an expression.
        return mark && mark->getParent() ? mark->getParent()->getChildByName("spAnimation") : nullptr;
    }
    std::vector<tabletest::Command> frameCommands() const {
        std::vector<tabletest::Command> found;
        // The trace also records other main commands, which would upset the counts of the chat
        // tests.
        for (const tabletest::Command& command : trace.commands)
            if (command.main == MDM_GF_FRAME) found.push_back(command);
        return found;
    }
    // A button carrying "Idex".
    engine::Node* buttonWithIdex(const std::string& idex) {
        engine::Node* button = engine::Node::create();
        WidgetFun::setWidgetUserInfo(button, "Idex", idex);
        return button;
    }

    int hides = 0;
};

TEST_F(TableChat, AChatRecordShowsItsTextAtTheSendersSeatOnly) {
    for (int chair = 0; chair < 4; ++chair) {
        SCOPED_TRACE(chair);
        chatPayload(kMe + uint32_t(chair), "seat " + std::to_string(chair));
        ASSERT_NE(labelOf(chair), nullptr);
        EXPECT_EQ(labelOf(chair)->getString(), "seat " + std::to_string(chair));
        EXPECT_TRUE(bubbleOf(chair)->isVisible());
        // 9 frames are 2.25 s, just past the hide at 2 s.
        frames(9);
        EXPECT_FALSE(bubbleOf(chair)->isVisible()) << "hidden 2 s later";
    }
    // A sender at none of the four chairs; no bubble may open for him.
    chatPayload(kMe + 9, "nobody's");
    for (int chair = 0; chair < 4; ++chair) EXPECT_FALSE(bubbleOf(chair)->isVisible());
}

TEST_F(TableChat, TheBubbleFitsItsTextWrapsAt320AndPlacesTheTextByItsIdex) {
    struct Case {
        const char* name;
        std::string text;
        bool wraps;
    };
    std::string wide;
    // Twenty characters of three bytes each, so this text has the same 60 bytes as the row of w
    // but only a third of the characters.
    for (int i = 0; i < 20; ++i) wide += "\xe4\xb8\xad";
    const Case cases[] = {
        {"short", "ok", false}, {"long", std::string(60, 'w'), true}, {"wide characters", wide, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& text = c.text;
        for (int chair = 0; chair < 4; ++chair) {
            chatPayload(kMe + uint32_t(chair), text);
            engine::Label* label = labelOf(chair);
            ASSERT_NE(label, nullptr);
            // A width of 0 leaves the label unwrapped, so a short text keeps its natural width;
            // 320 is set only when the text needs it.
            EXPECT_EQ(label->getDimensions().width, c.wraps ? 320.0f : 0.0f);
            EXPECT_LE(label->getContentSize().width, 320.0f);
            const engine::Size size = label->getContentSize();
            engine::Node* bubble = bubbleOf(chair);
            // The bubble follows the label: 40 wider and 20 higher than the text after wrapping.
            EXPECT_EQ(bubble->getContentSize().width, size.width + 40);
            EXPECT_EQ(bubble->getContentSize().height, size.height + 20);
            // The right-hand seats (views 2 and 3) carry "Idex" 1: the text nearer the left edge.
            const int view = seatOf(chair)->getIdex();
            EXPECT_EQ(label->getPosition().x, view >= 2 ? 10.0f : 30.0f) << "view " << view;
            EXPECT_EQ(label->getPosition().y, bubble->getContentSize().height - 5);
            size_t labels = 0;
            // Each seat gets three texts in a row, so labels that were not removed would pile up
            // here. The comparison adds 1 for each match.
            for (engine::Node* child : bubble->getChildren()) labels += child->getName() == "lable";
            EXPECT_EQ(labels, 1u) << "the old label is replaced";
        }
    }
}

// The first text's hide is due at 2 s and the second's at 3.5 s. The check at 3 s fails if the old
// timer still runs, and the one at 3.75 s fails if no new timer was started.
TEST_F(TableChat, ASecondTextWithinTwoSecondsReplacesTheFirstAndRestartsTheHide) {
    chatPayload(kMe + 1, "first");
    frames(6);  // 1.5 s
    chatPayload(kMe + 1, "second");
    EXPECT_EQ(labelOf(1)->getString(), "second");
    frames(6);  // 3 s after the first
    EXPECT_TRUE(bubbleOf(1)->isVisible());
    frames(3);
    EXPECT_FALSE(bubbleOf(1)->isVisible());
}

// The session drops records shorter than the head and terminates the text inside its field; the table
// reads nothing past the field and shows bytes that are not UTF-8 as replacement characters.
TEST_F(TableChat, ChatRecordsOfEverySizeAndByteAreReadWithinTheirField) {
    struct Case {
        const char* name;
        std::string text;
        int size;
        bool shown;
        std::string label;
    };
    const std::string replacement = "\xef\xbf\xbd";
    // A head cut by one byte is dropped, while the head alone opens an empty bubble. Of 128
    // characters 127 are left, because the session puts its terminator in the last byte. Each bad
    // byte becomes its own replacement character, so the two bytes of the cut character give two.
    const Case cases[] = {
        {"one byte short of the head", "x", USER_CHAT_HEAD - 1, false, ""},
        {"the head alone", "", USER_CHAT_HEAD, true, ""},
        {"a short text without its field's rest", "hi", USER_CHAT_HEAD + 3, true, "hi"},
        {"the whole field without a terminator", std::string(128, 'y'), int(sizeof(CMD_GR_S_UserChat)), true,
         std::string(127, 'y')},
        {"a longer record", "long", int(sizeof(CMD_GR_S_UserChat)) + 20, true, "long"},
        {"bytes that are not UTF-8",
         "a\xff\xfe"
         "b",
         int(sizeof(CMD_GR_S_UserChat)), true, "a" + replacement + replacement + "b"},
        {"a cut character", "ok\xe4\xb8", int(sizeof(CMD_GR_S_UserChat)), true,
         "ok" + replacement + replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the previous case's bubble hide first, so that a visible bubble can only come from
        // this record.
        frames(9);
        ASSERT_FALSE(bubbleOf(2)->isVisible());
        chatPayload(kMe + 2, c.text, c.size);
        EXPECT_EQ(bubbleOf(2)->isVisible(), c.shown);
        if (c.shown) {
            ASSERT_NE(labelOf(2), nullptr);
            EXPECT_EQ(labelOf(2)->getString(), c.label);
        }
    }
}

TEST_F(TableChat, TheTableStopsAtTheEndOfAnUnterminatedField) {
    // A record on the heap with nothing after it: a read beyond the field is caught by the address
    // sanitizer.
    auto record = std::make_unique<CMD_GR_S_UserChat>();
    std::memset(record.get(), 0, sizeof *record);
    record->dwSendUserID = kMe + 3;
    std::memset(record->szChatString, 'z', sizeof record->szChatString);
    // Skips the session and with it the terminator, so all 128 characters show, where the same
    // field sent through the session shows 127.
    table->onEventChatResult(record.get());
    ASSERT_NE(labelOf(3), nullptr);
    EXPECT_EQ(labelOf(3)->getString(), std::string(128, 'z'));
}

TEST_F(TableChat, EachExpressionPlaysItsFramesBesideTheSenderAndHidesAboutTwoSecondsLater) {
    const char* stems[] = {"lihai", "smaile", "zhiya", "happy",     "huaixiao", "angry", "shihua",  "yun",
                           "fennu", "han",    "se",    "shaoxiang", "sleep",    "jiong", "touxiang"};
    for (int index = 0; index < 15; ++index) {
        SCOPED_TRACE(index);
        // The array order is the index order, and the frame number follows the stem: index 0 with
        // frame 3 gives lihai3.png.
        EXPECT_EQ(KXMJPlayer::expressionFrameName(index, 3), std::string(stems[index]) + "3.png");
        expression(kMe + 1, uint16_t(index));
        engine::Node* sprite = spriteOf(1);
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->isVisible());
        EXPECT_EQ(sprite->getLocalZOrder(), 1000);
        engine::Node* mark = WidgetFun::getChildWidget(seatOf(1)->getPlayerNode(), "LiaoTiaoBiaoQing");
        EXPECT_EQ(sprite->getPosition().x, mark->getPosition().x);
        EXPECT_EQ(sprite->getPosition().y, mark->getPosition().y);
        int count = 0;
        // Frames are numbered from 0 without gaps, so the first missing name ends the count.
        while (engine::SpriteFrameCache::instance().getSpriteFrameByName(
            KXMJPlayer::expressionFrameName(index, count)))
            ++count;
        EXPECT_GE(count, 4);
        EXPECT_LE(count, 8);
        // 0.16 s a frame, in whole loops of at most 2 s (4 to 8 frames: 1.12 s to 1.92 s).
        frames(4);
        // 1 s in, still before the end of the shortest play, one loop of seven frames.
        EXPECT_TRUE(sprite->isVisible());
        frames(5);
        // 2.25 s in, past the longest play of 1.92 s.
        EXPECT_FALSE(sprite->isVisible());
    }
    size_t sprites = 0;
    for (engine::Node* child : spriteOf(1)->getParent()->getChildren())
        sprites += child->getName() == "spAnimation";
    EXPECT_EQ(sprites, 1u) << "one sprite per seat, reused";
    // The sprite is made on a seat's first expression, and seat 0 has had none.
    EXPECT_EQ(spriteOf(0), nullptr);
}

TEST_F(TableChat, LoopsFillTwoSecondsAndNeverDropToZero) {
    // The expected value is 2 s divided by the length of one loop, rounded down but at least 1.
    // Five frames last 0.8 s and fit twice; seven last 1.12 s and fit once. Sixteen last 2.56 s,
    // which would round to 0, and still play once.
    const std::pair<int, unsigned> cases[] = {{1, 12}, {2, 6}, {3, 4}, {4, 3}, {5, 2},
                                              {6, 2},  {7, 1}, {8, 1}, {16, 1}};
    for (const auto& [frames, loops] : cases) EXPECT_EQ(KXMJPlayer::expressionLoops(frames), loops) << frames;
    // No frames give no loops; the minimum of one does not apply here.
    EXPECT_EQ(KXMJPlayer::expressionLoops(0), 0u);
}

TEST_F(TableChat, AnExpressionWithoutAFirstFrameShowsNothing) {
    LogCapture log;
    engine::SpriteFrameCache& cache = engine::SpriteFrameCache::instance();
    // The sheet is loaded up front so that a single frame can be taken out before the expression
    // asks for it.
    ASSERT_TRUE(cache.addSpriteFramesWithFile(KXMJPlayer::kExpressionSheet));
    // Index 3 has the stem happy; its later frames stay in the cache, so the missing frame 0 alone
    // must stop the play.
    cache.removeSpriteFrameByName("happy0.png");
    expression(kMe + 2, 3);
    EXPECT_EQ(spriteOf(2), nullptr);
    bool logged = false;
    for (const std::string& line : log.lines())
        logged |= line.find("no frames for expression 3") != std::string::npos;
    EXPECT_TRUE(logged);
    // Other expressions still play.
    expression(kMe + 2, 4);
    ASSERT_NE(spriteOf(2), nullptr);
    EXPECT_TRUE(spriteOf(2)->isVisible());
    // The cache is shared by the whole process, so the damaged sheet is dropped to keep its gap
    // from later tests.
    cache.removeSpriteFramesFromFile(KXMJPlayer::kExpressionSheet);
}

TEST_F(TableChat, PhraseIndicesPlayTheSendersVoiceAndShowNothing) {
    // Seats this user again with the other gender, so that both voice directories are covered.
    enterUser(kMe + 3, 3, US_PLAYING, "", 1);
    struct Case {
        uint32_t sender;
        uint16_t index;
        const char* path;
    };
    // The phrase number is the index less 14: 15 is the first phrase, 23 the ninth.
    const Case cases[] = {{kMe + 1, 15, "sound/man/new_game_talk_1.mp3"},
                          {kMe + 1, 23, "sound/man/new_game_talk_9.mp3"},
                          {kMe + 3, 17, "sound/female/new_game_talk_3.mp3"}};
    for (const Case& c : cases) {
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this
        // check.
        LogCapture log;
        expression(c.sender, c.index);
        bool started = false;
        for (const std::string& line : log.lines())
            started |= line.find(std::string("phrase voice ") + c.path + " started") != std::string::npos;
        EXPECT_TRUE(started) << c.path;
    }
    for (int chair = 0; chair < 4; ++chair) {
        EXPECT_EQ(spriteOf(chair), nullptr);
        EXPECT_FALSE(bubbleOf(chair)->isVisible());
    }
    LogCapture log;
    // No seated player has this id, so there is no gender to choose a voice by, and none may
    // start.
    expression(kMe + 8, 15);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("phrase voice"), std::string::npos) << line;
}

// Only an "Idex" that is entirely an integer 0..14 sends; otherwise nothing goes out and the panel stays.
TEST_F(TableChat, AnExpressionButtonSendsOnlyAWholeIndexFrom0To14) {
    struct Case {
        const char* idex;
        int sent;
    };
    // -1 marks a text that must send nothing. 15 is refused although the record could carry it,
    // because expressions end at 14 and phrases begin there. The rest catch lenient parsing:
    // trailing letters, spaces, a plus sign, exponents, hexadecimal and a number too large for an
    // int.
    const Case cases[] = {{"0", 0},      {"7", 7},    {"14", 14},  {"15", -1},         {"-1", -1},
                          {"65535", -1}, {"", -1},    {"3x", -1},  {" 3", -1},         {"3 ", -1},
                          {"+3", -1},    {"1e1", -1}, {"0x3", -1}, {"99999999999", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.idex + "\"");
        // Both the trace and the counter run on through the test, so each case starts them afresh.
        trace.commands.clear();
        hides = 0;
        table->DBButton_ExpressionItem(buttonWithIdex(c.idex), nullptr);
        const auto sent = frameCommands();
        if (c.sent < 0) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(hides, 0) << "the panel stays open";
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].sub, SUB_GF_USER_EXPRESSION);
        ASSERT_EQ(sent[0].bytes.size(), sizeof(CMD_GR_C_UserExpression));
        EXPECT_EQ(engine::loadLE<uint16_t>(sent[0].bytes.data()), c.sent);
        EXPECT_EQ(hides, 1);
    }
}

TEST_F(TableChat, APhraseSendsItsTextThenItsVoiceIndexAndTheSendButtonOnlyTheText) {
    table->DBChatMsgCallBack("phrase", 4);
    // Two commands but one closing of the panel. The text's size of 6 is the length of "phrase",
    // and phrase 4, counted from 0, becomes expression index 15 + 4 = 19.
    auto sent = frameCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].sub, SUB_GF_USER_CHAT);
    EXPECT_EQ(sent[0].size, 6u);
    EXPECT_TRUE(sent[0].bytes.empty()) << "a chat's text never reaches the trace";
    EXPECT_EQ(sent[1].sub, SUB_GF_USER_EXPRESSION);
    EXPECT_EQ(engine::loadLE<uint16_t>(sent[1].bytes.data()), 19);
    EXPECT_EQ(hides, 1);

    trace.commands.clear();
    // The button's parent holds no other child, so there is no typed text to find and the chat
    // goes out with size 0.
    engine::Node* parent = engine::Node::create();
    engine::Node* button = engine::Node::create();
    parent->addChild(button);
    table->DBButton_FaSong(button, nullptr);
    sent = frameCommands();
    ASSERT_EQ(sent.size(), 1u) << "no expression with a typed text";
    EXPECT_EQ(sent[0].sub, SUB_GF_USER_CHAT);
    EXPECT_EQ(sent[0].size, 0u) << "an empty text is sent too";
    // The counter was not reset after the phrase, so 2 means one more closing.
    EXPECT_EQ(hides, 2);
}

}  // namespace
