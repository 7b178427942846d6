// The node forms of the utilities (parent-space offsets, hit tests, scaling to a size, visibility up the
// tree) and the node scaling of WindowInfo (stretch, undo, and the keep-aspect modes).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WindowInfo.h"

namespace {

using engine::Node;
using engine::Size;
using engine::Vec2;

// Checks the helpers that read or change a single node, then the scaling that fits a node to the
// window. Four of the utility cases build this two-node tree afresh, so a changed scale or
// visibility flag does not reach the next case; the child's position and its scale of 2 make
// parent space, world space and content size give different numbers. The WindowInfo cases share a
// fixture that renews the singleton under a 1280 x 960 window and puts the window size back
// afterwards.
struct Tree {
    Tree() {
        root->setPosition(10, 20);
        child->setPosition(5, 5);
        child->setScale(2);
        child->setContentSize({30, 10});
        root->addChild(child.get());
    }
    engine::RefPtr<Node> root{Node::create()};
    engine::RefPtr<Node> child{Node::create()};
};

TEST(UtilityNode, OffsetInTheParentsSpace) {
    Tree tree;
    // The offset is scaled by the child and added to its position: 5 + 1 * 2 = 7 and 5 + 2 * 2 =
    // 9. The root's (10, 20) stays out of it.
    EXPECT_EQ(utility::getOffectParentPos(tree.child.get(), {1, 2}), Vec2(7, 9));
    EXPECT_EQ(utility::getOffectParentPos(nullptr, {1, 2}), Vec2(1, 2));
}

TEST(UtilityNode, TouchInsideTheContentRectangleInWorldSpace) {
    Tree tree;
    // The child's content spans x 15..75 and y 25..45 in world space.
    const std::pair<Vec2, bool> cases[] = {{{15, 25}, true},     {{75, 45}, true},     {{40, 30}, true},
                                           {{14.9f, 30}, false}, {{40, 45.1f}, false}, {{0, 0}, false}};
    // Points exactly on the edges count as inside; a tenth of a point beyond them is outside.
    for (auto [point, inside] : cases)
        EXPECT_EQ(utility::IsSpriteInTouch(point, tree.child.get()), inside) << point.x << " " << point.y;
    EXPECT_FALSE(utility::IsSpriteInTouch({0, 0}, nullptr));
}

TEST(UtilityNode, ScaleBySizeSkipsNullAndZeroSizedNodes) {
    Tree tree;
    // The new scale is the wanted size over the unscaled content size, 60 / 30 = 2 and 40 / 10 =
    // 4. It replaces the old scale of 2 instead of multiplying it.
    utility::setSpriteScaleBySize(tree.child.get(), {60, 40});
    EXPECT_FLOAT_EQ(tree.child->getScaleX(), 2);
    EXPECT_FLOAT_EQ(tree.child->getScaleY(), 4);
    // No content: the scale stays (an infinite scale would make the node vanish).
    utility::setSpriteScaleBySize(tree.root.get(), {60, 40});
    EXPECT_FLOAT_EQ(tree.root->getScaleX(), 1);
    EXPECT_FLOAT_EQ(tree.root->getScaleY(), 1);
    // One zero side is enough to skip both axes: the height alone would give 40 / 10 = 4, yet Y
    // stays 1.
    tree.root->setContentSize({0, 10});
    utility::setSpriteScaleBySize(tree.root.get(), {60, 40});
    EXPECT_FLOAT_EQ(tree.root->getScaleY(), 1);
    utility::setSpriteScaleBySize(nullptr, {60, 40});
}

TEST(UtilityNode, AllVisibleNeedsEveryAncestor) {
    Tree tree;
    EXPECT_TRUE(utility::isAllVisible(tree.child.get()));
    tree.root->setVisible(false);
    EXPECT_FALSE(utility::isAllVisible(tree.child.get()));
    // Hiding the root leaves the child's own flag set, so isVisible alone would miss a hidden
    // ancestor.
    EXPECT_TRUE(tree.child->isVisible());
    tree.root->setVisible(true);
    tree.child->setVisible(false);
    EXPECT_FALSE(utility::isAllVisible(tree.child.get()));
    EXPECT_FALSE(utility::isAllVisible(nullptr));
}

TEST(UtilityNode, RunTimeValuesReadTheNodesUserInformation) {
    engine::RefPtr<Node> node(Node::create());
    WidgetFun::setWidgetUserInfo(node.get(), "speed", "2.5");
    WidgetFun::setWidgetUserInfo(node.get(), "at", "3 4");
    WidgetFun::setWidgetUserInfo(node.get(), "title", "Hello");
    // Parsing gets no node, so the key is looked up when the value is read.
    EXPECT_FLOAT_EQ(utility::getRandFloat(utility::parseRandFloat("Key:speed"), node.get()), 2.5f);
    EXPECT_EQ(utility::getRandPos(utility::parseRandPos("Key:at"), node.get()), Vec2(3, 4));
    EXPECT_EQ(utility::getUserString(utility::parseUserString("Key:title"), node.get()), "Hello");
    // Literal and fixed forms ignore the node; a missing key reads the helper's "Not Find".
    EXPECT_FLOAT_EQ(utility::getRandFloat(utility::parseRandFloat("1.5"), node.get()), 1.5f);
    EXPECT_EQ(utility::getUserString(utility::parseUserString("plain"), node.get()), "plain");
    // The "Not Find" text is no number, so the float form gives 0 where the string form hands the
    // text through.
    EXPECT_FLOAT_EQ(utility::getRandFloat(utility::parseRandFloat("Key:none"), node.get()), 0);
    EXPECT_EQ(utility::getUserString(utility::parseUserString("Key:none"), static_cast<Node*>(nullptr)),
              WidgetFun::kNotFind);
}

// WindowInfo on nodes: the fallback design size 1280 x 720 in a 1280 x 960 window. ----------------------

class WindowInfoNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Dropped before the window size changes, so that the instance fetched below is created
        // under 1280 x 960.
        FvSingleton<WindowInfo>::DestroyInstance();
        engine::Director::instance().setWinSize({1280, 960});
        info = &WindowInfo::Instance();
        // The unequal sides show which one the shift uses: 100 gives 12 in the X cases, while the
        // width of 50 would give 6.
        node->setContentSize({50, 100});
        node->setPosition(200, 300);
    }
    void TearDown() override {
        FvSingleton<WindowInfo>::DestroyInstance();
        engine::Director::instance().setWinSize({1280, 720});
    }

    WindowInfo* info = nullptr;
    engine::RefPtr<Node> node{Node::create()};
};

