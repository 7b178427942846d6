// Touch routing through nested widgets: visibility and enablement of ancestors, swallowing, and a drag
// inside a scroll view cancelling the tap of the widget under the finger.
#include <vector>

#include "engine/widgets/Button.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/Menu.h"
#include "engine/widgets/ScrollView.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

namespace {

using engine::Vec2;
using engine::Widget;
using Type = Widget::TouchEventType;

// Sends taps and drags at world positions and compares the event types that widget listeners
// record. A complete tap is Began then Ended, and an empty list means that the touch never reached
// the widget. The tests vary what stands between the touch and the widget: ancestors, a widget in
// front, a clipping box, or a scroll view that takes the gesture over.
class TouchRoutingTest : public widgettest::WidgetTest {
protected:
    // A 100 x 100 touchable widget at (x, y) (bottom left) that records its events.
    Widget* recorder(engine::Node* parent, float x, float y, std::vector<Type>& events) {
        Widget* widget = Widget::create();
        // Anchored at the bottom left, so the widget covers x to x + 100 and y to y + 100, and
        // test points can be read off directly.
        widget->setAnchorPoint({0, 0});
        widget->setContentSize({100, 100});
        widget->setPosition(x, y);
        widget->setTouchEnabled(true);
        widget->addTouchEventListener([&events](Widget*, Type type) { events.push_back(type); });
        parent->addChild(widget);
        return widget;
    }
    void tap(Vec2 point) { backend.tap(point); }
};

TEST_F(TouchRoutingTest, TapInsideGivesBeganAndEndedOutsideGivesNothing) {
    std::vector<Type> events;
    recorder(scene, 100, 100, events);
    tap({150, 150});
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Ended}));
    events.clear();
    tap({250, 150});
    EXPECT_TRUE(events.empty());
    // The content box edge counts as inside.
    tap({200, 200});
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Ended}));
}

TEST_F(TouchRoutingTest, ReleaseOutsideCancels) {
    std::vector<Type> events;
    recorder(scene, 100, 100, events);
    backend.touchBegan({150, 150});
    backend.touchMoved({300, 300});
    // Where the finger lifts decides the last event: (300, 300) lies outside the 100 to 200 box,
    // so the touch is cancelled although it began inside.
    backend.touchEnded({300, 300});
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Moved, Type::Canceled}));
}

// Each case hides or disables one level of a three-level tree; the innermost widget must then hear nothing.
struct BlockCase {
    const char* name;
    int level;  // 0 = the outer layout, 1 = a plain node in between, 2 = the widget itself
    bool hide;
};

// Level 1 appears only with hiding: a plain node is not a Widget, so disabling it would fail the
// cast check in the test body.
class BlockedAncestorTest : public TouchRoutingTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockedAncestorTest, BlocksTheInnerWidget) {
    const BlockCase& test = GetParam();
    engine::Layout* outer = engine::Layout::create();
    outer->setContentSize({400, 400});
    scene->addChild(outer);
    engine::Node* middle = engine::Node::create();
    outer->addChild(middle);
    std::vector<Type> events;
    Widget* inner = recorder(middle, 100, 100, events);
    // The order must match the level numbers in BlockCase.
    engine::Node* levels[] = {outer, middle, inner};
    tap({150, 150});
    // Shows that the tap arrives while nothing blocks it; otherwise the silence checked later
    // would prove nothing.
    ASSERT_EQ(events.size(), 2u) << "reachable before the change";
    events.clear();
    if (test.hide) {
        levels[test.level]->setVisible(false);
    } else {
        auto* widget = dynamic_cast<Widget*>(levels[test.level]);
        ASSERT_NE(widget, nullptr);
        widget->setEnabled(false);
    }
    tap({150, 150});
    EXPECT_TRUE(events.empty());
    // Undoes both kinds of change whichever was made. The cast yields null for the plain node,
    // which then skips setEnabled.
    levels[test.level]->setVisible(true);
    if (auto* widget = dynamic_cast<Widget*>(levels[test.level])) widget->setEnabled(true);
    tap({150, 150});
    EXPECT_EQ(events.size(), 2u) << "reachable again";
}

