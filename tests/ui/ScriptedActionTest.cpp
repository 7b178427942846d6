// Scripted actions: every kind's end state after stepping (frames of 0.25 s), the tree rule (children after
// their parent, siblings together), random ranges under a fixed seed, user-information references, saved
// actions, CallAction loops, and the faults they must survive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "WidgetFixture.h"
#include "engine/render/Label.h"
#include "engine/scene/Actions.h"
#include "engine/widgets/ProgressTimer.h"
#include "tests/support/LogCapture.h"
#include "ui/AnimationWidget.h"
#include "ui/ScriptedActions.h"

namespace {

using engine::Node;
using engine::Vec2;
using uitest::WidgetTest;

// Each test writes a small template in markup, builds it under root and steps the scene in frames
// of 0.25 s before looking at the node. Actions without SaveAction start on their own once the
// template is built, while saved ones wait to be called by name, which lets a test prepare the
// node first. The Tick callback counts how often a chain reaches its CallButton and keeps the last
// arguments. Frame counts are exact in these tests: a child action starts in the frame after its
// parent has ended.
class ScriptedActionTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        skin(R"(<WidgetImagic Name="Child" TextureInfo="img/square.png"/>
                <WidgetProgressTimer Name="TimerBase" Texture="img/square.png"/>)");
        WidgetManager::Instance().addButtonCB("Tick", nullptr, [this](Node* node, WidgetUserInfo* info) {
            ++ticks;
            tickedNode = node;
            tickedInfo = info;
        });
    }

    // A template named name of type with the given inner markup (actions, user information), built under
    // root.
    Node* make(const std::string& name, const std::string& inner, const std::string& type = "WidgetNode",
               const std::string& attributes = "") {
        skin("<" + type + " Name=\"" + name + "\" " + attributes + ">" + inner + "</" + type + ">");
        return build(name);
    }

    int ticks = 0;
    Node* tickedNode = nullptr;
    // Starts as a pointer that is not null and must never be followed, so a later check for null
    // proves that the callback ran and was given null.
    WidgetUserInfo* tickedInfo = reinterpret_cast<WidgetUserInfo*>(1);
};

