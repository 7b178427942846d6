// The replay player headless on the shipped layouts: a hand dealt and stepped on its timer, the buttons by
// taps, the seat views' replay forms, the trace, and the guards that keep unchecked lines from breaking it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "RecordTestSupport.h"
#include "ReplayTestSupport.h"
#include "app/shell/ScenceManagerBase.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "engine/scene/ActionManager.h"
#include "game/mj/GameLogic.h"
#include "game/mj/KXMJPlayer.h"
#include "net/Packet.h"
#include "net/SocketEngine.h"
#include "record/KXGameReplayScence.h"
#include "record/RecordDecoder.h"
#include "record/ReplayTrace.h"
#include "tests/support/HeadlessScene.h"
#include "tests/support/TempDirectory.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

using recordtest::startCards;
using recordtest::step;
using namespace record;
using namespace replaytest;

// Stands in for the scene manager and counts the changes the replay asks for. The revert test only
// constructs it and hands it to nobody, so the base class is what makes it reachable for the
// replay.
class CountingScenes : public ScenceManagerBase {
public:
    void GameBackScence() override {}
    void InHomeScence() override {
        ++homes;
        // Going home hides the replay, and that stops its timer, lifts a pause and puts the step
        // index back to -1.
        KXGameReplayScence::Instance().HideAll();
    }
    void replay() override {}
    void InPlayerInfoScence() override { ++recordLists; }
    int homes = 0;
    int recordLists = 0;
};

// A target for TimeManager that counts its calls. It lives on the test's stack, so it has to be
// removed from the manager before the test ends.
class Ticker : public TimeNode {
public:
    void tick() { ++ticks; }
    int ticks = 0;
};

class Replay : public testsupport::HeadlessSceneTest {
protected:
    void prepare() override {
        // MJ_SOURCE_DIR must be set in the environment; the layouts are read from the assets
        // folder below it.
        engine::FileUtils::instance().setSearchPaths({std::string(std::getenv("MJ_SOURCE_DIR")) + "/assets"});
        ScriptDataManager::clear();
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValue.xml"));
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml"));
        ASSERT_TRUE(WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok());
    }

    void SetUp() override {
        testsupport::HeadlessSceneTest::SetUp();
        // A failed assertion in a helper leaves only that helper, so the failure has to be asked
        // for here. Returning early leaves replay null, which TearDown allows for.
        if (HasFatalFailure()) return;
        replay = &KXGameReplayScence::Instance();
        scene->addChild(replay);
    }

    void TearDown() override {
        // The singleton is a child of the scene, so it is detached before it is destroyed.
        // Destroying it gives each test a new one; otherwise the chosen speed, which outlasts
        // HideAll, would carry over into the next test.
        if (replay) replay->removeFromParent();
        KXGameReplayScence::DestroyInstance();
        testsupport::HeadlessSceneTest::TearDown();
        // These registries are shared by the whole process. Emptying them makes the next test load
        // its widgets, skins and script values from the files again.
        TimeManager::DestroyInstance();
        WidgetManager::DestroyInstance();
        WidgetSkinRegistry::global().clearWidgetSkin();
        ScriptDataManager::clear();
    }

    void enter(const tagPrivateRoomRecordLine& line, const tagPrivateRoundVideoLine& hand, int local = 0) {
        // Passing addresses of temporaries such as room() works because the replay copies both
        // lines before EnterScence returns.
        replay->EnterScence(&line, &hand, local);
    }
    // Frames are 0.25 s: four make one step at normal speed.
    void seconds(float value) { frames(unsigned(value * 4)); }
    // The pointer is followed without a check, so chair must be 0 to 3.
    KXMJPlayer& seat(int chair) { return *replay->getPlayerByChairID(chair); }
    engine::Node* widget(const std::string& name) {
        return WidgetFun::getChildWidget(replay->getPlane(), name);
    }
    engine::Node* seatChild(int chair, const char* name) {
        return WidgetFun::getChildWidget(seat(chair).getPlayerNode(), name);
    }
    // The node holds the drawn melds as well as the hand, so only children with the hand card tag
    // are counted. Tests compare the result with getHandCardCount to see that the picture and the
    // seat's own count agree.
    size_t handNodes(int chair) {
        size_t count = 0;
        for (engine::Node* node : seatChild(chair, "CardNode1")->getChildren())
            count += node->getTag() == KXMJPlayer::kHandCardTag;
        return count;
    }
    void tapWidget(const std::string& name) {
        engine::Node* node = widget(name);
        ASSERT_NE(node, nullptr) << name;
        // A node's position is given in its parent's space, so the parent converts it. Going
        // through a tap and not calling the handler means that a hidden button or a stopped touch
        // listener makes the test fail.
        backend.tap(node->getParent()->convertToWorldSpace(node->getPosition()));
    }

    KXGameReplayScence* replay = nullptr;
};

// Playing ----------------------------------------------------------------------------------------------

