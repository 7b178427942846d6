// Nodes: transforms, child lookup, drawing order, cascaded colour and opacity, lifetimes, hit tests.
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/Node.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/Scene.h"
#include "tests/support/HeadlessScene.h"

namespace {

using engine::Node;
using engine::Vec2;

// Checks scene nodes by building small trees and comparing positions, order, displayed colours and
// lifetimes with values worked out by hand. Points go through the node transforms, drawing goes
// into a renderer that only records, and object lifetimes are counted in destructors. The base
// fixture supplies a running scene and advances frames, each 0.25 long. New nodes belong to the
// autorelease pool, so one that has to outlive a frame needs an owner, either a parent or a
// counted pointer. Float results are compared with a small tolerance because rotation does not
// give exact values.
void expectNear(Vec2 got, Vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
}

// The node is autoreleased: without a parent it lasts only until the pool is next drained.
Node* sized(float width, float height) {
    Node* node = Node::create();
    node->setContentSize({width, height});
    return node;
}

// Records what is drawn.
class RecordingRenderer : public engine::Renderer {
public:
    struct Quad {
        engine::WorldQuad quad;
        engine::Color4B color;
    };
    void drawSolidQuad(const engine::WorldQuad& quad, engine::Color4B color) override {
        quads.push_back({quad, color});
    }
    // In drawing order, so an earlier entry lies below a later one.
    std::vector<Quad> quads;
};

class NodeTest : public testsupport::HeadlessSceneTest {};

TEST_F(NodeTest, TransformsOfPositionAnchorScaleAndRotation) {
    struct Case {
        const char* name;
        Vec2 anchor;
        float scaleX, scaleY, rotation;
        Vec2 local;   // a point in node space
        Vec2 parent;  // where it lands in the parent (node at (100, 50), content 40 x 20)
    };
    // Scaling about the anchor: (40, 20) lies (20, 10) from the centre, which becomes (40, 30)
    // with factors 2 and 3 and lands at (140, 80). Turning: positive angles are clockwise with y
    // pointing up, so (10, 0) becomes (0, -10) and lands at (100, 40).
    const std::vector<Case> cases = {
        {"anchor bottom left", {0, 0}, 1, 1, 0, {0, 0}, {100, 50}},
        {"anchor centre", {0.5f, 0.5f}, 1, 1, 0, {0, 0}, {80, 40}},
        {"anchor top right", {1, 1}, 1, 1, 0, {40, 20}, {100, 50}},
        {"scale about the anchor", {0.5f, 0.5f}, 2, 3, 0, {40, 20}, {140, 80}},
        {"90 degrees turn clockwise", {0, 0}, 1, 1, 90, {10, 0}, {100, 40}},
        {"clockwise about the centre", {0.5f, 0.5f}, 1, 1, 90, {40, 10}, {100, 30}},
        {"negative turn is anticlockwise", {0, 0}, 1, 1, -90, {10, 0}, {100, 60}},
        {"flip by negative scale", {0, 0}, -1, 1, 0, {10, 5}, {90, 55}},
    };
    for (const Case& row : cases) {
        Node* node = sized(40, 20);
        node->setPosition(100, 50);
        node->setAnchorPoint(row.anchor);
        node->setScale(row.scaleX, row.scaleY);
        node->setRotation(row.rotation);
        expectNear(node->getNodeToParentTransform().apply(row.local), row.parent, row.name);
        // The same row read backwards checks the inverse, the flip by negative scale included.
        expectNear(node->getParentToNodeTransform().apply(row.parent), row.local, row.name);
    }
}

TEST_F(NodeTest, ChildPositionIsRelativeToTheParentsContentOriginNotItsAnchor) {
    Node* parent = sized(200, 100);
    parent->setAnchorPoint({0.5f, 0.5f});
    parent->setPosition(300, 300);
    Node* child = sized(10, 10);
    child->setPosition(0, 0);
    parent->addChild(child);
    scene->addChild(parent);
    // The parent's bottom left is at (200, 250); the child's anchor (0, 0) sits there.
    expectNear(child->convertToWorldSpace({0, 0}), {200, 250}, "child origin");
    // The parent's origin is at 300 - 100 = 200 and 300 - 50 = 250, so (205, 255) is (5, 5) inside
    // the child.
    expectNear(child->convertToNodeSpace({205, 255}), {5, 5}, "world to node");
    // The child's anchor is its corner, so the anchor-relative result equals the plain one.
    expectNear(child->convertToWorldSpaceAR({0, 0}), {200, 250}, "anchor-relative");
}

TEST_F(NodeTest, NestedTransformsCompose) {
    Node* outer = sized(100, 100);
    outer->setPosition(100, 100);
    outer->setScale(2);
    Node* middle = sized(10, 10);
    middle->setPosition(10, 0);
    middle->setRotation(90);
    Node* inner = sized(1, 1);
    inner->setPosition(5, 0);
    scene->addChild(outer);
    outer->addChild(middle);
    middle->addChild(inner);
    // inner (0,0) → middle (5,0) → rotated clockwise (0,-5) → + (10,0) = (10,-5) → scaled (20,-10) →
    // +(100,100).
    expectNear(inner->convertToWorldSpace({0, 0}), {120, 90}, "nested");
    expectNear(inner->convertToNodeSpace({120, 90}), {0, 0}, "nested inverse");
    // A transform combined with its inverse has to leave a point where it was.
    engine::AffineTransform roundTrip = inner->getNodeToWorldTransform() * inner->getWorldToNodeTransform();
    expectNear(roundTrip.apply({3, 7}), {3, 7}, "identity");
}

TEST_F(NodeTest, ScenesAndLayersPlaceTheirCornerAndTurnAboutTheCentre) {
    engine::Layer* layer = engine::Layer::create();
    EXPECT_EQ(layer->getContentSize(), director.winSize());
    layer->setPosition(10, 20);
    // If the position placed the centre, as for a plain node with a centred anchor, the corner
    // would be at (10 - 640, 20 - 360) = (-630, -340).
    expectNear(layer->convertToWorldSpace({0, 0}), {10, 20}, "corner");
    layer->setPosition(0, 0);
    layer->setScale(0.5f);
    // The centre of 1280 x 720 is the fixed point of the scaling, so it stays while the corner
    // would move inwards.
    expectNear(layer->convertToWorldSpace({640, 360}), {640, 360}, "centre stays");
}

TEST_F(NodeTest, BoundingBoxAndHitTest) {
    Node* node = sized(40, 20);
    node->setAnchorPoint({0.5f, 0.5f});
    node->setPosition(100, 100);
    scene->addChild(node);
    // Half of 40 x 20 is taken off the position: 100 - 20 = 80 and 100 - 10 = 90.
    EXPECT_EQ(node->getBoundingBox(), engine::Rect(80, 90, 40, 20));
    struct Case {
        Vec2 point;
        bool hit;
    };
    // Edges belong to the node: both corners (80, 90) and (120, 110) hit, a tenth outside does
    // not.
    for (const Case& row : std::vector<Case>{{{100, 100}, true},
                                             {{80, 90}, true},
                                             {{120, 110}, true},
                                             {{79.9f, 100}, false},
                                             {{100, 110.1f}, false}}) {
        EXPECT_EQ(node->hitTest(row.point), row.hit) << row.point.x << "," << row.point.y;
    }
    // After a quarter turn the node covers x from 90 to 110 and y from 80 to 120, so the two
    // points below swap their results compared with the unturned box.
    node->setRotation(90);
    EXPECT_TRUE(node->hitTest({100, 118}));
    EXPECT_FALSE(node->hitTest({118, 100}));
    // With scale 0 the transform has no inverse and the node covers no area, so even its own
    // position must miss.
    node->setScale(0);
    EXPECT_FALSE(node->hitTest({100, 100}));
}

TEST_F(NodeTest, ChildrenSortByZThenArrivalAndLookupsFindDirectChildren) {
    Node* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(a, 1, "a");
    // A number as third argument is a tag and a string is a name; the lookups below use both.
    parent->addChild(b, 0, 7);
    parent->addChild(c, 1, "c");
    a->addChild(grandchild, 0, "deep");
    // Lower z first, and a before c because it arrived earlier at the same z.
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{b, a, c}));
    a->setLocalZOrder(1);  // a new arrival: above c now
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{b, c, a}));
    // With z 5, b moves from the first place to the last; c and a keep their order.
    parent->reorderChild(b, 5);
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{c, a, b}));
    EXPECT_EQ(parent->getChildByName("c"), c);
    EXPECT_EQ(parent->getChildByTag(7), b);
    // The grandchild exists under a, but the lookup does not descend.
    EXPECT_EQ(parent->getChildByName("deep"), nullptr);
    EXPECT_EQ(parent->getChildByName<Node>("a"), a);
    EXPECT_EQ(parent->getChildByTag(99), nullptr);
    parent->removeChildByName("a");
    EXPECT_EQ(parent->getChildrenCount(), 2u);
}

