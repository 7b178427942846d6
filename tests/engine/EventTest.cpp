// Events on the null backend: touch dispatch order and claiming, swallowing, the all-at-once listener,
// keys (the back key), custom events, and listeners changed during a dispatch.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Node.h"
#include "tests/support/HeadlessScene.h"

namespace {

using namespace engine;

// Sends touches, keys and custom events through the backend or the dispatcher and compares a text
// log of the calls with the expected order. Most tests build a few overlapping boxes, give them
// listeners that write their name and the phase, and then play a gesture. A touch listener that
// returns true from onTouchBegan has claimed the touch and hears its later phases; one that
// returns false is done with it. The log is shared by the listeners of a test, so it shows their
// order among each other, and it is cleared between gestures.
class EventTest : public testsupport::HeadlessSceneTest {
protected:
    // A full-window node with a one-by-one listener that claims touches inside it and logs its calls.
    EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool swallow = false) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        // The hit test result is the claim. The call is logged before it, so a listener that was
        // asked and declined still shows up as began without an ended.
        listener->onTouchBegan = [this, node, name](Touch* touch, Event*) {
            log += name + ".began;";
            return node->hitTest(touch->getLocation());
        };
        listener->onTouchMoved = [this, name](Touch* touch, Event*) {
            // The cast drops fractions, so the tests move by whole units to get exact text such as
            // moved(10).
            log += name + ".moved(" + std::to_string(static_cast<int>(touch->getDelta().x)) + ");";
        };
        listener->onTouchEnded = [this, name](Touch*, Event*) { log += name + ".ended;"; };
        listener->onTouchCancelled = [this, name](Touch*, Event*) { log += name + ".cancelled;"; };
        dispatcher().addEventListenerWithSceneGraphPriority(listener, node);
        return listener;
    }
    // The default anchor is the bottom left corner, so a box at (200, 0) with size 100 covers x
    // from 200 to 300.
    Node* box(Node* parent, float x, float y, float size, int z = 0) {
        Node* node = Node::create();
        node->setPosition(x, y);
        node->setContentSize({size, size});
        parent->addChild(node, z);
        return node;
    }
    EventDispatcher& dispatcher() { return director.eventDispatcher(); }
    std::string log;
};

TEST_F(EventTest, FrontMostNodeHearsFirstByDrawingOrder) {
    Node* back = box(scene, 0, 0, 100);
    Node* front = box(scene, 0, 0, 100);
    Node* behindParent = box(front, 0, 0, 100, -1);
    Node* lifted = box(scene, 0, 0, 100);
    back->setLocalZOrder(10);  // z above lifted and front
    // Registered in another order than the expected one, so the log can't come out right by order
    // of registration.
    listen(lifted, "lifted");
    listen(front, "front");
    listen(behindParent, "behind");
    listen(back, "back");
    backend.touchBegan({50, 50});
    // Drawn from back to front the nodes are behind, front, lifted, back, and touches go the other
    // way round. The child with z -1 is drawn below its own parent and so hears after it.
    EXPECT_EQ(log, "back.began;lifted.began;front.began;behind.began;");
    backend.touchEnded({50, 50});
}

TEST_F(EventTest, ClaimedTouchesGetMovesWithDeltaAndTheEndOnlyForClaimers) {
    Node* left = box(scene, 0, 0, 100);
    Node* right = box(scene, 200, 0, 100);
    listen(left, "left");
    listen(right, "right");
    backend.touchBegan({50, 50});
    backend.touchMoved({60, 50});
    backend.touchEnded({60, 50});
    // The right box was added later and is asked first, but x = 50 is outside its 200 to 300, so
    // it gets no further calls. The delta is 60 - 50 = 10.
    EXPECT_EQ(log, "right.began;left.began;left.moved(10);left.ended;");
    log.clear();
    backend.touchMoved({70, 50});  // no touch down: ignored
    EXPECT_EQ(log, "");
}

TEST_F(EventTest, SwallowingClaimStopsLowerListenersAndAllAtOnce) {
    Node* lower = box(scene, 0, 0, 100);
    Node* upper = box(scene, 0, 0, 50);
    listen(lower, "lower");
    listen(upper, "upper", true);
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&](const std::vector<Touch*>& touches, Event*) {
        log += "all.began" + std::to_string(touches.size()) + ";";
    };
    all->onTouchesEnded = [&](const std::vector<Touch*>&, Event*) { log += "all.ended;"; };
    // Attached to the scene, yet it hears after the one-by-one listeners in both phases, and only
    // touches that none of them swallowed.
    dispatcher().addEventListenerWithSceneGraphPriority(all, scene);
    backend.tap({25, 25});
    // The upper box covers 0 to 50 and swallows what it claims, so neither the lower box nor the
    // all-at-once listener hears this tap, its end included.
    EXPECT_EQ(log, "upper.began;upper.ended;");
    log.clear();
    backend.tap({75, 75});  // outside upper: not claimed there, so it goes on
    EXPECT_EQ(log, "upper.began;lower.began;all.began1;lower.ended;all.ended;");
}

