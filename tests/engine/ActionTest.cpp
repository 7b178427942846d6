// Actions on the null backend: end states of every kind, midpoints, composition, and changes made from
// inside action steps (a node removing itself, actions added or stopped during an update).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/scene/Actions.h"
#include "engine/scene/Node.h"
#include "tests/support/HeadlessScene.h"

namespace {

using namespace engine;

// Runs actions on nodes in a headless scene and compares position, rotation, opacity, visibility
// or call counts after a fixed number of frames. One frame is 0.25 s, so the expected values
// follow from the frame count: after two frames a one-second action stands at its middle. A test
// puts nodes into the fixture's scene, starts actions with runAction and lets frames drive the
// director, which steps them. An action's first step already counts the whole frame, so a move by
// 100 in one second stands at 25 after one frame. Later tests change nodes and actions from inside
// a running step.
void expectNear(Vec2 got, Vec2 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
}

class ActionTest : public testsupport::HeadlessSceneTest {
protected:
    // The node goes into the scene because actions of a node outside it stand still. The scene
    // holds it, so the returned pointer is good only while the node stays there or the test
    // retains it.
    Node* addNode() {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }
};

TEST_F(ActionTest, EveryKindReachesItsEndState) {
    struct Case {
        std::string name;
        // A factory instead of a finished action, so that each action is made only when its row's
        // turn comes.
        std::function<FiniteTimeAction*()> make;
        std::function<void(Node&)> check;
    };
    // The expected values assume the start state the loop below sets: position (10, 20) and
    // rotation 30. A By action adds to it, so MoveBy (5, -5) ends at (15, 15) and its reverse at
    // (5, 25); a To action ignores it.
    const std::vector<Case> cases = {
        {"MoveTo",
         [] {
             return MoveTo::create(1, {30, 40});
         },
         [](Node& n) {
             expectNear(n.getPosition(), {30, 40}, "MoveTo");
         }},
        {"MoveBy",
         [] {
             return MoveBy::create(1, {5, -5});
         },
         [](Node& n) {
             expectNear(n.getPosition(), {15, 15}, "MoveBy");
         }},
        {"MoveBy reverse",
         [] {
             return MoveBy::create(1, {5, -5})->reverse();
         },
         [](Node& n) {
             expectNear(n.getPosition(), {5, 25}, "MoveBy reverse");
         }},
        {"BezierTo",
         [] {
             return BezierTo::create(1, {{0, 100}, {100, 100}, {50, 0}});
         },
         [](Node& n) {
             expectNear(n.getPosition(), {50, 0}, "BezierTo");
         }},
        {"BezierBy",
         [] {
             return BezierBy::create(1, {{0, 100}, {100, 100}, {50, 0}});
         },
         [](Node& n) {
             // The curve's points are offsets from the start: (10, 20) plus the end point (50, 0).
             expectNear(n.getPosition(), {60, 20}, "BezierBy");
         }},
        {"CardinalSplineTo",
         [] {
             return CardinalSplineTo::create(1, {{0, 0}, {50, 50}, {100, 0}}, 0);
         },
         [](Node& n) {
             expectNear(n.getPosition(), {100, 0}, "spline");
         }},
        {"CardinalSplineTo with one point waits",
         [] {
             // One point gives no stretch to travel, so the action takes its time and leaves the
             // node where it was instead of jumping to (500, 500).
             return CardinalSplineTo::create(1, {{500, 500}}, 0);
         },
         [](Node& n) {
             expectNear(n.getPosition(), {10, 20}, "one-point spline");
         }},
        {"ScaleTo", [] { return ScaleTo::create(1, 3); }, [](Node& n) { EXPECT_EQ(n.getScaleY(), 3.0f); }},
        {"ScaleTo x/y", [] { return ScaleTo::create(1, 2, 0.5f); },
         [](Node& n) {
             EXPECT_EQ(n.getScaleX(), 2.0f);
             EXPECT_EQ(n.getScaleY(), 0.5f);
         }},
        {"RotateTo", [] { return RotateTo::create(1, 350); },
         [](Node& n) { EXPECT_EQ(n.getRotation(), 350.0f); }},
        {"RotateBy", [] { return RotateBy::create(1, 720); },
         [](Node& n) { EXPECT_EQ(n.getRotation(), 750.0f); }},
        {"FadeTo", [] { return FadeTo::create(1, 40); }, [](Node& n) { EXPECT_EQ(n.getOpacity(), 40); }},
        {"FadeOut", [] { return FadeOut::create(1); }, [](Node& n) { EXPECT_EQ(n.getOpacity(), 0); }},
        {"FadeIn",
         [] {
             // The opacity is lowered first, since on a fully opaque node FadeIn would prove
             // nothing. The zero duration also covers a timed action that ends at once.
             return Sequence::create({FadeTo::create(0, 10), FadeIn::create(1)});
         },
         [](Node& n) { EXPECT_EQ(n.getOpacity(), 255); }},
        {"TintTo", [] { return TintTo::create(1, 10, 20, 30); },
         [](Node& n) {
             EXPECT_EQ(n.getColor(), (Color3B{10, 20, 30}));
         }},
        {"Blink restores visibility", [] { return Blink::create(1, 3); },
         [](Node& n) { EXPECT_TRUE(n.isVisible()); }},
        {"DelayTime", [] { return DelayTime::create(1); },
         [](Node& n) {
             expectNear(n.getPosition(), {10, 20}, "delay");
         }},
        {"Hide", [] { return Hide::create(); }, [](Node& n) { EXPECT_FALSE(n.isVisible()); }},
        {"Show",
         [] {
             // Hidden first, because a new node is visible anyway and Show alone could not fail.
             return Sequence::create({Hide::create(), Show::create()});
         },
         [](Node& n) { EXPECT_TRUE(n.isVisible()); }},
        {"Spawn",
         [] {
             // The parts differ in length: the fade ends at 0.5 s and has to hold its end value
             // while the move goes on to 1 s.
             return Spawn::create({MoveTo::create(1, {0, 0}), FadeTo::create(0.5f, 0)});
         },
         [](Node& n) {
             expectNear(n.getPosition(), {0, 0}, "spawn");
             EXPECT_EQ(n.getOpacity(), 0);
         }},
        {"Repeat",
         [] {
             // Each round starts from where the last one ended, so x goes from 10 to 14.
             return Repeat::create(MoveBy::create(0.25f, {1, 0}), 4);
         },
         [](Node& n) {
             expectNear(n.getPosition(), {14, 20}, "repeat");
         }},
        {"Sequence reverse",
         [] {
             // Each step is turned round: minus 4 in y and minus 4 in x lead from (10, 20) to (6,
             // 16).
             return Sequence::create({MoveBy::create(0.5f, {4, 0}), MoveBy::create(0.5f, {0, 4})})->reverse();
         },
         [](Node& n) {
             expectNear(n.getPosition(), {6, 16}, "sequence reverse");
         }},
    };
    for (const Case& row : cases) {
        Node* node = addNode();
        node->setPosition(10, 20);
        // A rotation other than 0 tells the two kinds apart: RotateBy 720 ends at 750, not wrapped
        // to one turn, while RotateTo 350 has to read 350 at the end and not -10, where the short
        // way from 30 leads.
        node->setRotation(30);
        FiniteTimeAction* action = row.make();
        ASSERT_NE(action, nullptr) << row.name;
        node->runAction(action);
        frames(6);  // 1.5 s: every case lasts at most 1 s
        // A finished action must also leave the node's list, not just stop changing the node.
        EXPECT_EQ(node->getNumberOfRunningActions(), 0u) << row.name;
        row.check(*node);
        node->removeFromParent();
    }
}

TEST_F(ActionTest, MidpointsOfTimedActions) {
    Node* node = addNode();
    // Three actions run side by side on one node; each touches its own property, so none disturbs
    // another.
    node->runAction(MoveTo::create(1, {100, 0}));
    node->runAction(FadeTo::create(1, 55));
    node->runAction(RotateTo::create(1, -90));  // from 0 the short way: anticlockwise
    frames(2);
    expectNear(node->getPosition(), {50, 0}, "move half way");
    // Half way from 255 to 55.
    EXPECT_EQ(node->getOpacity(), 155);
    EXPECT_FLOAT_EQ(node->getRotation(), -45.0f);

    Node* curve = addNode();
    curve->runAction(BezierBy::create(1, {{0, 100}, {100, 100}, {100, 0}}));
    frames(2);
    // At t = 0.5 a cubic curve weighs its four points 1/8, 3/8, 3/8 and 1/8. With the start at (0,
    // 0), x is 37.5 + 12.5 = 50 and y is 37.5 + 37.5 = 75.
    expectNear(curve->getPosition(), {50, 75}, "bezier midpoint");

    Node* rotated = addNode();
    rotated->setRotation(350);
    rotated->runAction(RotateTo::create(1, 10));  // the short way: +20 degrees
    frames(2);
    // 350 plus half of the 20 degrees, not wrapped to 0. The long way round would stand at 180
    // here.
    EXPECT_FLOAT_EQ(rotated->getRotation(), 360.0f);

    // The spline passes through its middle point at half time.
    Node* spline = addNode();
    spline->runAction(CardinalSplineTo::create(1, {{0, 0}, {50, 50}, {100, 0}}, 0));
    frames(2);
    expectNear(spline->getPosition(), {50, 50}, "spline midpoint");
}

TEST_F(ActionTest, ActionsFirstStepOnTheNextUpdateAndInstantsNeverRunInsideRunAction) {
    Node* node = addNode();
    int calls = 0;
    node->runAction(CallFunc::create([&] { ++calls; }));
    node->runAction(Hide::create());
    // runAction only registers the action. A caller can therefore finish its own work before a
    // callback or a Hide takes effect.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(node->isVisible());
    frames(1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(node->isVisible());
}

TEST_F(ActionTest, InstantsJumpedOverInOneFrameRunOnceInOrder) {
    Node* node = addNode();
    std::string log;
    node->runAction(Sequence::create({DelayTime::create(0.1f), CallFunc::create([&] { log += 'a'; }),
                                      DelayTime::create(0.1f), CallFunc::create([&] { log += 'b'; }),
                                      MoveBy::create(1, {100, 0}), CallFunc::create([&] { log += 'c'; })}));
    // The frame of 0.25 s passes both delays, which end at 0.1 s and 0.2 s, and is 0.05 s into the
    // move. Both callbacks are due in it, and neither may be skipped or run twice.
    frames(1);
    EXPECT_EQ(log, "ab");
    // Six frames make 1.5 s, past the sequence's 1.2 s.
    frames(5);
    EXPECT_EQ(log, "abc");
    expectNear(node->getPosition(), {100, 0}, "sequence end");
}

TEST_F(ActionTest, RepeatForeverKeepsTheRemainderOfEachCycle) {
    Node* node = addNode();
    int cycles = 0;
    node->runAction(RepeatForever::create(
        Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { ++cycles; })})));
    frames(8);  // 2 s
    // A cycle is two frames long, so eight frames hold exactly four. A frame lost at each restart
    // would give fewer.
    EXPECT_EQ(cycles, 4);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    node->stopAllActions();
    frames(4);
    EXPECT_EQ(cycles, 4);
}