TEST_F(NodeTest, VisitDrawsNegativeZBelowTheParentAndSkipsHiddenSubtrees) {
    // The red value serves as the node's number, so the recorded colours read as the drawing
    // order.
    auto* back = engine::LayerColor::create({1, 0, 0, 255}, 10, 10);
    auto* parent = engine::LayerColor::create({2, 0, 0, 255}, 10, 10);
    auto* front = engine::LayerColor::create({3, 0, 0, 255}, 10, 10);
    auto* front2 = engine::LayerColor::create({4, 0, 0, 255}, 10, 10);
    auto* hidden = engine::LayerColor::create({5, 0, 0, 255}, 10, 10);
    auto* underHidden = engine::LayerColor::create({6, 0, 0, 255}, 10, 10);
    scene->addChild(parent);
    // Added before front but with a higher z, so arrival alone would give the wrong order.
    parent->addChild(front2, 2);
    parent->addChild(front, 1);
    parent->addChild(back, -1);
    parent->addChild(hidden, 3);
    hidden->addChild(underHidden);
    hidden->setVisible(false);
    RecordingRenderer renderer;
    director.drawScene(renderer);
    std::vector<int> order;
    for (const auto& quad : renderer.quads) order.push_back(quad.color.r);
    // Back comes before its parent because of z -1. Hidden is missing, and so is its child, whose
    // own flag is still visible.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(NodeTest, LayerColorDrawsItsRectangleInWorldSpaceWithDisplayedOpacity) {
    auto* layer = engine::LayerColor::create({10, 20, 30, 200}, 100, 50);
    layer->setPosition(5, 6);
    // Without this the scene's opacity would stay its own and the layer would be drawn with 200.
    scene->setCascadeOpacityEnabled(true);
    scene->setOpacity(128);
    scene->addChild(layer);
    RecordingRenderer renderer;
    director.drawScene(renderer);
    ASSERT_EQ(renderer.quads.size(), 1u);
    expectNear(renderer.quads[0].quad.bottomLeft, {5, 6}, "bottom left");
    expectNear(renderer.quads[0].quad.topRight, {105, 56}, "top right");
    // 200 * 128 / 255 is about 100.4, which gives 100. The colour is not affected by the opacity
    // cascade.
    EXPECT_EQ(renderer.quads[0].color, engine::Color4B(10, 20, 30, 100));
    layer->changeWidthAndHeight(1, 2);
    EXPECT_EQ(layer->getContentSize(), engine::Size(1, 2));
}

