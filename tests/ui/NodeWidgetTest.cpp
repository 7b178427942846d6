// The widget nodes: select box toggling by code and by tap, client buttons, nine-slice sprites, edit
// boxes with their actions, list views and the slider's drag, mapping and clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/widgets/Menu.h"
#include "tests/support/LogCapture.h"
#include "tests/ui/NodeFixture.h"
#include "ui/ButtonEx.h"
#include "ui/EditBoxWidget.h"
#include "ui/EffectScence.h"
#include "ui/ListViewEx.h"
#include "ui/Scale9SpriteEx.h"
#include "ui/SelectBox.h"
#include "ui/SliderMenu.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

using engine::Vec2;

// Select box -------------------------------------------------------------------------------------------

class SelectBoxTest : public uitest::NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        box = SelectBox::create("off.png", "on.png");
        box->setPosition(200, 200);
        scene->addChild(box);
        // The callback records sender and state in order, so a case can check both how often it
        // ran and what it was told.
        box->setChangeCallback([this](SelectBox* sender, bool selected) {
            calls.push_back({sender, selected});
        });
    }
    // Toggling is seen as a texture swap on the normal renderer, so comparing texture pointers
    // tells which image is up.
    engine::Texture2D* shown() const { return box->getRendererNormal()->getTexture(); }

    SelectBox* box = nullptr;
    std::vector<std::pair<SelectBox*, bool>> calls;
};

TEST_F(SelectBoxTest, ShowsTheUnselectedImageWithBothImagesCached) {
    EXPECT_FALSE(box->getSelectStatus());
    EXPECT_EQ(shown(), texture("off.png"));
    // The selected image is in the cache before the box was ever selected.
    EXPECT_NE(engine::TextureCache::instance().getTextureForKey("on.png"), nullptr);
}

TEST_F(SelectBoxTest, SettingTheStateFromCodeTellsNobodyAndATapTellsTheCallback) {
    box->setSelectStatus(true);
    EXPECT_TRUE(box->getSelectStatus());
    EXPECT_EQ(shown(), texture("on.png"));
    // A second call with the same value must leave the box selected: the method sets the state and
    // does not toggle it.
    box->setSelectStatus(true);
    EXPECT_TRUE(box->getSelectStatus());
    EXPECT_TRUE(calls.empty());

    // The box was selected from code, so the first tap clears it. The callback gets the state
    // after the change, hence false here and true on the next tap.
    backend.tap({200, 200});
    EXPECT_FALSE(box->getSelectStatus());
    EXPECT_EQ(shown(), texture("off.png"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(box, false));

    backend.tap({200, 200});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].second);
}

TEST_F(SelectBoxTest, MovesCancelsAndTapsElsewhereDoNothing) {
    // The touch stays within a few points of where it began, so it is the cancel, not the
    // distance, that keeps it from counting as a tap.
    backend.touchBegan({200, 200});
    backend.touchMoved({203, 201});
    backend.touchCancelled({203, 201});
    backend.tap({500, 500});
    // Dragged off the box before release: not a tap.
    backend.touchBegan({200, 200});
    backend.touchMoved({500, 500});
    backend.touchEnded({500, 500});
    EXPECT_FALSE(box->getSelectStatus());
    EXPECT_TRUE(calls.empty());
}

// Buttons, nine-slice sprites, list views -----------------------------------------------------------------

class ClientWidgetTest : public uitest::NodeTest {};

TEST_F(ClientWidgetTest, ButtonExIsNullWhenItsNormalImageIsMissing) {
    EXPECT_EQ(ButtonEx::create("no/such.png"), nullptr);
    ButtonEx* button = ButtonEx::create("off.png");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getRendererNormal()->getTexture(), texture("off.png"));
    EXPECT_NE(ButtonEx::create(""), nullptr);
}