TEST_F(ActionTest, RepeatOfAnInstantRunsItThatManyTimes) {
    Node* node = addNode();
    int calls = 0;
    node->runAction(Repeat::create(CallFunc::create([&] { ++calls; }), 3));
    // Three calls within two frames: rounds without duration do not wait for a frame each.
    frames(2);
    EXPECT_EQ(calls, 3);
}

TEST_F(ActionTest, BlinkTogglesVisibility) {
    Node* node = addNode();
    node->runAction(Blink::create(1, 1));
    frames(1);  // t = 0.25: first half of the blink, hidden
    EXPECT_FALSE(node->isVisible());
    frames(2);  // t = 0.75: second half, shown
    EXPECT_TRUE(node->isVisible());
}

TEST_F(ActionTest, TagsFindAndStopActions) {
    Node* node = addNode();
    // runAction hands back the action it was given, so the tag can be set after the start.
    Action* first = node->runAction(MoveBy::create(1, {1, 0}));
    first->setTag(5);
    Action* second = node->runAction(MoveBy::create(1, {1, 0}));
    second->setTag(5);
    node->runAction(FadeOut::create(1))->setTag(6);
    // Two actions share tag 5. The lookup returns the one started first, and stopActionByTag stops
    // just that one, so the second then answers to the tag.
    EXPECT_EQ(node->getActionByTag(5), first);
    node->stopActionByTag(5);
    EXPECT_EQ(node->getActionByTag(5), second);
    node->stopAllActionsByTag(5);
    EXPECT_EQ(node->getActionByTag(5), nullptr);
    // The fade with tag 6 is the one left; stopping by tag must not touch it.
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    node->stopAction(node->getActionByTag(6));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, ANodeRemovingItselfInsideItsOwnSequenceIsSafe) {
    // The destructor reports through a pointer to a local of the test, because the node itself can
    // no longer be asked once it is gone.
    struct Probe : Node {
        explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}
        ~Probe() override { *m_destroyed = true; }
        bool* m_destroyed;
    };
    bool destroyed = false;
    auto* node = makeAutoreleased<Probe>(&destroyed);
    scene->addChild(node);
    int after = 0;
    node->runAction(Sequence::create(
        {DelayTime::create(0.25f), RemoveSelf::create(), CallFunc::create([&] { ++after; })}));
    // The delay ends exactly with this frame, so the removal and the callback behind it fall due
    // in the same step. The scene was the node's owner, so the node is gone after it and the
    // checks below no longer use its pointer.
    frames(1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(after, 0);  // the sequence stopped with its target
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_EQ(director.actionManager().getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, ACallbackRemovingItsNodeAndStartingNewActionsDuringTheUpdate) {
    Node* victim = addNode();
    Node* other = addNode();
    int otherCalls = 0;
    // Runs first and removes the victim, whose actions were due later in the same update.
    other->runAction(CallFunc::create([&] {
        victim->removeFromParent();
        // Starts an action while the manager is still stepping this same node's actions, so the
        // list grows during the update.
        other->runAction(CallFunc::create([&] { ++otherCalls; }));
    }));
    victim->runAction(CallFunc::create([] { FAIL() << "a removed node's action ran"; }));
    frames(1);
    EXPECT_EQ(otherCalls, 0);  // added during the update: next update
    frames(1);
    EXPECT_EQ(otherCalls, 1);
}

// Stops the sequence that is running the callback as well as a second action on the same node that
// is due in the same update.
TEST_F(ActionTest, StoppingAllActionsFromInsideAnAction) {
    Node* node = addNode();
    int calls = 0;
    node->runAction(Sequence::create({CallFunc::create([&] {
                                          ++calls;
                                          node->stopAllActions();
                                      }),
                                      CallFunc::create([&] { ++calls; })}));
    // Adds 100 and not 1, so a wrong total shows which action ran: 2 means the sequence went on,
    // 101 means this one did.
    node->runAction(CallFunc::create([&] { calls += 100; }));
    frames(2);
    EXPECT_EQ(calls, 1);
}

TEST_F(ActionTest, PausedDirectorAndDetachedNodesHoldTheirActions) {
    Node* node = addNode();
    node->runAction(MoveBy::create(1, {100, 0}));
    frames(1);
    director.pause();
    frames(4);
    expectNear(node->getPosition(), {25, 0}, "paused");
    director.resume();
    frames(1);  // dt 0 after resume
    expectNear(node->getPosition(), {25, 0}, "first frame after resume");
    // The scene's hold on the node ends with the removal, so the test keeps its own until the
    // scene has taken the node back.
    node->retain();
    // With false the node keeps its actions, so the move can go on later; a removal with cleanup
    // would end them.
    node->removeFromParentAndCleanup(false);
    frames(2);
    expectNear(node->getPosition(), {25, 0}, "detached");
    scene->addChild(node);
    node->release();
    // The move goes on from 25 to 50. The time spent paused or detached is not made up.
    frames(1);
    expectNear(node->getPosition(), {50, 0}, "back in the scene");
}

TEST_F(ActionTest, AnActionRunsOnOneTargetAtATime) {
    Node* a = addNode();
    Node* b = addNode();
    Action* move = MoveBy::create(1, {10, 0});
    a->runAction(move);
    // The action already runs on a, so b does not take it and its list stays empty. The clone is
    // an action of its own, which b accepts.
    b->runAction(move);
    EXPECT_EQ(b->getNumberOfRunningActions(), 0u);
    b->runAction(move->clone());
    EXPECT_EQ(b->getNumberOfRunningActions(), 1u);
}

TEST_F(ActionTest, ClientIntervalActionSubclass) {
    // A client action in the manner of a gravity fall: update(t) reads the frame's dt.
    struct Fall : ActionInterval {
        Fall() : ActionInterval(1) {}
        // Nothing in this test copies the action, so there is no copy to offer.
        Fall* clone() const override { return nullptr; }
        // The progress argument is unused. Speed and height are summed up frame by frame, so the
        // result depends on the frame length, and the expected values hold for steps of 0.25 s.
        void update(float) override {
            float dt = Director::instance().deltaTime();
            m_velocity += 10 * dt;
            m_target->setPositionY(m_target->getPositionY() - m_velocity * m_velocity * dt);
        }
        float m_velocity = 0;
    };
    Node* node = addNode();
    node->setPositionY(100);
    node->runAction(makeAutoreleased<Fall>());
    frames(2);
    // v = 2.5, y = 100 - 6.25 * 0.25; v = 5, y -= 25 * 0.25.
    EXPECT_FLOAT_EQ(node->getPositionY(), 100 - 1.5625f - 6.25f);
    // Five frames are 1.25 s, past the duration of one second given to the base class. That
    // duration ends the action, whatever height the node has reached.
    frames(3);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, ActionsWithoutReverseSayNo) {
    // A To action does not know where it will start, so it has no way back to offer.
    EXPECT_EQ(MoveTo::create(1, {0, 0})->reverse(), nullptr);
    // One step without a reverse makes the whole sequence answer null, even though MoveBy could be
    // reversed.
    EXPECT_EQ(Sequence::create({MoveBy::create(1, {1, 1}), MoveTo::create(1, {0, 0})})->reverse(), nullptr);
    // The reverse of a fade in works as a fade out: from full opacity it reaches 0 after four
    // frames, exactly its one second.
    auto* fadeOut = FadeIn::create(1)->reverse();
    ASSERT_NE(fadeOut, nullptr);
    Node* node = addNode();
    node->runAction(fadeOut);
    frames(4);
    EXPECT_EQ(node->getOpacity(), 0);
}

}  // namespace