TEST_F(Replay, DealsFaceUpThenAppliesOneStepPerSecondToTheEnd) {
    const tagPrivateRoundVideoLine hand = playedHand();
    enter(room(), hand);
    EXPECT_TRUE(replay->widgetIsVisible());
    // The index names the last step applied, so -1 means that the hand is dealt and nothing has
    // been played.
    EXPECT_EQ(replay->getStepIndex(), -1);
    // 108 cards less four deals of 13.
    EXPECT_EQ(replay->getWallCount(), 56);
    EXPECT_EQ(replay->getWallText(), "56");
    for (int chair = 0; chair < 4; ++chair) {
        EXPECT_EQ(seat(chair).getHandCardCount(), 13);
        EXPECT_EQ(handNodes(chair), 13u);
        EXPECT_EQ(WidgetFun::getTextStr(seatChild(chair, "Name")), std::string(1, char('A' + chair)));
        EXPECT_EQ(WidgetFun::getTextStr(seatChild(chair, "GoldTxt")), "1000");
    }
    EXPECT_TRUE(seatChild(0, "Zhuang")->isVisible());
    EXPECT_FALSE(seatChild(1, "Zhuang")->isVisible());
    EXPECT_EQ(WidgetFun::getTextStr(widget("RoomID")), "123456");
    EXPECT_FALSE(widget("RoomID")->isVisible());

    // Three frames of 0.25 s are one short of a step, and the fourth completes it. The first step
    // therefore comes a full second after the deal, not at once.
    seconds(0.75f);
    EXPECT_EQ(replay->getStepIndex(), -1);
    seconds(0.25f);
    EXPECT_EQ(replay->getStepIndex(), 0);
    EXPECT_EQ(seat(0).getHandCardCount(), 14);
    EXPECT_EQ(replay->getWallText(), "55");
    EXPECT_TRUE(widget("TimePoint0")->isVisible());
    // The card is stored as a decimal number: 0x29 is 41.
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(replay, "NotifyCard"), "41");

    seconds(2);  // the discard, then the peng
    // Three steps have been applied, so the index is 2. The peng takes two of chair 1's 13 cards
    // and leaves 11, and the claimed card disappears from chair 0's discards.
    EXPECT_EQ(replay->getStepIndex(), 2);
    EXPECT_EQ(seat(1).meldCount(), 1);
    EXPECT_EQ(seat(1).getHandCardCount(), 11);
    EXPECT_TRUE(seat(0).outCards().empty());
    EXPECT_EQ(replay->getCurrentChair(), 1);

    seconds(3);  // 1 discards, 2 draws and gangs
    // Chair 2 goes from 13 to 14 with its draw, and the gang takes four of them, which leaves 10.
    EXPECT_EQ(seat(2).meldCount(), 1);
    EXPECT_EQ(seat(2).getHandCardCount(), 10);
    EXPECT_EQ(seat(1).outCards().size(), 1u);

    seconds(3);  // 2 draws and discards, 3 wins on it
    EXPECT_EQ(replay->getStepIndex(), 8);
    // The card won on is added to the winner's 13 and taken from the discards of chair 2. The
    // timer ends with this ninth step, not one tick later.
    EXPECT_EQ(seat(3).getHandCardCount(), 14);
    EXPECT_TRUE(seat(2).outCards().empty());
    EXPECT_EQ(seat(3).getChiHuCard(), 0x17);
    EXPECT_FALSE(widget("TimeNode")->isVisible());
    EXPECT_FALSE(replay->isStepScheduled());
    // Three of the nine steps are draws, so 56 - 3 = 53. Claims and the win take nothing from the
    // wall.
    EXPECT_EQ(replay->getWallCount(), 53);
}

TEST_F(Replay, ASelfDrawnWinTouchesNoOtherSeat) {
    tagPrivateRoundVideoLine hand = deal();
    // The steps name no provider, so step() fills in the acting chair itself. The win must then
    // neither add the drawn card a second time, which would make 15, nor take chair 0's last
    // discard away.
    hand.operations = {step(0, kStepDraw, 0x29), step(0, kStepDiscard, 0x29), step(1, kStepDraw, 0x17),
                       step(1, kStepSelfDrawnWin, 0x17)};
    enter(room(), hand);
    seconds(4);
    EXPECT_EQ(seat(1).getHandCardCount(), 14);
    EXPECT_EQ(seat(1).getChiHuCard(), 0x17);
    EXPECT_EQ(seat(0).outCards().size(), 1u);
    EXPECT_EQ(seat(0).getHandCardCount(), 13);
}