TEST_F(ScriptedActionTest, EveryKindReachesItsEndState) {
    struct Row {
        const char* markup;
        // The first two rows show the rule: a wait of 1 s takes frames 1 to 4, so the child SetPos
        // has not run after four frames and has run after the fifth.
        unsigned frames;
        // Runs on the built node before the saved action starts. An empty function means there is
        // nothing to prepare.
        std::function<void(Node*)> before;
        std::function<bool(Node*)> check;
        // These defaults let a row leave out its last two entries when a plain node will do.
        const char* type = "WidgetNode";
        const char* attributes = "";
    };
    // MoveToBySpd covers a distance of 50 at speed 100 in 0.5 s, so one frame reaches half way,
    // (15, 20), while speed 0 arrives at once. DestX and DestY make a coordinate relative: from
    // (20, 5), Pos "100 7" ends at (120, 12), and with DestX alone y is taken as it stands. An
    // opacity of 0.5 is 127.5 of 255 and rounds to 128, and 3 is limited to 255.
    const Row rows[] = {
        {R"(<WaiteTime Time="1"><SetPos Pos="5 5"/></WaiteTime>)",
         4,
         {},
         [](Node* n) { return n->getPosition() == Vec2(0, 0); }},
        {R"(<WaiteTime Time="1"><SetPos Pos="5 5"/></WaiteTime>)",
         5,
         {},
         [](Node* n) { return n->getPosition() == Vec2(5, 5); }},
        {R"(<SetPos Pos="1 2"/>)", 1, {}, [](Node* n) { return n->getPosition() == Vec2(1, 2); }},
        {R"(<Visible Visible="false"/>)", 1, {}, [](Node* n) { return !n->isVisible(); }},
        {R"(<SetOder Oder="4"><SetPos Pos="1 1"/></SetOder>)",
         2,
         {},
         [](Node* n) { return n->getLocalZOrder() == 4 && n->getPosition() == Vec2(1, 1); }},
        {R"(<SplineTo Time="1" Tension="0" Pos0="0 0" Pos1="50 0" Pos2="100 0"/>)",
         4,
         {},
         [](Node* n) { return n->getPosition() == Vec2(100, 0); }},
        {R"(<BizerTo Time="1" Pos1="50 50" DestPos="100 0"/>)",
         4,
         {},
         [](Node* n) { return n->getPosition() == Vec2(100, 0); }},
        {R"(<BizerBy Time="1" Pos1="0 50" DestPos="100 0" Name="Go" SaveAction="true"/>)", 4,
         [](Node* n) { n->setPosition(10, 10); }, [](Node* n) { return n->getPosition() == Vec2(110, 10); }},
        {R"(<MoveTo Time="0.5" Pos="100 0" DestX="true" Name="Go" SaveAction="true"/>)", 2,
         [](Node* n) { n->setPosition(20, 5); }, [](Node* n) { return n->getPosition() == Vec2(120, 0); }},
        {R"(<MoveTo Time="0.5" Pos="100 7" DestX="true" DestY="true" Name="Go" SaveAction="true"/>)", 2,
         [](Node* n) { n->setPosition(20, 5); }, [](Node* n) { return n->getPosition() == Vec2(120, 12); }},
        {R"(<MoveBy Time="0.5" Pos="10 -10" Name="Go" SaveAction="true"/>)", 2,
         [](Node* n) { n->setPosition(1, 1); }, [](Node* n) { return n->getPosition() == Vec2(11, -9); }},
        {R"(<MoveToBySpd MoveSpd="0" Pos="30 40"/>)",
         1,
         {},
         [](Node* n) { return n->getPosition() == Vec2(30, 40); }},
        {R"(<MoveToBySpd MoveSpd="100" Pos="30 40"/>)",
         1,
         {},
         [](Node* n) { return n->getPosition() == Vec2(15, 20); }},
        {R"(<Gravity Time="1" Gravity="10"/>)", 6, {}, [](Node* n) { return n->getPositionY() == -46.875f; }},
        {R"(<SetScale Scale="2"/>)",
         1,
         {},
         [](Node* n) { return n->getScaleX() == 2 && n->getScaleY() == 2; }},
        {R"(<ScaleTo Time="0.5" Scale="3"/>)",
         2,
         {},
         [](Node* n) { return n->getScaleX() == 3 && n->getScaleY() == 3; }},
        {R"(<ScaleXTo Time="0.5" ScaleX="2" Name="Go" SaveAction="true"/>)", 2,
         [](Node* n) { n->setScaleY(0.5f); },
         [](Node* n) { return n->getScaleX() == 2 && n->getScaleY() == 0.5f; }},
        {R"(<ScaleYTo Time="0.5" ScaleY="2" Name="Go" SaveAction="true"/>)", 2,
         [](Node* n) { n->setScaleX(0.5f); },
         [](Node* n) { return n->getScaleX() == 0.5f && n->getScaleY() == 2; }},
        {R"(<SetProgress Percent="30"/>)",
         1,
         {},
         [](Node* n) { return dynamic_cast<engine::ProgressTimer*>(n)->getPercentage() == 30; },
         "WidgetProgressTimer",
         R"(Texture="img/square.png")"},
        {R"(<SetProgress Percent="30"/>)", 1, {}, [](Node* n) { return n->getPosition() == Vec2(0, 0); }},
        {R"(<ProgressTo Time="0.5" Percent="80"/>)",
         2,
         {},
         [](Node* n) { return dynamic_cast<engine::ProgressTimer*>(n)->getPercentage() == 80; },
         "WidgetProgressTimer",
         R"(Texture="img/square.png")"},
        {R"(<SetSize Size="30 40"/>)",
         1,
         {},
         [](Node* n) { return n->getContentSize() == engine::Size(30, 40); }},
        {R"(<SizeTo Time="0.5" Size="30 40"/>)",
         1,
         {},
         [](Node* n) { return n->getContentSize() == engine::Size(15, 20); }},
        {R"(<SizeTo Time="0.5" Size="30 40"/>)",
         2,
         {},
         [](Node* n) { return n->getContentSize() == engine::Size(30, 40); }},
        {R"(<SetAple Aple="0.5"/>)", 1, {}, [](Node* n) { return n->getOpacity() == 128; }},
        {R"(<SetAple Aple="3"/>)", 1, {}, [](Node* n) { return n->getOpacity() == 255; }},
        {R"(<ApleTo Time="0.5" Aple="0"/>)", 2, {}, [](Node* n) { return n->getOpacity() == 0; }},
        {R"(<SetRota Rota="30"/>)", 1, {}, [](Node* n) { return n->getRotation() == 30; }},
        {R"(<RotaTo Time="0.5" Rota="90"/>)", 2, {}, [](Node* n) { return n->getRotation() == 90; }},
        {R"(<RotaBy Time="0.5" Rota="45" Name="Go" SaveAction="true"/>)", 2,
         [](Node* n) { n->setRotation(10); }, [](Node* n) { return n->getRotation() == 55; }},
        {R"(<CreateWidget WidgetName="Child"/>)",
         1,
         {},
         [](Node* n) {
             // The new widget must hang directly under the node that ran the action, not merely
             // somewhere below it.
             return WidgetFun::getChildWidget(n, "Child") &&
                    WidgetFun::getChildWidget(n, "Child")->getParent() == n;
         }},
        {R"(<CreateWidget WidgetName="NoSuchTemplate"/>)",
         1,
         {},
         [](Node* n) { return n->getChildrenCount() == 0; }},
        {R"(<RunAnim AnimName="img/square.png"/>)",
         1,
         {},
         [](Node* n) { return dynamic_cast<AnimationWidget*>(n)->getRunningName() == "img/square.png"; },
         "WidgetAnimation"},
        {R"(<SetTxt Txt="hi"/>)",
         1,
         {},
         [](Node* n) { return dynamic_cast<engine::Label*>(n)->getString() == "hi"; },
         "WidgetTxt",
         R"(FontSize="10")"},
        {R"(<SetImage ImageFile="Key:Pic"/><UserInfo Key="Pic" Value="img/square.png"/>)",
         1,
         {},
         [](Node* n) {
             // The new picture is 10 by 10 where the old one was 40 by 20. Scaling by 4 and 2
             // keeps the size on screen unchanged.
             return n->getContentSize() == engine::Size(10, 10) && n->getScaleX() == 4 && n->getScaleY() == 2;
         },
         "WidgetImagic",
         R"(TextureInfo="img/wide.png")"},
        {R"(<SetImage ImageFile="img/missing.png"/>)",
         1,
         {},
         [](Node* n) { return n->getContentSize() == engine::Size(40, 20) && n->getScaleX() == 1; },
         "WidgetImagic",
         R"(TextureInfo="img/wide.png")"},
        {R"(<PlaySound SoundName="x"><SetPos Pos="3 3"/></PlaySound>)",
         1,
         {},
         [](Node* n) { return n->getPosition() == Vec2(3, 3); }},
        {R"(<EmptyAction><SetPos Pos="3 3"/><SetScale Scale="2"/></EmptyAction>)",
         1,
         {},
         [](Node* n) { return n->getPosition() == Vec2(3, 3) && n->getScaleX() == 2; }},
        // Siblings under a parent start together when it ends.
        {R"(<WaiteTime Time="0.5"><MoveBy Time="0.5" Pos="10 0"/><ScaleTo Time="0.5" Scale="2"/></WaiteTime>)",
         3,
         {},
         [](Node* n) { return n->getPosition() == Vec2(5, 0) && n->getScaleX() == 1.5f; }},
        // A move stopped by StopAllAction; StopAllAction's own children still start.
        {R"(<MoveBy Time="10" Pos="1000 0"/><WaiteTime Time="0.5"><StopAllAction><SetScale Scale="2"/></StopAllAction></WaiteTime>)",
         6,
         {},
         [](Node* n) { return n->getPositionX() == 75 && n->getScaleX() == 2; }},
    };
    int serial = 0;
    // Each row gets a template name of its own, so rows with the same markup and different frame
    // counts do not share a template.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.markup);
        std::string name = "Case" + std::to_string(++serial);
        skin(std::string("<") + row.type + " Name=\"" + name + "\" " + row.attributes + ">" + row.markup +
             "</" + row.type + ">");
        Node* node = build(name);
        ASSERT_NE(node, nullptr);
        // This must come before the action starts, because relative moves, scales and turns take
        // their starting point from the node at that moment.
        if (row.before) row.before(node);
        // Rows whose action depends on that set-up save it as "Go" and start it now.
        WidgetFun::CallAction(node, "Go");
        // The last row moves 25 a frame. Its wait ends with frame 2, StopAllAction runs in frame
        // 3, and x stays at 75. In the row before it both children start in frame 3 and are half
        // done: x is 5 and the scale 1.5.
        frames(row.frames);
        EXPECT_TRUE(row.check(node));
        // Taken out of the tree so that its actions do not go on running during the later rows.
        node->removeFromParent();
    }
}