TEST_F(ClientWidgetTest, ButtonExPressedLookComesFromTheNormalImage) {
    ButtonEx* button = ButtonEx::create("off.png", "on.png");
    button->setPressColor({100, 110, 120});
    EXPECT_EQ(button->getPressedTint(), engine::Color3B({100, 110, 120}));
    // The second image given to create was on.png, yet once a press colour is set the pressed
    // renderer holds the normal image, with the colour kept as its tint.
    EXPECT_EQ(button->getRendererPressed()->getTexture(), texture("off.png"));
    button->setActionPress(true);
    EXPECT_TRUE(button->isPressedActionEnabled());
    ButtonEx* plain = ButtonEx::create("off.png");
    plain->setActionPress(false);
    EXPECT_FALSE(plain->isPressedActionEnabled());
    // With neither a pressed image nor a press colour there is no pressed renderer, so callers
    // have to expect null.
    EXPECT_EQ(plain->getRendererPressed(), nullptr);
}

TEST_F(ClientWidgetTest, Scale9SpriteExAndListViewEx) {
    EXPECT_EQ(Scale9SpriteEx::create("no/such.png"), nullptr);
    Scale9SpriteEx* sprite = Scale9SpriteEx::create("bg.png");
    ASSERT_NE(sprite, nullptr);
    // No size was asked for, so the sprite starts with the size of its image.
    EXPECT_EQ(sprite->getContentSize(), engine::Size(100, 20));
    ListViewEx* list = ListViewEx::create();
    ASSERT_NE(list, nullptr);
    list->pushBackCustomItem(engine::Widget::create());
    EXPECT_EQ(list->getItems().size(), 1u);
}

// Edit box -----------------------------------------------------------------------------------------------

TEST_F(ClientWidgetTest, EditBoxWidgetIsNullWithoutABackground) {
    EXPECT_EQ(EditBoxWidget::create({200, 40}, nullptr), nullptr);
}

TEST_F(ClientWidgetTest, EditBoxWidgetDefaultsAndBackground) {
    Scale9SpriteEx* background = Scale9SpriteEx::create("bg.png");
    EditBoxWidget* box = EditBoxWidget::create({200, 40}, background);
    ASSERT_NE(box, nullptr);
    // The box is its own delegate: editing events come back to it, and replacing the delegate
    // would cut them off from the actions set on the box.
    EXPECT_EQ(box->getDelegate(), box);
    EXPECT_EQ(box->getFontColor(), engine::Color3B({255, 0, 0}));
    EXPECT_EQ(box->getPlaceholderFontColor(), engine::Color3B::white());
    EXPECT_EQ(box->getMaxLength(), 20);
    EXPECT_EQ(box->getBackgroundSprite(), background);
    EXPECT_EQ(background->getParent(), box);
    // The background is fitted through its preferred size, not a scale, and stands at the middle
    // of the box: 200 / 2 = 100, 40 / 2 = 20.
    EXPECT_EQ(background->getPreferredSize(), engine::Size(200, 40));
    EXPECT_EQ(background->getPosition(), Vec2(100, 20));
    // A later resize has to reach the background too, or it would keep the old 200 x 40.
    box->setContentSize({300, 50});
    EXPECT_EQ(background->getPreferredSize(), engine::Size(300, 50));
}

TEST_F(ClientWidgetTest, EditBoxWidgetCallsOnlyTheActionsThatAreSet) {
    EditBoxWidget* box = EditBoxWidget::create({200, 40}, Scale9SpriteEx::create("bg.png"));
    box->setPosition(300, 300);
    scene->addChild(box);
    // Nothing set: begin, end and return call nothing (and do not crash).
    box->beginEditing();
    backend.key(engine::KeyCode::Enter);
    EXPECT_FALSE(box->isEditing());

    std::vector<std::string> calls;
    box->SetEditAction([&] { calls.push_back("begin"); }, [&] { calls.push_back("end"); });
    box->SetReturnAction([&] { calls.push_back("return"); });
    box->beginEditing();
    box->insertText("abc");
    backend.key(engine::KeyCode::Enter);
    // Enter ends the editing first and reports the return after it; typing the text adds no call.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end", "return"}));
    calls.clear();
    box->beginEditing();
    // Ending from code reports the end but no return, so a return action can be taken as the
    // user's Enter.
    box->endEditing();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
}