TEST_F(EventTest, TouchClaimersNameTheNodesHoldingATouchUntilItEnds) {
    Node* lower = box(scene, 0, 0, 100);
    Node* upper = box(scene, 0, 0, 50);
    listen(lower, "lower");
    listen(upper, "upper");
    EXPECT_TRUE(dispatcher().touchClaimers(0).empty());
    backend.touchBegan({25, 25});
    // Neither listener swallows, so both hold the touch, listed from front to back as they were
    // asked.
    EXPECT_EQ(dispatcher().touchClaimers(0), (std::vector<Node*>{upper, lower}));
    backend.touchEnded({25, 25});
    EXPECT_TRUE(dispatcher().touchClaimers(0).empty());
    backend.touchBegan({75, 75});
    // The point (75, 75) is outside the 50 wide upper box. It was asked and declined, so it is not
    // listed.
    EXPECT_EQ(dispatcher().touchClaimers(0), (std::vector<Node*>{lower}));
    backend.touchEnded({75, 75});
}

TEST_F(EventTest, MultipleFingersAreTrackedById) {
    Node* node = box(scene, 0, 0, 100);
    listen(node, "n");
    backend.touchBegan({10, 10}, 0);
    backend.touchBegan({20, 20}, 1);
    backend.touchBegan({30, 30}, 1);  // already down: ignored
    backend.touchMoved({25, 20}, 1);
    backend.touchEnded({10, 10}, 0);
    backend.touchEnded({25, 20}, 1);
    // The delta of 5 is 25 - 20. Had the ignored second press at 30 replaced the stored position,
    // it would be -5.
    EXPECT_EQ(log, "n.began;n.began;n.moved(5);n.ended;n.ended;");
}

TEST_F(EventTest, HiddenPausedAndDetachedNodesDoNotHearTouches) {
    Node* parent = box(scene, 0, 0, 100);
    Node* child = box(parent, 0, 0, 100);
    listen(child, "child");
    // Hiding the parent is enough: the child's own flag stays set, but it is not drawn and must
    // not hear the tap.
    parent->setVisible(false);
    backend.tap({10, 10});
    parent->setVisible(true);
    child->pause();
    backend.tap({10, 10});
    child->resume();
    // Holds the child while it has no parent; the reference is given back once addChild has made
    // the parent an owner again.
    child->retain();
    // Without cleanup the listener stays registered, so the child hears taps again as soon as it
    // is back under its parent.
    child->removeFromParentAndCleanup(false);
    backend.tap({10, 10});
    EXPECT_EQ(log, "");
    parent->addChild(child);
    child->release();
    backend.tap({10, 10});
    EXPECT_EQ(log, "child.began;child.ended;");
}

TEST_F(EventTest, AClaimerHearsTheEndEvenWhenHiddenMeanwhile) {
    Node* node = box(scene, 0, 0, 100);
    listen(node, "n");
    backend.touchBegan({10, 10});
    node->setVisible(false);
    // Visibility counts when a touch begins. A listener that has claimed one is still told how it
    // finishes, so it can undo what it started.
    backend.touchCancelled({10, 10});
    EXPECT_EQ(log, "n.began;n.cancelled;");
}

TEST_F(EventTest, FixedPrioritiesSurroundTheSceneGraph) {
    Node* node = box(scene, 0, 0, 100);
    listen(node, "graph");
    auto fixed = [&](const std::string& name, int priority) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this, name](Touch*, Event*) {
            log += name + ";";
            // Declining lets the touch go on, so one press shows the whole order.
            return false;
        };
        dispatcher().addEventListenerWithFixedPriority(listener, priority);
    };
    fixed("late", 5);
    fixed("early", -5);
    fixed("earliest", -10);
    backend.touchBegan({10, 10});
    // Lower numbers come first: -10, -5, then the scene graph, then 5. The calls above add them in
    // a different order.
    EXPECT_EQ(log, "earliest;early;graph.began;late;");
    backend.touchEnded({10, 10});
}