TEST_F(Replay, FlowersAreDealtLaidOutAndAddedInTheFlowerGameOnly) {
    tagPrivateRoundVideoLine hand = deal();
    // Eleven suit cards and two flowers make 13. The flowers never count as hand cards, so both
    // game types show 11.
    hand.users[0].handCards = startCards({{0x01, 2},
                                          {0x02, 1},
                                          {0x03, 1},
                                          {0x04, 1},
                                          {0x05, 1},
                                          {0x06, 1},
                                          {0x07, 1},
                                          {0x08, 1},
                                          {0x09, 1},
                                          {0x11, 1},
                                          {0x41, 1},
                                          {0x52, 1}});
    hand.operations = {step(0, kStepDraw, 0x43), step(0, kStepDiscard, 0x43)};
    for (int gameType : {0, 1}) {
        SCOPED_TRACE(gameType);
        enter(room(gameType), hand);
        EXPECT_EQ(seat(0).getHandCardCount(), 11);
        seconds(2);
        // In type 1 the two dealt flowers are laid out and the drawn 0x43 joins them, which makes
        // three. In type 0 none is shown as a flower.
        const size_t flowers = gameType == 1 ? 3 : 0;
        EXPECT_EQ(seat(0).huaCards().size(), flowers);
        EXPECT_EQ(seatChild(0, "HuaNode")->getChildren().size(), flowers);
        EXPECT_EQ(seatChild(0, "HuaNum")->isVisible(), gameType == 1);
        if (gameType == 1) {
            EXPECT_EQ(WidgetFun::getTextStr(seatChild(0, "HuaNum")), "X3");
        }
        EXPECT_EQ(seat(0).getHandCardCount(), 11);
        // 0x43 went back to the wall's count as a drawn card: 108 + 8 flowers less 13 x 4 and one draw.
        EXPECT_EQ(replay->getWallCount(), startingWall(gameType, hand) - 1);
    }
}