TEST_F(ScriptedActionTest, SplineWithFewerThanTwoPointsIsADelay) {
    // One point makes no curve. The action keeps its duration, so that its children still start on
    // time, but it leaves the node where it is and does not jump to (50, 50).
    Node* node = make("Spline", R"(<SplineTo Time="1" Pos0="50 50"><SetScale Scale="2"/></SplineTo>)");
    frames(4);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(node->getScaleX(), 1);
    // The wait of 1 s has used up four frames, and the child runs in the fifth.
    frames(1);
    EXPECT_EQ(node->getScaleX(), 2);
}

TEST_F(ScriptedActionTest, ProgressToOnAnotherKindIsADelay) {
    // A plain node has no percentage to change, so only the 0.5 s pass before the child starts in
    // the third frame.
    Node* node = make("NoTimer", R"(<ProgressTo Time="0.5" Percent="80"><SetScale Scale="2"/></ProgressTo>)");
    frames(2);
    EXPECT_EQ(node->getScaleX(), 1);
    frames(1);
    EXPECT_EQ(node->getScaleX(), 2);
}

TEST_F(ScriptedActionTest, RemoveSelfStopsTheChainAndSparesTheNodeUntilItsStepEnds) {
    // The extra reference keeps the node alive after it has left the tree, so it can still be
    // examined.
    engine::RefPtr<Node> victim(make("Victim", R"(<RemoveSelf><SetScale Scale="2"/></RemoveSelf>)"));
    frames(3);
    EXPECT_EQ(victim->getParent(), nullptr);
    // The child action never started, since leaving the tree ended the chain.
    EXPECT_EQ(victim->getScaleX(), 1);

    // ParentTag picks an ancestor by its tag instead of the node itself: Inner takes Holder,
    // tagged 77, out of the tree. Nothing above Lonely carries 55, so nothing is removed.
    skin(R"(<WidgetNode Name="Holder"><Property Key="Tag" Value="77"/>
              <WidgetNode Name="Inner"><RemoveSelf ParentTag="77"/></WidgetNode></WidgetNode>
            <WidgetNode Name="Lonely"><RemoveSelf ParentTag="55"/></WidgetNode>)");
    engine::RefPtr<Node> holder(build("Holder"));
    // A plain pointer is enough here, because root is expected to keep this node.
    Node* lonely = build("Lonely");
    frames(1);
    EXPECT_EQ(holder->getParent(), nullptr);
    EXPECT_EQ(lonely->getParent(), root);
}