// Slider -------------------------------------------------------------------------------------------------

class SliderMenuTest : public uitest::NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        handle = engine::MenuItem::create();
        handle->setContentSize({20, 20});
        // Anchored at its middle, the handle's position is also its centre, which the touch points
        // below rely on.
        handle->setAnchorPoint({0.5f, 0.5f});
        slider = SliderMenu::create(handle);
        slider->setPosition(100, 100);
        // A travel of 200 points for a value range of 100 makes one unit of value two points.
        slider->setMaxPosY(200);
        slider->setMaxValue(100);
        scene->addChild(slider);
        // Connected last, so that changes made during the set-up are not counted in notifications.
        slider->setTarget(this, &SliderMenuTest::onChange);
    }
    void onChange(SliderMenu* sender) {
        EXPECT_EQ(sender, slider);
        ++notifications;
    }

    engine::MenuItem* handle = nullptr;
    SliderMenu* slider = nullptr;
    int notifications = 0;
};

TEST_F(SliderMenuTest, NullWithoutAHandle) {
    EXPECT_EQ(SliderMenu::create(nullptr), nullptr);
}

TEST_F(SliderMenuTest, DraggingPastTheEndStopsAtTheMaximumAndNotifiesTwicePerStep) {
    EXPECT_EQ(slider->getControlItem(), handle);
    // Grab the handle 3 points above its centre; the offset is kept through the drag.
    backend.touchBegan({100, 103});
    // In slider space the touch is at 253, less the kept offset of 3 gives 250, and the travel
    // ends at 200.
    backend.touchMoved({100, 353});
    EXPECT_EQ(handle->getPosition(), Vec2(0, 200));
    EXPECT_FLOAT_EQ(slider->getValue(), 100);
    EXPECT_EQ(notifications, 2);
    // 153.7 - 100 - 3 = 50.7, cut to 50, and 50 / 200 * 100 = 25.
    backend.touchMoved({100, 153.7f});
    EXPECT_EQ(handle->getPosition(), Vec2(0, 50));  // truncated to a whole number
    EXPECT_FLOAT_EQ(slider->getValue(), 25);
    backend.touchMoved({100, -500});
    EXPECT_EQ(handle->getPosition(), Vec2(0, 0));
    EXPECT_FLOAT_EQ(slider->getValue(), 0);
    backend.touchEnded({100, -500});
    // Three moves at two notifications each; the release adds none.
    EXPECT_EQ(notifications, 6);
}

TEST_F(SliderMenuTest, ActValueMovesTheHandleAndNotifiesOnceWhenMovingByY) {
    // 50 of 100 is half the travel, so the handle goes to 100.
    slider->setActValue(50);
    EXPECT_EQ(handle->getPosition(), Vec2(0, 100));
    EXPECT_FLOAT_EQ(slider->getValue(), 50);
    EXPECT_EQ(notifications, 1);
}

TEST_F(SliderMenuTest, MovingByXNeverNotifiesFromActValueAndOnceFromADragStep) {
    slider->setMoveByX(true);
    slider->setActValue(25);
    // setMaxPosY also limits the travel along X: 25 / 100 * 200 = 50, with Y left at 0.
    EXPECT_EQ(handle->getPosition(), Vec2(50, 0));
    EXPECT_EQ(notifications, 0);
    // The touch lands on the handle's centre, 100 + 50 = 150, so the offset is 0 and the move to
    // 190 gives 90, which is 90 / 200 * 100 = 45.
    backend.touchBegan({150, 100});
    backend.touchMoved({190, 100});
    EXPECT_EQ(handle->getPosition(), Vec2(90, 0));
    EXPECT_FLOAT_EQ(slider->getValue(), 45);
    EXPECT_EQ(notifications, 1);
    backend.touchEnded({190, 100});
}