TEST_F(Replay, SeatViewsShowTheChairsOfTheLocalChair) {
    struct Case {
        int local;
        std::array<int, 4> chairs;  // by seat view
    };
    // Out of 0..3 the viewer sits at chair 0.
    const Case cases[] = {{0, {0, 3, 2, 1}}, {2, {2, 1, 0, 3}},  {3, {3, 2, 1, 0}},
                          {4, {0, 3, 2, 1}}, {-1, {0, 3, 2, 1}}, {1 << 30, {0, 3, 2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        enter(room(), playedHand(), c.local);
        for (int view = 0; view < 4; ++view) {
            EXPECT_EQ(replay->getSeatChair(view), c.chairs[size_t(view)]);
            // Looking a seat up by chair has to undo the mapping from view to chair, otherwise
            // steps would be applied to another player's seat.
            EXPECT_EQ(replay->getPlayerByChairID(c.chairs[size_t(view)]), replay->getSeat(view));
        }
        EXPECT_GE(replay->getLocalChair(), 0);
        EXPECT_LT(replay->getLocalChair(), 4);
    }
}

TEST_F(Replay, HandsWithOneStepOrNoneStopAtTheFirstTick) {
    // With no steps the first tick only ends the timer. With one step that tick applies it and
    // ends the timer as well. The three further seconds show that nothing is applied twice.
    for (size_t steps : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(steps);
        tagPrivateRoundVideoLine hand = deal();
        if (steps) hand.operations = {step(0, kStepDraw, 0x29)};
        enter(room(), hand);
        seconds(1);
        EXPECT_FALSE(replay->isStepScheduled());
        EXPECT_EQ(seat(0).getHandCardCount(), 13 + int(steps));
        seconds(3);
        EXPECT_EQ(seat(0).getHandCardCount(), 13 + int(steps));
    }
}

TEST_F(Replay, TheLinesAreCopiedAtEntry) {
    // Both lines live on the heap so that they can be freed in the middle of the replay. If it
    // kept the pointers, the later steps would read freed memory.
    auto line = std::make_unique<tagPrivateRoomRecordLine>(room());
    auto hand = std::make_unique<tagPrivateRoundVideoLine>(playedHand());
    replay->EnterScence(line.get(), hand.get(), 0);
    // The record list rebuilds its lists while the replay runs.
    line.reset();
    hand.reset();
    seconds(9);
    EXPECT_EQ(replay->getStepIndex(), 8);
    EXPECT_EQ(seat(3).getChiHuCard(), 0x17);
}

// Guards against unchecked lines ---------------------------------------------------------------------------

TEST_F(Replay, StepsNamingAChairOutsideZeroToThreeAreSkipped) {
    struct Case {
        int chair, provider;
    };
    // Every pair has one number outside 0 to 3. Some would turn into a real chair if they were cut
    // or wrapped: 65536 kept in 16 bits is 0, and so is -4 modulo 4. The range has to be tested on
    // the full value.
    const Case cases[] = {{4, 0}, {-1, 0}, {0, 4}, {0, -4}, {65536, 0}, {1 << 31, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chair << " from " << c.provider);
        tagPrivateRoundVideoLine hand = deal();
        hand.operations = {{c.chair, kStepDraw, 0x29, c.provider},
                           {c.chair, kStepDiscard, 0x01, c.provider},
                           {c.chair, kStepDiscardWin, 0x01, c.provider}};
        enter(room(), hand);
        seconds(3);
        // A skipped step still uses up its tick, so the index moves on to 2. It changes nothing
        // else: no hand, no discard and no wall count.
        EXPECT_EQ(replay->getStepIndex(), 2);
        for (int chair = 0; chair < 4; ++chair) {
            EXPECT_EQ(seat(chair).getHandCardCount(), 13);
            EXPECT_TRUE(seat(chair).outCards().empty());
        }
        EXPECT_EQ(replay->getWallCount(), 56);
    }
}

TEST_F(Replay, ABankerOutsideZeroToThreeMarksNoSeatAndNoChairOutsideIsMadeCurrent) {
    // The last value is 4 once cut to 16 bits, so it lies outside the range whichever way it is
    // read.
    for (int banker : {4, -1, 0x10000 + 4}) {
        SCOPED_TRACE(banker);
        tagPrivateRoundVideoLine hand = playedHand();
        hand.bankerChair = banker;
        enter(room(), hand);
        for (int chair = 0; chair < 4; ++chair) EXPECT_FALSE(seatChild(chair, "Zhuang")->isVisible());
    }
    // Chair 2 is made current first, so that a refused call can be told from one that resets the
    // turn: the old chair and its pointer have to stay.
    replay->setCurrentPlayer(2);
    for (int chair : {4, -1, 5}) {
        replay->setCurrentPlayer(chair);
        EXPECT_EQ(replay->getCurrentChair(), 2);
        // The pointers are numbered by seat view and not by chair, hence the detour through the
        // seat's own index.
        EXPECT_TRUE(widget("TimePoint" + std::to_string(seat(2).getIdex()))->isVisible());
    }
}

TEST_F(Replay, ADealBreakingTheBuffersDealsNothing) {
    struct Case {
        const char* name;
        std::string cards;
        int hand, flowers;
    };
    std::string flowers28 =
        startCards({{0x41, 4}, {0x42, 4}, {0x43, 4}, {0x44, 4}, {0x45, 4}, {0x46, 4}, {0x47, 4}});
    // One flower is added at index 45, the place of 0x51, where the count was zero. The total
    // becomes 29 while each count stays within four.
    std::string flowers29 = flowers28;
    flowers29[45] = 1;
    // The limits are inclusive: 14 cards or 28 flowers are dealt in full. One more deals the seat
    // nothing at all, not the first 14 or 28, so a broken deal never shows as a plausible hand.
    const Case cases[] = {
        {"fourteen cards", startCards({{0x01, 4}, {0x02, 4}, {0x03, 4}, {0x04, 2}}), 14, 0},
        {"fifteen cards", startCards({{0x01, 4}, {0x02, 4}, {0x03, 4}, {0x04, 3}}), 0, 0},
        {"twenty-eight flowers", flowers28, 0, 28},
        {"twenty-nine flowers", flowers29, 0, 0},
        {"a count of five", startCards({{0x01, 5}}), 0, 0},
        {"a count of 0x80 is none", std::string(1, char(0x80)) + std::string(52, '\0'), 0, 0},
        {"later indices are ignored", std::string(53, '\0') + std::string(40, char(4)), 0, 0},
        {"no entry", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagPrivateRoundVideoLine hand = deal();
        hand.users[1].handCards = c.cards;
        // Game type 1 is used because type 0 lays out no flowers, and the flower column would then
        // be zero in every row.
        enter(room(1), hand);
        EXPECT_EQ(seat(1).getHandCardCount(), c.hand);
        EXPECT_EQ(handNodes(1), size_t(c.hand));
        EXPECT_EQ(seat(1).huaCards().size(), size_t(c.flowers));
    }
}

TEST_F(Replay, MissingUserEntriesAndNamesShowAnEmptySeat) {
    tagPrivateRoomRecordLine line = room();
    // The names and the users are cut separately, and each is missing for chairs 2 and 3. Those
    // seats must show nothing, not keep the text of an earlier replay or read past the end.
    line.names.resize(2);
    tagPrivateRoundVideoLine hand = playedHand();
    hand.users.resize(2);
    enter(line, hand);
    EXPECT_EQ(WidgetFun::getTextStr(seatChild(1, "Name")), "B");
    EXPECT_EQ(WidgetFun::getTextStr(seatChild(2, "Name")), "");
    EXPECT_EQ(seat(2).getHandCardCount(), 0);
    EXPECT_EQ(seat(3).getHandCardCount(), 0);
    // Chair 2 draws into an empty hand; chair 3 wins on a discard nobody left.
    seconds(9);
    EXPECT_EQ(replay->getStepIndex(), 8);
    // The card won on joins the hand even when no discard was there to take it from: 0 + 1 = 1.
    EXPECT_EQ(seat(3).getHandCardCount(), 1);
}

// The seat view's replay forms
// -------------------------------------------------------------------------------

TEST_F(Replay, LineFormsChangeOnlyWhatIsHeld) {
    // Chair 1 is dealt 0x14 to 0x16, 0x21 to 0x28 and two 0x29. The counts below follow from these
    // 13 cards, so changing the deal changes every number in this test.
    enter(room(1), deal());
    KXMJPlayer& other = seat(1);  // seat view 3
    // A discard of a card not held adds the discard but keeps the count.
    other.sendLineOutCard(0x35);
    EXPECT_EQ(other.getHandCardCount(), 13);
    EXPECT_EQ(other.outCards().size(), 1u);
    EXPECT_EQ(other.lastOutNode(), other.outCards().back().first);
    EXPECT_EQ(seatChild(1, "tips"), nullptr);
    // One that is held lowers it and shows the enlarged card.
    other.sendLineOutCard(0x14);
    EXPECT_EQ(other.getHandCardCount(), 12);
    EXPECT_TRUE(seatChild(1, "BigOutNode")->isVisible());
    // Flowers show enlarged too (the live form hides them).
    other.setLineActOutCard(0x41, false);
    EXPECT_TRUE(seatChild(1, "BigOutNode")->isVisible());
    // A card of -1 means that there is none: it hides the enlarged card and removes nothing from
    // the hand.
    other.setLineActOutCard(-1, true);
    EXPECT_FALSE(seatChild(1, "BigOutNode")->isVisible());

    // A peng takes the two held copies from any seat.
    CMD_S_OperateResult peng{1, 0, KXMJ::ACTION_PENG, 0x29};
    other.setLineOperateResoult(peng);
    EXPECT_EQ(other.meldCount(), 1);
    // One discard and two cards for the peng: 13 - 1 - 2 = 10.
    EXPECT_EQ(other.getHandCardCount(), 10);
    // A chi or gang whose cards are not held adds its meld; the count drops only by cards removed.
    CMD_S_OperateResult chi{1, 0, KXMJ::ACTION_ZUO_CHI, 0x31};
    other.setLineOperateResoult(chi);
    EXPECT_EQ(other.meldCount(), 2);
    EXPECT_EQ(other.getHandCardCount(), 10);
    CMD_S_OperateResult gang{1, 1, KXMJ::ACTION_GANG, 0x35};
    other.setLineOperateResoult(gang);
    EXPECT_EQ(other.getHandCardCount(), 10);
    // Peng, chi, gang and this second chi make four melds, the most a seat takes. The hand is
    // still 10, since only the peng found its cards there.
    other.setLineOperateResoult(chi);
    EXPECT_EQ(other.meldCount(), 4);
    EXPECT_EQ(handNodes(1), 10u);
    // A fifth claim is ignored, and so is a draw when count + 3 per meld reaches 14.
    other.setLineOperateResoult(peng);
    EXPECT_EQ(other.meldCount(), 4);
    // The draw is refused because 10 + 3 * 4 = 22 is already past 14.
    other.addNewInCard(0x01);
    EXPECT_EQ(other.getHandCardCount(), 10);
    // Discards of cards not held never take the count below 0.
    for (int i = 0; i < 20; ++i) other.setLineActOutCard(0x21 + i % 9, true);
    EXPECT_EQ(other.getHandCardCount(), 2);
    // Only the first call of each loop finds its card. The other four show that a card no longer
    // held does not push the count below zero.
    for (int i = 0; i < 5; ++i) other.setLineActOutCard(0x15, true);
    for (int i = 0; i < 5; ++i) other.setLineActOutCard(0x16, true);
    EXPECT_EQ(other.getHandCardCount(), 0);
    EXPECT_EQ(handNodes(1), 0u);
    // A ready hand changes nothing.
    other.setLineOperateResoult({1, 1, KXMJ::ACTION_TING, 0x01});
    EXPECT_EQ(other.meldCount(), 4);
}

TEST_F(Replay, LineHandsShowEveryFaceWithTheLineTemplate) {
    enter(room(), deal(), 0);
    for (int chair = 0; chair < 4; ++chair) {
        SCOPED_TRACE(chair);
        KXMJPlayer& shown = seat(chair);
        shown.showLineHandCard();
        // The viewer's own seat keeps its picture prefix under one key and the other three under
        // another. Finding the second one shows that their hands were built from the face-up
        // template.
        const std::string prefix = WidgetFun::getWidgetUserInfo(
            seatChild(chair, "CardNode1")->getChildren().front(), chair == 0 ? "Imagic" : "MingImagic");
        EXPECT_NE(prefix, WidgetFun::kNotFind);
        EXPECT_EQ(handNodes(chair), 13u);
    }
    // The replay's self-drawn win only speaks; the live one also animates.
    engine::Node* animation = seatChild(1, "AnimateNode");
    seat(1).runLineAniZiMo();
    EXPECT_EQ(animation->getNumberOfRunningActions(), 0u);
    seat(1).runAniZiMo();
    EXPECT_GT(animation->getNumberOfRunningActions(), 0u);
}

TEST_F(Replay, ReplayFlowerCountsFollowTheirOwnCount) {
    enter(room(1), deal());
    KXMJPlayer& shown = seat(2);
    // Sets the number shown without laying out a flower. The next call raises the number to 4 but
    // stores one card, so the number and the list of flowers are kept apart.
    shown.setWhuaNum_1(3);
    EXPECT_EQ(WidgetFun::getTextStr(seatChild(2, "HuaNum")), "X3");
    EXPECT_EQ(shown.huaCount(), 3);
    shown.updatePlayerHuaDate_1(0x41);
    EXPECT_EQ(WidgetFun::getTextStr(seatChild(2, "HuaNum")), "X4");
    EXPECT_EQ(shown.huaCards().size(), 1u);
    EXPECT_EQ(seatChild(2, "HuaNode")->getChildren().size(), 1u);
    // One flower is there already and 40 more are offered. The list and its nodes both stop at 28,
    // so neither can outgrow the other.
    for (int i = 0; i < 40; ++i) shown.updatePlayerHuaDate_1(0x42);
    EXPECT_EQ(shown.huaCards().size(), 28u);
    EXPECT_EQ(seatChild(2, "HuaNode")->getChildren().size(), 28u);
}

TEST_F(Replay, SeatsWithoutAUserStoreNoUserId) {
    enter(room(), deal());
    for (int chair = 0; chair < 4; ++chair) {
        engine::Node* head = seatChild(chair, "ButtonPlayerHeadClick");
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(WidgetFun::getWidgetUserInfo(head, "UserID"), WidgetFun::kNotFind);
    }
}

// Labels
// ------------------------------------------------------------------------------------------------------

TEST_F(Replay, TheRulesJoinWithTwoAndTheLabelsAreMadeOnce) {
    struct Case {
        int mask;
        std::string text;
    };
    // Each rule has one bit of the mask. Bit 0 has no text, so a mask of 1 gives an empty label,
    // and 0x7E sets bits 1 to 6 and gives all six. The character 2 stands between two texts and
    // never after the last.
    const Case cases[] = {
        {(1 << 1) | (1 << 3), "抓四鸟2抢杠胡"}, {1, ""}, {0x7E, "抓四鸟2抓六鸟2抢杠胡2七对2清一色2杠上花"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        enter(room(0, c.mask), playedHand());
        engine::Node* rules = widget("YouXi_GuiZe");
        EXPECT_FALSE(rules->isVisible());
        // The replay object is entered three times in this loop. A label created at each entry
        // would pile up, so exactly one child of that name must remain, carrying the newest text.
        size_t roles = 0;
        for (engine::Node* child : rules->getChildren()) roles += child->getName() == "role";
        EXPECT_EQ(roles, 1u);
        EXPECT_EQ(WidgetFun::getTextStr(rules->getChildByName("role")), c.text);
        size_t walls = 0;
        for (engine::Node* child : widget("LastCardCout")->getChildren())
            walls += child->getName() == "zhangShuNode";
        EXPECT_EQ(walls, 1u);
    }
}

TEST_F(Replay, TheTurnDisplayShowsAgainAfterAReplayedWin) {
    enter(room(), playedHand());
    seconds(9);
    EXPECT_FALSE(widget("TimeNode")->isVisible());
    // Enters again without HideAll in between, so it is the entry that has to bring back the turn
    // display hidden by the win.
    enter(room(), playedHand());
    EXPECT_TRUE(widget("TimeNode")->isVisible());
    EXPECT_EQ(WidgetFun::getTextStr(widget("ActPlayerLastTime")), "15");
}

// Timer and buttons
// ----------------------------------------------------------------------------------------------

TEST_F(Replay, HideAllStopsTheTimerThePauseAndTheIndex) {
    enter(room(), playedHand());
    seconds(2);
    tapWidget("Button_Stop");
    EXPECT_TRUE(replay->isReplayPaused());
    replay->HideAll();
    EXPECT_FALSE(replay->isStepScheduled());
    EXPECT_FALSE(replay->isReplayPaused());
    // The pause covers two targets, the replay's step timer and the actions of the countdown text.
    // HideAll has to release both, or the next replay would start frozen with no continue button
    // on show.
    EXPECT_FALSE(director.scheduler().isTargetPaused(replay));
    EXPECT_FALSE(director.actionManager().isTargetPaused(widget("ActPlayerLastTime")));
    EXPECT_EQ(replay->getStepIndex(), -1);
    EXPECT_FALSE(replay->widgetIsVisible());
    // Three more seconds pass to show that the timer is really gone and that the index was not
    // merely reset under a running one.
    seconds(3);
    EXPECT_EQ(replay->getStepIndex(), -1);
    // The next replay plays, with the stop button to stop it.
    enter(room(), playedHand());
    EXPECT_TRUE(widget("Button_Stop")->isVisible());
    EXPECT_FALSE(widget("Button_Continue")->isVisible());
    seconds(1);
    EXPECT_EQ(replay->getStepIndex(), 0);
}

TEST_F(Replay, EnteringAgainRunsOneTimerAtOneStepPerInterval) {
    enter(room(), playedHand());
    seconds(1);
    replay->HideAll();
    enter(room(), playedHand());
    // A second entry while the first replay is still running. If its timer stayed scheduled, the
    // index would move by two each second and the loop would fail on its first pass.
    enter(room(), playedHand());
    for (int expected = 0; expected < 4; ++expected) {
        seconds(1);
        EXPECT_EQ(replay->getStepIndex(), expected);
    }
}

TEST_F(Replay, QuickTogglesAlwaysAndRestartsOnlyAShownDealtReplay) {
    // Nothing dealt: the speed changes, no timer starts.
    replay->Button_Quick(nullptr, nullptr);
    EXPECT_EQ(replay->getStepInterval(), KXGameReplayScence::kQuickInterval);
    EXPECT_FALSE(replay->isStepScheduled());
    replay->Button_Quick(nullptr, nullptr);
    EXPECT_EQ(replay->getStepInterval(), KXGameReplayScence::kNormalInterval);

    enter(room(), playedHand());
    tapWidget("Button_Quick");
    EXPECT_EQ(replay->getStepInterval(), KXGameReplayScence::kQuickInterval);
    seconds(1);
    // The quick speed makes two steps a second, so one second ends at index 1. The other seven
    // steps take 3.5 s, which fits into the 4 s that follow.
    EXPECT_EQ(replay->getStepIndex(), 1);
    seconds(4);
    EXPECT_EQ(replay->getStepIndex(), 8);
    EXPECT_FALSE(replay->isStepScheduled());
    // After the last step the timer restarts and stops at its next tick, applying nothing.
    tapWidget("Button_Quick");
    EXPECT_TRUE(replay->isStepScheduled());
    seconds(1);
    EXPECT_FALSE(replay->isStepScheduled());
    EXPECT_EQ(replay->getStepIndex(), 8);

    // Left: the speed changes, no timer starts.
    replay->HideAll();
    replay->Button_Quick(nullptr, nullptr);
    EXPECT_FALSE(replay->isStepScheduled());
    EXPECT_EQ(replay->getStepInterval(), KXGameReplayScence::kQuickInterval);
}

// Changing the speed schedules the timer again, and a new timer would normally run at once. It has
// to take over the pause, or the replay would go on while the continue button is still showing.
TEST_F(Replay, QuickWhileStoppedChangesTheSpeedButStepsOnlyAfterContinue) {
    enter(room(), playedHand());
    seconds(1);
    ASSERT_EQ(replay->getStepIndex(), 0);
    tapWidget("Button_Stop");
    tapWidget("Button_Quick");
    EXPECT_EQ(replay->getStepInterval(), KXGameReplayScence::kQuickInterval);
    EXPECT_TRUE(replay->isReplayPaused());
    seconds(3);
    EXPECT_EQ(replay->getStepIndex(), 0) << "the restarted timer stays stopped";
    tapWidget("Button_Continue");
    seconds(1);
    // Index 0 and two quick steps make 2. The three seconds spent stopped are not caught up.
    EXPECT_EQ(replay->getStepIndex(), 2) << "two steps a second once continued";
}

TEST_F(Replay, StopPausesOnlyTheReplayWhileSocketsAndTimersGoOn) {
    missiontest::FakeLoginServer server;
    net::ISocketEngine* socket = net::ISocketEngine::create(nullptr, &missiontest::FakeLoginServer::keys());
    struct Sink : net::ISocketEngineSink {
        void onEventTCPSocketLink() override { linked = true; }
        void onEventTCPHeartTick() override { ++ticks; }
        bool linked = false;
        int ticks = 0;
    } sink;
    // The sink is set before connecting so that the link event cannot be missed. It is a local
    // object, so the socket is destroyed at the end of the test while the sink still exists.
    socket->setSocketEngineSink(&sink);
    ASSERT_TRUE(socket->connect("127.0.0.1", server.port()));
    ASSERT_TRUE(backend.runFramesUntil([&] { return sink.linked; }, 200000));
    // Any packet will do. It makes the server record a message, and the connection number needed
    // for its own send is read from there.
    ASSERT_TRUE(socket->send(1, 1, nullptr, 0));
    ASSERT_TRUE(backend.runFramesUntil([&] { return !server.received().empty(); }, 200000));
    Ticker ticker;
    TimeManager::Instance().addCerterTimeCB(&Ticker::tick, &ticker, 0.25f, -1);

    enter(room(), playedHand());
    seconds(1);
    ASSERT_EQ(replay->getStepIndex(), 0);
    tapWidget("Button_Stop");
    EXPECT_FALSE(widget("Button_Stop")->isVisible());
    EXPECT_TRUE(widget("Button_Continue")->isVisible());
    // Pausing the director would also stop the sockets, the timers and the touch handling. The
    // stop button may therefore pause only the replay's own targets.
    EXPECT_FALSE(director.isPaused());
    const int ticks = ticker.ticks;
    const int connection = server.received().front().connection;
    // The server asks for a sign of life while the replay is stopped. The socket answers by
    // itself, which the next wait sees on the server's side, and reports one heartbeat to the
    // sink.
    server.send(connection, net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, "ab", 2);
    ASSERT_TRUE(backend.runFramesUntil(
        [&] { return !server.receivedWith(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT).empty(); }, 200000));
    EXPECT_EQ(sink.ticks, 1);
    seconds(5);
    EXPECT_GT(ticker.ticks, ticks);
    EXPECT_EQ(replay->getStepIndex(), 0);

    // The touch listeners were left running: the continue button answers.
    tapWidget("Button_Continue");
    EXPECT_TRUE(widget("Button_Stop")->isVisible());
    EXPECT_FALSE(replay->isReplayPaused());
    seconds(1);
    EXPECT_EQ(replay->getStepIndex(), 1);
    // The manager holds the address of a local object, so it must let go before the object is
    // destroyed.
    TimeManager::Instance().removeByPoint(&ticker);
    net::ISocketEngine::destory(socket);
}

TEST_F(Replay, RevertReturnsToTheRecordListWithNothingLeftRunning) {
    CountingScenes scenes;
    enter(room(), playedHand());
    // The replay is stopped before it is left, so the test also covers leaving while paused, where
    // a pause left behind would be easy to miss.
    seconds(2);
    tapWidget("Button_Stop");
    tapWidget("Button_Revert");
    EXPECT_EQ(scenes.homes, 1);
    EXPECT_EQ(scenes.recordLists, 1);
    EXPECT_FALSE(replay->isReplayPaused());
    EXPECT_FALSE(replay->isStepScheduled());
    EXPECT_EQ(replay->getStepIndex(), -1);
    seconds(3);
    EXPECT_EQ(replay->getStepIndex(), -1);
}

// The trace
// ---------------------------------------------------------------------------------------------------

TEST_F(Replay, TheTraceWritesEachStepAsTheSeatsAndTheirNodesHoldIt) {
    enginetest::TempDirectory directory;
    const std::string path = directory.path() + "/trace.txt";
    ReplayTrace trace(*replay);
    ASSERT_TRUE(trace.open(path));
    // The sink is set before entering so that the first step is written too. It is taken out again
    // before the trace is closed, because the replay outlives this local object.
    replay->setTraceSink(&trace);
    enter(room(), playedHand());
    seconds(9);
    replay->setTraceSink(nullptr);
    trace.close();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One line for each of the nine steps. The deal writes none.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].substr(0, 30), "step 0 t 1.00 wall 55 | c0 han");
    // Cards are written as two hex digits in rising order, and a dash marks an empty list. The
    // drawn 0x29 stands last, so the line shows the state after the step.
    EXPECT_NE(lines[0].find("| c0 hand 01,01,02,03,04,05,06,07,08,09,11,12,13,29 melds - out - hua - |"),
              std::string::npos);
    EXPECT_NE(lines[2].find("| c1 hand 14,15,16,21,22,23,24,25,26,27,28 melds 08:29:1 out - hua - |"),
              std::string::npos);
    // The end of a line is the verdict of comparing each seat with the nodes drawn for it.
    for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 5), " | ok") << line;

    // Nodes that disagree with their seat are named: a hand card showing another card, a discard gone.
    engine::Node* firstCard = nullptr;
    for (engine::Node* node : seatChild(0, "CardNode1")->getChildren())
        if (!firstCard && node->getTag() == KXMJPlayer::kHandCardTag) firstCard = node;
    ASSERT_NE(firstCard, nullptr);
    // Repaints the node only, and the seat still holds the old card. This creates the kind of
    // disagreement the trace is there to report.
    KXMJPlayer::setCardImagic(firstCard, 0x39, WidgetFun::getWidgetUserInfo(firstCard, "Imagic"));
    EXPECT_EQ(trace.stateLine().substr(trace.stateLine().rfind(" | ") + 3), "mismatch c0 hand");
    ASSERT_FALSE(seat(1).outCards().empty());
    seat(1).outCards().back().first->removeFromParent();
    // Searches for the part and does not compare the whole verdict, because the repainted card of
    // chair 0 is still wrong and is named as well.
    EXPECT_NE(trace.stateLine().find("c1 out"), std::string::npos) << trace.stateLine();
}