TEST_F(ScriptedActionTest, CreateWidgetBesideTheNode) {
    Node* node = make("Spawner", R"(<CreateWidget WidgetName="Child" RootNode="true" OffectPos="10 0"/>)");
    // Position and scale are set after building but before the first frame, and the action must
    // use these values when it runs.
    node->setPosition(100, 100);
    node->setScale(2);
    frames(1);
    Node* created = nullptr;
    // The action hands back no pointer, so the new widget is looked for by template name among the
    // children of root, where RootNode="true" puts it. Nodes without user information are skipped.
    for (Node* child : root->getChildren()) {
        if (WidgetFun::getUserInfo(child) && WidgetFun::getUserInfo(child)->name == "Child") created = child;
    }
    ASSERT_NE(created, nullptr);
    // The offset is measured in the node's own space, so the scale applies to it: 100 + 10 * 2 =
    // 120.
    EXPECT_EQ(created->getPosition(), Vec2(120, 100));
}

TEST_F(ScriptedActionTest, CreateWidgetOnANodeWithoutParentDoesNothing) {
    skin(
        R"(<WidgetNode Name="Orphan"><CreateWidget SaveAction="true" Name="Make" WidgetName="Child" RootNode="true"/></WidgetNode>)");
    // Without a parent nothing else owns this node, so the RefPtr must hold it for the whole test.
    engine::RefPtr<Node> orphan(WidgetManager::Instance().createWidget("Orphan", nullptr));
    const ZWActionInfo* record = WidgetManager::Instance().getAction(orphan.get(), "Make");
    ASSERT_NE(record, nullptr);
    // The action is built from its saved record and stepped by hand, so the test needs no running
    // scene and the only warnings captured are those of this one start and step.
    engine::RefPtr<engine::FiniteTimeAction> action(
        WidgetManager::Instance().OnCreateAction(orphan.get(), record));
    uitest::LogCapture log(engine::LogLevel::Warn);
    action->startWithTarget(orphan.get());
    action->step(0);
    // RootNode asks for the parent. With none there, the widget must not end up under the node
    // itself instead.
    EXPECT_EQ(orphan->getChildrenCount(), 0u);
    EXPECT_EQ(log.count("actions: CreateWidget Child: the node has no parent"), 1u)
        << "refused, not built aside";
}