TEST_F(NodeTest, CascadeOpacityAndColourReachDescendantsOnlyThroughCascadingParents) {
    Node* root = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    root->addChild(child);
    child->addChild(grandchild);
    root->setOpacity(128);
    // Cascading is off by default, so the root's 128 does not reach the child.
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    root->setCascadeOpacityEnabled(true);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);  // child does not cascade
    child->setCascadeOpacityEnabled(true);
    child->setOpacity(128);
    // 128 * 128 / 255 is about 64.3, so 64. The grandchild shows the same since its own opacity is
    // 255.
    EXPECT_EQ(child->getDisplayedOpacity(), 64);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 64);
    EXPECT_EQ(grandchild->getOpacity(), 255);
    // Switching the cascade off recomputes the child at once: only its own 128 is left.
    root->setCascadeOpacityEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);

    root->setCascadeColorEnabled(true);
    root->setColor({255, 0, 128});
    EXPECT_EQ(child->getDisplayedColor(), (engine::Color3B{255, 0, 128}));
    // The node's own colour is kept apart from the displayed one, so the cascade can be undone or
    // recomputed.
    EXPECT_EQ(child->getColor(), engine::Color3B::white());
    Node* late = Node::create();
    // A child added later takes on the parent's displayed colour on being added, without another
    // setColor.
    root->addChild(late);
    EXPECT_EQ(late->getDisplayedColor(), (engine::Color3B{255, 0, 128}));
}

