// The mahjong table driven headless by game-message sequences as the session passes them: the flow of a
// hand, the claim buttons and what they send, touch input, settlement and room end, and one case per
// mended fault (the table below).
#include <functional>

#include "LogCapture.h"
#include "TableTestSupport.h"
#include "app/shell/ScenceManagerBase.h"
#include "engine/scene/Event.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/CMD_LogonServer.h"

namespace {

using namespace tabletest;

// Counts the calls that lead back from the table. The case that uses it builds one on the stack
// and hands it to nobody, so construction alone has to make it the manager that the table finds.
class CountingScenes : public ScenceManagerBase {
public:
    void GameBackScence() override { ++backs; }
    void InHomeScence() override {}
    void replay() override {}
    int backs = 0;
};

// Gives this suite its own name and is the type the cases in kMends receive. Their lambdas stand
// outside the class and call start, out, draw and the rest through a reference, so those helpers
// have to stay public.
class Table : public TableTest {};

// The flow of a hand -----------------------------------------------------------------------------------

TEST_F(Table, TheNextChairSitsOnTheRightAndEveryUserHasASeat) {
    // With the local player on chair 0, views run against the chair order: view = (4 - chair) mod
    // 4, so chair 1 sits at view 3 and chair 3 at view 1. The settlement rows follow the same
    // rule, which is why chair 1's results are read from JieSuanInfo3 further down.
    EXPECT_EQ(table->getPlayerByChairID(0), table->getSeat(0));
    EXPECT_EQ(table->getPlayerByChairID(1), table->getSeat(3));
    EXPECT_EQ(table->getPlayerByChairID(2), table->getSeat(2));
    EXPECT_EQ(table->getPlayerByChairID(3), table->getSeat(1));
    // A chair past the last one gives null. It must not wrap round to view 0, or its messages
    // would land on the local seat.
    EXPECT_EQ(table->getPlayerByChairID(4), nullptr);
    for (int view = 0; view < 4; ++view) EXPECT_NE(table->getSeat(view)->getUserItem(), nullptr) << view;
    EXPECT_EQ(table->players().size(), 4u);
}

TEST_F(Table, AStartDealsThirteenToEverySeatAndTheBankerDrawsThenDiscardsByTwoTaps) {
    start(deal({0x11, 0x12}));
    EXPECT_EQ(table->getGameState(), KXMJGameScence::StatePlay);
    EXPECT_EQ(local()->handCardNodes().size(), 13u);
    for (int chair = 1; chair < 4; ++chair) EXPECT_EQ(seatOf(chair)->handCardNodes().size(), 13u) << chair;
    EXPECT_EQ(table->getWallText(), "55");
    draw(0, 0x19);
    EXPECT_EQ(local()->getHandCardCount(), 14);
    EXPECT_EQ(table->getWallText(), "54");
    // The newest card stands apart.
    std::vector<engine::Node*> cards = local()->handCardNodes();
    ASSERT_EQ(cards.size(), 14u);
    // Compares the gap before the last card with the gap between the first two, so the case holds
    // for whatever card width the layout uses.
    EXPECT_GT(cards[13]->getPositionX() - cards[12]->getPositionX(),
              cards[1]->getPositionX() - cards[0]->getPositionX());
    engine::Node* newest = cards[13];
    const engine::Vec2 at = worldOf(newest) + engine::Vec2(1, 1);
    backend.touchBegan(at);
    backend.touchEnded(at);
    // The first tap raises the card and sends nothing. The second tap is aimed 80 higher, where
    // the raised card now is, and that one sends the discard.
    EXPECT_EQ(newest->getPositionY(), KXMJPlayer::kCardUpY);
    EXPECT_TRUE(sent(KXMJ::SUB_C_OUT_CARD).empty());
    backend.touchBegan(at + engine::Vec2(0, 80));
    backend.touchEnded(at + engine::Vec2(0, 80));
    ASSERT_EQ(sent(KXMJ::SUB_C_OUT_CARD).size(), 1u);
    EXPECT_EQ(sent(KXMJ::SUB_C_OUT_CARD)[0], std::vector<uint8_t>{0x19});
    // Sending ends the local turn at once, before the server has answered, so a further tap cannot
    // send a second discard. The hand itself is checked after the server's message for the
    // discard: 14 - 1 = 13.
    EXPECT_EQ(table->getCurrentChair(), -1);
    out(0, 0x19);
    EXPECT_EQ(local()->getHandCardCount(), 13);
    ASSERT_EQ(local()->outCards().size(), 1u);
    EXPECT_EQ(local()->outCards()[0].second, 0x19);
    // The picture number is the card's high digit plus one, followed by its low digit: 0x19 gives
    // 1 + 1 = 2 and 9, so 29. The bao case reads 0x15 as 25 in the same way.
    EXPECT_EQ(imageOf(local()->outCards()[0].first), "GameKXMJ/0/out_29.png");
}

TEST_F(Table, ADraggedCardGoesWhenReleasedAboveItsRaisedHeightAndComesBackOtherwise) {
    start(deal({}));
    draw(0, 0x19);
    engine::Node* card = local()->handCardNodes()[3];
    const engine::Vec2 at = worldOf(card) + engine::Vec2(1, 1);
    // The card's place in the row is kept because a drag moves it sideways too. A release that is
    // not high enough has to restore both coordinates, not just the height.
    const float restX = card->getPositionX();
    backend.touchBegan(at);
    backend.touchMoved(at + engine::Vec2(30, -10));
    backend.touchEnded(at + engine::Vec2(30, -10));
    EXPECT_EQ(card->getPositionY(), KXMJPlayer::kCardDownY);
    EXPECT_EQ(card->getPositionX(), restX);
    EXPECT_TRUE(sent(KXMJ::SUB_C_OUT_CARD).empty());
    backend.touchBegan(at);
    backend.touchMoved(at + engine::Vec2(0, 150));
    backend.touchEnded(at + engine::Vec2(0, 150));
    ASSERT_EQ(sent(KXMJ::SUB_C_OUT_CARD).size(), 1u);
    // Nodes and card values share one order, so node 3 shows handCards()[3]. The value is read
    // after the send and still matches, since the hand waits for the server's message before it
    // gives the card up.
    EXPECT_EQ(sent(KXMJ::SUB_C_OUT_CARD)[0][0], local()->handCards()[3]);
}

TEST_F(Table, SixActionsPlaceTheButtonsFromMinus750InStepsOf160) {
    start(deal({}));
    out(3, 0x13);
    // The mask holds every action that has a button in the list below. The right-hand chi, 0x04,
    // is left out to show that an action not offered takes no slot: the six buttons stand at -750,
    // -590, -430, -270, -110 and 50, and the pass button follows at 210.
    notify(0x40 | 0x20 | 0x10 | 0x08 | 0x01 | 0x02);
    EXPECT_TRUE(visible("SelfActionNode"));
    const char* order[] = {"KXMJButton_HuAction",   "KXMJButton_XiaoHuAction", "KXMJButton_GangAction",
                           "KXMJButton_PengAction", "KXMJButton_ZuoChiAction", "KXMJButton_ZhongChiAction"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(visible(order[i])) << order[i];
        EXPECT_EQ(widget(order[i])->getPositionX(), -750 + 160 * i) << order[i];
    }
    EXPECT_FALSE(visible("KXMJButton_YouChiAction"));
    EXPECT_EQ(widget("KXMJButton_GuoAction")->getPositionX(), -750 + 6 * 160);
}

TEST_F(Table, EachClaimButtonSendsItsCode) {
    struct Case {
        const char* button;
        uint16_t sub;
        std::vector<uint8_t> bytes;
    };
    // A claim is two bytes, the action code and a card, and the card is 0 for each of these
    // buttons. The small win travels under sub-command 5, the others under 3. No hand is started
    // here, so the codes do not depend on the buttons having been offered.
    const Case cases[] = {
        {"KXMJButton_PengAction", 3, {0x08, 0}},     {"KXMJButton_ZuoChiAction", 3, {0x01, 0}},
        {"KXMJButton_ZhongChiAction", 3, {0x02, 0}}, {"KXMJButton_YouChiAction", 3, {0x04, 0}},
        {"KXMJButton_HuAction", 3, {0x40, 0}},       {"KXMJButton_TingAction", 3, {0x11, 0}},
        {"KXMJButton_XiaoHuAction", 5, {0x20, 0}}};
    for (const Case& c : cases) {
        trace.commands.clear();
        WidgetManager::Instance().callButtonCallbacks(c.button, widget(c.button), nullptr);
        ASSERT_EQ(trace.commands.size(), 1u) << c.button;
        EXPECT_EQ(trace.commands[0].sub, c.sub) << c.button;
        EXPECT_EQ(trace.commands[0].bytes, c.bytes) << c.button;
    }
}

TEST_F(Table, AWinOfThreeHundredSelfDrawnChargesAHundredEachAndOnADiscardOnlyTheDiscarder) {
    start(deal({}));
    draw(0, 0x19);
    // The second argument of win is the chair that provided the card. Equal to the winner it means
    // self-drawn, so the 300 is shared by the three others: 300 / 3 = 100 each.
    win(0, 0, 0x19, 300);
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(local()->getPlayerNode(), "AddGoldTxt")),
              "300");
    for (int chair = 1; chair < 4; ++chair)
        EXPECT_EQ(
            WidgetFun::getTextStr(WidgetFun::getChildWidget(seatOf(chair)->getPlayerNode(), "AddGoldTxt")),
            "-100");
    // The new hand clears the amounts of the first win. Chair 2 now provides the card and bears
    // the whole 300, and the won card also leaves its discard row.
    start(deal({}));
    out(2, 0x27);
    win(0, 2, 0x27, 300);
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(seatOf(2)->getPlayerNode(), "AddGoldTxt")),
              "-300");
    EXPECT_TRUE(seatOf(2)->outCards().empty());
}