TEST_F(ScriptedActionTest, CreateWidgetOfAnUnknownTemplateIsRefusedWithALogLine) {
    // The template name is looked up only when the action runs, so Maker itself is built without
    // trouble.
    skin(
        R"(<WidgetNode Name="Maker"><CreateWidget SaveAction="true" Name="Make" WidgetName="NoSuchTemplate"/></WidgetNode>)");
    Node* maker = build("Maker");
    ASSERT_NE(maker, nullptr);
    const ZWActionInfo* record = WidgetManager::Instance().getAction(maker, "Make");
    ASSERT_NE(record, nullptr);
    // Stepped by hand as in the test above, with the capture begun just before the start.
    engine::RefPtr<engine::FiniteTimeAction> action(WidgetManager::Instance().OnCreateAction(maker, record));
    uitest::LogCapture log(engine::LogLevel::Warn);
    action->startWithTarget(maker);
    action->step(0);
    EXPECT_EQ(maker->getChildrenCount(), 0u);
    EXPECT_EQ(log.count("actions: CreateWidget NoSuchTemplate: no such template"), 1u);
}

TEST_F(ScriptedActionTest, RandomRangesWithAFixedSeed) {
    skin(R"(<WidgetNode Name="Dice"><WaiteTime Name="Wait" SaveAction="true" Time="1:2"/>
              <SetPos Name="Place" SaveAction="true" Pos="0 0:10 100"/></WidgetNode>)");
    Node* node = build("Dice");
    WidgetManager& manager = WidgetManager::Instance();
    const ZWActionInfo* wait = manager.getAction(node, "Wait");
    ASSERT_NE(wait, nullptr);
    // The same seed is set twice: once to draw the expected numbers here, once so that the actions
    // draw the same ones. It is set after the template was built, so draws made while building
    // cannot shift the sequence.
    srand48(7);
    long first = lrand48() % 10, second = lrand48() % 10;
    srand48(7);
    for (long expected : {first, second}) {
        // Each creation draws anew from the same record, so the two delays follow the first and
        // the second number.
        engine::RefPtr<engine::FiniteTimeAction> delay(manager.OnCreateAction(node, wait));
        float duration = delay->getDuration();
        // The range 1:2 is drawn in steps of a tenth: a draw of 3 gives 1.3 s. The largest draw is
        // 9, so 1.9 is the longest delay and the upper end itself is not reached.
        EXPECT_FLOAT_EQ(duration, 1 + expected / 10.0f);
        EXPECT_GE(duration, 1.0f);
        EXPECT_LE(duration, 1.9f);
    }
    srand48(11);
    // The two coordinates are separate draws, x first. A width of 10 has 100 steps and a height of
    // 100 has 1000, so a draw of 37 for x means 3.7.
    long x = lrand48() % 100, y = lrand48() % 1000;
    srand48(11);
    WidgetFun::CallAction(node, "Place");
    frames(1);
    EXPECT_EQ(node->getPosition(), Vec2(x / 10.0f, y / 10.0f));
}

TEST_F(ScriptedActionTest, KeyReferencesReadTheNodeWhenStarted) {
    Node* node = make("Keyed", R"(<UserInfo Key="Target" Value="30 40"/><UserInfo Key="Dur" Value="0.5"/>
                                  <MoveTo Name="Go" SaveAction="true" Time="Key:Dur" Pos="Key:Target"/>)");
    // Changed after building and before the start: the move must go to (8, 9) and not to the
    // template's (30, 40).
    WidgetFun::setWidgetUserInfo(node, "Target", "8 9");
    WidgetFun::CallAction(node, "Go");
    frames(1);
    // Half way after one frame, which also shows that the duration of 0.5 s came from the Dur
    // entry.
    EXPECT_EQ(node->getPosition(), Vec2(4, 4.5f));
    frames(1);
    EXPECT_EQ(node->getPosition(), Vec2(8, 9));
}