TEST_F(WindowInfoNodeTest, StretchAndUndo) {
    info->changWinSize(node.get());
    EXPECT_FLOAT_EQ(node->getScaleX(), 1);
    EXPECT_FLOAT_EQ(node->getScaleY(), 960.0f / 720);
    // The undo sets the inverse stretch, 720 / 960 = 0.75, whatever the node had before;
    // multiplied onto the 4/3 from the line above it would read 1.
    info->BackWinSize(node.get());
    EXPECT_FLOAT_EQ(node->getScaleX(), 1);
    EXPECT_FLOAT_EQ(node->getScaleY(), 720.0f / 960);
    info->changWidthScale(node.get());
    // 1.778 / 1.333 = 1.333 on X, while Y still reads the 0.75 of the undo.
    EXPECT_FLOAT_EQ(node->getScaleX(), (1280.0f / 720) / (1280.0f / 960));
    EXPECT_FLOAT_EQ(node->getScaleY(), 720.0f / 960);
    for (Node* none : {static_cast<Node*>(nullptr)}) {
        info->changWinSize(none);
        info->BackWinSize(none);
        info->changWidthScale(none);
        info->BackWinSizeX(none, 1);
        info->BackWinSizeY(none, 1);
    }
}

TEST_F(WindowInfoNodeTest, BackWinSizeXKeepsTheAspectAndMovesByMode) {
    // s = 0.75; (1 - s) * 100 / 2 = 12.5, truncated to 12.
    struct Case {
        // 1 moves up and 2 down by the truncated half difference. Beyond 10 either way the mode is
        // itself a distance, moved by mode * (1 - s) without truncation: 20 * 0.25 = 5 and 11 *
        // 0.25 = 2.75. The other values here, 10 included, do not move. The lowest int has no
        // positive counterpart, so its sign cannot be flipped in int arithmetic.
        int mode;
        Vec2 position;
    } const cases[] = {{1, {200, 312}},   {2, {200, 288}},      {20, {200, 305}},
                       {-20, {200, 295}}, {11, {200, 302.75f}}, {10, {200, 300}},
                       {0, {200, 300}},   {5, {200, 300}},      {-2147483647 - 1, {200, 300 - 536870912.0f}}};
    for (const Case& c : cases) {
        // The shift starts from the current position, so that is put back. The scale is left
        // alone: a repeated call has to end at 0.75 again, not at 0.75 of the last result.
        node->setPosition(200, 300);
        info->BackWinSizeX(node.get(), c.mode);
        EXPECT_FLOAT_EQ(node->getScaleY(), 0.75f) << c.mode;
        EXPECT_FLOAT_EQ(node->getScaleX(), 1) << c.mode;
        EXPECT_FLOAT_EQ(node->getPositionX(), c.position.x) << c.mode;
        EXPECT_FLOAT_EQ(node->getPositionY(), c.position.y) << c.mode;
    }
}

TEST_F(WindowInfoNodeTest, BackWinSizeYKeepsTheAspectAndMovesByMode) {
    // s = 4/3; (1 - s) * 100 / 2 = -16.67, truncated to -16: "left by -16" is right by 16.
    const float s = (1280.0f / 1280) / (720.0f / 960);
    struct Case {
        // Here 1 moves along X and 2 along Y. With 1 - s = -1/3 the distances turn round: 30
        // lowers the node by 10 and -30 raises it by 10.
        int mode;
        Vec2 position;
    } const cases[] = {
        {1, {216, 300}},   {2, {200, 316}}, {30, {200, 300 + 30 * (1 - s)}}, {-30, {200, 300 - 30 * (1 - s)}},
        {-10, {200, 300}}, {3, {200, 300}}};
    for (const Case& c : cases) {
        node->setPosition(200, 300);
        node->setScale(1);
        info->BackWinSizeY(node.get(), c.mode);
        EXPECT_FLOAT_EQ(node->getScaleX(), s) << c.mode;
        EXPECT_FLOAT_EQ(node->getScaleY(), 1) << c.mode;
        EXPECT_FLOAT_EQ(node->getPositionX(), c.position.x) << c.mode;
        EXPECT_FLOAT_EQ(node->getPositionY(), c.position.y) << c.mode;
    }
}

}  // namespace