TEST_F(Table, GangScoresShowInBirdModeOnly) {
    CMD_S_GangScore gang{};
    gang.gangScore[1] = 3;
    // The second argument of start is the game type: 1 is the flower mode, where the gang score
    // must stay hidden, and 0 is the bird mode, where the same message shows it. The hidden case
    // runs first so that no text left from the other mode can blur it.
    start(deal({}), 1);
    message(gang);
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(seatOf(1)->getPlayerNode(), "AddGoldTxt")), "");
    start(deal({}), 0);
    message(gang);
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(seatOf(1)->getPlayerNode(), "AddGoldTxt")),
              "3");
}

TEST_F(Table, TheCountdownStopsAtZeroAndTheFlowerModeShowsTheFlowerRow) {
    start(deal({0x41}), 1);
    EXPECT_TRUE(WidgetFun::getChildWidget(local()->getPlayerNode(), "HuaNum")->isVisible());
    // With a flower in the hand every other card is grey.
    int grey = 0;
    // Each comparison adds 0 or 1. The hand holds thirteen cards with one flower, 0x41, so 13 - 1
    // = 12 must be grey, and the flower keeps its colour as the card to be played.
    for (engine::Node* card : local()->handCardNodes())
        grey += card->getColor() == (engine::Color3B{127, 127, 127});
    EXPECT_EQ(grey, 12);
    // Eighty frames of a quarter second are 20 s. The countdown is compared with exactly 0 because
    // it must be clamped there and not run on below zero.
    frames(80);
    EXPECT_EQ(table->getCountdown(), 0.0f);
}