TEST_F(ScriptedActionTest, SavedActionsRunOnlyByName) {
    Node* node = make("Saved", R"(<SetPos Name="Later" SaveAction="true" Pos="9 9"/><SetScale Scale="3"/>)");
    // The saved SetPos has been passed over, while the unsaved SetScale beside it has run.
    frames(2);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(node->getScaleX(), 3);
    WidgetManager::Instance().createActionByName(node, "Later");
    // An unknown name is ignored and does not disturb the action queued just before it.
    WidgetManager::Instance().createActionByName(node, "Nothing");
    frames(1);
    EXPECT_EQ(node->getPosition(), Vec2(9, 9));
}

TEST_F(ScriptedActionTest, RunWidgetActionStopsWhatRuns) {
    Node* node = make(
        "Runner", R"(<MoveBy Time="10" Pos="1000 0"/><SetScale Name="Big" SaveAction="true" Scale="2"/>)");
    frames(1);
    // Unlike CallAction, this stops what the node is running before it starts the named action.
    WidgetFun::runWidgetAction(node, "Big");
    // Read right after the call. The move would add 25 a frame, so an unchanged x means that it
    // was stopped at once.
    float x = node->getPositionX();
    frames(2);
    EXPECT_EQ(node->getPositionX(), x);
    EXPECT_EQ(node->getScaleX(), 2);
}

TEST_F(ScriptedActionTest, CallActionPicksSelfAndOther) {
    // With OtherNodeName set, the action runs on that widget, and OtherActionName, if given,
    // replaces SelfActionName. Without it the caller runs its own SelfActionName.
    skin(R"(<WidgetNode Name="Target"><SetPos Name="Mark" SaveAction="true" Pos="7 7"/></WidgetNode>
            <WidgetNode Name="Caller">
              <SetScale Name="Grow" SaveAction="true" Scale="2"/>
              <CallAction Name="Self" SaveAction="true" SelfActionName="Grow"/>
              <CallAction Name="Other" SaveAction="true" OtherNodeName="Target" SelfActionName="Grow" OtherActionName="Mark"/>
              <CallAction Name="OtherMissing" SaveAction="true" OtherNodeName="Target" SelfActionName="Grow" OtherActionName="None"/>
              <CallAction Name="Nobody" SaveAction="true" OtherNodeName="Missing" SelfActionName="Grow"/>
            </WidgetNode>)");
    Node* caller = build("Caller");
    // The target is built under the caller, which puts it within reach of the calls that name it.
    Node* target = WidgetManager::Instance().createWidget("Target", caller);
    // An unknown widget, or an unknown action of the other widget (it overrides the own one): nothing.
    WidgetFun::CallAction(caller, "Nobody");
    // Falling back to Grow would have scaled the caller, so the two checks for scale 1 rule that
    // out.
    WidgetFun::CallAction(caller, "OtherMissing");
    frames(3);
    EXPECT_EQ(caller->getScaleX(), 1);
    EXPECT_EQ(target->getScaleX(), 1);
    WidgetFun::CallAction(caller, "Other");
    frames(3);
    EXPECT_EQ(target->getPosition(), Vec2(7, 7));
    // Only the other widget acts: the caller's own Grow must not run along with it.
    EXPECT_EQ(caller->getScaleX(), 1);
    WidgetFun::CallAction(caller, "Self");
    frames(3);
    EXPECT_EQ(caller->getScaleX(), 2);
}

TEST_F(ScriptedActionTest, ACallActionLoopRepeats) {
    // The CallAction at the end of the chain names its own top action as the next to run, and that
    // closes the loop.
    make(
        "Loop",
        R"(<WaiteTime Name="Top" Time="1"><CallButton ButtonName="Tick"><CallAction ActionParentName="Top"/></CallButton></WaiteTime>)");
    // One second of delay and one frame per instant link: a tick every six frames of 0.25 s.
    frames(5);
    EXPECT_EQ(ticks, 1);
    frames(35);
    // The first tick falls in frame 5 and the others follow six frames apart: 5, 11, 17, 23, 29
    // and 35. The seventh would come in frame 41, one past the 40 stepped here.
    EXPECT_EQ(ticks, 6);
    // A CallButton passes the node but no user information, so callbacks reached this way must
    // accept null.
    EXPECT_EQ(tickedInfo, nullptr);
    EXPECT_EQ(WidgetFun::getUserInfo(tickedNode)->name, "Loop");
}