INSTANTIATE_TEST_SUITE_P(Levels, BlockedAncestorTest,
                         testing::Values(BlockCase{"HiddenLayout", 0, true},
                                         BlockCase{"HiddenPlainNode", 1, true},
                                         BlockCase{"HiddenSelf", 2, true},
                                         BlockCase{"DisabledLayout", 0, false},
                                         BlockCase{"DisabledSelf", 2, false}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST_F(TouchRoutingTest, FrontWidgetSwallowsUnlessToldNotTo) {
    std::vector<Type> back, front;
    recorder(scene, 100, 100, back);
    // Added later, so it lies in front. It covers 120 to 220 and the other widget 100 to 200,
    // which puts (150, 150) inside both.
    Widget* top = recorder(scene, 120, 120, front);
    tap({150, 150});
    EXPECT_EQ(front.size(), 2u);
    EXPECT_TRUE(back.empty());
    front.clear();
    top->setSwallowTouches(false);
    tap({150, 150});
    EXPECT_EQ(front.size(), 2u);
    EXPECT_EQ(back.size(), 2u);
}

TEST_F(TouchRoutingTest, TouchEnabledLayoutActsAsAButton) {
    engine::Layout* layout = engine::Layout::create();
    layout->setContentSize({100, 100});
    layout->setPosition(100, 100);
    std::vector<Type> events;
    layout->addTouchEventListener([&events](Widget*, Type type) { events.push_back(type); });
    scene->addChild(layout);
    tap({150, 150});
    EXPECT_TRUE(events.empty()) << "touch is off by default";
    layout->setTouchEnabled(true);
    tap({150, 150});
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Ended}));
}

TEST_F(TouchRoutingTest, MenuInsideADisabledWidgetIgnoresTouches) {
    engine::Layout* screen = engine::Layout::create();
    scene->addChild(screen);
    engine::MenuItem* item = engine::MenuItem::create();
    item->setContentSize({50, 50});
    item->setPosition(100, 100);
    int activations = 0;
    item->setCallback([&activations](engine::Ref*) { ++activations; });
    screen->addChild(engine::Menu::createWithItem(item));
    tap({100, 100});
    EXPECT_EQ(activations, 1);
    screen->setEnabled(false);
    tap({100, 100});
    EXPECT_EQ(activations, 1);
    // Enabled again before hiding, so that the last tap can be stopped by visibility alone.
    screen->setEnabled(true);
    screen->setVisible(false);
    tap({100, 100});
    EXPECT_EQ(activations, 1);
}

TEST_F(TouchRoutingTest, ClippingLayoutHidesChildrenOutsideItsBox) {
    engine::Layout* clip = engine::Layout::create();
    clip->setContentSize({120, 120});
    clip->setPosition(100, 100);
    clip->setClippingEnabled(true);
    scene->addChild(clip);
    std::vector<Type> events;
    recorder(clip, 80, 0, events);  // world x 180..280; the clip ends at 220
    // x = 240 lies inside the child (180 to 280) but beyond the clip's edge at 220, so only the
    // clipping can stop this tap. x = 190 is inside both.
    tap({240, 150});
    EXPECT_TRUE(events.empty()) << "outside the clip";
    tap({190, 150});
    EXPECT_EQ(events.size(), 2u) << "inside the clip";
}

TEST_F(TouchRoutingTest, DragInsideScrollViewCancelsTheTap) {
    engine::ScrollView* view = engine::ScrollView::create();
    view->setContentSize({200, 200});
    view->setPosition(100, 100);
    view->setInnerContainerSize({200, 600});
    scene->addChild(view);
    engine::Button* button = engine::Button::create(widgettest::assets() + "widget_button_normal.png");
    // The view starts at the top, with its container at y = 200 - 600 = -400, so the button's
    // world y is 100 - 400 + 560 = 260, inside the view's 100 to 300.
    button->setPosition(100, 560);  // near the top of the inner container: visible at first
    std::vector<Type> events;
    button->addTouchEventListener([&events](Widget*, Type type) { events.push_back(type); });
    view->addChild(button);
    // Touches use world coordinates, so the point is converted from the button's own space. It has
    // to lie inside the view as well, which the next line checks.
    Vec2 onButton = button->convertToWorldSpace({48, 20});
    ASSERT_TRUE(view->hitTest(onButton));

    // A small wobble below the threshold is still a tap.
    backend.touchBegan(onButton);
    // Two points short of the threshold, so the view leaves the gesture to the button and the
    // release still counts as a tap.
    backend.touchMoved(onButton + Vec2(0, engine::ScrollView::kDragThreshold - 2));
    backend.touchEnded(onButton + Vec2(0, engine::ScrollView::kDragThreshold - 2));
    EXPECT_EQ(events.back(), Type::Ended);
    EXPECT_FALSE(view->isDragging());

    events.clear();
    float before = view->getInnerContainerPosition().y;
    backend.touchBegan(onButton);
    backend.touchMoved(onButton + Vec2(0, 30));
    // Crossing the threshold cancels the button's touch during the move, not at the release. The
    // button gets no Moved event for it and hears nothing of the rest of the gesture.
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Canceled}));
    EXPECT_FALSE(button->isHighlighted());
    backend.touchMoved(onButton + Vec2(0, 60));
    backend.touchEnded(onButton + Vec2(0, 60));
    EXPECT_EQ(events, (std::vector<Type>{Type::Began, Type::Canceled})) << "no tap after the drag";
    // The content follows the finger's full 60 points, so the distance used to pass the threshold
    // is not lost. No frames run after the release, so nothing else moves it.
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, before + 60) << "the drag scrolled the content";
}

}  // namespace