TEST_F(Table, TheSettlementShowsScoresRightsAndTheTitleAfterTwoSeconds) {
    start(deal({}));
    out(1, 0x27);
    win(0, 1, 0x27, 6);
    CMD_S_GameEnd end = gameEnd();
    // The provider of chair 0's win is chair 1, which decides both texts below: the winner's row
    // says the win came from a discard, and the provider's row says it gave the card away.
    end.provideChair[0] = 1;
    end.gameScore[0] = 6;
    end.gameScore[1] = -6;
    // Bits 0 and 3 of the win's rights select the script texts HuRight0 and HuRight3, which are
    // joined in bit order after the win type.
    end.chiHuRight[0] = 1u | (1u << 3);
    end.fanCount[0] = 4;
    message(end);
    EXPECT_FALSE(visible("GameJieSuanNode"));
    // Nine frames are 2.25 s, just past the two seconds for which the settlement is held back.
    frames(9);
    EXPECT_TRUE(visible("GameJieSuanNode"));
    EXPECT_EQ(WidgetFun::getTextStr(widget("JieSuanInfo0:Jiesuan_GoldNum")), "+6");
    EXPECT_EQ(WidgetFun::getTextStr(widget("JieSuanInfo3:Jiesuan_GoldNum")), "-6");
    EXPECT_EQ(WidgetFun::getTextStr(widget("JieSuanInfo0:Jiesuan_HuType")),
              ScriptData<std::string>("HU_TYPE_JIEPAO").Value() +
                  ScriptData<std::string>("HuRight0").Value() + ScriptData<std::string>("HuRight3").Value());
    EXPECT_EQ(WidgetFun::getTextStr(widget("JieSuanInfo3:Jiesuan_HuType")),
              ScriptData<std::string>("HU_TYPE_FANGPAO").Value());
    EXPECT_EQ(imageOf(widget("JieSuan_Title")), "GameKXMJ/JieSuan/Title_Win.png");
    // Bit and text numbers part at the upper end: bit 24 reads text HuRight20. A bit that has no
    // text, such as 21, adds nothing to the string.
    EXPECT_EQ(table->getStringHuRight((1u << 24) | 1u),
              ScriptData<std::string>("HuRight0").Value() + ScriptData<std::string>("HuRight20").Value());
    EXPECT_EQ(table->getStringHuRight(1u << 21), "");
}

TEST_F(Table, ASecondFingerAndAHiddenTableTakeNoTouch) {
    start(deal({}));
    draw(0, 0x19);
    engine::Node* card = local()->handCardNodes()[4];
    const engine::Vec2 at = worldOf(card) + engine::Vec2(1, 1);
    // The second argument is the finger, and any finger but the first is ignored. The last touch
    // of this case uses the same point with the table shown again and does raise the card, so the
    // two earlier refusals come from the finger and the hidden table, not from a missed card.
    backend.touchBegan(at, 1);
    backend.touchEnded(at, 1);
    EXPECT_EQ(card->getPositionY(), KXMJPlayer::kCardDownY);
    table->setVisible(false);
    backend.touchBegan(at);
    backend.touchEnded(at);
    EXPECT_EQ(card->getPositionY(), KXMJPlayer::kCardDownY);
    table->setVisible(true);
    backend.touchBegan(at);
    backend.touchEnded(at);
    EXPECT_EQ(card->getPositionY(), KXMJPlayer::kCardUpY);
}

TEST_F(Table, HoldingTheTalkButtonTalksAndLeavingItCancelsWithoutDraggingACard) {
    start(deal({}));
    draw(0, 0x19);
    engine::Node* talk = widget("KXMJButton_Talk");
    const engine::Vec2 at = worldOf(talk);
    backend.touchBegan(at);
    EXPECT_TRUE(table->isTalking());
    EXPECT_EQ(talk->getOpacity(), 127);
    // The finger slides 400 to the left with the local player's turn open, so a table that passed
    // the move on to the hand could pick up a card. A touch that began on the talk button has to
    // stay with the button until its release.
    backend.touchMoved(at + engine::Vec2(-400, 0));
    EXPECT_EQ(talk->getOpacity(), 255) << "cancelled";
    backend.touchEnded(at + engine::Vec2(-400, 0));
    EXPECT_FALSE(table->isTalking());
    EXPECT_EQ(table->getSelectedCard(), nullptr);
}

