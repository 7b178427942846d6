// Button looks by state (pressed tint, zoom, disabled grey), check box events and the menu's items.
#include "engine/widgets/Button.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/Menu.h"
#include "engine/widgets/WidgetAssets.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

namespace {

namespace wa = engine::widgetassets;
using engine::Button;
using engine::CheckBox;
using engine::Vec2;

// Tests drive the button as a player would: backend injects touches in scene coordinates, and the
// checks then read the state and which renderer is displayed. A renderer is the node that draws
// one look, and the button switches between them or restyles one.
class ButtonTest : public widgettest::WidgetTest {
protected:
    // Puts the button where the tests touch, at (200, 200), and adds it to the scene, which it
    // needs to receive touches. It returns the same pointer so that creation can be wrapped in the
    // call.
    Button* place(Button* button) {
        button->setPosition(200, 200);
        scene->addChild(button);
        return button;
    }
};

TEST_F(ButtonTest, ShowsTheImageOfEachState) {
    Button* button = place(Button::create(wa::kButtonNormal, wa::kButtonPressed, wa::kButtonDisabled));
    EXPECT_EQ(button->getContentSize(), engine::Size(96, 40));
    EXPECT_EQ(button->getState(), Button::State::Normal);
    EXPECT_EQ(button->getDisplayedRenderer(), button->getRendererNormal());
    backend.touchBegan({200, 200});
    EXPECT_EQ(button->getState(), Button::State::Pressed);
    EXPECT_EQ(button->getDisplayedRenderer(), button->getRendererPressed());
    EXPECT_FALSE(button->getRendererNormal()->isVisible());
    // The button is 96 by 40, so a point 200 units away on both axes is well outside it. The look
    // is released while the finger is still down.
    backend.touchMoved({400, 400});
    EXPECT_EQ(button->getState(), Button::State::Normal) << "a finger that slid off releases the look";
    // The touch is finished before the button is disabled, so the disabled look is checked with no
    // finger down.
    backend.touchEnded({400, 400});
    button->setEnabled(false);
    EXPECT_EQ(button->getDisplayedRenderer(), button->getRendererDisabled());
    // Greying is the fallback for a button without a disabled image, so it must not be applied on
    // top of one.
    EXPECT_FALSE(button->getRendererDisabled()->isGrey()) << "its own disabled image is shown as it is";
}

TEST_F(ButtonTest, PressedTintAppliesToThePressedLookOnly) {
    Button* button = place(Button::create(wa::kButtonNormal));
    button->setPressedTint({150, 150, 150});
    // Setting the tint on an idle button must not colour it yet.
    EXPECT_EQ(button->getRendererNormal()->getColor(), engine::Color3B::white());
    backend.touchBegan({200, 200});
    // With one renderer serving both looks, the tint is applied to the normal image itself. It
    // therefore has to be taken off again on release, which the last check covers.
    ASSERT_EQ(button->getDisplayedRenderer(), button->getRendererNormal())
        << "no pressed image: the normal one";
    EXPECT_EQ(button->getRendererNormal()->getColor(), engine::Color3B(150, 150, 150));
    backend.touchEnded({200, 200});
    EXPECT_EQ(button->getRendererNormal()->getColor(), engine::Color3B::white());
}

TEST_F(ButtonTest, DisabledWithoutItsOwnImageShowsTheNormalOneGrey) {
    Button* button = place(Button::create(wa::kButtonNormal, wa::kButtonPressed));
    int taps = 0;
    button->addTouchEventListener([&taps](engine::Widget*, engine::Widget::TouchEventType type) {
        // The comparison adds 1 for an Ended event and 0 for the others, so the counter holds
        // completed taps.
        taps += type == engine::Widget::TouchEventType::Ended;
    });
    button->setEnabled(false);
    EXPECT_EQ(button->getDisplayedRenderer(), button->getRendererNormal());
    // The grey is put on the normal renderer, so enabling the button again has to remove it.
    EXPECT_TRUE(button->getRendererNormal()->isGrey());
    backend.tap({200, 200});
    EXPECT_EQ(taps, 0);
    button->setEnabled(true);
    EXPECT_FALSE(button->getRendererNormal()->isGrey());
    backend.tap({200, 200});
    // A count of exactly 1 shows two things: the tap on the disabled button was dropped, not
    // delivered late, and the listener still works after enabling.
    EXPECT_EQ(taps, 1);
}

TEST_F(ButtonTest, HidingAPressedButtonCancelsItsTouch) {
    Button* button = place(Button::create(wa::kButtonNormal, wa::kButtonPressed));
    std::vector<engine::Widget::TouchEventType> events;
    button->addTouchEventListener(
        [&events](engine::Widget*, engine::Widget::TouchEventType type) { events.push_back(type); });
    backend.touchBegan({200, 200});
    // Hiding the button in the middle of a touch ends that touch for it. The release that follows
    // at the same point must not arrive as Ended, or a hidden button would count as tapped.
    button->setVisible(false);
    backend.touchEnded({200, 200});
    button->setVisible(true);
    EXPECT_EQ(button->getState(), Button::State::Normal) << "not left looking pressed";
    // Comparing the whole list also rules out a second Canceled or a stray Ended.
    EXPECT_EQ(events, (std::vector<engine::Widget::TouchEventType>{
                          engine::Widget::TouchEventType::Began, engine::Widget::TouchEventType::Canceled}));
}

TEST_F(ButtonTest, ZoomOnPressScalesTheLookNotTheHitBox) {
    Button* button = place(Button::create(wa::kButtonNormal));
    button->setTitleText("OK");
    button->setPressedActionEnabled(true);
    // The zoom is an addition to the normal scale, so 0.2 gives 1 + 0.2 = 1.2 while pressed.
    button->setZoomScale(0.2f);
    backend.touchBegan({200, 200});
    EXPECT_FLOAT_EQ(button->getRendererNormal()->getScaleX(), 1.2f);
    EXPECT_FLOAT_EQ(button->getTitleLabel()->getScale(), 1.2f);
    // The scale is applied to the image and the title, not to the button, so its size and the area
    // that reacts to touches stay the same.
    EXPECT_EQ(button->getContentSize(), engine::Size(96, 40));
    backend.touchEnded({200, 200});
    EXPECT_FLOAT_EQ(button->getRendererNormal()->getScaleX(), 1.0f);
}

TEST_F(ButtonTest, NineSliceButtonKeepsItsSizeAndTitleSettings) {
    Button* button = place(Button::create(wa::kButtonNormal));
    button->setScale9Enabled(true);
    // The rectangle is the stretchable middle of the 96 by 40 image: 96 - 8 - 80 = 8 and 40 - 8 -
    // 24 = 8 leave a border of 8 on each side.
    button->setCapInsets({8, 8, 80, 24});
    button->setContentSize({200, 60});
    // The button's size has to be passed on to the nine-slice renderer, otherwise the picture
    // would keep its own size inside a larger button.
    EXPECT_EQ(button->getRendererNormal()->getPreferredSize(), engine::Size(200, 60));
    button->setTitleText("Start");
    button->setTitleFontSize(24);
    button->setTitleColor({255, 0, 0});
    button->setTitleAlignment(engine::TextHAlignment::Left);
    // The settings are read back after the last one is made, so a setter that rebuilt the label
    // and lost an earlier value would be noticed.
    EXPECT_EQ(button->getTitleText(), "Start");
    EXPECT_EQ(button->getTitleLabel()->getColor(), engine::Color3B(255, 0, 0));
    EXPECT_EQ(button->getTitleLabel()->getHorizontalAlignment(), engine::TextHAlignment::Left);
    EXPECT_FLOAT_EQ(button->getTitleLabel()->getSystemFontSize(), 24);
}

TEST_F(ButtonTest, MissingImageIsLoggedAndTheButtonStillWorks) {
    Button* button = place(Button::create("no_such_image.png"));
    // A missing image leaves the renderer null, so code that uses it must check first.
    EXPECT_EQ(button->getRendererNormal(), nullptr);
    // There is no image to take a size from, so the size is set by hand to give the button an area
    // that can be touched.
    button->setContentSize({50, 50});
    int taps = 0;
    button->addTouchEventListener([&taps](engine::Widget*, engine::Widget::TouchEventType type) {
        taps += type == engine::Widget::TouchEventType::Ended;
    });
    backend.tap({200, 200});
    EXPECT_EQ(taps, 1);
}

class CheckBoxTest : public widgettest::WidgetTest {};

TEST_F(CheckBoxTest, TapTogglesAndFiresProgrammaticChangeDoesNot) {
    // The images are, in order: background, pressed background, mark, disabled background,
    // disabled mark.
    CheckBox* box = CheckBox::create(wa::kCheckBackground, wa::kCheckBackgroundPressed, wa::kCheckMark,
                                     wa::kCheckBackgroundDisabled, wa::kCheckMarkDisabled);
    box->setPosition(100, 100);
    scene->addChild(box);
    std::vector<CheckBox::EventType> events;
    box->addEventListener([&events](CheckBox*, CheckBox::EventType type) { events.push_back(type); });
    backend.tap({100, 100});
    EXPECT_TRUE(box->isSelected());
    EXPECT_TRUE(box->getRendererFrontCross()->isVisible());
    backend.tap({100, 100});
    EXPECT_FALSE(box->isSelected());
    EXPECT_EQ(events, (std::vector<CheckBox::EventType>{CheckBox::EventType::Selected,
                                                        CheckBox::EventType::Unselected}));

    // Three changes, ending on selected. If any of them fired, the event count would exceed the 2
    // left by the taps.
    box->setSelected(true);
    box->setSelected(false);
    box->setSelected(true);
    EXPECT_EQ(events.size(), 2u) << "programmatic changes fire nothing";
    EXPECT_TRUE(box->getRendererFrontCross()->isVisible());

    // The box is disabled while selected, so both disabled images must show and the normal mark
    // must give way to its disabled version.
    box->setEnabled(false);
    EXPECT_TRUE(box->getRendererBackgroundDisabled()->isVisible());
    EXPECT_TRUE(box->getRendererFrontCrossDisabled()->isVisible());
    EXPECT_FALSE(box->getRendererFrontCross()->isVisible());
    backend.tap({100, 100});
    EXPECT_TRUE(box->isSelected()) << "a disabled box ignores taps";
}

TEST_F(CheckBoxTest, PressShowsTheSelectedBackground) {
    CheckBox* box =
        CheckBox::create(wa::kCheckBackground, wa::kCheckBackgroundPressed, wa::kCheckMark, "", "");
    box->setPosition(100, 100);
    scene->addChild(box);
    // The press is held open here, because a complete tap would already have put the normal
    // background back.
    backend.touchBegan({100, 100});
    EXPECT_TRUE(box->getRendererBackgroundSelected()->isVisible());
    EXPECT_FALSE(box->getRendererBackground()->isVisible());
    backend.touchEnded({100, 100});
    EXPECT_TRUE(box->getRendererBackground()->isVisible());
}

TEST_F(CheckBoxTest, ABoxRemovedByItsOwnSelectedEventIsSafe) {
    // A dialog that closes from its check box: the box's last reference goes inside its event.
    CheckBox* box =
        CheckBox::create(wa::kCheckBackground, wa::kCheckBackgroundPressed, wa::kCheckMark, "", "");
    box->setPosition(100, 100);
    scene->addChild(box);
    frames(1);  // the pool lets go: only the scene holds the box
    int events = 0;
    // Removing the box here drops its last reference while its own event is still being delivered,
    // so the sender must keep it alive until the callback returns.
    box->addEventListener([&events](CheckBox* self, CheckBox::EventType) {
        ++events;
        self->removeFromParent();
    });
    backend.tap({100, 100});
    // The checks use the counter and the scene, since the box pointer must not be used after the
    // tap.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

class MenuTest : public widgettest::WidgetTest {};

TEST_F(MenuTest, ThreeStateItemActivatesOnReleaseInside) {
    engine::MenuItemImage* item =
        engine::MenuItemImage::create(wa::kButtonNormal, wa::kButtonPressed, wa::kButtonDisabled);
    ASSERT_NE(item, nullptr);
    int activations = 0;
    item->setCallback([&activations](engine::Ref*) { ++activations; });
    item->setPosition(300, 300);
    // The menu is added without a position of its own, and the item is touched at the (300, 300)
    // it was given.
    engine::Menu* menu = engine::Menu::createWithItem(item);
    scene->addChild(menu);
    backend.touchBegan({300, 300});
    // Pressing changes the displayed image but does not activate; the callback waits for the
    // release.
    EXPECT_EQ(item->getDisplayedImage(), item->getSelectedImage());
    backend.touchEnded({300, 300});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(item->getDisplayedImage(), item->getNormalImage());

    backend.touchBegan({300, 300});
    // The finger leaves the item before it is lifted, so this second touch adds no activation.
    backend.touchMoved({600, 600});
    backend.touchEnded({600, 600});
    EXPECT_EQ(activations, 1) << "released outside";

    item->setEnabled(false);
    EXPECT_EQ(item->getDisplayedImage(), item->getDisabledImage());
    backend.tap({300, 300});
    EXPECT_EQ(activations, 1);
    // Unlike a button, which is created even without its image, a menu item that can't load its
    // normal image is not created at all.
    EXPECT_EQ(engine::MenuItemImage::create("missing.png", ""), nullptr);
}

// A control derived from the menu takes over its touch handling.
class DraggingMenu : public engine::Menu {
public:
    // Follows the engine's create pattern: the new menu is handed to the autorelease pool, so
    // something else, here the scene, must take a reference before the pool is drained.
    static DraggingMenu* create() {
        auto* menu = new DraggingMenu();
        menu->autorelease();
        return menu;
    }
    // Sum of the horizontal movement over the moves received; vertical movement is ignored.
    float moved = 0;

protected:
    // Replaces the menu's own move handling, as the base version is not called.
    void onTouchMoved(engine::Touch* touch, engine::Event*) override { moved += touch->getDelta().x; }
};

TEST_F(MenuTest, TouchHandlingIsOverridable) {
    DraggingMenu* menu = DraggingMenu::create();
    engine::MenuItemImage* handle = engine::MenuItemImage::create(wa::kButtonNormal, "");
    handle->setPosition(100, 100);
    menu->addItem(handle);
    scene->addChild(menu);
    // The touch has to begin on an item, so that the menu takes it and receives the moves that
    // follow.
    backend.touchBegan({100, 100});
    backend.touchMoved({130, 100});
    backend.touchEnded({130, 100});
    // The one move from x = 100 to x = 130 gives a delta of 30. The release at the same point adds
    // nothing, as the sum grows only in the move handler.
    EXPECT_FLOAT_EQ(menu->moved, 30);
}

}  // namespace