TEST_F(EventTest, ListenersChangedDuringADispatch) {
    Node* a = box(scene, 0, 0, 100);
    Node* b = box(scene, 0, 0, 100);
    auto* lower = listen(a, "a");
    auto* upper = EventListenerTouchOneByOne::create();
    upper->onTouchBegan = [&](Touch*, Event*) {
        log += "b.began;";
        // The removed listener is next in line for this same touch and must not hear it any more,
        // although the dispatch began while it was registered.
        dispatcher().removeEventListener(lower);
        // The new listener waits for the next touch. It sits on the box that was hit, so it would
        // have shown up in the log if it had joined this one.
        listen(b, "added");
        return false;
    };
    dispatcher().addEventListenerWithSceneGraphPriority(upper, b);
    backend.tap({10, 10});
    EXPECT_EQ(log, "b.began;");
    log.clear();
    // Needed before the second tap, as this handler would otherwise run again and add one more
    // listener.
    dispatcher().removeEventListener(upper);
    backend.tap({10, 10});
    EXPECT_EQ(log, "added.began;added.ended;");
}

TEST_F(EventTest, RemovingTheNodeRemovesItsListeners) {
    Node* node = box(scene, 0, 0, 100);
    listen(node, "n");
    std::size_t before = dispatcher().listenerCount();
    // Removal with cleanup takes the node's listener along, so none is left pointing at a node
    // that may be gone.
    node->removeFromParent();
    EXPECT_EQ(dispatcher().listenerCount(), before - 1);
    backend.tap({10, 10});
    EXPECT_EQ(log, "");
}

TEST_F(EventTest, KeyboardBackKeyIsCodeSixAndReleaseIsDelivered) {
    EXPECT_EQ(static_cast<int>(KeyCode::Back), 6);
    // Both names share one code, so a handler can't tell Escape from Back, and the Escape sent
    // below is logged as 6.
    EXPECT_EQ(KeyCode::Escape, KeyCode::Back);
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyPressed = [&](KeyCode key, Event*) {
        log += "down" + std::to_string(static_cast<int>(key)) + ";";
    };
    listener->onKeyReleased = [&](KeyCode key, Event*) {
        log += "up" + std::to_string(static_cast<int>(key)) + ";";
    };
    dispatcher().addEventListenerWithSceneGraphPriority(listener, scene);
    backend.key(KeyCode::Escape);
    // One call sends a press and a release.
    EXPECT_EQ(log, "down6;up6;");
}

TEST_F(EventTest, CustomEventsReachListenersOfTheirNameByPriority) {
    dispatcher().addCustomEventListener("event_renderer_recreated", [&](EventCustom* event) {
        // User data is a bare pointer, so sender and handler have to agree on its type; here it is
        // a char array that outlives the dispatch.
        log += "first:" + std::string(static_cast<const char*>(event->getUserData())) + ";";
    });
    auto* early =
        EventListenerCustom::create("event_renderer_recreated", [&](EventCustom*) { log += "early;"; });
    // Added later but heard first, since -1 comes before the priority that addCustomEventListener
    // gives.
    dispatcher().addEventListenerWithFixedPriority(early, -1);
    dispatcher().addCustomEventListener("other", [&](EventCustom*) { log += "other;"; });
    char data[] = "x";
    dispatcher().dispatchCustomEvent("event_renderer_recreated", data);
    EXPECT_EQ(log, "early;first:x;");
    // Clears the name for both ways of adding: the listener with priority -1 falls silent too.
    dispatcher().removeCustomEventListeners("event_renderer_recreated");
    log.clear();
    dispatcher().dispatchCustomEvent("event_renderer_recreated", data);
    EXPECT_EQ(log, "");
}

TEST_F(EventTest, RegistrationMistakesAreRefused) {
    auto* listener = EventListenerKeyboard::create();
    // Zero is refused as a fixed priority; listeners on nodes take their turn between the negative
    // and the positive ones.
    dispatcher().addEventListenerWithFixedPriority(listener, 0);
    EXPECT_FALSE(listener->isRegistered());
    dispatcher().addEventListenerWithFixedPriority(listener, 1);
    std::size_t count = dispatcher().listenerCount();
    // A listener has one registration at a time. The second is ignored and does not move it from
    // its fixed priority to the scene.
    dispatcher().addEventListenerWithSceneGraphPriority(listener, scene);
    EXPECT_EQ(dispatcher().listenerCount(), count);
    dispatcher().addEventListenerWithSceneGraphPriority(EventListenerKeyboard::create(), nullptr);
    EXPECT_EQ(dispatcher().listenerCount(), count);
}

}  // namespace
