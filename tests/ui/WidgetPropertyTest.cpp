// Node creation per widget type and every property handler: a table of (template, key, value, expected
// node state), each row on a freshly built widget; and the creation fall-backs.
#include <gtest/gtest.h>

#include <functional>

#include "WidgetFixture.h"
#include "engine/render/LabelAtlas.h"
#include "engine/widgets/ClippingNode.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/MotionStreak.h"
#include "engine/widgets/ProgressTimer.h"
#include "tests/support/LogCapture.h"
#include "ui/AnimationWidget.h"
#include "ui/ButtonEx.h"
#include "ui/ColorTxt.h"
#include "ui/EditBoxWidget.h"
#include "ui/LabelAtlasAction.h"
#include "ui/ListViewEx.h"
#include "ui/MaskSprite.h"
#include "ui/ProgressBarWidget.h"
#include "ui/Scale9SpriteEx.h"
#include "ui/SelectBox.h"
#include "ui/SliderMenu.h"
#include "ui/WindowInfo.h"
#include "ui/ZWLabel.h"

namespace {

using engine::Node;
using uitest::WidgetTest;

// Gives null both for a null node and for a node of another kind. A derived class passes as its
// base too, so a row that must tell a base from its subclass adds a negated cast, as the Imagic
// row does with MaskSprite.
template <class T>
T* as(Node* node) {
    return dynamic_cast<T*>(node);
}

// Every test below uses this fixture, so the templates of all_types_skin.xml are loaded before a
// test adds markup of its own with skin(). The names passed to build(), such as "Clipper" or
// "Slider", are template names from that skin.
class WidgetPropertyTest : public WidgetTest {
protected:
    // The base setup runs first, and the skin is loaded on top of the state it leaves.
    void SetUp() override {
        WidgetTest::SetUp();
        skinFile("all_types_skin.xml");
    }
};

// Builds the templates one after another under the same root and asks a predicate per template
// whether the node has the right class. Some predicates also check values the template sets at
// creation, such as the text "hello" or the slider maximum of 100.
TEST_F(WidgetPropertyTest, EachTypeCreatesItsNodeKind) {
    // The name serves twice: it selects the template to build, and it is the name expected in the
    // user info record of the finished node.
    struct Row {
        const char* name;
        std::function<bool(Node*)> isKind;
    };
    // The Node row compares typeid because every widget here is a Node, so a cast would accept
    // anything. The other rows use casts, which also accept subclasses. The Clipper row counts two
    // children, the starting point for the Stencil row of the property table.
    const Row rows[] = {
        {"Node", [](Node* n) { return typeid(*n) == typeid(Node); }},
        {"NodeUI", [](Node* n) { return as<engine::Widget>(n) != nullptr; }},
        {"Imagic", [](Node* n) { return as<engine::Sprite>(n) && !as<MaskSprite>(n); }},
        {"Mask", [](Node* n) { return as<MaskSprite>(n) != nullptr; }},
        {"Txt", [](Node* n) { return as<ZWLabel>(n) && as<ZWLabel>(n)->getString() == "hello"; }},
        {"ColorTxt", [](Node* n) { return as<ColorTxt>(n) != nullptr; }},
        {"Atlas", [](Node* n) { return as<engine::LabelAtlas>(n) && !as<LabelAtlasAction>(n); }},
        {"AtlasAction", [](Node* n) { return as<LabelAtlasAction>(n) != nullptr; }},
        {"Edit",
         [](Node* n) {
             // The cast is tested before the getter is called, so a node of the wrong kind fails
             // the row instead of dereferencing null.
             return as<EditBoxWidget>(n) && as<EditBoxWidget>(n)->getPlaceHolder() == "type here";
         }},
        {"Button", [](Node* n) { return as<ButtonEx>(n) && as<ButtonEx>(n)->getTitleText() == "OK"; }},
        {"CheckBox", [](Node* n) { return as<engine::CheckBox>(n) != nullptr; }},
        {"SelectBox", [](Node* n) { return as<SelectBox>(n) != nullptr; }},
        {"ProgressBar", [](Node* n) { return as<ProgressBarWidget>(n) != nullptr; }},
        {"ProgressTimer", [](Node* n) { return as<engine::ProgressTimer>(n) != nullptr; }},
        {"Slider", [](Node* n) { return as<SliderMenu>(n) && as<SliderMenu>(n)->getMaxValue() == 100; }},
        {"Sprite9",
         [](Node* n) { return as<Scale9SpriteEx>(n) && n->getContentSize() == engine::Size(50, 30); }},
        {"List",
         [](Node* n) {
             auto* list = as<ListViewEx>(n);
             // The null test comes first and short-circuits the rest. Bounce on, vertical
             // direction and top gravity are the starting state that the List rows of the property
             // table change.
             return list && list->isBounceEnabled() &&
                    list->getDirection() == engine::ScrollView::Direction::Vertical &&
                    list->getGravity() == engine::ListView::Gravity::Top;
         }},
        {"Animation", [](Node* n) { return as<AnimationWidget>(n) != nullptr; }},
        {"Panle",
         [](Node* n) {
             auto* layer = as<engine::LayerColor>(n);
             // Opacity 255 is expected next to the three colour channels: the panel starts fully
             // opaque, so the later Aple row, which expects 128, sees a real change.
             return layer && layer->getContentSize() == engine::Size(300, 200) &&
                    layer->getColor() == engine::Color3B{10, 20, 30} && layer->getOpacity() == 255;
         }},
        {"Layout", [](Node* n) { return as<engine::Layout>(n) != nullptr; }},
        {"Clipper", [](Node* n) { return as<engine::ClippingNode>(n) && n->getChildrenCount() == 2; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* node = build(row.name);
        // A missing node ends the whole test here, because the predicates and the typeid
        // comparison dereference it. The EXPECT lines let the loop go on, so one run can report
        // several bad rows.
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(row.isKind(node));
        EXPECT_EQ(node->getParent(), root);
        // Must hold before the next line reads the name through the record.
        ASSERT_NE(WidgetFun::getUserInfo(node), nullptr);
        EXPECT_EQ(WidgetFun::getUserInfo(node)->name, row.name);
    }
}

// The three channels cover too high, too low and in range: 300 becomes 255, -1 becomes 0 and 128
// stays. Wrapping to eight bits would give 44 and 255 for the first two, so the expected colour
// tells the two behaviours apart.
TEST_F(WidgetPropertyTest, ThePanelsCreationColourIsClampedNotWrapped) {
    skin(R"(<WidgetPanle Name="Bright" Size="10 10" Color="300 -1 128"/>)");
    auto* layer = as<engine::LayerColor>(build("Bright"));
    ASSERT_NE(layer, nullptr);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas in the colour would otherwise split the macro argument.
    EXPECT_EQ(layer->getColor(), (engine::Color3B{255, 0, 128}));
}

// The Switch template is the case where build() is expected to return null.
TEST_F(WidgetPropertyTest, SwitchButtonYieldsNoNode) {
    EXPECT_EQ(build("Switch"), nullptr);
    // Checks the tree as well as the return value: a node attached to root before the null was
    // returned would be counted here.
    EXPECT_EQ(root->getChildrenCount(), 0u);
}

// The handle is a node the slider owns internally, yet it carries a user info record like a
// template widget. Code that looks at widget names therefore meets the name "Button" for it, not
// "Slider".
TEST_F(WidgetPropertyTest, SliderHandleIsNamedButton) {
    auto* slider = as<SliderMenu>(build("Slider"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->getControlItem(), nullptr);
    EXPECT_EQ(WidgetFun::getUserInfo(slider->getControlItem())->name, "Button");
}

// Each row builds a fresh node, sets one property through setWidgetProperty, checks the resulting
// state and removes the node. Besides valid values, the table holds incomplete, out-of-range and
// unknown ones, where the check expects a clamped value or the state from creation.
TEST_F(WidgetPropertyTest, EveryHandlerChangesTheNode) {
    // The sizes are stored before init() runs, and the BackWinSizeX and BackWinSizeY rows rely on
    // them. The scales expected there, 1.28 and 0.78125, are reciprocals: their product is 1.
    // Changing either size here means working out those rows again.
    ScriptDataManager::addValue<float>("UseWidth", 1000);
    ScriptDataManager::addValue<float>("UseHeight", 720);
    WindowInfo::Instance().init();
    // The frame covers 6 by 4 of a texture whose full size is 10 by 10, as the ImagicTexture row
    // expects. The different size lets the FrameTexture row prove that the frame was used and not
    // the whole image.
    engine::SpriteFrame* frame = engine::SpriteFrame::create(
        engine::TextureCache::instance().addImage("img/square.png"), {0, 0, 6, 4});
    // The name must match the value in the FrameTexture row. The row with "no_such_frame" depends
    // on that name staying unregistered, and expects the sprite to keep its 40 by 20 size.
    engine::SpriteFrameCache::instance().addSpriteFrame(frame, "frame_square");
    // A position other than the origin, so that the ParentPos row can tell a copied parent
    // position (7, 8) from the (0, 0) of an untouched node.
    root->setPosition(7, 8);

    using Check = std::function<bool(Node*)>;
    // The three strings are the arguments of one build and one property call. The check is a
    // std::function so that plain lambdas and those capturing a cast helper fit in the same table.
    struct Row {
        const char* templateName;
        const char* key;
        const char* value;
        Check check;
    };
    // Rows call members on the result of these cast helpers without a null test, so the template
    // named in a row must build the class its helper casts to. The lambdas capture the helpers by
    // copy.
    auto sprite = [](Node* n) { return as<engine::Sprite>(n); };
    auto label = [](Node* n) { return as<ZWLabel>(n); };
    auto button = [](Node* n) { return as<ButtonEx>(n); };
    auto edit = [](Node* n) { return as<EditBoxWidget>(n); };
    auto list = [](Node* n) { return as<ListViewEx>(n); };
    auto layoutOf = [](Node* n) { return as<engine::Layout>(n); };
    auto timer = [](Node* n) { return as<engine::ProgressTimer>(n); };
    // Casts to the base Scale9Sprite, although the Sprite9 template builds a Scale9SpriteEx; the
    // getters used in these rows are reachable through the base.
    auto slice = [](Node* n) { return as<engine::Scale9Sprite>(n); };
    auto clipper = [](Node* n) { return as<engine::ClippingNode>(n); };
    // Worked values: Aple is a fraction of 255, rounded and clamped, so 0.5 gives 127.5 and then
    // 128, 0.25 gives 64, 2 gives 255 and -1 gives 0. OPacity is already on the 0 to 255 scale:
    // 99.6 gives 100. ImagicSize scales to a target, so "80 10" on a 40 by 20 image gives 2 and
    // 0.5. PixWidth is divided by the image size: 4 gives 0.1 and 0.2. ChildProperty splits at the
    // first two colons, so "Content:UserInfo:a|b:c" stores "b:c" under "a".
    const Row rows[] = {
        // Common keys.
        {"Node", "Scale", "2", [](Node* n) { return n->getScaleX() == 2 && n->getScaleY() == 2; }},
        {"Node", "ScaleX", "0.5", [](Node* n) { return n->getScaleX() == 0.5f && n->getScaleY() == 1; }},
        {"Node", "ScaleY", "3", [](Node* n) { return n->getScaleY() == 3; }},
        {"Node", "Size", "10 20", [](Node* n) { return n->getContentSize() == engine::Size(10, 20); }},
        {"Node", "Rotation", "45", [](Node* n) { return n->getRotation() == 45; }},
        {"Node", "Pos", "3 4", [](Node* n) { return n->getPosition() == engine::Vec2(3, 4); }},
        {"Node", "Pos", "3", [](Node* n) { return n->getPosition() == engine::Vec2(0, 0); }},
        {"Node", "ParentPos", "", [](Node* n) { return n->getPosition() == engine::Vec2(7, 8); }},
        {"Node", "AnchorPos", "0 1", [](Node* n) { return n->getAnchorPoint() == engine::Vec2(0, 1); }},
        {"Node", "Tag", "9", [](Node* n) { return n->getTag() == 9; }},
        {"Node", "Oder", "5", [](Node* n) { return n->getLocalZOrder() == 5; }},
        {"Node", "Visible", "false", [](Node* n) { return !n->isVisible(); }},
        {"Node", "Visible", "1", [](Node* n) { return n->isVisible(); }},
        {"Node", "BackWinSizeX", "true", [](Node* n) { return n->getScaleY() == 1.28f; }},
        {"Node", "BackWinSizeX", "false", [](Node* n) { return n->getScaleY() == 1; }},
        {"Node", "BackWinSizeX", "true:0:9", [](Node* n) { return n->getScaleY() == 1; }},
        {"Node", "BackWinSizeY", "true:2", [](Node* n) { return n->getScaleX() == 0.78125f; }},
        {"Node", "UserInfo", "k|v", [](Node* n) { return WidgetFun::getWidgetUserInfo(n, "k") == "v"; }},
        {"Node", "UserInfo", "k", [](Node* n) { return WidgetFun::getUserInfo(n)->userInfo.empty(); }},
        {"Clipper", "ChildProperty", "Shape:Pos:1 2",
         [](Node* n) { return WidgetFun::getChildWidget(n, "Shape")->getPosition() == engine::Vec2(1, 2); }},
        {"Clipper", "ChildProperty", "Content:UserInfo:a|b:c",
         [](Node* n) { return WidgetFun::getWidgetUserInfo(n, "Content", "a") == "b:c"; }},
        {"Clipper", "ChildProperty", "Shape:Pos",
         [](Node* n) { return WidgetFun::getChildWidget(n, "Shape")->getPosition() == engine::Vec2(0, 0); }},
        {"Node", "CascadeOpacityEnabled", "true", [](Node* n) { return n->isCascadeOpacityEnabled(); }},
        {"Node", "Card", "true", [](Node* n) { return n->isCascadeOpacityEnabled(); }},
        {"Node", "AddMotion", "0.5:1:4:img/square.png",
         [](Node* n) { return n->getChildrenCount() == 1 && as<engine::MotionStreak>(n->getChildren()[0]); }},
        {"Node", "AddMotion", "0.5:1:4", [](Node* n) { return n->getChildrenCount() == 0; }},
        {"Node", "NoSuchKey", "1", [](Node* n) { return n->getScaleX() == 1 && n->isVisible(); }},
        // WidgetImagic.
        {"Imagic", "FrameTexture", "frame_square",
         [sprite](Node* n) { return sprite(n)->getTextureRect() == engine::Rect(0, 0, 6, 4); }},
        {"Imagic", "FrameTexture", "no_such_frame",
         [](Node* n) { return n->getContentSize() == engine::Size(40, 20); }},
        {"Imagic", "ImagicTexture", "img/square.png",
         [](Node* n) { return n->getContentSize() == engine::Size(10, 10); }},
        {"Imagic", "ImagicTexture", "img/wide.png:0 0 5 3",
         [sprite](Node* n) { return sprite(n)->getTextureRect() == engine::Rect(0, 0, 5, 3); }},
        {"Imagic", "ImagicTexture", "img/missing.png",
         [](Node* n) { return n->getContentSize() == engine::Size(40, 20); }},
        {"Imagic", "Aple", "0.5", [](Node* n) { return n->getOpacity() == 128; }},
        {"Imagic", "Aple", "2", [](Node* n) { return n->getOpacity() == 255; }},
        {"Imagic", "Aple", "-1", [](Node* n) { return n->getOpacity() == 0; }},
        {"Imagic", "OPacity", "99.6", [](Node* n) { return n->getOpacity() == 100; }},
        {"Imagic", "OPacity", "300", [](Node* n) { return n->getOpacity() == 255; }},
        {"Imagic", "Rect", "0 0 4 4", [](Node* n) { return n->getContentSize() == engine::Size(4, 4); }},
        {"Imagic", "ImagicSize", "80 10", [](Node* n) { return n->getScaleX() == 2 && n->getScaleY() == 0.5f; }},
        {"Imagic", "FlipX", "true", [sprite](Node* n) { return sprite(n)->isFlippedX(); }},
        {"Imagic", "FlipY", "True", [sprite](Node* n) { return sprite(n)->isFlippedY(); }},
        {"Imagic", "UV", "GL_CLAMP_TO_EDGE",
         [sprite](Node* n) { return sprite(n)->getTexture()->texParameters().wrapS == 0x812Fu; }},
        {"Imagic", "PixWidth", "4", [](Node* n) { return !as<MaskSprite>(n); }},
        {"Mask", "PixWidth", "4",
         [](Node* n) { return as<MaskSprite>(n)->getPixWidth() == engine::Vec2(0.1f, 0.2f); }},
        // WidgetTxt.
        {"Txt", "ShowTxt", "changed", [label](Node* n) { return label(n)->getString() == "changed"; }},
        {"Txt", "FontName", "Sans", [label](Node* n) { return label(n)->getSystemFontName() == "Sans"; }},
        {"Txt", "FontSize", "30", [label](Node* n) { return label(n)->getSystemFontSize() == 30; }},
        {"Txt", "Color", "255 0 0", [](Node* n) { return n->getColor() == engine::Color3B{255, 0, 0}; }},
        {"Txt", "Color", "300 -5 127.6", [](Node* n) { return n->getColor() == engine::Color3B{255, 0, 128}; }},
        {"Txt", "Color", "1 2", [](Node* n) { return n->getColor() == engine::Color3B::white(); }},
        {"Txt", "Aple", "0.25", [](Node* n) { return n->getOpacity() == 64; }},
        {"Txt", "AnchorPoint", "0 0", [](Node* n) { return n->getAnchorPoint() == engine::Vec2(0, 0); }},
        {"Txt", "IsLeft", "true",
         [label](Node* n) { return label(n)->getHorizontalAlignment() == engine::TextHAlignment::Left; }},
        {"Txt", "IsLeft", "false",
         [label](Node* n) { return label(n)->getHorizontalAlignment() == engine::TextHAlignment::Center; }},
        {"Txt", "IsTop", "true",
         [label](Node* n) { return label(n)->getVerticalAlignment() == engine::TextVAlignment::Top; }},
        {"Txt", "Dimensions", "100 50",
         [label](Node* n) { return label(n)->getDimensions() == engine::Size(100, 50); }},
        {"Txt", "OutLine", "255 0 0 255:3",
         [label](Node* n) {
             // The value is a colour, a colon and a width, here 3. The outline copy is tested for
             // null before its colour is read. In the rows that follow, a missing width gives 2,
             // and a third part makes the value invalid, so no outline copy exists.
             return label(n)->getOutLineWidth() == 3 && label(n)->getOutLineCopy(0) &&
                    label(n)->getOutLineCopy(0)->getColor() == engine::Color3B{255, 0, 0};
         }},
        {"Txt", "OutLine", "0 0 255 255", [label](Node* n) { return label(n)->getOutLineWidth() == 2; }},
        {"Txt", "OutLine", "0 0 255 255:1:2", [label](Node* n) { return label(n)->getOutLineCopy(0) == nullptr; }},
        // WidgetButton.
        {"Button", "NomalTexture", "img/square.png",
         [](Node* n) { return n->getContentSize() == engine::Size(10, 10); }},
        {"Button", "DisableTexture", "img/square.png",
         [button](Node* n) { return button(n)->getRendererDisabled() != nullptr; }},
        {"Button", "PressTexture", "AutoPress",
         [button](Node* n) { return button(n)->getPressedTint() == engine::Color3B{150, 150, 150}; }},
        {"Button", "PressTexture", "ActionPress", [button](Node* n) { return button(n)->isPressedActionEnabled(); }},
        {"Button", "Scale9", "true", [button](Node* n) { return button(n)->isScale9Enabled(); }},
        {"Button", "Enable", "false",
         [button](Node* n) { return !button(n)->isEnabled() && !button(n)->isBright() && !button(n)->isTouchEnabled(); }},
        {"Button", "ShowTxt", "Go", [button](Node* n) { return button(n)->getTitleText() == "Go"; }},
        {"Button", "FontSize", "22.5", [button](Node* n) { return button(n)->getTitleFontSize() == 22.5f; }},
        {"Button", "FontName", "Sans",
         [button](Node* n) { return button(n)->getTitleLabel()->getSystemFontName() == "Sans"; }},
        {"Button", "Color", "1 2 3", [button](Node* n) { return button(n)->getTitleColor() == engine::Color3B{1, 2, 3}; }},
        {"Button", "Aple", "0.5",
         [](Node* n) { return n->getOpacity() == 128 && n->isCascadeOpacityEnabled(); }},
        {"Button", "OutLineColor", "0 0 0 255", [button](Node* n) { return button(n)->getTitleLabel() != nullptr; }},
        {"Button", "Alignment", "0",
         [button](Node* n) {
             // Reads the alignment from the inner title label, where the handler's effect shows;
             // the value "0" stands for Left.
             return button(n)->getTitleLabel()->getHorizontalAlignment() == engine::TextHAlignment::Left;
         }},
        // WidgetEdit.
        {"Edit", "PlaceHolderTxt", "name", [edit](Node* n) { return edit(n)->getPlaceHolder() == "name"; }},
        {"Edit", "PlaceHolder", "id", [edit](Node* n) { return edit(n)->getPlaceHolder() == "id"; }},
        {"Edit", "ShowTxt", "abc", [edit](Node* n) { return edit(n)->getText() == "abc"; }},
        {"Edit", "holderFontColor", "1 2 3",
         [edit](Node* n) { return edit(n)->getPlaceholderFontColor() == engine::Color3B{1, 2, 3}; }},
        {"Edit", "Color", "4 5 6", [edit](Node* n) { return edit(n)->getFontColor() == engine::Color3B{4, 5, 6}; }},
        {"Edit", "FontSize", "24", [edit](Node* n) { return edit(n)->getTextLabel()->getSystemFontSize() == 24; }},
        {"Edit", "Dimensions", "120 30", [](Node* n) { return n->getContentSize() == engine::Size(120, 30); }},
        {"Edit", "PassWord", "", [edit](Node* n) { return edit(n)->isPassword(); }},
        {"Edit", "MaxCout", "6", [edit](Node* n) { return edit(n)->getMaxLength() == 6; }},
        {"Edit", "TypeNumber", "",
         [edit](Node* n) { return edit(n)->getInputMode() == engine::EditBox::InputMode::PhoneNumber; }},
        {"Edit", "InputMode", "ANY", [edit](Node* n) { return edit(n)->getInputMode() == engine::EditBox::InputMode::Any; }},
        // WidgetList.
        {"List", "Margin", "5", [list](Node* n) { return list(n)->getItemsMargin() == 5; }},
        {"List", "Bounce", "false", [list](Node* n) { return !list(n)->isBounceEnabled(); }},
        {"List", "Gravity", "2",
         [list](Node* n) { return list(n)->getGravity() == engine::ListView::Gravity::CenterHorizontal; }},
        {"List", "Gravity", "9", [list](Node* n) { return list(n)->getGravity() == engine::ListView::Gravity::Top; }},
        {"List", "ClippingEnabled", "true", [list](Node* n) { return list(n)->isClippingEnabled(); }},
        {"List", "Direction", "2",
         [list](Node* n) { return list(n)->getDirection() == engine::ScrollView::Direction::Horizontal; }},
        {"List", "BackGroundColor", "9 8 7",
         [list](Node* n) { return list(n)->getBackGroundColor() == engine::Color3B{9, 8, 7}; }},
        {"List", "HideBack", "", [list](Node* n) { return list(n)->isBackGroundHidden(); }},
        // WidgetLayout.
        {"Layout", "Color", "1 1 1", [](Node* n) { return n->getColor() == engine::Color3B{1, 1, 1}; }},
        {"Layout", "BgColor", "3 3 3",
         [layoutOf](Node* n) { return layoutOf(n)->getBackGroundColor() == engine::Color3B{3, 3, 3}; }},
        {"Layout", "Texture", "img/square.png", [layoutOf](Node* n) { return layoutOf(n)->getBackGroundImage() != nullptr; }},
        {"Layout", "ClippingEnabled", "1", [layoutOf](Node* n) { return layoutOf(n)->isClippingEnabled(); }},
        {"Layout", "TouchEnable", "true", [layoutOf](Node* n) { return layoutOf(n)->isTouchEnabled(); }},
        {"Layout", "HideBack", "", [layoutOf](Node* n) { return layoutOf(n)->isBackGroundHidden(); }},
        // WidgetAnimation.
        {"Animation", "Frame", "img/square.png", [](Node* n) { return as<AnimationWidget>(n)->getFrameCout() == 1; }},
        {"Animation", "Time", "0.5", [](Node* n) { return as<AnimationWidget>(n)->getIntervalTime() == 0.5f; }},
        {"Animation", "runFrames", "img/wide.png",
         [](Node* n) { return as<AnimationWidget>(n)->getRunningName() == "img/wide.png"; }},
        // WidgetTxtAtlas.
        {"Atlas", "ShowTxt", "34", [](Node* n) { return as<engine::LabelAtlas>(n)->getString() == "34"; }},
        {"Atlas", "Opacity", "100", [](Node* n) { return n->getOpacity() == 100; }},
        {"AtlasAction", "IsAction", "false", [](Node* n) { return !as<LabelAtlasAction>(n)->isAction(); }},
        {"AtlasAction", "IsInShaortTxt", "true", [](Node* n) { return as<LabelAtlasAction>(n)->isInShaortTxt(); }},
        // Widget9Sprite.
        {"Sprite9", "ImagicTexture", "img/wide.png",
         [slice](Node* n) {
             // The two sizes must come apart: the original size follows the new 40 by 20 image,
             // while the node keeps the 50 by 30 it had from its template. Swapping the image must
             // not resize the widget.
             return slice(n)->getOriginalSize() == engine::Size(40, 20) && n->getContentSize() == engine::Size(50, 30);
         }},
        {"Sprite9", "PreferredSize", "20 10", [](Node* n) { return n->getContentSize() == engine::Size(20, 10); }},
        {"Sprite9", "Aple", "1", [](Node* n) { return n->getOpacity() == 255; }},
        {"Sprite9", "InsetsRect", "1 1 8 8",
         [slice](Node* n) { return slice(n)->getCapInsets() == engine::Rect(1, 1, 8, 8); }},
        {"Sprite9", "FlipX", "true", [slice](Node* n) { return slice(n)->isFlippedX(); }},
        {"Sprite9", "FlipY", "true", [slice](Node* n) { return slice(n)->isFlippedY(); }},
        // WidgetProgressTimer.
        {"ProgressTimer", "Bar", "true",
         [timer](Node* n) { return timer(n)->getType() == engine::ProgressTimer::Type::Bar; }},
        {"ProgressTimer", "Radial", "true",
         [timer](Node* n) { return timer(n)->getType() == engine::ProgressTimer::Type::Radial; }},
        {"ProgressTimer", "Reverse", "true", [timer](Node* n) { return timer(n)->isReverseDirection(); }},
        {"ProgressTimer", "ChangeRate", "1 0",
         [timer](Node* n) { return timer(n)->getBarChangeRate() == engine::Vec2(1, 0); }},
        {"ProgressTimer", "Midpoint", "0 0.5",
         [timer](Node* n) { return timer(n)->getMidpoint() == engine::Vec2(0, 0.5f); }},
        {"ProgressTimer", "Percent", "40", [timer](Node* n) { return timer(n)->getPercentage() == 40; }},
        // WidgetClipper.
        {"Clipper", "Stencil", "Shape",
         [clipper](Node* n) {
             Node* stencil = clipper(n)->getStencil();
             // The handler moves the named child out of the normal tree: the node called Shape
             // becomes the stencil, no longer has a parent, and the child count drops from two to
             // one. The next row shows that an unknown name leaves the stencil unset.
             return stencil && WidgetFun::getUserInfo(stencil)->name == "Shape" && stencil->getParent() == nullptr &&
                    n->getChildrenCount() == 1;
         }},
        {"Clipper", "Stencil", "Nobody", [clipper](Node* n) { return clipper(n)->getStencil() == nullptr; }},
        {"Clipper", "alphaThreshold", "0.5", [clipper](Node* n) { return clipper(n)->getAlphaThreshold() == 0.5f; }},
        {"Clipper", "inverted", "true", [clipper](Node* n) { return clipper(n)->isInverted(); }},
        // WidgetCheckBox.
        {"CheckBox", "UnSelectTexture", "img/other.png",
         [](Node* n) {
             auto* box = as<engine::CheckBox>(n);
             // One key affects two renderers. The background takes the new image, seen by its 16
             // by 8 size, and the selected background gets the 150 grey tint that the AutoPress
             // row expects for a pressed button.
             return box->getRendererBackground()->getContentSize() == engine::Size(16, 8) &&
                    box->getRendererBackgroundSelected()->getColor() == engine::Color3B{150, 150, 150};
         }},
        {"CheckBox", "SelectTexture", "img/other.png",
         [](Node* n) {
             // The 16 by 8 size of img/other.png shows that the image reached the cross, the part
             // drawn in front when the box is ticked.
             return as<engine::CheckBox>(n)->getRendererFrontCross()->getContentSize() == engine::Size(16, 8);
         }},
        // WidgetPanle.
        {"Panle", "Color", "5 6 7", [](Node* n) { return n->getColor() == engine::Color3B{5, 6, 7}; }},
        {"Panle", "Aple", "0.5", [](Node* n) { return n->getOpacity() == 128; }},
        // WidgetProgressBar.
        {"ProgressBar", "FontSize", "0", [](Node* n) { return !as<ProgressBarWidget>(n)->getLabel()->isVisible(); }},
        {"ProgressBar", "Color", "255 0 0",
         [](Node* n) { return as<ProgressBarWidget>(n)->getLabel()->getColor() == engine::Color3B{255, 0, 0}; }},
        // WidgetColorTxt.
        {"ColorTxt", "MaxLineLength", "3", [](Node* n) { return as<ColorTxt>(n)->getMaxLineLength() == 3; }},
        {"ColorTxt", "MaxLineLength", "-3", [](Node* n) { return as<ColorTxt>(n)->getMaxLineLength() == 0; }},
        {"ColorTxt", "ShowTxt", "[ab:255 0 0]", [](Node* n) { return n->getChildrenCount() == 1; }},
        // WidgetSider.
        {"Slider", "MoveByX", "true",
         [](Node* n) {
             auto* slider = as<SliderMenu>(n);
             // The handle's axis shows once a value is set, so the check drives the slider itself.
             // With a maximum of 100, the value 50 is expected at x 100 and y 0, meaning movement
             // along x alone.
             slider->setActValue(50);
             return slider->getControlItem()->getPosition() == engine::Vec2(100, 0);
         }},
        // A type without a handler of its own takes only the common keys.
        {"NodeUI", "ShowTxt", "x", [](Node* n) { return n->getChildrenCount() == 0; }},
    };
    for (const Row& row : rows) {
        // Template and key repeat across rows, so the value is needed to identify a failing one.
        // Starting from a std::string makes the plus signs join text; two plain literals could not
        // be added.
        SCOPED_TRACE(std::string(row.templateName) + " " + row.key + "=" + row.value);
        // A new node per row keeps a property set by one row from influencing the check of the
        // next.
        Node* node = build(row.templateName);
        ASSERT_NE(node, nullptr);
        // The property is set after build() returns, when the node already has its parent and its
        // user info record. The ParentPos, Oder and UserInfo rows depend on that; two later tests
        // cover what happens when either is absent.
        WidgetFun::setWidgetProperty(node, row.key, row.value);
        EXPECT_TRUE(row.check(node));
        // Must come after the check: once the parent lets go, the node may be released, and the
        // pointer is not used again. It also keeps root free of leftovers from earlier rows.
        node->removeFromParent();
    }
}

// ClipperPos acts on the stencil and not on the clipping node, which is why it has a test of its
// own: it needs two properties in a fixed order and does not fit the one-property table.
TEST_F(WidgetPropertyTest, ClipperPosMovesTheStencil) {
    Node* node = build("Clipper");
    // Has to come first, because the template starts without a stencil and ClipperPos would have
    // no node to move.
    WidgetFun::setWidgetProperty(node, "Stencil", "Shape");
    WidgetFun::setWidgetProperty(node, "ClipperPos", "5 6");
    // Stops the test before the next line dereferences a stencil that was not set.
    ASSERT_NE(as<engine::ClippingNode>(node)->getStencil(), nullptr);
    EXPECT_EQ(as<engine::ClippingNode>(node)->getStencil()->getPosition(), engine::Vec2(5, 6));
}

// Covers the creation path, where properties come from the template itself and not from a later
// setWidgetProperty call. The order of steps matters here: properties, user info entries and
// children are not all applied at the same moment.
TEST_F(WidgetPropertyTest, TemplatePropertiesAndChildrenBuildInOrder) {
    // Pos appears twice so that the result reveals the order of application. User info is given
    // once as a property and once as an element, since the two are handled at different times. The
    // negative Oder on the child checks that the sign survives parsing.
    skin(R"(<WidgetNode Name="Outer" Oder="3">
              <Property Key="Pos" Value="1 1"/><Property Key="Pos" Value="2 2"/>
              <Property Key="UserInfo" Value="early|lost"/>
              <UserInfo Key="kept" Value="yes"/>
              <WidgetImagic Name="Inner" Oder="-1" TextureInfo="img/square.png"/>
            </WidgetNode>)");
    Node* node = build("Outer");
    EXPECT_EQ(node->getLocalZOrder(), 3);
    // The second Pos wins, which shows that properties run in document order and that a repeated
    // key is applied again, not dropped.
    EXPECT_EQ(node->getPosition(), engine::Vec2(2, 2));
    // A template's UserInfo property runs before the node has its record.
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(node, "early"), WidgetFun::kNotFind);
    // Unlike the UserInfo property, a UserInfo element does reach the record, so this is the form
    // a template should use.
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(node, "kept"), "yes");
    Node* inner = WidgetFun::getChildWidget(node, "Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getLocalZOrder(), -1);
    // The record keeps the template name as skinName, for nested widgets as well as for those
    // built by name.
    EXPECT_EQ(WidgetFun::getUserInfo(inner)->skinName, "Inner");
    // Compares identity, not content: the node's record refers to the same template description
    // that the manager hands out.
    EXPECT_EQ(WidgetFun::getUserInfo(node)->info, WidgetManager::Instance().getWidgetInfo("Outer"));
}

// Each ChildProperty inside a ChildProperty value goes one level deeper; sixteen levels are honoured and a
// longer chain is refused with a log line instead of recursing as deep as the value is long.
TEST_F(WidgetPropertyTest, ChildPropertyNestingIsCapped) {
    // Well above the cap of sixteen, and the tree really has this many levels. The deepest node
    // therefore exists, and its unchanged position means the chain was refused, not that a name
    // was not found.
    constexpr int kLevels = 40;
    std::string markup = "<WidgetNode Name=\"Chain\">";
    // Opens the elements without closing them, so c1 holds c2, c2 holds c3 and so on. The next
    // loop adds the matching closing tags, and Chain itself is closed in the skin() call.
    for (int i = 1; i <= kLevels; ++i) markup += "<WidgetNode Name=\"c" + std::to_string(i) + "\">";
    for (int i = 1; i <= kLevels; ++i) markup += "</WidgetNode>";
    skin(markup + "</WidgetNode>");
    Node* node = build("Chain");
    // Builds a property value that reaches the given depth. For two levels it is
    // "c1:ChildProperty:c2:Pos:1 2". The key passed to setWidgetProperty counts as the first
    // level, so chainTo(n) holds n - 1 further ChildProperty steps and makes n levels in total.
    auto chainTo = [](int levels) {
        std::string value;
        for (int i = 1; i < levels; ++i) value += "c" + std::to_string(i) + ":ChildProperty:";
        return value + "c" + std::to_string(levels) + ":Pos:1 2";
    };
    // Searches by name from the top node, so it reads a node at any depth independently of the
    // ChildProperty path under test.
    auto level = [&](int i) { return WidgetFun::getChildWidgetByName(node, "c" + std::to_string(i)); };

    // Exactly sixteen levels, the deepest chain still accepted; together with the longer chain
    // below it fixes which side of the limit counts as allowed.
    WidgetFun::setWidgetProperty(node, "ChildProperty", chainTo(16));
    EXPECT_EQ(level(16)->getPosition(), engine::Vec2(1, 2));

    // Starts after the accepted chain, so that the count below covers the refused one.
    uitest::LogCapture log(engine::LogLevel::Warn);
    WidgetFun::setWidgetProperty(node, "ChildProperty", chainTo(kLevels));
    EXPECT_EQ(level(kLevels)->getPosition(), engine::Vec2(0, 0));
    // One line for the whole chain, although it exceeds the cap by 24 levels: the descent ends at
    // the first refusal.
    EXPECT_EQ(log.count("widgets: ChildProperty nested deeper than 16 levels is ignored"), 1u);

    // The cap counts levels of one call: the next call starts from the top again.
    WidgetFun::setWidgetProperty(node, "ChildProperty", chainTo(3));
    // Neither earlier chain set a position on c3, so this value can come from the last call alone.
    EXPECT_EQ(level(3)->getPosition(), engine::Vec2(1, 2));
}

// A short layout naming a large template many times must not build without bound: instances stop at the
// layout's node budget, with one log line.
TEST_F(WidgetPropertyTest, LayoutStopsAtItsNodeBudget) {
    std::string wide = "<WidgetNode Name=\"Wide\">";
    // 999 children plus the Wide node itself make 1000 nodes per instance, which keeps the
    // division below simple.
    for (int i = 0; i < 999; ++i) wide += "<WidgetNode/>";
    skin(wide + "</WidgetNode>");
    std::string instances;
    // 70 instances would need 70000 nodes, more than the 65536 named in the log line, so some have
    // to be skipped.
    for (int i = 0; i < 70; ++i) instances += "<Widget Name=\"w\" SkinTempName=\"Wide\"/>";
    uitest::LogCapture log(engine::LogLevel::Warn);
    layout(instances);
    // Integer division rounds down: 65536 / 1000 is 65. Those instances use 65000 nodes, and one
    // more would need 66000.
    const size_t fitting = WidgetManager::kMaximumLayoutNodes / 1000;
    // An instance is built whole or not at all; a partly built one would raise the count to 66.
    EXPECT_EQ(root->getChildrenCount(), fitting);
    // Five instances are skipped but a single line is expected, so a large layout cannot flood the
    // log.
    EXPECT_EQ(log.countStartingWith("layout: more than 65536 widgets; w and further instances are skipped"),
              1u);
}

// Both properties need a parent: Oder to place the node among its siblings, ParentPos to copy a
// position. With none they must leave the node as it was, without failing.
TEST_F(WidgetPropertyTest, OderWithoutParentDoesNothing) {
    skin(
        R"(<WidgetNode Name="Alone"><Property Key="Oder" Value="5"/><Property Key="ParentPos" Value=""/></WidgetNode>)");
    // Calls the manager directly because build() attaches the node to root. With no parent holding
    // the node, the RefPtr keeps it alive for the checks.
    engine::RefPtr<Node> node(WidgetManager::Instance().createWidget("Alone", nullptr));
    ASSERT_TRUE(node);
    // The template asks for 5, so 0 shows that the value was skipped and not stored for a later
    // parent.
    EXPECT_EQ(node->getLocalZOrder(), 0);
    EXPECT_EQ(node->getPosition(), engine::Vec2(0, 0));
}

// A missing image must not lose the widget: game code still finds a node under the expected name,
// and the children declared in the template are still built below it.
TEST_F(WidgetPropertyTest, FailedCreationLeavesAPlaceholderWithNameAndChildren) {
    // The templates differ in what they declare besides the missing image. Lost9 and LostEdit give
    // a Size, and LostButton, LostImage and LostAtlas have a child, which the loop looks for
    // afterwards.
    skin(
        R"(<WidgetButton Name="LostButton" NomalTexture="img/missing.png"><WidgetNode Name="Child"/></WidgetButton>
            <WidgetImagic Name="LostImage" TextureInfo="img/missing.png"><WidgetNode Name="Child"/></WidgetImagic>
            <WidgetImagic Name="LostMask" TextureInfo="img/missing.png" UsePixWidth="1"/>
            <WidgetTxtAtlas Name="LostAtlas" Texture="img/missing.png" Width="8" Height="8"><WidgetNode Name="Child"/></WidgetTxtAtlas>
            <Widget9Sprite Name="Lost9" BackTexture="img/missing.png" Size="30 30"/>
            <WidgetEdit Name="LostEdit" BackTexture="img/missing.png" Size="30 30"/>)");
    struct Row {
        const char* name;
        std::function<bool(Node*)> check;
    };
    // Where the markup gives no size, the button and image placeholders are 64 by 64; Lost9 keeps
    // its declared 30 by 30. LostMask is checked as a plain sprite, and LostAtlas may be any kind
    // of node.
    const Row rows[] = {
        {"LostButton",
         [](Node* n) { return as<ButtonEx>(n) && n->getContentSize() == engine::Size(64, 64); }},
        {"LostImage",
         [](Node* n) { return as<engine::Sprite>(n) && n->getContentSize() == engine::Size(64, 64); }},
        {"LostMask",
         [](Node* n) { return as<engine::Sprite>(n) && n->getContentSize() == engine::Size(64, 64); }},
        {"LostAtlas", [](Node* n) { return n != nullptr; }},
        {"Lost9",
         [](Node* n) { return as<engine::Scale9Sprite>(n) && n->getContentSize() == engine::Size(30, 30); }},
        {"LostEdit", [](Node* n) { return as<EditBoxWidget>(n) != nullptr; }},
    };
    // Has to exist before the first build, since the log lines are written during creation.
    uitest::LogCapture log(engine::LogLevel::Warn);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* node = build(row.name);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(row.check(node));
        EXPECT_EQ(WidgetFun::getUserInfo(node)->name, row.name);
        const WidgetInfo* info = WidgetManager::Instance().getWidgetInfo(row.name);
        // Templates without children are skipped, so one table can hold both sorts.
        if (!info->children.empty()) {
            EXPECT_NE(WidgetFun::getChildWidget(node, "Child"), nullptr);
        }
    }
    // A lower bound: six failed creations should leave at least six lines in total, and a creation
    // may log more than one.
    EXPECT_GE(log.lines().size(), 6u);
}

// A layout is not a button class, yet with TouchEnable set it reports a tap through the same
// callback registration by widget name that buttons use.
TEST_F(WidgetPropertyTest, TouchEnabledLayoutActsAsAButton) {
    // The size and the lower-left anchor define the touch area: 100 by 100 going right and up from
    // the node's position, so the tap at (50, 50) lands in the middle.
    skin(R"(<WidgetLayout Name="Pad"><Property Key="Size" Value="100 100"/>
              <Property Key="AnchorPos" Value="0 0"/><Property Key="TouchEnable" Value="true"/></WidgetLayout>)");
    int released = 0;
    // Registered by name before the widget exists, and before the tap that should trigger it. The
    // counter is captured by reference so that the test can read it afterwards.
    WidgetManager::Instance().addButtonCB("Pad", nullptr, [&](Node*, WidgetUserInfo*) { ++released; });
    build("Pad");
    backend.tap({50, 50});
    // Exactly one call: a complete tap must not report both its press and its release.
    EXPECT_EQ(released, 1);
}

}  // namespace