TEST_F(Replay, UnvalidatedLinesNeverBreakTheReplay) {
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> byte(0, 255), small(-2, 13), kind(-1, 13);
    for (int round = 0; round < 60; ++round) {
        tagPrivateRoundVideoLine hand;
        hand.bankerChair = small(random);
        // From none to five entries, which covers missing chairs as well as one entry more than
        // the table has seats.
        const int users = round % 6;
        for (int u = 0; u < users; ++u) {
            // Lengths run from 0 to 69, on both sides of the 53 counts that matter. About a third
            // of the bytes may be non-zero and go up to 5, so some deals break the limits and
            // others pass.
            std::string cards(size_t(byte(random) % 70), '\0');
            for (char& count : cards) count = char(byte(random) % 3 == 0 ? byte(random) % 6 : 0);
            hand.users.push_back({byte(random), cards});
        }
        for (int s = 0; s < 40; ++s)
            hand.operations.push_back(
                {small(random) % 5, kind(random), byte(random) | (byte(random) << 8), small(random) % 5});
        tagPrivateRoomRecordLine line = room(round % 3 - 1, byte(random));
        line.names.resize(size_t(round % 5));
        enter(line, hand, small(random));
        // The replay object lives through all the rounds and the speed is never reset, so the
        // rounds alternate between quick and normal.
        replay->Button_Quick(nullptr, nullptr);
        // One second for each step is enough at normal speed and twice what the quick speed needs,
        // so all 40 steps are applied in either case.
        seconds(float(hand.operations.size()));
        for (int view = 0; view < 4; ++view) {
            KXMJPlayer& shown = *replay->getSeat(view);
            // These are the bounds every other guard in this file protects: 0 to 14 hand cards,
            // four melds and 28 flowers, whatever the lines contain.
            EXPECT_GE(shown.getHandCardCount(), 0);
            EXPECT_LE(shown.getHandCardCount(), 14);
            EXPECT_LE(shown.meldCount(), 4);
            EXPECT_LE(shown.huaCards().size(), 28u);
        }
    }
}

}  // namespace