TEST_F(NodeTest, ParentsOwnChildrenAndUserObjectsAreRetained) {
    struct Probe : engine::Ref {
        explicit Probe(int* destroyed) : m_destroyed(destroyed) {}
        ~Probe() override { ++*m_destroyed; }
        int* m_destroyed;
    };
    struct ProbeNode : Node {
        explicit ProbeNode(int* destroyed) : m_destroyed(destroyed) {}
        ~ProbeNode() override { ++*m_destroyed; }
        int* m_destroyed;
    };
    int nodes = 0, objects = 0;
    auto* kept = engine::makeAutoreleased<ProbeNode>(&nodes);
    engine::makeAutoreleased<ProbeNode>(&nodes);  // never added: gone at the end of the frame
    // The node becomes an owner of the object; otherwise the pool would destroy it at the end of
    // the frame.
    kept->setUserObject(engine::makeAutoreleased<Probe>(&objects));
    scene->addChild(kept);
    frames(1);
    // The one destroyed is the node without a parent. The kept one survives because the scene owns
    // it.
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(objects, 0);
    kept->setUserObject(nullptr);
    // The node was the last owner, so replacing the object destroys it at once, without waiting
    // for a frame.
    EXPECT_EQ(objects, 1);
    kept->removeFromParent();
    // Likewise for the node: the pool let go in the earlier frame, so removal from the scene is
    // the end of it.
    EXPECT_EQ(nodes, 2);
}

TEST_F(NodeTest, AddChildRefusesSecondParentsAndCycles) {
    Node* a = Node::create();
    Node* b = Node::create();
    scene->addChild(a);
    a->addChild(b);
    // A node that has a parent must be removed before it can be added elsewhere; the call changes
    // nothing.
    scene->addChild(b);
    EXPECT_EQ(b->getParent(), a);
    // Here a is the parent of b, so accepting it would close a loop that visiting the tree could
    // not get out of.
    b->addChild(a);
    EXPECT_EQ(a->getParent(), scene);
    a->addChild(a);
    EXPECT_EQ(a->getChildrenCount(), 1u);
    a->addChild(nullptr);
    EXPECT_EQ(a->getChildrenCount(), 1u);
}

TEST_F(NodeTest, EnterAndExitFollowTheRunningSceneAndPauseCallbacks) {
    // The counted pointer keeps the node through frames it spends outside the scene, where the
    // pool would otherwise destroy it.
    engine::RefPtr<Node> node(Node::create());
    int ticks = 0;
    // Scheduling is allowed before the node is on stage, but the callback waits until the node
    // enters a running scene.
    node->schedule([&](float) { ++ticks; }, 0, "tick");
    frames(2);
    EXPECT_FALSE(node->isRunning());
    EXPECT_EQ(ticks, 0);
    scene->addChild(node.get());
    EXPECT_TRUE(node->isRunning());
    EXPECT_EQ(node->getScene(), scene);
    frames(2);
    EXPECT_EQ(ticks, 2);
    // Without cleanup the callback is paused and kept: two more frames add no tick.
    node->removeFromParentAndCleanup(false);
    EXPECT_FALSE(node->isRunning());
    frames(2);
    EXPECT_EQ(ticks, 2);
    scene->addChild(node.get());
    frames(1);
    EXPECT_EQ(ticks, 3);  // without cleanup the callback survives
    // The default removal cleans up, so the callback is gone and would not return with the node.
    node->removeFromParent();
    EXPECT_FALSE(node->isScheduled("tick"));
}