TEST_F(Table, WhileChoosingAGangATapPicksTheCardAndTheGangButtonSendsIt) {
    start(deal({0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
    // Two complete sets are in hand, 0x11 and 0x22, so the offer is ambiguous and the table enters
    // the choosing state with the gang button disabled. With a single set it stays in play and
    // takes that card itself, as the cases in kMends show.
    draw(0, 0x19, KXMJ::ACTION_GANG);
    ASSERT_EQ(table->getGameState(), KXMJGameScence::StateChooseGang);
    EXPECT_FALSE(WidgetFun::isEnabled(widget("KXMJButton_GangAction")));
    std::vector<engine::Node*> cards = local()->handCardNodes();
    engine::Node* gang = nullptr;
    // The card is looked up by value because its position in the hand is not given by the deal.
    // Values and nodes run in the same order, so the index found in one serves the other.
    for (size_t i = 0; i < cards.size(); ++i)
        if (local()->handCards()[i] == 0x22) gang = cards[i];
    ASSERT_NE(gang, nullptr);
    backend.touchBegan(worldOf(gang) + engine::Vec2(1, 1));
    backend.touchEnded(worldOf(gang) + engine::Vec2(1, 1));
    EXPECT_EQ(table->getGangCard(), 0x22);
    // The tap has only stored the card. The button then sends it as the second byte after the gang
    // code 0x10, and choosing ends.
    WidgetManager::Instance().callButtonCallbacks("KXMJButton_GangAction", nullptr, nullptr);
    ASSERT_EQ(sent(KXMJ::SUB_C_OPERATE_CARD).size(), 1u);
    EXPECT_EQ(sent(KXMJ::SUB_C_OPERATE_CARD)[0], (std::vector<uint8_t>{0x10, 0x22}));
    EXPECT_EQ(table->getGameState(), KXMJGameScence::StatePlay);
}

TEST_F(Table, TheRoomInformationSetsRoundsTypeAndRules) {
    CMD_GF_Private_Room_Info info;
    info.cbGameType = 1;
    info.dwRuleMask = 6;
    info.dwPlayCount = 3;
    info.dwPlayTotal = 8;
    table->OnSocketSubPrivateRoomInfo(&info);
    EXPECT_EQ(table->getTotalRounds(), 8);
    EXPECT_EQ(table->getPlayCount(), 3);
    EXPECT_EQ(table->getGameType(), 1);
    EXPECT_EQ(table->getRuleFlags(), 6u);
    // Game type 1 is the flower mode, so the room information alone brings up the flower row,
    // before any hand has started.
    EXPECT_TRUE(WidgetFun::getChildWidget(local()->getPlayerNode(), "HuaNum")->isVisible());
}

TEST_F(Table, ADismissalNobodyAgreedToHidesAfterThreeSeconds) {
    // All fields are zero, so nobody has agreed. Thirteen frames are 3.25 s, just past the three
    // seconds the panel may stay.
    CMD_GF_Private_Dismiss_Info info{};
    table->OnSocketSubPrivateDismissInfo(&info);
    EXPECT_TRUE(visible("PrivateDismissPlane"));
    frames(13);
    EXPECT_FALSE(visible("PrivateDismissPlane"));
}

TEST_F(Table, TheSettlementAsksForEveryHeadPicture) {
    // Stands in for the picture loader and records each request as the widget's name and the
    // address joined with the key. A widget without user info is recorded under an empty name
    // instead of being read through null.
    struct Heads : IPopHeadImageSink {
        void addDown(engine::Node* widget, const std::string& url, uint32_t key, bool) override {
            WidgetUserInfo* info = WidgetFun::getUserInfo(widget);
            asked.emplace_back(info ? info->name : "", url + " " + std::to_string(key));
        }
        std::vector<std::pair<std::string, std::string>> asked;
    } heads;
    table->setHeadImageSink(&heads);
    // The address arrives with the text of the player's own network address left empty. The seat's
    // picture is asked for at once, and the settlement asks again for its own widget. The other
    // seats have no picture address and add no request, so the total is two.
    table->onGPAccountInfoHttpIP(kMe + 2, "", "http://heads.example/2.png");
    ASSERT_EQ(heads.asked.size(), 1u);
    EXPECT_EQ(heads.asked[0].first, "HeadImagic");
    start(deal({}));
    message(gameEnd());
    ASSERT_EQ(heads.asked.size(), 2u);
    EXPECT_EQ(heads.asked[1],
              (std::pair<std::string, std::string>{"JieSuan_HeadImagic",
                                                   "http://heads.example/2.png " + std::to_string(kMe + 2)}));
    // The table keeps a pointer to the local object, so it has to be taken back before that object
    // goes out of scope.
    table->setHeadImageSink(nullptr);
}

// The players' address texts and head-picture addresses are personal: the table keeps and compares them but
// writes none of them to the log, neither on arrival, nor in the same-address warning, nor in a settlement.
TEST_F(Table, AddressesAndHeadPictureAddressesNeverReachTheLog) {
    // Capturing starts before the first address arrives, so that the arrival, the warning and the
    // settlement all fall inside it.
    LogCapture log;
    for (uint32_t chair = 1; chair < 4; ++chair) {
        CMD_GP_UserAccountInfo info{};
        info.dwUserID = kMe + chair;
        const std::string ip = "172.31.77." + std::to_string(chair);
        std::memcpy(info.szLogonIp, ip.data(), ip.size());
        table->onGPAccountInfo(&info);
        table->onGPAccountInfoHttpIP(kMe + chair, "", "http://heads.example/secret-" + std::to_string(chair));
    }
    // Gives chair 3 the address of chair 1. Without a match the warning would not appear, and its
    // log lines would go unchecked.
    table->onGPAccountInfoHttpIP(kMe + 3, "172.31.77.1", "");
    table->checkIPSame();
    EXPECT_TRUE(PopScence::Instance().widgetIsVisible()) << "the shared address was seen";
    start(deal({}));
    message(gameEnd());
    frames(9);
    const std::vector<std::string> lines = log.lines();
    // Guards the loop below: with no captured lines at all it would pass without having checked
    // anything.
    EXPECT_FALSE(lines.empty()) << "the table logged nothing at debug level";
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("172.31.77."), std::string::npos) << line;
        EXPECT_EQ(line.find("heads.example"), std::string::npos) << line;
    }
}

TEST_F(Table, GameMessagesBeforeTheLocalSeatExistsAreIgnored) {
    start(deal({}));
    // Takes the players off the table while the hand runs. The discard and the draw that follow
    // must change no seat, and the local player object must still exist to be asked for its count.
    table->clearInfo();
    out(1, 0x27);
    draw(2, 0x19);
    for (int view = 0; view < 4; ++view) EXPECT_TRUE(table->getSeat(view)->outCards().empty()) << view;
    EXPECT_EQ(table->getLocalPlayer()->getHandCardCount(), 0);
}

TEST_F(Table, TwoThrowsOfTheDiceShowBothPairsAndMarkTheBanker) {
    start(deal({}));
    // The start may already have marked the banker, so the mark is hidden first. Seeing it later
    // then proves that the dice sequence set it.
    WidgetFun::setVisible(WidgetFun::getChildWidget(local()->getPlayerNode(), "Zhuang"), false);
    // One value carries both throws, one die per byte from the top: 0x03040506 shows 3 and 4
    // first, then 5 and 6.
    table->showSaiZi(0x03040506);
    EXPECT_EQ(imageOf(widget("SaiZi0")), "GameKXMJ/SaiZi/SaiZi3.png");
    EXPECT_EQ(imageOf(widget("SaiZi1")), "GameKXMJ/SaiZi/SaiZi4.png");
    // The layout's first throw lasts 0.8 s, then it calls for the second.
    frames(6);
    EXPECT_EQ(imageOf(widget("SaiZi0")), "GameKXMJ/SaiZi/SaiZi5.png");
    EXPECT_EQ(imageOf(widget("SaiZi1")), "GameKXMJ/SaiZi/SaiZi6.png");
    EXPECT_TRUE(WidgetFun::getChildWidget(local()->getPlayerNode(), "Zhuang")->isVisible());
}

// One case per mended fault ----------------------------------------------------------------------------

struct MendCase {
    // Also becomes the test's name through the generator at the end, so it has to be unique and
    // made of letters, digits and underscores.
    const char* name;
    // Gets the running fixture. An ASSERT that fails inside returns from this function only, which
    // ends the case because Holds does nothing after the call.
    std::function<void(Table&)> run;
};

// gtest prints a case by its name rather than its bytes.
void PrintTo(const MendCase& mend, std::ostream* out) {
    *out << mend.name;
}

// Adds the case as a parameter to the fixture. Each case runs as a test of its own with a newly
// set up table, so no case depends on what another left behind.
class Mend : public Table, public ::testing::WithParamInterface<MendCase> {};

TEST_P(Mend, Holds) {
    GetParam().run(*this);
}

// Four 0x13 are dealt so that the chi in the first case can use one of them together with 0x12 and
// still leave three in hand.
std::vector<uint8_t> chiAndThree() {
    return deal({0x12, 0x13, 0x13, 0x13, 0x13, 0x25, 0x25, 0x25, 0x25});
}

const MendCase kMends[] = {
    {"OwnGangsComeFromTheRulesNotFromAChiHoldingTheCard",
     [](Table& t) {
         // A chi of 0x11 0x12 0x13 and three 0x13 in hand is no gang; the four 0x25 are the only one.
         t.start(chiAndThree(), 0, 3);
         t.out(3, 0x11);
         t.result(0, 3, KXMJ::ACTION_ZUO_CHI, 0x11);
         t.out(0, 0x21);
         t.out(1, 0x07);
         // By now the fourth 0x13 lies in the chi. Counting it with the three in hand would give a
         // second candidate and send the table into the choosing state. With 0x25 as the only one,
         // the table stays in play and has the card ready.
         t.draw(0, 0x29, KXMJ::ACTION_GANG);
         EXPECT_EQ(t.local()->getGangNums(), std::vector<int>{0x25});
         EXPECT_EQ(t.table->getGameState(), KXMJGameScence::StatePlay);
         EXPECT_EQ(t.table->getGangCard(), 0x25);
     }},
    {"AGangOnAnotherPlayersDiscardAfterAClaimSendsNoCard",
     [](Table& t) {
         t.start(deal({0x27, 0x27, 0x27, 0x25, 0x25, 0x25, 0x25}));
         t.draw(0, 0x19, KXMJ::ACTION_GANG);
         // The offer on the draw leaves 0x25 remembered as the gang card. The steps that follow
         // lead to a gang on chair 1's discard of 0x27, where the card byte must be 0 and not this
         // older choice.
         EXPECT_EQ(t.table->getGangCard(), 0x25);
         t.out(0, 0x19);
         t.result(1, 0, KXMJ::ACTION_PENG, 0x19);
         t.out(1, 0x27);
         t.notify(KXMJ::ACTION_GANG | KXMJ::ACTION_PENG, 0x27);
         t.trace.commands.clear();
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_GangAction", nullptr, nullptr);
         ASSERT_EQ(t.sent(KXMJ::SUB_C_OPERATE_CARD).size(), 1u);
         EXPECT_EQ(t.sent(KXMJ::SUB_C_OPERATE_CARD)[0], (std::vector<uint8_t>{0x10, 0}));
         t.start(deal({}));
         EXPECT_EQ(t.table->getGangCard(), 0);
     }},
    {"PassWhileChoosingAGangTakesTheGangTintOff",
     [](Table& t) {
         t.start(deal({0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
         t.draw(0, 0x19, KXMJ::ACTION_GANG);
         ASSERT_EQ(t.table->getGameState(), KXMJGameScence::StateChooseGang);
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_GuoAction", nullptr, nullptr);
         EXPECT_EQ(t.table->getGameState(), KXMJGameScence::StatePlay);
         // Choosing tints cards of the hand, and the pass leaves that state without a redraw from
         // the server, so the pass itself has to bring every card back to white.
         for (engine::Node* card : t.local()->handCardNodes())
             EXPECT_EQ(card->getColor(), (engine::Color3B{255, 255, 255}));
     }},
    {"ASnapshotFlowerOfAnotherChairIsNotLaidOutByUs",
     [](Table& t) {
         CMD_S_StatusPlay play{};
         play.currentChair = 1;
         play.outCardChair = 1;
         play.outCardData = 0x42;
         play.cardCount = 13;
         play.leftCardCount = 40;
         std::vector<uint8_t> cards = deal({});
         std::copy(cards.begin(), cards.end(), play.cardData);
         auto bytes = KXMJ::encodeMessage(play);
         t.table->OnEventSceneMessage(KXMJ::GAME_STATUS_PLAY, false, bytes.data(), int(bytes.size()));
         // Four frames are one second, which gives an automatic discard time to go out. In the
         // first snapshot the flower 0x42 belongs to chair 1, so nothing may be sent.
         t.frames(4);
         EXPECT_TRUE(t.sent(KXMJ::SUB_C_OUT_CARD).empty());
         // The same snapshot, now with the turn and the flower on the local side and the flower
         // also in the hand. This time it must go out by itself, exactly once.
         play.currentChair = 0;
         play.outCardChair = 0;
         play.cardData[12] = 0x42;
         bytes = KXMJ::encodeMessage(play);
         t.table->OnEventSceneMessage(KXMJ::GAME_STATUS_PLAY, false, bytes.data(), int(bytes.size()));
         t.frames(4);
         ASSERT_EQ(t.sent(KXMJ::SUB_C_OUT_CARD).size(), 1u);
         EXPECT_EQ(t.sent(KXMJ::SUB_C_OUT_CARD)[0], std::vector<uint8_t>{0x42});
     }},
    {"DerivedCountsStayWithinTheHandsLimits",
     [](Table& t) {
         t.start(deal({}));
         KXMJPlayer* right = t.seatOf(1);
         uint8_t none[14] = {};
         right->setHandCard(none, 0);
         // The other seats' hands are known by count alone, and the count is derived from the
         // messages. A discard from an empty hand must leave it at 0, and a second draw must not
         // lift it above 14.
         t.out(1, 0x27);
         EXPECT_EQ(right->getHandCardCount(), 0);
         right->setHandCard(none, 13);
         right->addNewInCard(0);
         right->addNewInCard(0);
         EXPECT_EQ(right->getHandCardCount(), 14);
         // Five claims with different cards, 0x21 to 0x25, while a hand has room for four melds.
         // The fifth must not be counted, and with four melds at most 14 - 3 * 4 = 2 cards may
         // remain in hand.
         for (int i = 0; i < 5; ++i) t.result(1, 2, KXMJ::ACTION_PENG, uint8_t(0x21 + i));
         EXPECT_EQ(right->meldCount(), 4);
         EXPECT_LE(right->getHandCardCount(), 14 - 3 * 4);
         // A discard of a card the local hand does not hold lowers nothing.
         t.out(0, 0x29);
         EXPECT_EQ(t.local()->getHandCardCount(), 13);
     }},
    {"ChairsOfFourAndAboveAndTheNoneProviderNameNoSeat",
     [](Table& t) {
         t.start(deal({}));
         t.table->setCurrentPlayer(2, 0);
         // A chair of 4 or -1 names no seat and must leave the turn where it was, at chair 2.
         t.table->setCurrentPlayer(4, 0);
         t.table->setCurrentPlayer(-1, 0);
         EXPECT_EQ(t.table->getCurrentChair(), 2);
         for (uint16_t chair = 0; chair < 4; ++chair) t.out(chair, 0x27);
         // A claim normally takes the card out of its provider's discard row. Every chair has just
         // discarded the same 0x27, so a wrongly chosen provider would show as a row with no card
         // left.
         t.result(2, KXMJ::CHAIR_NONE, KXMJ::ACTION_PENG, 0x27);
         for (uint16_t chair = 0; chair < 4; ++chair)
             EXPECT_EQ(t.seatOf(chair)->outCards().size(), 1u) << chair;
     }},
    {"EventsOfAUserWithoutASeatAreIgnored",
     [](Table& t) {
         CClientUserItem stranger;
         t.table->OnEventUserStatus(&stranger, false);
         t.table->OnEventUserScore(&stranger, false);
         t.table->OnEventUserAttrib(&stranger, false);
         t.table->OnEventCustomFace(&stranger, false);
         t.table->OnEventUserLeave(&stranger, false);
         EXPECT_EQ(t.table->players().size(), 4u);
     }},
    {"LeavingTwiceLeavesOnce",
     [](Table& t) {
         CountingScenes scenes;
         // The first call empties the table and goes back, and the second must do nothing.
         // Entering again makes the table ready to leave once more, which raises the count to 2.
         t.table->ExitGame();
         t.table->ExitGame();
         EXPECT_EQ(scenes.backs, 1);
         EXPECT_TRUE(t.table->players().empty());
         t.table->EnterScence();
         t.table->ExitGame();
         EXPECT_EQ(scenes.backs, 2);
     }},
    {"ARedrawFreesNoCardATouchStillHolds",
     [](Table& t) {
         t.start(deal({}));
         t.draw(0, 0x19);
         engine::Node* card = t.local()->handCardNodes()[2];
         const engine::Vec2 at = t.worldOf(card) + engine::Vec2(1, 1);
         t.backend.touchBegan(at);
         ASSERT_EQ(t.table->getSelectedCard(), card);
         // Declaring a ready hand redraws the cards while a finger still holds one of them. The
         // table has to drop its selection with the old nodes, and the card pointer taken above
         // must not be used from here on. The later move and release then find nothing to send.
         t.result(0, 0, KXMJ::ACTION_TING, 0x05);
         EXPECT_EQ(t.table->getSelectedCard(), nullptr);
         t.backend.touchMoved(at + engine::Vec2(0, 100));
         t.backend.touchEnded(at + engine::Vec2(0, 100));
         EXPECT_TRUE(t.sent(KXMJ::SUB_C_OUT_CARD).empty());
     }},
    {"PassingOnADiscardForbidsDiscardingUntilADraw",
     [](Table& t) {
         t.start(deal({0x27, 0x27}), 0, 1);
         t.out(1, 0x27);
         t.notify(KXMJ::ACTION_PENG, 0x27);
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_GuoAction", nullptr, nullptr);
         ASSERT_EQ(t.sent(KXMJ::SUB_C_OPERATE_CARD).size(), 1u);
         // A pass is sent as a claim with action 0 and card 0. It gives the turn away too, so the
         // tap below must leave the card down.
         EXPECT_EQ(t.sent(KXMJ::SUB_C_OPERATE_CARD)[0], (std::vector<uint8_t>{0, 0}));
         EXPECT_EQ(t.table->getCurrentChair(), -1);
         EXPECT_FALSE(t.local()->getCanOperate());
         engine::Node* card = t.local()->handCardNodes()[0];
         t.backend.touchBegan(t.worldOf(card) + engine::Vec2(1, 1));
         t.backend.touchEnded(t.worldOf(card) + engine::Vec2(1, 1));
         EXPECT_EQ(card->getPositionY(), KXMJPlayer::kCardDownY);
     }},
    {"TheRoomResultShowsAfterTheLastSettlementWithoutAReady",
     [](Table& t) {
         CMD_GF_Private_End_Info end;
         end.lPlayerWinLose = {5, -5, 0, 0};
         end.cbCounters.assign(32, 0);
         t.start(deal({}));
         t.message(t.gameEnd());
         // The room's result arrives while the settlement is still to come, so it is held until
         // that one has been closed.
         t.table->OnSocketSubPrivateEnd(&end);
         EXPECT_FALSE(t.visible("PrivateEndPlane")) << "the settlement comes first";
         t.frames(9);
         // Clears what was sent so far, so that the check below sees just what closing the
         // settlement sends. Closing it normally leads on to the next hand, but after the last one
         // no ready message may go out.
         t.trace.commands.clear();
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_JieSuanClose", nullptr, nullptr);
         EXPECT_TRUE(t.visible("PrivateEndPlane"));
         EXPECT_TRUE(t.sent(SUB_GF_USER_READY, MDM_GF_FRAME).empty());
         // A result after the settlement was closed shows at once.
         t.table->EnterScence();
         t.start(deal({}));
         t.message(t.gameEnd());
         t.frames(9);
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_JieSuanClose", nullptr, nullptr);
         EXPECT_FALSE(t.visible("PrivateEndPlane"));
         t.table->OnSocketSubPrivateEnd(&end);
         EXPECT_TRUE(t.visible("PrivateEndPlane"));
         EXPECT_EQ(WidgetFun::getTextStr(t.widget("PrivateEndPlayer0:TotalScore")), "5");
         EXPECT_TRUE(t.visible("PrivateEndPlayer0:Room_Lucker"));
         EXPECT_FALSE(t.visible("PrivateEndPlayer3:Room_Lucker"));
     }},
    {"ARepeatedReadyHandOfferToALockedHandLeavesItPlayable",
     [](Table& t) {
         t.start(deal({}));
         t.result(0, 0, KXMJ::ACTION_TING, 0x05);
         // The hand is already locked, so a second ready offer must not open the action buttons.
         // The player still has to be able to discard the card he drew.
         t.draw(0, 0x19, KXMJ::ACTION_TING);
         EXPECT_TRUE(t.local()->getCanOperate());
         EXPECT_FALSE(t.visible("SelfActionNode"));
     }},
    {"ADirectVisibilityChangeCancelsADelayedOne",
     [](Table& t) {
         t.start(deal({}));
         t.message(t.gameEnd());
         // The game end has set the settlement to appear after two seconds. The new hand hides it
         // at once and has to cancel that pending change too, or it would pop up during the three
         // seconds run here.
         t.start(deal({}));
         t.frames(12);
         EXPECT_FALSE(t.visible("GameJieSuanNode"));
     }},
    {"ADiscardWinLaysTheWonCardDownFaceUpOnItsOwnNode",
     [](Table& t) {
         t.start(deal({}));
         t.out(1, 0x27);
         t.win(0, 1, 0x27, 2);
         std::vector<engine::Node*> cards = t.local()->handCardNodes();
         ASSERT_EQ(cards.size(), 14u);
         // The won card is the fourteenth node and the one that shows its face. The nodes before
         // it take the picture 00, which stands for no known card.
         EXPECT_EQ(t.imageOf(cards[13]), "GameKXMJ/0/ming_" + KXMJPlayer::cardImagicName(0x27, "").substr(0));
         EXPECT_EQ(t.imageOf(cards[12]), "GameKXMJ/0/ming_00.png");
     }},
    {"AccountTextsAreTerminatedAndTheWholeAddressIsCompared",
     [](Table& t) {
         CMD_GP_UserAccountInfo info{};
         const std::string longIp = "192.168.100.100.1234567890123456";  // 32 characters, no terminator
         ASSERT_EQ(longIp.size(), 32u);
         for (uint32_t chair = 1; chair < 3; ++chair) {
             info.dwUserID = kMe + chair;
             // Copies 32 characters, the whole field, so no terminator is left in it. The table
             // has to end the text itself and keeps the first 31.
             std::memcpy(info.szLogonIp, longIp.data(), 32);
             // The addresses differ at position 20 alone, well past the length of an ordinary
             // dotted address. A comparison cut off at 15 characters would take them for equal and
             // raise the warning.
             info.szLogonIp[20] = char('0' + chair);
             t.table->onGPAccountInfo(&info);
         }
         std::string first = longIp.substr(0, 31);
         first[20] = '1';
         EXPECT_EQ(t.seatOf(1)->GetUserIP(), first);
         t.table->checkIPSame();
         EXPECT_FALSE(PopScence::Instance().widgetIsVisible()) << "the addresses differ after 15 characters";
     }},
    {"TheSameIpWarningNeedsASharedAddress",
     [](Table& t) {
         for (uint32_t chair = 1; chair < 4; ++chair)
             t.table->onGPAccountInfoHttpIP(kMe + chair, "10.0.0." + std::to_string(chair), "");
         t.table->checkIPSame();
         EXPECT_FALSE(PopScence::Instance().widgetIsVisible());
         t.table->onGPAccountInfoHttpIP(kMe + 3, "10.0.0.1", "");
         t.table->checkIPSame();
         EXPECT_TRUE(PopScence::Instance().widgetIsVisible());
         // The warning offers to dissolve the room, and that button sends a dismissal with the
         // single byte 1.
         WidgetManager::Instance().callButtonCallbacks("Button_JieSanFangJian", nullptr, nullptr);
         ASSERT_EQ(t.sent(SUB_GR_PRIVATE_DISMISS, MDM_GR_PRIVATE).size(), 1u);
         EXPECT_EQ(t.sent(SUB_GR_PRIVATE_DISMISS, MDM_GR_PRIVATE)[0], std::vector<uint8_t>{1});
     }},
    {"ScoresAboveThirtyTwoBitsPrintInFull",
     [](Table& t) {
         t.start(deal({}));
         CMD_S_GameEnd end = t.gameEnd();
         // The sum is 4294967296 + 5. Squeezed into 32 bits it would print as 5, so the full text
         // proves the wide type is kept up to the label. Zero gets a plus sign as well.
         end.gameScore[0] = (int64_t(1) << 32) + 5;
         end.gameScore[1] = -5;
         t.message(end);
         EXPECT_EQ(WidgetFun::getTextStr(t.widget("JieSuanInfo0:Jiesuan_GoldNum")), "+4294967301");
         EXPECT_EQ(WidgetFun::getTextStr(t.widget("JieSuanInfo3:Jiesuan_GoldNum")), "-5");
         EXPECT_EQ(WidgetFun::getTextStr(t.widget("JieSuanInfo2:Jiesuan_GoldNum")), "+0");
     }},
    {"AClaimedDiscardTakesItsArrowAndNodeAlong",
     [](Table& t) {
         t.start(deal({0x27, 0x27}), 0, 1);
         t.out(1, 0x27);
         ASSERT_NE(t.seatOf(1)->lastOutNode(), nullptr);
         t.result(0, 1, KXMJ::ACTION_PENG, 0x27);
         EXPECT_EQ(t.seatOf(1)->lastOutNode(), nullptr);
         EXPECT_EQ(t.seatOf(1)->getPlayerNode()->getChildByName("tips"), nullptr);
     }},
    {"ARefusedPlaySnapshotLeavesTheStateAlone",
     [](Table& t) {
         uint8_t shortSnapshot[100] = {};
         // A snapshot of 100 bytes is too short to be read. The state may change only after the
         // message has been accepted, so the table stays free.
         t.table->OnEventSceneMessage(KXMJ::GAME_STATUS_PLAY, false, shortSnapshot,
                                      int(sizeof shortSnapshot));
         EXPECT_EQ(t.table->getGameState(), KXMJGameScence::StateFree);
     }},
    {"ASnapshotGivesEverySeatThirteenLessThreePerOwnMeld",
     [](Table& t) {
         CMD_S_StatusPlay play{};
         play.currentChair = 0;
         play.outCardChair = KXMJ::CHAIR_NONE;
         play.cardCount = 14;
         std::vector<uint8_t> cards = deal({0x19});
         std::copy(cards.begin(), cards.end(), play.cardData);
         play.cardData[13] = 0x29;
         play.weaveCount[1] = 1;
         // One meld on chair 1, and it is a gang. Although a gang holds four cards it still counts
         // as three against the hand, so 13 - 3 = 10 remain. The local count comes from cardCount
         // instead.
         play.weaveItem[1][0] = {KXMJ::ACTION_GANG, 0, 0, 1};
         auto bytes = KXMJ::encodeMessage(play);
         t.table->OnEventSceneMessage(KXMJ::GAME_STATUS_PLAY, false, bytes.data(), int(bytes.size()));
         EXPECT_EQ(t.table->getGameState(), KXMJGameScence::StatePlay);
         EXPECT_EQ(t.seatOf(1)->getHandCardCount(), 10);
         EXPECT_EQ(t.seatOf(2)->getHandCardCount(), 13);
         EXPECT_EQ(t.local()->getHandCardCount(), 14);
     }},
    {"DiscardRowsLeaveNoGapForFlowers",
     [](Table& t) {
         t.start(deal({}), 1);
         t.out(1, 0x41);
         t.out(1, 0x11);
         ASSERT_EQ(t.seatOf(1)->outCards().size(), 1u);
         engine::Node* start = WidgetFun::getChildWidget(t.seatOf(1)->getPlayerNode(), "OutPosNode");
         // The flower takes no place in the row, so the card discarded after it is the first and
         // lies exactly on the layout's starting point.
         EXPECT_EQ(t.seatOf(1)->outCards()[0].first->getPosition(), start->getPosition());
     }},
    {"OnlyAWinnerMakesTheHandSelfDrawn",
     [](Table& t) {
         t.start(deal({}));
         t.out(1, 0x27);
         t.win(0, 1, 0x27, 2);
         CMD_S_GameEnd end = t.gameEnd();
         end.provideChair[0] = 1;
         // Chairs 2 and 3 name themselves as providers, which would mean self-drawn for a winner.
         // They have not won, so this must not change the type shown for chair 0, which won on a
         // discard.
         end.provideChair[2] = 2;
         end.provideChair[3] = 3;
         t.message(end);
         EXPECT_EQ(WidgetFun::getTextStr(t.widget("JieSuanInfo0:Jiesuan_HuType")),
                   ScriptData<std::string>("HU_TYPE_JIEPAO").Value());
     }},
    {"TheBaoShowsWhileKnownAndTheLocalHandIsLocked",
     [](Table& t) {
         t.start(deal({}));
         t.message(CMD_S_ChangeBaoPai{0x15});
         // Two conditions have to meet: the card is known, and the local hand is locked. The
         // message meets just the first one, and the ready declaration below adds the second.
         EXPECT_FALSE(t.visible("YouXi_BaoPai"));
         t.result(0, 0, KXMJ::ACTION_TING, 0x15);
         EXPECT_TRUE(t.visible("YouXi_BaoPai"));
         EXPECT_TRUE(t.visible("YouXi_BaoPaiBg"));
         EXPECT_EQ(t.imageOf(t.widget("YouXi_BaoPai")), "GameKXMJ/2/mingmah_25.png");
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_JieSuanStart", nullptr, nullptr);
         EXPECT_FALSE(t.visible("YouXi_BaoPai"));
     }},
    {"TheReadyButtonOnlyShowsAndWorksForASeatedUnreadyPlayerBetweenHands",
     [](Table& t) {
         t.setStatus(kMe, 0, US_SIT);
         EXPECT_TRUE(t.visible("KXMJButton_Ready"));
         t.setStatus(kMe, 0, US_PLAYING);
         t.start(deal({}));
         EXPECT_FALSE(t.visible("KXMJButton_Ready"));
         // The status alone would allow the button, but the running hand keeps it hidden. The
         // callback is then called directly to show that it checks the same condition: it sends no
         // ready and leaves the thirteen cards alone.
         t.setStatus(kMe, 0, US_SIT);
         EXPECT_FALSE(t.visible("KXMJButton_Ready")) << "a hand runs";
         WidgetManager::Instance().callButtonCallbacks("KXMJButton_Ready", nullptr, nullptr);
         EXPECT_TRUE(t.sent(SUB_GF_USER_READY, MDM_GF_FRAME).empty());
         EXPECT_EQ(t.local()->getHandCardCount(), 13);
     }},
    {"ASnapshotWithNobodyToDiscardLeavesNoTurnFromBefore",
     [](Table& t) {
         // The local turn of before the return: the server played it, and another discard is under claim.
         t.start(deal({}));
         t.draw(0, 0x19);
         ASSERT_EQ(t.table->getCurrentChair(), 0);
         CMD_S_StatusPlay play{};
         // Nobody is to discard, so the turn held from before the snapshot has to be cleared.
         // Keeping it would let the player discard out of turn.
         play.currentChair = KXMJ::CHAIR_NONE;
         play.outCardChair = 1;
         play.outCardData = 0x27;
         play.cardCount = 13;
         play.leftCardCount = 40;
         std::vector<uint8_t> cards = deal({});
         std::copy(cards.begin(), cards.end(), play.cardData);
         auto bytes = KXMJ::encodeMessage(play);
         t.table->OnEventSceneMessage(KXMJ::GAME_STATUS_PLAY, false, bytes.data(), int(bytes.size()));
         EXPECT_EQ(t.table->getCurrentChair(), -1);
         // The same snapshot with an offer in it. The local player now has something to answer, so
         // the turn goes to chair 0 even though the snapshot still names no chair.
         play.actionMask = KXMJ::ACTION_PENG;
         bytes = KXMJ::encodeMessage(play);
         t.table->OnEventSceneMessage(KXMJ::GAME_STATUS_PLAY, false, bytes.data(), int(bytes.size()));
         EXPECT_EQ(t.table->getCurrentChair(), 0) << "his offer is his to answer";
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, Mend, ::testing::ValuesIn(kMends),
                         [](const ::testing::TestParamInfo<MendCase>& info) {
                             // Lets a failed or filtered case be addressed by its name instead of
                             // by its index in the table.
                             return std::string(info.param.name);
                         });

}  // namespace