TEST_F(SliderMenuTest, NonPositiveMaximaCountAsOneAndValuesAreClamped) {
    struct Case {
        float maximum;
    } const maxima[] = {{0}, {-5}, {std::numeric_limits<float>::quiet_NaN()}};
    for (const Case& c : maxima) {
        slider->setMaxValue(c.maximum);
        slider->setMaxPosY(c.maximum);
        EXPECT_FLOAT_EQ(slider->getMaxValue(), 1);
        slider->setActValue(0.5f);
        EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
        // Dividing by a maximum of 0 or NaN would show up here as a handle position that is not
        // finite.
        EXPECT_TRUE(std::isfinite(handle->getPositionY()));
    }
    slider->setMaxValue(100);
    slider->setMaxPosY(200);
    const std::pair<float, float> values[] = {{1e9f, 100},
                                              {-3, 0},
                                              {std::numeric_limits<float>::quiet_NaN(), 0},
                                              {std::numeric_limits<float>::infinity(), 100}};
    // Infinity is clamped to the maximum like a large number, while NaN, which has no order,
    // counts as 0.
    for (auto [value, expected] : values) {
        slider->setActValue(value);
        EXPECT_FLOAT_EQ(slider->getValue(), expected) << value;
        EXPECT_GE(handle->getPositionY(), 0);
        EXPECT_LE(handle->getPositionY(), 200);
    }
    // The last value set was 100, so the 0 below comes from this call and is not left over.
    slider->SetButtonPosY(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(slider->getValue(), 0);
}

TEST_F(SliderMenuTest, AStdFunctionTargetCanBeReplacedByNone) {
    int calls = 0;
    slider->setTarget([&](SliderMenu*) { ++calls; });
    slider->SetButtonPosY(10);
    // Moving the handle without a target has to be harmless: calling an empty std::function would
    // throw std::bad_function_call.
    slider->setTarget(nullptr);
    slider->SetButtonPosY(20);
    EXPECT_EQ(calls, 1);
}

// Effect layer -------------------------------------------------------------------------------------------

class EffectScenceTest : public uitest::NodeTest {
protected:
    enginetest::TempDirectory files;
    void TearDown() override {
        // The layer is a singleton that reads its layout when created. Left alive, it would carry
        // its children into the next case, which expects a new one built from other files.
        FvSingleton<EffectScence>::DestroyInstance();
        NodeTest::TearDown();
    }
};

TEST_F(EffectScenceTest, BuildsItsLayoutAndAddsAGoldEffectPerCall) {
    files.write("Script/GoldEffect.xml",
                "<Scence><LoadSkin Skin=\"Script/GoldEffectSkin.xml\"/>"
                "<Widget Name=\"Glow\" SkinTempName=\"GoldGlow\"/></Scence>");
    files.write("Script/GoldEffectSkin.xml",
                "<WidgetSkin><WidgetNode Name=\"GoldGlow\"/><WidgetNode Name=\"GoldEffect\"/></WidgetSkin>");
    // Has to come before the first Instance call, which is when the layout is looked up.
    engine::FileUtils::instance().addSearchPath(files.path() + "/", true);
    EffectScence& layer = EffectScence::Instance();
    // Asserted, not just expected, because the next line indexes the first child.
    ASSERT_EQ(layer.getChildrenCount(), 1u);
    EXPECT_EQ(WidgetFun::getChildWidget(&layer, "Glow"), layer.getChildren()[0]);
    layer.ShowGoldEffect();
    layer.ShowGoldEffect();
    // One widget from the layout and one per call, 1 + 2 = 3: a new effect does not replace the
    // one before.
    EXPECT_EQ(layer.getChildrenCount(), 3u);
    EXPECT_EQ(&EffectScence::Instance(), &layer);
}

TEST_F(EffectScenceTest, WithoutItsFilesItStaysEmptyAndSaysSo) {
    // Only an empty folder on the search path: the shipped assets have the layout.
    engine::FileUtils::instance().setSearchPaths({files.path() + "/"});
    // The capture starts before the layer is created, since the message is written during that
    // creation.
    uitest::LogCapture log;
    WidgetManager::Instance();
    EffectScence& layer = EffectScence::Instance();
    EXPECT_EQ(log.count("EffectScence: layout Script/GoldEffect.xml not read"), 1u);
    EXPECT_EQ(layer.getChildrenCount(), 0u);
}

}  // namespace