TEST_F(NodeTest, ScheduleUpdateCallsTheVirtualUpdate) {
    struct Counter : Node {
        void update(float dt) override { total += dt; }
        float total = 0;
    };
    auto* counter = engine::makeAutoreleased<Counter>();
    scene->addChild(counter);
    counter->scheduleUpdate();
    frames(4);
    // Four frames of 0.25 each make 1.0; the frame after unscheduling adds nothing.
    EXPECT_FLOAT_EQ(counter->total, 1.0f);
    counter->unscheduleUpdate();
    frames(1);
    EXPECT_FLOAT_EQ(counter->total, 1.0f);
}

TEST_F(NodeTest, NodesRemovingThemselvesFromTheirOwnCallbacks) {
    struct SelfRemoving : Node {
        explicit SelfRemoving(int* destroyed) : m_destroyed(destroyed) {}
        ~SelfRemoving() override { ++*m_destroyed; }
        void update(float) override {
            removeFromParent();
            m_updates += 1;  // still alive here: the scheduler holds the node during the call
        }
        int* m_destroyed;
        int m_updates = 0;
    };
    int destroyed = 0;
    auto* byUpdate = engine::makeAutoreleased<SelfRemoving>(&destroyed);
    auto* byCallback = engine::makeAutoreleased<SelfRemoving>(&destroyed);
    Node* sibling = Node::create();
    scene->addChild(byUpdate);
    scene->addChild(byCallback);
    scene->addChild(sibling);
    frames(1);  // the pool lets go; the scene owns them now
    byUpdate->scheduleUpdate();
    int siblingCalls = 0;
    // The pointer is captured by value, while the counter and the sibling are captured by
    // reference and outlive the frames run here.
    byCallback->schedule(
        [&, byCallback](float) {
            byCallback->removeFromParent();
            sibling->schedule([&](float) { ++siblingCalls; }, 0, "added");
            // The node has just lost its last owner in the tree and is used once more, so it has
            // to stay alive until its callback returns.
            EXPECT_EQ(byCallback->getParent(), nullptr);
        },
        0, "remove");
    frames(1);
    // Both nodes are destroyed once the frame is over, and only the sibling is left in the scene.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(scene->getChildrenCount(), 1u);
    EXPECT_EQ(siblingCalls, 0);  // added during the update: next update
    frames(1);
    EXPECT_EQ(siblingCalls, 1);
}

TEST_F(NodeTest, AChildLeavingItsParentFromItsOwnOnExitIsSafe) {
    // A pop-up that detaches itself when it leaves the stage, while its parent is removing it.
    struct LeavesOnExit : Node {
        explicit LeavesOnExit(int* destroyed) : m_destroyed(destroyed) {}
        ~LeavesOnExit() override { ++*m_destroyed; }
        void onExit() override {
            // The flag is set before removeFromParent, so if onExit is entered again during that
            // call, it goes straight to the base class.
            if (!m_left) {
                m_left = true;
                removeFromParent();
            }
            Node::onExit();
        }
        int* m_destroyed;
        bool m_left = false;
    };
    int destroyed = 0;
    auto* child = engine::makeAutoreleased<LeavesOnExit>(&destroyed);
    scene->addChild(child);
    frames(1);  // the pool lets go: only the scene holds the child
    // The outer removal is under way when the child removes itself, so the scene must cope with
    // finding it already gone.
    scene->removeChild(child, true);
    // Exactly one destruction: the nested removal must neither release the child twice nor leave
    // it behind.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(NodeTest, ReplaceSceneSwitchesAtTheNextFrameAndCleansUpTheOldScene) {
    Node* child = Node::create();
    int ticks = 0;
    scene->addChild(child);
    child->schedule([&](float) { ++ticks; }, 0, "tick");
    engine::Scene* next = engine::Scene::create();
    director.replaceScene(next);
    // The switch waits for the next frame, so code that asks for it can finish while the old scene
    // is still running.
    EXPECT_EQ(director.getRunningScene(), scene);
    frames(1);
    EXPECT_EQ(director.getRunningScene(), next);
    EXPECT_TRUE(next->isRunning());
    // The old scene gets no update in the frame that switches, so the switch happens before the
    // scheduled callbacks run.
    EXPECT_EQ(ticks, 0);
    // The old scene was cleaned up together with its children, so the child's callback is no
    // longer registered.
    EXPECT_FALSE(director.scheduler().isScheduled(child, "tick"));
}

}  // namespace