TEST_F(ScriptedActionTest, ALoopOfInstantsAdvancesFrameByFrame) {
    // A loop with no duration anywhere. Were its links run on within one step, that step would
    // never end, so each link has to wait for the next frame.
    Node* node = make(
        "Spin",
        R"(<SetRota Name="Top" Rota="1"><CallButton ButtonName="Tick"><CallAction ActionParentName="Top"/></CallButton></SetRota>)");
    frames(30);
    // Three links at one frame each make a round of three frames, so 30 frames give 10 ticks.
    EXPECT_EQ(ticks, 10);
    // Stopping the link that is running also ends the loop, since the next link is started only by
    // the one before it.
    node->stopAllActions();
    frames(10);
    EXPECT_EQ(ticks, 10);
}

TEST_F(ScriptedActionTest, ActionsOutliveAReloadOfTheSkin) {
    // This wait is already running when the skin is cleared, and its CallButton child has not
    // started yet.
    make("Slow", R"(<WaiteTime Time="0.5"><CallButton ButtonName="Tick"/></WaiteTime>)");
    Node* saved = make("Kept", R"(<SetPos Name="Later" SaveAction="true" Pos="9 9"/>)");
    WidgetManager::Instance().clearWidgetSkin();
    // The wait takes two frames and the tick comes in the third, so a running chain must not
    // depend on the template it came from.
    frames(4);
    EXPECT_EQ(ticks, 1);
    // The template is gone: its saved actions can no longer be found, and nothing dangles.
    EXPECT_EQ(WidgetManager::Instance().templateOf(saved), nullptr);
    // With the template gone this call finds nothing, and the node stays where it was.
    WidgetFun::CallAction(saved, "Later");
    frames(1);
    EXPECT_EQ(saved->getPosition(), Vec2(0, 0));
}

TEST_F(ScriptedActionTest, ClientActions) {
    Node* node = Node::create();
    root->addChild(node);
    WidgetFun::setVisibleByTime(node, 1, false);
    frames(2);
    WidgetFun::setVisibleByTime(node, 0.5f, false);
    // The newest call decides. Its second ends with the fourth frame from here: still hidden after
    // three, shown after the fourth.
    WidgetFun::setVisibleByTime(node, 1, true);
    // Hidden by hand, so that the return to visible can only come from the timed call.
    node->setVisible(false);
    frames(3);
    EXPECT_FALSE(node->isVisible());
    frames(1);
    EXPECT_TRUE(node->isVisible());
    // The earlier timed calls must have been replaced and not left waiting.
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

    struct Row {
        float value;
        int type;
        const char* text;
    };
    // Type 1 gives minutes and seconds without padding: 125 is 2 * 60 + 5, so "2:5". Type 0 drops
    // the fraction, and type 2 keeps one decimal. 1e30 does not fit an int, and converting it
    // directly would be undefined, so it is held at 2147483520, the largest float below 2 to the
    // power of 31.
    for (const Row& row : {Row{125, 1, "2:5"}, Row{59.9f, 0, "59"}, Row{3.25f, 2, "3.2"}, Row{60, 1, "1:0"},
                           Row{1e30f, 0, "2147483520"}}) {
        EXPECT_EQ(MoveExTxtTime::format(row.value, row.type), row.text) << row.value;
    }
    engine::Label* label = engine::Label::createWithSystemFont("", "", 12);
    root->addChild(label);
    // A negative time gives a duration of 1 s. This action is never run, only asked for its
    // duration.
    MoveExTxtTime* countDown = MoveExTxtTime::create(-1);
    EXPECT_EQ(countDown->getDuration(), 1);
    // Counts from 0 to 100 within 1 s, so two frames of 0.25 s show the middle value, 50.
    label->runAction(MoveExTxtTime::create(1, 0, 100));
    frames(2);
    EXPECT_EQ(label->getString(), "50");
    frames(2);
    EXPECT_EQ(label->getString(), "100");
    // A target without text only lets the time pass.
    Node* plain = Node::create();
    root->addChild(plain);
    // The action cannot assume that its target is a label: on a plain node it must write nothing
    // and still end on time.
    plain->runAction(MoveExTxtTime::create(0.5f, 0, 1));
    frames(2);
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0u);
}

}  // namespace
