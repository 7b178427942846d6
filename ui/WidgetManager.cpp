// The widget manager: node creation per template type, property handlers, release routing, button actions,
// layouts and the start-up of scripted actions.
#include "ui/WidgetManager.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Scene.h"
#include "engine/widgets/ClippingNode.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/Menu.h"
#include "engine/widgets/MotionStreak.h"
#include "engine/widgets/ProgressTimer.h"
#include "ui/AnimationWidget.h"
#include "ui/ButtonEx.h"
#include "ui/ColorTxt.h"
#include "ui/EditBoxWidget.h"
#include "ui/LabelAtlasAction.h"
#include "ui/ListViewEx.h"
#include "ui/MaskSprite.h"
#include "ui/ProgressBarWidget.h"
#include "ui/Scale9SpriteEx.h"
#include "ui/ScriptedActions.h"
#include "ui/SelectBox.h"
#include "ui/SliderMenu.h"
#include "ui/WidgetFun.h"
#include "ui/WindowInfo.h"
#include "ui/ZWLabel.h"

using engine::Node;

namespace {

// Shared by the AutoPress effect of buttons and by the pressed background of a check box, so
// changing it changes both.
constexpr engine::Color3B kPressedTint{150, 150, 150};
// Counts ChildProperty calls that are inside one another: the calls entered at depth 0 to 15 run,
// and one entered at depth 16 is refused.
constexpr int kMaximumChildPropertyDepth = 16;

// Values --------------------------------------------------------------------------------------------------

bool toBool(std::string_view value) {
    return utility::parseValue<bool>(value);
}
int toInt(std::string_view value) {
    return utility::parseValue<int>(value);
}
float toFloat(std::string_view value) {
    return utility::parseValue<float>(value);
}

// A byte from a number: clamped to 0..255 and rounded (a non-number gives 0).
std::uint8_t toByte(float value) {
    // This test must come before the clamp, because std::clamp hands a NaN through and std::lround
    // has no defined result for one. An infinity also ends as 0 here, not as 255.
    if (!std::isfinite(value)) return 0;
    // Clamping before the cast keeps the conversion in range, and halves round away from zero: 300
    // gives 255, -4 gives 0 and 127.5 gives 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// An opacity from a 0..1 fraction.
std::uint8_t fractionToByte(float fraction) {
    // 0.5 becomes 127.5 and so 128, while 1 becomes 255. A value written on the 0..255 scale by
    // mistake, such as 128, clamps to 255 and is fully opaque.
    return toByte(fraction * 255);
}

// "r g b" (or "r g b a" for the four-part form): each component clamped to 0..255 and rounded; a wrong
// number of parts gives opaque white.
engine::Color4B toColour(std::string_view value, size_t parts) {
    // The count must match exactly: "255 0 0" is opaque red when three parts are asked for, but
    // white when four are. The callers pass 3 or 4; a larger count would run past the component
    // array.
    std::vector<std::string> items = utility::split(value, " ");
    if (items.size() != parts) return {255, 255, 255, 255};
    // Starting from 255 leaves alpha opaque in the three-part form, where the loop never reaches
    // the fourth component.
    std::uint8_t components[4] = {255, 255, 255, 255};
    for (size_t i = 0; i < parts; ++i) components[i] = toByte(toFloat(items[i]));
    return {components[0], components[1], components[2], components[3]};
}
engine::Color3B toColour3(std::string_view value) {
    // Uses the three-part form and drops alpha, so a malformed text comes out as white here too.
    engine::Color4B colour = toColour(value, 3);
    return {colour.r, colour.g, colour.b};
}

// The texts of a value split at its first limit - 1 colons, so the last part may contain colons.
std::vector<std::string> splitFirst(std::string_view value, size_t limit) {
    // With a limit of 3, "a:Pos:1:2" gives "a", "Pos" and "1:2". A text with too few colons gives
    // fewer parts than the limit, which the caller has to check.
    std::vector<std::string> parts;
    size_t from = 0;
    // Stops one part short of the limit, so that the push after the loop can take the whole
    // remainder, colons included.
    while (parts.size() + 1 < limit) {
        size_t colon = value.find(':', from);
        if (colon == std::string_view::npos) break;
        parts.emplace_back(value.substr(from, colon - from));
        from = colon + 1;
    }
    // Runs even when nothing was split, so the result has at least one part; an empty value gives
    // one empty part.
    parts.emplace_back(value.substr(from));
    return parts;
}

// The z-order is changed through the parent, so a node that is not attached to one is left as it
// is.
void reorder(Node* node, int order) {
    if (node && node->getParent()) node->getParent()->reorderChild(node, order);
}

// The returned function keeps the bare node pointer and must not outlive the node; buildAction
// uses it while building and does not store it in an action. The record is looked up on each call,
// and a missing record or key reads as an empty string.
utility::UserInfoReader userInfoReader(Node* node) {
    return [node](const std::string& key) -> std::string {
        WidgetUserInfo* info = WidgetFun::getUserInfo(node);
        const std::string* value = info ? info->find(key) : nullptr;
        return value ? *value : std::string();
    };
}

// Property handlers ---------------------------------------------------------------------------------------

using Handler = void (*)(Node* node, const std::string& value);
using HandlerTable = std::unordered_map<std::string_view, Handler>;

// A template type does not guarantee the class of the node, because a placeholder may stand in for
// one that could not be created. The handlers therefore cast and do nothing when the cast fails.
template <class T>
T* as(Node* node) {
    return dynamic_cast<T*>(node);
}

// The value is a switch with an optional mode after a colon, and the mode is 0 when it is left
// out. A false switch just returns; it does not undo an earlier sizing.
void setBackWinSize(Node* node, const std::string& value, bool horizontal) {
    std::vector<std::string> parts = utility::split(value, ":");
    if (parts.empty() || parts.size() > 2 || !toBool(parts[0])) return;
    int mode = parts.size() == 2 ? toInt(parts[1]) : 0;
    if (horizontal)
        WindowInfo::Instance().BackWinSizeX(node, mode);
    else
        WindowInfo::Instance().BackWinSizeY(node, mode);
}

// These handlers are offered the properties of all types, after the table of the type. The table
// is built on the first call. Its keys are views of string literals, so they stay valid, and a
// handler must be a lambda without captures because Handler is a plain function pointer.
const HandlerTable& commonHandlers() {
    static const HandlerTable table = {
        {"Scale", [](Node* node, const std::string& value) { node->setScale(toFloat(value)); }},
        {"ScaleX", [](Node* node, const std::string& value) { node->setScaleX(toFloat(value)); }},
        {"ScaleY", [](Node* node, const std::string& value) { node->setScaleY(toFloat(value)); }},
        {"Size",
         [](Node* node, const std::string& value) { node->setContentSize(utility::parseSize(value)); }},
        {"Rotation", [](Node* node, const std::string& value) { node->setRotation(toFloat(value)); }},
        {"Pos", [](Node* node, const std::string& value) { node->setPosition(utility::parsePoint(value)); }},
        {"ParentPos",
         [](Node* node, const std::string&) {
             // The text of the value is ignored, so the presence of the line is enough. Without a
             // parent the node keeps its position.
             if (node->getParent()) node->setPosition(node->getParent()->getPosition());
         }},
        {"AnchorPos",
         [](Node* node, const std::string& value) { node->setAnchorPoint(utility::parsePoint(value)); }},
        {"Tag", [](Node* node, const std::string& value) { node->setTag(toInt(value)); }},
        {"Oder", [](Node* node, const std::string& value) { reorder(node, toInt(value)); }},
        {"Visible", [](Node* node, const std::string& value) { node->setVisible(toBool(value)); }},
        {"BackWinSizeX", [](Node* node, const std::string& value) { setBackWinSize(node, value, true); }},
        {"BackWinSizeY", [](Node* node, const std::string& value) { setBackWinSize(node, value, false); }},
        {"UserInfo",
         [](Node* node, const std::string& value) {
             // Only a node that already carries a record: template properties run before it exists.
             WidgetUserInfo* info = WidgetFun::getUserInfo(node);
             // The separator here is "|", so a stored value may itself contain colons.
             std::vector<std::string> parts = utility::split(value, "|");
             if (!info || parts.size() != 2) return;
             // An existing key keeps its value, so this property can add user information but
             // cannot replace any.
             info->userInfo.try_emplace(parts[0], parts[1]);
         }},
        {"ChildProperty",
         [](Node* node, const std::string& value) {
             // A value may name ChildProperty again, one level deeper per repetition; a hostile layout
             // must not take the stack (or copy its value once per level) without bound.
             static int depth = 0;
             // The counter is static because the nesting runs through changePropertyByType and
             // back into this handler, with no argument that could carry the depth along.
             if (depth >= kMaximumChildPropertyDepth) {
                 engine::Log::writef(engine::LogLevel::Warn,
                                     "widgets: ChildProperty nested deeper than %d levels is ignored",
                                     kMaximumChildPropertyDepth);
                 return;
             }
             // The third part keeps its colons, which is what makes nesting possible:
             // "a:ChildProperty:b:Visible:1" splits into "a", "ChildProperty" and "b:Visible:1",
             // and the last part is split again on the next level.
             std::vector<std::string> parts = splitFirst(value, 3);
             if (parts.size() != 3) return;
             Node* child = WidgetFun::getChildWidgetByName(node, parts[0]);
             // A lookup that ends at the node itself is refused as well, so the property acts on
             // descendants and not on its own carrier.
             if (!child || child == node) return;
             // A child without a record has no type name, so it gets the common handlers but none
             // of a type's table.
             WidgetUserInfo* info = WidgetFun::getUserInfo(child);
             // The destructor lowers the counter however the block is left, so an exception cannot
             // leave the depth raised and block later ChildProperty lines.
             struct Level {
                 Level() { ++depth; }
                 ~Level() { --depth; }
             } level;
             WidgetManager::Instance().changePropertyByType(child, info ? info->type : std::string(),
                                                            parts[1], parts[2]);
         }},
        {"CascadeOpacityEnabled",
         [](Node* node, const std::string& value) { node->setCascadeOpacityEnabled(toBool(value)); }},
        {"Card", [](Node* node, const std::string& value) { node->setCascadeOpacityEnabled(toBool(value)); }},
        {"AddMotion",
         [](Node* node, const std::string& value) {
             // Exactly four parts are needed: three numbers, handed to the streak in the order
             // written, and then the texture file. The streak is added as a child, so applying the
             // property twice adds two of them.
             std::vector<std::string> parts = utility::split(value, ":");
             if (parts.size() != 4) return;
             engine::MotionStreak* streak = engine::MotionStreak::create(
                 toFloat(parts[0]), toFloat(parts[1]), toFloat(parts[2]), engine::Color3B::white(), parts[3]);
             if (!streak) {
                 engine::Log::writef(engine::LogLevel::Warn,
                                     "widgets: motion texture \"%s\" cannot be loaded", parts[3].c_str());
                 return;
             }
             node->addChild(streak);
         }},
    };
    return table;
}

void setSpriteTextureInfo(Node* node, const std::string& value) {
    WidgetFun::setTexture(as<engine::Sprite>(node), parseTextureInfo(value));
}

// Two keys set the opacity on different scales. "Aple" takes a fraction, so 0.5 gives 128, while
// "OPacity" takes a byte value, so 0.5 rounds to 1 and is nearly invisible.
const HandlerTable& imagicHandlers() {
    static const HandlerTable table = {
        {"FrameTexture",
         [](Node* node, const std::string& value) {
             auto* sprite = as<engine::Sprite>(node);
             engine::SpriteFrame* frame = engine::SpriteFrameCache::instance().getSpriteFrameByName(value);
             // The frame is looked up by name in the frame cache, so its sheet has to be loaded
             // before this property runs. When the name is unknown the sprite keeps its current
             // picture and a warning is logged.
             if (sprite && frame)
                 sprite->setSpriteFrame(frame);
             else if (sprite)
                 engine::Log::writef(engine::LogLevel::Warn, "widgets: no sprite frame \"%s\"",
                                     value.c_str());
         }},
        {"ImagicTexture", setSpriteTextureInfo},
        {"Aple",
         [](Node* node, const std::string& value) { node->setOpacity(fractionToByte(toFloat(value))); }},
        {"OPacity", [](Node* node, const std::string& value) { node->setOpacity(toByte(toFloat(value))); }},
        {"Rect",
         [](Node* node, const std::string& value) {
             if (auto* sprite = as<engine::Sprite>(node)) sprite->setTextureRect(utility::parseRect(value));
         }},
        {"ImagicSize",
         [](Node* node, const std::string& value) {
             // The size is reached by scaling and the content size stays as it is: an image 100
             // wide asked to be 200 wide gets a horizontal scale of 2. A later Scale, ScaleX or
             // ScaleY line replaces that scale.
             engine::Size size = utility::parseSize(value);
             const engine::Size& content = node->getContentSize();
             // The test avoids a division by zero for an image without extent; that axis then
             // keeps its scale.
             if (content.width > 0) node->setScaleX(size.width / content.width);
             if (content.height > 0) node->setScaleY(size.height / content.height);
         }},
        {"FlipX",
         [](Node* node, const std::string& value) {
             if (auto* sprite = as<engine::Sprite>(node)) sprite->setFlippedX(toBool(value));
         }},
        {"FlipY",
         [](Node* node, const std::string& value) {
             if (auto* sprite = as<engine::Sprite>(node)) sprite->setFlippedY(toBool(value));
         }},
        {"UV",
         [](Node* node, const std::string& value) {
             // These are the OpenGL enum values of the same names, written out so that no OpenGL
             // header has to be included here.
             constexpr unsigned kLinear = 0x2601, kRepeat = 0x2901, kClampToEdge = 0x812F;
             auto* sprite = as<engine::Sprite>(node);
             if (!sprite || !sprite->getTexture()) return;
             // A wrap name other than these two gives 0, and the texture is then left unchanged.
             unsigned wrap = value == "GL_REPEAT" ? kRepeat : value == "GL_CLAMP_TO_EDGE" ? kClampToEdge : 0;
             // The parameters belong to the texture and not to the sprite, so other sprites that
             // draw from the same texture object change with it.
             if (wrap) sprite->getTexture()->setTexParameters({kLinear, kLinear, wrap, wrap});
         }},
        {"PixWidth",
         [](Node* node, const std::string& value) {
             // Takes effect on a MaskSprite, which createNode builds when the template has
             // usePixWidth set; a plain sprite ignores it.
             if (auto* mask = as<MaskSprite>(node)) mask->setPixWidth(toFloat(value));
         }},
    };
    return table;
}

const HandlerTable& txtHandlers() {
    static const HandlerTable table = {
        {"ShowTxt", [](Node* node, const std::string& value) { WidgetFun::setTextStr(node, value); }},
        {"FontName",
         [](Node* node, const std::string& value) {
             if (auto* label = as<engine::Label>(node)) label->setSystemFontName(value);
         }},
        {"FontSize",
         [](Node* node, const std::string& value) {
             // ZWLabel is tested first so that its own method is called even if the object would
             // also pass the cast to engine::Label. Dimensions and OutLine keep the same order,
             // and a new label property that ZWLabel handles itself should too.
             if (auto* outlined = as<ZWLabel>(node))
                 outlined->setSystemFontSize(static_cast<float>(toInt(value)));
             else if (auto* label = as<engine::Label>(node))
                 label->setSystemFontSize(static_cast<float>(toInt(value)));
         }},
        {"Color", [](Node* node, const std::string& value) { node->setColor(toColour3(value)); }},
        {"Aple",
         [](Node* node, const std::string& value) { node->setOpacity(fractionToByte(toFloat(value))); }},
        {"AnchorPoint",
         [](Node* node, const std::string& value) { node->setAnchorPoint(utility::parsePoint(value)); }},
        {"IsLeft",
         [](Node* node, const std::string& value) {
             // Acts on true alone: a false value does not bring back the centred alignment that
             // createNode gave the label.
             auto* label = as<engine::Label>(node);
             if (label && toBool(value)) label->setHorizontalAlignment(engine::TextHAlignment::Left);
         }},
        {"IsTop",
         [](Node* node, const std::string& value) {
             // createNode already aligns the text to the top, so this matters when something else
             // has changed the vertical alignment. False is ignored, as for IsLeft.
             auto* label = as<engine::Label>(node);
             if (label && toBool(value)) label->setVerticalAlignment(engine::TextVAlignment::Top);
         }},
        {"Dimensions",
         [](Node* node, const std::string& value) {
             engine::Size size = utility::parseSize(value);
             if (auto* outlined = as<ZWLabel>(node))
                 outlined->setDimensions(size.width, size.height);
             else if (auto* label = as<engine::Label>(node))
                 label->setDimensions(size.width, size.height);
         }},
        {"OutLine",
         [](Node* node, const std::string& value) {
             // "255 0 0 255:3" gives an opaque red outline of width 3. Without the second part the
             // width is 2, and a colour that does not have four components turns white.
             std::vector<std::string> parts = utility::split(value, ":");
             if (parts.empty() || parts.size() > 2) return;
             engine::Color4B colour = toColour(parts[0], 4);
             int width = parts.size() == 2 ? toInt(parts[1]) : 2;
             if (auto* outlined = as<ZWLabel>(node))
                 outlined->ZWEnabelOutLine(colour, width);
             else if (auto* label = as<engine::Label>(node))
                 label->enableOutline(colour, width);
         }},
    };
    return table;
}

// Used both by createNode and by the PressTexture property; the button must not be null. The two
// mode words must match exactly, any other text is taken as an image file, and an empty one
// changes nothing. The effects add up, since a file set later does not switch off an earlier tint
// or press action.
void applyPressTexture(engine::Button* button, const std::string& value) {
    auto* buttonEx = as<ButtonEx>(button);
    if (value == "AutoPress") {
        if (buttonEx)
            buttonEx->setPressColor(kPressedTint);
        else
            button->setPressedTint(kPressedTint);
    } else if (value == "ActionPress") {
        if (buttonEx)
            buttonEx->setActionPress(true);
        else
            button->setPressedActionEnabled(true);
    } else if (!value.empty()) {
        button->loadTexturePressed(value);
    }
}

const HandlerTable& buttonHandlers() {
    static const HandlerTable table = {
        {"NomalTexture",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->loadTextureNormal(value);
         }},
        {"DisableTexture",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->loadTextureDisabled(value);
         }},
        {"PressTexture",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) applyPressTexture(button, value);
         }},
        {"Scale9",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->setScale9Enabled(toBool(value));
         }},
        {"Enable", [](Node* node, const std::string& value) { WidgetFun::setEnable(node, toBool(value)); }},
        {"ShowTxt",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->setTitleText(value);
         }},
        {"FontName",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->setTitleFontName(value);
         }},
        {"FontSize",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->setTitleFontSize(toFloat(value));
         }},
        {"Color",
         [](Node* node, const std::string& value) {
             if (auto* button = as<engine::Button>(node)) button->setTitleColor(toColour3(value));
         }},
        {"Aple",
         [](Node* node, const std::string& value) {
             // Opacity reaches children only while cascading is on, so it is switched on first;
             // otherwise the parts drawn by child nodes would stay opaque while the button fades.
             node->setCascadeOpacityEnabled(true);
             node->setOpacity(fractionToByte(toFloat(value)));
         }},
        {"OutLineColor",
         [](Node* node, const std::string& value) {
             // Needs four components, so a three-part colour gives a white outline. The width is
             // fixed at 2, unlike the OutLine property of texts.
             if (auto* button = as<engine::Button>(node)) button->enableTitleOutline(toColour(value, 4), 2);
         }},
        {"Alignment",
         [](Node* node, const std::string& value) {
             auto* button = as<engine::Button>(node);
             int alignment = toInt(value);
             // The range is checked before the cast, because a number outside it would become an
             // enumerator that does not exist. An invalid value leaves the alignment as it was.
             if (button && alignment >= 0 && alignment <= 2)
                 button->setTitleAlignment(static_cast<engine::TextHAlignment>(alignment));
         }},
    };
    return table;
}

// PlaceHolderTxt and PlaceHolder are two spellings of one property, so a change to one handler
// belongs in the other as well. Dimensions sets the content size of the node without a cast, so it
// also works on a placeholder.
const HandlerTable& editHandlers() {
    static const HandlerTable table = {
        {"PlaceHolderTxt",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setPlaceHolder(value);
         }},
        {"PlaceHolder",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setPlaceHolder(value);
         }},
        {"ShowTxt",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setText(value);
         }},
        {"holderFontColor",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setPlaceholderFontColor(toColour3(value));
         }},
        {"FontName",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setFontName(value);
         }},
        {"FontSize",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setFontSize(static_cast<float>(toInt(value)));
         }},
        {"Color",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setFontColor(toColour3(value));
         }},
        {"Dimensions",
         [](Node* node, const std::string& value) { node->setContentSize(utility::parseSize(value)); }},
        {"PassWord",
         [](Node* node, const std::string&) {
             // The value is ignored, so even "false" turns the box into a password field, and no
             // property in this table turns it back.
             if (auto* edit = as<engine::EditBox>(node))
                 edit->setInputFlag(engine::EditBox::InputFlag::Password);
         }},
        {"MaxCout",
         [](Node* node, const std::string& value) {
             if (auto* edit = as<engine::EditBox>(node)) edit->setMaxLength(toInt(value));
         }},
        {"TypeNumber",
         [](Node* node, const std::string&) {
             // Ignores its value in the same way; an InputMode line with ANY that comes later
             // lifts the restriction again.
             if (auto* edit = as<engine::EditBox>(node))
                 edit->setInputMode(engine::EditBox::InputMode::PhoneNumber);
         }},
        {"InputMode",
         [](Node* node, const std::string& value) {
             auto* edit = as<engine::EditBox>(node);
             // ANY is the one recognised mode; other texts leave the input mode alone.
             if (edit && value == "ANY") edit->setInputMode(engine::EditBox::InputMode::Any);
         }},
    };
    return table;
}

const HandlerTable& listHandlers() {
    static const HandlerTable table = {
        {"Margin",
         [](Node* node, const std::string& value) {
             if (auto* list = as<engine::ListView>(node)) list->setItemsMargin(toFloat(value));
         }},
        {"Bounce",
         [](Node* node, const std::string& value) {
             if (auto* list = as<engine::ListView>(node)) list->setBounceEnabled(toBool(value));
         }},
        {"Gravity",
         [](Node* node, const std::string& value) {
             auto* list = as<engine::ListView>(node);
             int gravity = toInt(value);
             // Checked before the cast, so that a number without a matching enumerator leaves the
             // list's gravity unchanged.
             if (list && gravity >= 0 && gravity <= 5)
                 list->setGravity(static_cast<engine::ListView::Gravity>(gravity));
         }},
        {"ClippingEnabled",
         [](Node* node, const std::string& value) {
             if (auto* list = as<engine::ListView>(node)) list->setClippingEnabled(toBool(value));
         }},
        {"Direction",
         [](Node* node, const std::string& value) {
             auto* list = as<engine::ListView>(node);
             int direction = toInt(value);
             // The same guard as for Gravity, with 0 to 3 as the accepted directions.
             if (list && direction >= 0 && direction <= 3)
                 list->setDirection(static_cast<engine::ScrollView::Direction>(direction));
         }},
        {"BackGroundColor",
         [](Node* node, const std::string& value) {
             if (auto* list = as<engine::ListView>(node)) list->setBackGroundColor(toColour3(value));
         }},
        {"UpDate",
         [](Node* node, const std::string&) {
             // The value is ignored. The list is laid out as it stands at this moment, so the line
             // belongs after those that change margin, gravity or direction.
             if (auto* list = as<engine::ListView>(node)) list->refreshView();
         }},
        {"HideBack",
         [](Node* node, const std::string&) {
             // Hides the background whatever the value says, so "false" does not show it again.
             if (auto* list = as<engine::ListView>(node)) list->setBackGroundHidden(true);
         }},
    };
    return table;
}

// Color tints the node as a whole, while BgColor sets the layout's own background colour; the
// first works on nodes of other classes too, the second needs an engine::Layout.
const HandlerTable& layoutHandlers() {
    static const HandlerTable table = {
        {"Color", [](Node* node, const std::string& value) { node->setColor(toColour3(value)); }},
        {"BgColor",
         [](Node* node, const std::string& value) {
             if (auto* layout = as<engine::Layout>(node)) layout->setBackGroundColor(toColour3(value));
         }},
        {"Texture",
         [](Node* node, const std::string& value) {
             if (auto* layout = as<engine::Layout>(node)) layout->setBackGroundImage(value);
         }},
        {"ClippingEnabled",
         [](Node* node, const std::string& value) {
             if (auto* layout = as<engine::Layout>(node)) layout->setClippingEnabled(toBool(value));
         }},
        {"TouchEnable",
         [](Node* node, const std::string& value) {
             auto* layout = as<engine::Layout>(node);
             if (!layout) return;
             bool enabled = toBool(value);
             layout->setTouchEnabled(enabled);
             // Touches on an enabled layout take the same route as those of a button, so its
             // registered callbacks and its button-action bindings run on release. Switching touch
             // off leaves the listener in place and merely stops the touches.
             if (enabled) {
                 layout->addTouchEventListener(
                     [](engine::Widget* sender, engine::Widget::TouchEventType type) {
                         WidgetManager::Instance().ButtonReleaseEx(sender, type);
                     });
             }
         }},
        {"HideBack",
         [](Node* node, const std::string&) {
             if (auto* layout = as<engine::Layout>(node)) layout->setBackGroundHidden(true);
         }},
    };
    return table;
}

const HandlerTable& animationHandlers() {
    static const HandlerTable table = {
        {"Frame",
         [](Node* node, const std::string& value) {
             // Adds one frame per line, so the frames play in the order in which their lines stand
             // in the file.
             if (auto* animation = as<AnimationWidget>(node)) animation->addFrame(value);
         }},
        {"Time",
         [](Node* node, const std::string& value) {
             if (auto* animation = as<AnimationWidget>(node)) animation->setIntervalTime(toFloat(value));
         }},
        {"Loop",
         [](Node* node, const std::string& value) {
             if (auto* animation = as<AnimationWidget>(node)) animation->setLoop(toBool(value));
         }},
        {"runFrames",
         [](Node* node, const std::string& value) {
             if (auto* animation = as<AnimationWidget>(node)) animation->runFrames(value, 0);
         }},
        {"addPlist",
         [](Node* node, const std::string& value) {
             auto* animation = as<AnimationWidget>(node);
             std::vector<std::string> parts = utility::split(value, ":");
             // Exactly two parts are required, so a path that contains a colon is refused without
             // a message.
             if (animation && parts.size() == 2) animation->addPlist(parts[0], parts[1]);
         }},
        {"DelayTime",
         [](Node* node, const std::string& value) {
             if (auto* animation = as<AnimationWidget>(node)) animation->setDelayTime(toFloat(value));
         }},
    };
    return table;
}

// Opacity is on the 0..255 scale here, unlike the fraction that "Aple" takes on other types.
// IsAction and IsInShaortTxt need a LabelAtlasAction, which createNode builds for templates with
// actionNum set.
const HandlerTable& txtAtlasHandlers() {
    static const HandlerTable table = {
        {"ShowTxt", [](Node* node, const std::string& value) { WidgetFun::setTextStr(node, value); }},
        {"Opacity", [](Node* node, const std::string& value) { node->setOpacity(toByte(toFloat(value))); }},
        {"IsAction",
         [](Node* node, const std::string& value) {
             if (auto* label = as<LabelAtlasAction>(node)) label->setIsAction(toBool(value));
         }},
        {"IsInShaortTxt",
         [](Node* node, const std::string& value) {
             if (auto* label = as<LabelAtlasAction>(node)) label->setIsInShaortTxt(toBool(value));
         }},
    };
    return table;
}

const HandlerTable& sprite9Handlers() {
    static const HandlerTable table = {
        {"ImagicTexture",
         [](Node* node, const std::string& value) {
             auto* slice = as<engine::Scale9Sprite>(node);
             if (!slice) return;
             // The preferred size is read before the texture changes and restored afterwards, so
             // that swapping the image keeps the widget's box. If the image cannot be set, nothing
             // is restored.
             engine::Size size = slice->getPreferredSize();
             if (!slice->setTexture(value)) return;
             slice->setPreferredSize(size);
         }},
        {"PreferredSize",
         [](Node* node, const std::string& value) {
             if (auto* slice = as<engine::Scale9Sprite>(node))
                 slice->setPreferredSize(utility::parseSize(value));
         }},
        {"Aple",
         [](Node* node, const std::string& value) { node->setOpacity(fractionToByte(toFloat(value))); }},
        {"InsetsRect",
         [](Node* node, const std::string& value) {
             if (auto* slice = as<engine::Scale9Sprite>(node)) slice->setCapInsets(utility::parseRect(value));
         }},
        {"FlipX",
         [](Node* node, const std::string& value) {
             if (auto* slice = as<engine::Scale9Sprite>(node)) slice->setFlippedX(toBool(value));
         }},
        {"FlipY",
         [](Node* node, const std::string& value) {
             if (auto* slice = as<engine::Scale9Sprite>(node)) slice->setFlippedY(toBool(value));
         }},
    };
    return table;
}

const HandlerTable& progressTimerHandlers() {
    static const HandlerTable table = {
        {"Radial",
         [](Node* node, const std::string& value) {
             auto* timer = as<engine::ProgressTimer>(node);
             // Radial and Bar each act on true alone and set the same type, so the later true line
             // wins and a false one does not switch back.
             if (timer && toBool(value)) timer->setType(engine::ProgressTimer::Type::Radial);
         }},
        {"Bar",
         [](Node* node, const std::string& value) {
             auto* timer = as<engine::ProgressTimer>(node);
             if (timer && toBool(value)) timer->setType(engine::ProgressTimer::Type::Bar);
         }},
        {"Reverse",
         [](Node* node, const std::string& value) {
             if (auto* timer = as<engine::ProgressTimer>(node)) timer->setReverseDirection(toBool(value));
         }},
        {"ChangeRate",
         [](Node* node, const std::string& value) {
             if (auto* timer = as<engine::ProgressTimer>(node))
                 timer->setBarChangeRate(utility::parsePoint(value));
         }},
        {"Midpoint",
         [](Node* node, const std::string& value) {
             if (auto* timer = as<engine::ProgressTimer>(node))
                 timer->setMidpoint(utility::parsePoint(value));
         }},
        {"Percent",
         [](Node* node, const std::string& value) {
             if (auto* timer = as<engine::ProgressTimer>(node)) timer->setPercentage(toFloat(value));
         }},
    };
    return table;
}

const HandlerTable& clipperHandlers() {
    static const HandlerTable table = {
        {"Stencil",
         [](Node* node, const std::string& value) {
             auto* clipper = as<engine::ClippingNode>(node);
             if (!clipper) return;
             // The stencil is named by one of the clipper's own descendants. This works for
             // template properties because createWidget builds the children before it applies the
             // properties.
             Node* stencil = WidgetFun::getChildWidgetByName(clipper, value);
             if (!stencil || stencil == clipper) return;
             // The stencil must not stay in the tree as well: it would be drawn twice and, being retained
             // by the clipping node too, outlive its parent's cleanup.
             engine::RefPtr<Node> keep(stencil);
             // Removal without cleanup leaves the actions already started on the stencil alive.
             // From here on the node is no longer a child of the clipper, so a lookup by name does
             // not find it there, and ClipperPos is the property that moves it.
             stencil->removeFromParentAndCleanup(false);
             clipper->setStencil(stencil);
         }},
        {"alphaThreshold",
         [](Node* node, const std::string& value) {
             if (auto* clipper = as<engine::ClippingNode>(node)) clipper->setAlphaThreshold(toFloat(value));
         }},
        {"inverted",
         [](Node* node, const std::string& value) {
             if (auto* clipper = as<engine::ClippingNode>(node)) clipper->setInverted(toBool(value));
         }},
        {"ClipperPos",
         [](Node* node, const std::string& value) {
             auto* clipper = as<engine::ClippingNode>(node);
             // Without a stencil the line does nothing, so it has to follow the Stencil line in
             // the file.
             if (clipper && clipper->getStencil())
                 clipper->getStencil()->setPosition(utility::parsePoint(value));
         }},
    };
    return table;
}

const HandlerTable& checkBoxHandlers() {
    static const HandlerTable table = {
        {"UnSelectTexture",
         [](Node* node, const std::string& value) {
             auto* box = as<engine::CheckBox>(node);
             if (!box) return;
             // The normal and the pressed background take the same image, and the pressed one is
             // then darkened by the tint instead of needing a picture of its own. The tint comes
             // after the load so that it meets the renderer the load has set up.
             box->loadTextures(value, value, {}, {}, {});
             if (box->getRendererBackgroundSelected())
                 box->getRendererBackgroundSelected()->setColor(kPressedTint);
         }},
        {"SelectTexture",
         [](Node* node, const std::string& value) {
             if (auto* box = as<engine::CheckBox>(node)) box->loadTextures({}, {}, value, {}, {});
         }},
    };
    return table;
}

const HandlerTable& panleHandlers() {
    static const HandlerTable table = {
        {"Color", [](Node* node, const std::string& value) { node->setColor(toColour3(value)); }},
        {"Aple",
         [](Node* node, const std::string& value) { node->setOpacity(fractionToByte(toFloat(value))); }},
    };
    return table;
}

const HandlerTable& progressBarHandlers() {
    static const HandlerTable table = {
        {"FontSize",
         [](Node* node, const std::string& value) {
             if (auto* bar = as<ProgressBarWidget>(node)) bar->setFontSize(toFloat(value));
         }},
        {"Color",
         [](Node* node, const std::string& value) {
             if (auto* bar = as<ProgressBarWidget>(node)) bar->setTextColor(toColour3(value));
         }},
    };
    return table;
}

const HandlerTable& colorTxtHandlers() {
    static const HandlerTable table = {
        {"MaxLineLength",
         [](Node* node, const std::string& value) {
             // A negative length becomes 0 before the conversion, since -1 turned into an unsigned
             // number would be a huge limit.
             int length = toInt(value);
             if (auto* text = as<ColorTxt>(node))
                 text->setMaxLineLength(length > 0 ? static_cast<unsigned>(length) : 0);
         }},
        {"ShowTxt",
         [](Node* node, const std::string& value) {
             if (auto* text = as<ColorTxt>(node)) text->setShowTxt(value);
         }},
    };
    return table;
}

const HandlerTable& siderHandlers() {
    static const HandlerTable table = {
        {"MoveByX",
         [](Node* node, const std::string& value) {
             if (auto* slider = as<SliderMenu>(node)) slider->setMoveByX(toBool(value));
         }},
    };
    return table;
}

// Maps a type name to its table, or to null for a type with no properties of its own, such as
// WidgetNode, WidgetNodeUI and WidgetSelectBox. The tables are function-local statics, so the
// stored pointers stay valid. A new table has to be entered here or its properties are silently
// ignored.
const HandlerTable* handlersOfType(std::string_view type) {
    static const std::unordered_map<std::string_view, const HandlerTable*> tables = {
        {"WidgetImagic", &imagicHandlers()},       {"WidgetTxt", &txtHandlers()},
        {"WidgetButton", &buttonHandlers()},       {"WidgetEdit", &editHandlers()},
        {"WidgetList", &listHandlers()},           {"WidgetLayout", &layoutHandlers()},
        {"WidgetAnimation", &animationHandlers()}, {"WidgetTxtAtlas", &txtAtlasHandlers()},
        {"Widget9Sprite", &sprite9Handlers()},     {"WidgetProgressTimer", &progressTimerHandlers()},
        {"WidgetClipper", &clipperHandlers()},     {"WidgetCheckBox", &checkBoxHandlers()},
        {"WidgetPanle", &panleHandlers()},         {"WidgetProgressBar", &progressBarHandlers()},
        {"WidgetColorTxt", &colorTxtHandlers()},   {"WidgetSider", &siderHandlers()},
    };
    auto found = tables.find(type);
    return found == tables.end() ? nullptr : found->second;
}

// An unknown key is passed over without a message, because each property is offered both to the
// type's table and to the common one, so a miss in one of them is normal. Keys are compared
// exactly, case included.
void apply(const HandlerTable& table, Node* node, const std::string& key, const std::string& value) {
    auto found = table.find(key);
    if (found != table.end()) found->second(node, value);
}

// Node creation -------------------------------------------------------------------------------------------

// The stand-in of a node whose creation failed: the error image for image roles, an empty node else.
Node* placeholder(const WidgetInfo& info, bool imageRole) {
    engine::Log::writef(
        engine::LogLevel::Warn,
        "widgets: %s \"%s\" cannot be created (missing image or font); a placeholder stands in",
        info.type.c_str(), info.name.c_str());
    if (imageRole) return WidgetFun::createSprite(WidgetFun::kErrorImage);
    return Node::create();
}

}  // namespace

// Registry -------------------------------------------------------------------------------------------------

bool WidgetManager::addWidgetInfo(std::unique_ptr<WidgetInfo> info) {
    // The manager holds no templates itself; they belong to the global registry, which takes over
    // ownership here.
    return WidgetSkinRegistry::global().addWidgetInfo(std::move(info));
}

WidgetInfo* WidgetManager::getWidgetInfo(std::string_view name, bool mustExist) const {
    return WidgetSkinRegistry::global().getWidgetInfo(name, mustExist);
}

void WidgetManager::clearWidgetSkin() {
    // Nodes that are still alive carry bare pointers to the templates about to be freed. Raising
    // the generation makes templateOf refuse those pointers, so it has to accompany any removal of
    // templates.
    ++s_generation;
    WidgetSkinRegistry::global().clearWidgetSkin();
}

// Read a node's template through this method and not from the record, since the stored pointer may
// be stale. A node built in generation 4 returns null once clearWidgetSkin has moved to 5; its
// named actions can then no longer be found, while actions already running keep their own handles.
const WidgetInfo* WidgetManager::templateOf(Node* node) const {
    WidgetUserInfo* info = WidgetFun::getUserInfo(node);
    if (!info || info->templateGeneration != s_generation) return nullptr;
    return info->info;
}

// Instantiation --------------------------------------------------------------------------------------------

Node* WidgetManager::createNode(const WidgetInfo& info) {
    // The type string selects the record class for the static casts below, so it must match the
    // dynamic type of the record, as it does for records made by createWidgetInfo. Attributes are
    // applied here; properties, children and user information follow in createWidget.
    const std::string& type = info.type;
    if (type == "WidgetNode") return Node::create();
    if (type == "WidgetNodeUI") return engine::Widget::create();
    if (type == "WidgetImagic") {
        const auto& record = static_cast<const WidgetImagic&>(info);
        // The masked form uses the file alone, so a rectangle in the texture reference has no
        // effect on it.
        if (record.usePixWidth) {
            if (MaskSprite* sprite = MaskSprite::create(record.texture.file)) return sprite;
            return placeholder(info, true);
        }
        return WidgetFun::createSprite(record.texture);
    }
    if (type == "WidgetTxt") {
        const auto& record = static_cast<const WidgetTxt&>(info);
        // The record's font name is not used here; a FontName property sets one.
        return ZWLabel::create(record.text, {}, static_cast<float>(record.fontSize), {},
                               engine::TextHAlignment::Center, engine::TextVAlignment::Top);
    }
    if (type == "WidgetColorTxt") return ColorTxt::create();
    if (type == "WidgetTxtAtlas") {
        const auto& record = static_cast<const WidgetTxtAtlas&>(info);
        // The cast gives both branches the common type Node*, which the conditional expression
        // needs.
        Node* label = record.actionNum
                          ? static_cast<Node*>(LabelAtlasAction::create(
                                record.text, record.texture, record.width, record.height, record.startChar))
                          : engine::LabelAtlas::create(record.text, record.texture, record.width,
                                                       record.height, record.startChar);
        return label ? label : placeholder(info, false);
    }
    if (type == "WidgetEdit") {
        const auto& record = static_cast<const WidgetEdit&>(info);
        engine::Scale9Sprite* background = Scale9SpriteEx::create(record.backTexture);
        // The background falls back in two steps, to the error image and then to an empty
        // nine-slice, so the edit box can still be built and used when its picture is missing.
        if (!background) {
            engine::Log::writef(engine::LogLevel::Warn,
                                "widgets: edit box \"%s\" background \"%s\" missing; showing %s",
                                info.name.c_str(), record.backTexture.c_str(), WidgetFun::kErrorImage);
            background = engine::Scale9Sprite::create(WidgetFun::kErrorImage);
        }
        if (!background) background = engine::Scale9Sprite::create();
        EditBoxWidget* edit = EditBoxWidget::create(record.size, background);
        if (!edit) return placeholder(info, false);
        // A size of 0 means that the skin gave none, and the widget's own default then stays.
        if (record.fontSize > 0) edit->setFontSize(static_cast<float>(record.fontSize));
        // The text of the template is the hint shown in an empty box; content is set by the
        // ShowTxt property.
        edit->setPlaceHolder(record.text);
        return edit;
    }
    if (type == "WidgetButton") {
        const auto& record = static_cast<const WidgetButton&>(info);
        // The two mode words are not file names. They are kept out of the create call, which would
        // take them for an image, and are applied to the finished button below.
        bool special = record.pressTexture == "AutoPress" || record.pressTexture == "ActionPress";
        engine::Button* button = ButtonEx::create(
            record.normalTexture, special ? std::string() : record.pressTexture, record.disableTexture);
        if (!button) {
            engine::Log::writef(engine::LogLevel::Warn,
                                "widgets: button \"%s\" image \"%s\" cannot be loaded; showing %s",
                                info.name.c_str(), record.normalTexture.c_str(), WidgetFun::kErrorImage);
            // The replacement is still a button and not a placeholder node, so the press effect,
            // title and touch listener set below keep working.
            button = ButtonEx::create(WidgetFun::kErrorImage);
            if (!button) button = ButtonEx::create({});
        }
        if (special) applyPressTexture(button, record.pressTexture);
        // Empty texts and a zero size stand for attributes the skin left out, so the button's
        // defaults are kept for them.
        if (!record.text.empty()) button->setTitleText(record.text);
        if (!record.fontName.empty()) button->setTitleFontName(record.fontName);
        if (record.fontSize > 0) button->setTitleFontSize(static_cast<float>(record.fontSize));
        // The listener captures nothing and asks for the manager when it fires, so it holds no
        // pointer that could go stale.
        button->addTouchEventListener([](engine::Widget* sender, engine::Widget::TouchEventType touch) {
            WidgetManager::Instance().ButtonReleaseEx(sender, touch);
        });
        return button;
    }
    if (type == "WidgetCheckBox") {
        const auto& record = static_cast<const WidgetCheckBox&>(info);
        // The template knows two images, so the selected one fills the four remaining picture
        // slots of the check box.
        const std::string& selected = record.selectTexture;
        engine::CheckBox* box =
            engine::CheckBox::create(record.unSelectTexture, selected, selected, selected, selected);
        box->addEventListener([](engine::CheckBox* sender, engine::CheckBox::EventType event) {
            WidgetManager::Instance().CheckButtonReleaseEx(sender, event);
        });
        return box;
    }
    if (type == "WidgetSelectBox") {
        const auto& record = static_cast<const WidgetSelectBox&>(info);
        SelectBox* box = SelectBox::create(record.unSelectTexture, record.selectTexture);
        if (!box) return placeholder(info, false);
        if (record.flag) box->setSelectStatus(true);
        return box;
    }
    if (type == "WidgetProgressBar") {
        const auto& record = static_cast<const WidgetProgressBar&>(info);
        ProgressBarWidget* bar = ProgressBarWidget::create(record.backTexture, record.barTexture);
        bar->setFontSize(static_cast<float>(record.fontSize));
        bar->setProgressWithData(0, 0);
        return bar;
    }
    if (type == "WidgetProgressTimer") {
        const auto& record = static_cast<const WidgetProgressTimer&>(info);
        return engine::ProgressTimer::create(WidgetFun::createSprite(record.texture));
    }
    if (type == "WidgetSider") {
        const auto& record = static_cast<const WidgetSider&>(info);
        engine::MenuItemSprite* handle =
            WidgetFun::createMenu(record.normalTexture, record.pressTexture, record.disableTexture);
        SliderMenu* slider = handle ? SliderMenu::create(handle) : nullptr;
        if (!slider) return placeholder(info, false);
        // The handle does not pass through createWidget, which would attach a record, so it gets
        // one by hand. This record has a name but no type or template, so the handle has no
        // scripted actions.
        WidgetUserInfo* handleInfo = WidgetUserInfo::create();
        handleInfo->name = "Button";
        handle->setUserObject(handleInfo);
        slider->setMaxPosY(record.maxPosY);
        slider->setMaxValue(record.maxValue);
        slider->setMoveByX(record.moveByX);
        // The target is set last, so the setters above cannot report a value through it while the
        // slider is still being built and has no record.
        slider->setTarget([](SliderMenu* sender) { WidgetManager::Instance().SilderValue(sender); });
        return slider;
    }
    if (type == "Widget9Sprite") {
        const auto& record = static_cast<const Widget9Sprite&>(info);
        engine::Scale9Sprite* slice = Scale9SpriteEx::create(record.backTexture);
        if (!slice) {
            engine::Log::writef(engine::LogLevel::Warn,
                                "widgets: nine-slice \"%s\" image \"%s\" missing; showing %s",
                                info.name.c_str(), record.backTexture.c_str(), WidgetFun::kErrorImage);
            slice = Scale9SpriteEx::create(WidgetFun::kErrorImage);
        }
        if (!slice) return placeholder(info, true);
        slice->setCapInsets(record.insetsRect);
        slice->setPreferredSize(record.size);
        return slice;
    }
    if (type == "WidgetList") {
        ListViewEx* list = ListViewEx::create();
        // These are starting values; the Bounce, Direction and Gravity properties of the template
        // are applied later and override them.
        list->setBounceEnabled(true);
        list->setDirection(engine::ScrollView::Direction::Vertical);
        list->setGravity(engine::ListView::Gravity::Top);
        return list;
    }
    if (type == "WidgetAnimation") return AnimationWidget::createAnimation();
    if (type == "WidgetPanle") {
        const auto& record = static_cast<const WidgetPanle&>(info);
        // The panel starts fully opaque; its Aple property makes it translucent.
        return engine::LayerColor::create(engine::Color4B(record.color, 255), record.size.width,
                                          record.size.height);
    }
    if (type == "WidgetLayout") return engine::Layout::create();
    if (type == "WidgetClipper") {
        const auto& record = static_cast<const WidgetClipper&>(info);
        engine::ClippingNode* clipper = engine::ClippingNode::create();
        clipper->setContentSize(record.size);
        return clipper;
    }
    // Reached by WidgetSwitch_Button, which exists as a record without a node, and by unknown type
    // names. createWidget then returns null before it looks at the children, so the whole subtree
    // is left out.
    return nullptr;
}

// An unknown name yields null, since the overload below accepts a null template.
Node* WidgetManager::createWidget(std::string_view templateName, Node* parent) {
    return createWidget(getWidgetInfo(templateName), parent);
}

// Builds the tree depth first: node, children, properties, record, actions. The order matters,
// because properties such as ChildProperty and Stencil look up finished children, and starting the
// actions needs the record. The actions of the children therefore start before the properties of
// the parent are applied.
Node* WidgetManager::createWidget(const WidgetInfo* info, Node* parent) {
    if (!info) return nullptr;
    Node* node = createNode(*info);
    if (!node) return nullptr;
    // Held while the tree is built, so a parent-less node survives a drained pool in a property handler.
    engine::RefPtr<Node> keep(node);
    // Attached before the properties run, because Oder and ParentPos need the parent. The order
    // given here is the template's, which an Oder property may still change.
    if (parent) parent->addChild(node, info->order);
    // A child that yields no node is dropped, and its siblings are still built.
    for (const std::unique_ptr<WidgetInfo>& child : info->children) createWidget(child.get(), node);
    // Applied in file order, so when two lines set the same thing the later one wins.
    for (const stringKeyValue& property : info->properties)
        changePropertyByType(node, info->type, property.key, property.value);

    // The record comes after the properties, so a UserInfo property of the template itself finds
    // none and has no effect; the user information is copied from the template below.
    WidgetUserInfo* record = WidgetUserInfo::create();
    record->type = info->type;
    record->name = info->name;
    record->skinName = info->name;
    // User information and bindings are copied, so changes made on one node reach neither the
    // template nor other nodes built from it.
    record->userInfo = info->userInfo;
    record->buttonActions = info->buttonActions;
    // The pointer is valid only together with the generation stored next; set both or neither,
    // since templateOf relies on the pair.
    record->info = info;
    record->templateGeneration = s_generation;
    node->setUserObject(record);

    // Must come after the record is attached, because the template and its actions are found
    // through it.
    CreateAction(node);
    return node;
}

// Whatever could be read is built even when the reader reports an error, so a false result does
// not mean that the parent is unchanged.
bool WidgetManager::loadLayout(const std::string& fileName, Node* parent) {
    WidgetScenceXMLparse reader(fileName);
    buildLayout(reader.layout(), parent);
    return reader.ok();
}

// Walks the top-level items of a layout and adds its widgets under the parent. A null parent does
// nothing. An existing record of the parent is reused, so loading a second layout into the same
// node extends its user information and bindings.
void WidgetManager::buildLayout(const LayoutWidget& layout, Node* parent) {
    if (!parent) return;
    WidgetUserInfo* root = WidgetFun::getUserInfo(parent);
    if (!root) {
        root = WidgetUserInfo::create();
        parent->setUserObject(root);
    }
    // Marks the node at which findLayoutRoot stops, so that the paths in button actions are
    // resolved from here.
    root->layoutRoot = true;
    // One budget serves the whole layout and is handed down by reference, so nested instances draw
    // on the same count as those at the top.
    LayoutBudget budget;
    // Lines outside any Widget belong to the parent node, in file order like those inside an instance.
    for (const LayoutItem& item : layout.items) {
        switch (item.kind) {
            case LayoutItem::Kind::Property:
                // The type of the parent is not consulted, so lines outside a widget can use the
                // common properties but not those of a widget type.
                changeProperty(parent, item.key, item.value);
                break;
            case LayoutItem::Kind::UserInfo:
                // Keys the parent already has keep their values.
                root->userInfo.try_emplace(item.key, item.value);
                break;
            case LayoutItem::Kind::Action:
                root->buttonActions.push_back({item.key, item.value});
                break;
            case LayoutItem::Kind::Widget:
                if (item.widget) buildInstance(*item.widget, parent, budget);
                break;
        }
    }
}

// Adds one widget of the layout, then applies its own lines and builds the widgets nested in it.
// An instance skipped for a missing template or for the budget takes its nested widgets with it.
void WidgetManager::buildInstance(const LayoutWidget& instance, Node* parent, LayoutBudget& budget) {
    // The record's template pointer may have been freed by a reload since it was read, so it is never used:
    // the template is looked up again by the name it was read under, and "Error" stands in for one that is
    // no longer registered.
    const WidgetInfo* info = getWidgetInfo(instance.templateName, false);
    if (!info) info = getWidgetInfo(WidgetScenceXMLparse::kErrorTemplate, false);
    if (!info) {
        engine::Log::writef(engine::LogLevel::Warn, "layout: template of %s is gone; instance skipped",
                            instance.name.c_str());
        return;
    }
    // Counting to one more than the remainder is enough for the decision. With 10 left, a tree of
    // 10000 records stops at 11 and is refused, while one of exactly 10 fits and leaves 0.
    size_t nodes = info->recordCount(budget.remaining + 1);
    if (nodes > budget.remaining) {
        if (!budget.logged)
            engine::Log::writef(engine::LogLevel::Warn,
                                "layout: more than %zu widgets; %s and further instances are skipped",
                                kMaximumLayoutNodes, instance.name.c_str());
        // The warning is given once per layout. A refused instance is not charged, so a smaller
        // one that follows may still fit.
        budget.logged = true;
        return;
    }
    budget.remaining -= nodes;
    // The template's properties are applied and its actions started in here, before the instance's
    // own lines. Those lines can override the properties, but an action that reads the node's
    // position while being built sees the one from the template.
    Node* node = createWidget(info, parent);
    if (!node) return;
    // No null test is needed, because createWidget has just attached a record to the node it
    // returned.
    WidgetUserInfo* record = WidgetFun::getUserInfo(node);
    // The template's name gives way to the one from the layout before the items run, so they
    // already see the widget under its instance name.
    record->name = instance.name;
    record->skinName = instance.skinTempName;
    record->fromTemplate = false;
    for (const LayoutItem& item : instance.items) {
        switch (item.kind) {
            case LayoutItem::Kind::Property:
                // Uses the type of the template that was really built, so an instance that fell
                // back to the error template gets the handlers fitting its node.
                changePropertyByType(node, info->type, item.key, item.value);
                break;
            case LayoutItem::Kind::UserInfo:
                // The record already holds the template's user information, so for a key present
                // in both the template's value stays.
                record->userInfo.try_emplace(item.key, item.value);
                break;
            case LayoutItem::Kind::Action:
                // Appended behind the bindings of the template, so on release those run first.
                record->buttonActions.push_back({item.key, item.value});
                break;
            case LayoutItem::Kind::Widget:
                if (item.widget) buildInstance(*item.widget, node, budget);
                break;
        }
    }
}

// Properties -----------------------------------------------------------------------------------------------

void WidgetManager::changePropertyByType(Node* node, std::string_view type, const std::string& key,
                                         const std::string& value) {
    if (!node) return;
    // Both tables are tried, the type's own first. No key stands in both; one added to both would
    // run twice, with the common handler having the last word.
    if (const HandlerTable* table = handlersOfType(type)) apply(*table, node, key, value);
    apply(commonHandlers(), node, key, value);
}

void WidgetManager::changeProperty(Node* node, const std::string& key, const std::string& value) {
    if (node) apply(commonHandlers(), node, key, value);
}

// Release callbacks and button actions ---------------------------------------------------------------------

void WidgetManager::addButtonCB(const std::string& widgetName, engine::Ref* target, ButtonCallback callback) {
    // An empty callback is dropped at registration, so callButtonCallbacks can call its entries
    // without testing them.
    if (!callback) return;
    // Duplicates are not filtered: the same callback registered twice for a name is called twice
    // on each release.
    m_callbacks.push_back({widgetName, target, std::move(callback)});
}

// Calls the callbacks registered under a name. The record is null when a CallButton action is the
// trigger, so a callback must be ready for that.
void WidgetManager::callButtonCallbacks(std::string_view name, Node* node, WidgetUserInfo* info) {
    // Callbacks may register further callbacks; those hear the next release.
    std::vector<ButtonCallback> matching;
    for (const Button_CBInfo& entry : m_callbacks) {
        if (entry.name == name) matching.push_back(entry.callback);
    }
    // A callback may remove the node from the scene; the two references keep node and record alive
    // until the last callback has returned.
    engine::RefPtr<Node> keepNode(node);
    engine::RefPtr<WidgetUserInfo> keepInfo(info);
    for (const ButtonCallback& callback : matching) callback(node, info);
}

void WidgetManager::ButtonReleaseEx(Node* node, engine::Widget::TouchEventType type) {
    // A finished touch counts as a release; the other touch events, a cancelled one among them, do
    // nothing.
    if (type == engine::Widget::TouchEventType::Ended) ButtonAction(node, WidgetFun::getUserInfo(node), true);
}

void WidgetManager::CheckButtonReleaseEx(Node* node, engine::CheckBox::EventType) {
    // The kind of event is ignored, so ticking and unticking run the same callbacks and bindings.
    ButtonAction(node, WidgetFun::getUserInfo(node), true);
}

void WidgetManager::SilderValue(Node* node) {
    WidgetUserInfo* info = WidgetFun::getUserInfo(node);
    if (!info) return;
    callButtonCallbacks(info->name, node, info);
    ButtonAction(node, info, true);
}

// The search starts at the parent, so a node that is itself a layout root is resolved against the
// layout around it. Returns null when no ancestor carries the mark.
Node* WidgetManager::findLayoutRoot(Node* node) {
    for (Node* up = node ? node->getParent() : nullptr; up; up = up->getParent()) {
        WidgetUserInfo* info = WidgetFun::getUserInfo(up);
        if (info && info->layoutRoot) return up;
    }
    return nullptr;
}

// The common end of all release routes: the registered callbacks come first, then the node's
// bindings in their stored order. A node without a record has neither and is ignored.
void WidgetManager::ButtonAction(Node* node, WidgetUserInfo* info, bool /*released*/) {
    if (!node || !info) return;
    engine::RefPtr<Node> keepNode(node);
    engine::RefPtr<WidgetUserInfo> keepInfo(info);
    callButtonCallbacks(info->name, node, info);
    // Looked up after the callbacks have run. If one of them took the node out of the tree there
    // is no root any more, and bindings that name a target find none.
    Node* root = findLayoutRoot(node);
    // A binding may change the bindings (SetUserInfo on itself does not, but a callback could).
    std::vector<stringKeyValue> bindings = info->buttonActions;
    for (const stringKeyValue& binding : bindings) ButtonAction(root, node, binding.key, binding.value);
}

// Carries out one binding. The value holds a target path and, for some keys, further parts
// separated by colons; with a wrong number of parts the binding is dropped silently. Because of
// that strict count, no part may contain a colon itself.
void WidgetManager::ButtonAction(Node* root, Node* node, const std::string& key, const std::string& value) {
    // Paths start at the layout root and not at the pressed node, so a button can reach widgets
    // anywhere in its layout.
    auto target = [root](std::string_view path) {
        return root ? WidgetFun::getChildWidget(root, path) : nullptr;
    };
    if (key == "Show") {
        WidgetFun::setVisible(target(value), true);
    } else if (key == "Hide") {
        WidgetFun::setVisible(target(value), false);
    } else if (key == "Disable") {
        WidgetFun::setEnable(target(value), false);
    } else if (key == "Able") {
        WidgetFun::setEnable(target(value), true);
    } else if (key == "CallAction") {
        std::vector<std::string> parts = utility::split(value, ":");
        if (parts.size() != 2) return;
        WidgetFun::CallAction(target(parts[0]), parts[1]);
    } else if (key == "ActionStart") {
        WidgetFun::ActionStart(target(value));
    } else if (key == "ActionEnd") {
        WidgetFun::ActionEnd(target(value));
    } else if (key == "AutoShow") {
        // Flips the target's own flag, so a visible widget inside a hidden parent is switched off
        // and not shown.
        if (Node* widget = target(value)) widget->setVisible(!widget->isVisible());
    } else if (key == "SetPos") {
        std::vector<std::string> parts = utility::split(value, ":");
        if (parts.size() != 2) return;
        WidgetFun::setPos(target(parts[0]), utility::parsePoint(parts[1]));
    } else if (key == "ButtonProgress") {
        // The value is not used. The binding works for a slider whose direct parent is a progress
        // bar, and copies the slider's value and maximum to it.
        auto* slider = dynamic_cast<SliderMenu*>(node);
        auto* bar = slider ? dynamic_cast<ProgressBarWidget*>(slider->getParent()) : nullptr;
        if (bar) bar->setProgressWithData(slider->getValue(), slider->getMaxValue());
    } else if (key == "AutoMove") {
        // The state is kept on the pressed node and not on the panel: while it is not true the
        // press sends the panel to OutPos and stores "true", and the next one sends it to InPos
        // and stores "false". Two buttons for the same panel each keep their own state.
        bool state = toBool(WidgetFun::getWidgetUserInfo(node, "MoveState"));
        if (Node* widget = target(value)) setBakListVisible(widget, !state, false);
        WidgetFun::setWidgetUserInfo(node, "MoveState", state ? "false" : "true");
    } else if (key == "Move") {
        std::vector<std::string> parts = utility::split(value, ":");
        if (parts.size() != 3) return;
        if (Node* widget = target(parts[0])) {
            // Running actions are stopped first, so that an earlier move cannot pull the widget
            // elsewhere. This also ends scripted actions on it. The parts are path, destination
            // and time, in that order.
            widget->stopAllActions();
            widget->runAction(engine::MoveTo::create(toFloat(parts[2]), utility::parsePoint(parts[1])));
        }
    } else if (key == "StartMove") {
        setBakListVisible(target(value), true, false);
    } else if (key == "BackMove") {
        setBakListVisible(target(value), false, false);
    } else if (key == "SetOder") {
        std::vector<std::string> parts = utility::split(value, ":");
        if (parts.size() != 2) return;
        reorder(target(parts[0]), toInt(parts[1]));
    } else if (key == "SetUserInfo") {
        std::vector<std::string> parts = utility::split(value, ":");
        if (parts.size() != 3) return;
        WidgetFun::setWidgetUserInfo(target(parts[0]), parts[1], parts[2]);
    } else if (key != "Sound") {
        // Sound is passed over without a message; other unknown keys are reported at debug level
        // and the remaining bindings still run.
        engine::Log::writef(engine::LogLevel::Debug, "widgets: unknown button action %s", key.c_str());
    }
}

// Moves a panel between the OutPos and InPos stored in its user information. MoveTime gives the
// duration, and without it the move takes 0 seconds.
void WidgetManager::setBakListVisible(Node* node, bool out, bool immediately) {
    WidgetUserInfo* info = WidgetFun::getUserInfo(node);
    if (!info) return;
    const std::string* position = info->find(out ? "OutPos" : "InPos");
    if (!position) {
        // Sliding to (0, 0) because a layout forgot the position would throw the panel off screen.
        engine::Log::writef(engine::LogLevel::Warn, "widgets: %s has no %s; it stays", info->name.c_str(),
                            out ? "OutPos" : "InPos");
        return;
    }
    engine::Vec2 destination = utility::parsePoint(*position);
    const std::string* time = info->find("MoveTime");
    // Stopped only once the destination is known, so a panel without a position keeps whatever it
    // is doing. Otherwise an opposite slide still in progress would compete with the new one.
    node->stopAllActions();
    if (immediately)
        node->setPosition(destination);
    else
        node->runAction(engine::MoveTo::create(time ? toFloat(*time) : 0, destination));
}

// Scripted actions -----------------------------------------------------------------------------------------

WidgetManager::ActionHandle WidgetManager::findHandle(Node* node, const ZWActionInfo* action) const {
    // Turns a bare action pointer into a handle that owns the action's tree where that is
    // possible. The fallback at the end gives a handle that owns nothing but is not null, so it
    // passes the null tests in startAction.
    if (!action) return nullptr;
    // Ownership is held by the topmost record of a tree, so the search compares tops and not the
    // inner action.
    const ZWActionInfo* top = action;
    while (top->parent) top = top->parent;
    if (const WidgetInfo* info = templateOf(node)) {
        for (const std::shared_ptr<const ZWActionInfo>& root : info->actions) {
            // The aliasing constructor of shared_ptr shares ownership of the root while pointing
            // at the inner action, so the whole tree lives as long as the handle does.
            if (root.get() == top) return ActionHandle(root, action);
        }
    }
    // Not from this node's template: the caller keeps the record alive.
    return ActionHandle(ActionHandle(), action);
}

// Searches the trees of this node's own template in order and returns the first match, so a
// repeated name hides the later one. After a skin reload an old node finds nothing here.
WidgetManager::ActionHandle WidgetManager::findByName(Node* node, std::string_view name) const {
    const WidgetInfo* info = templateOf(node);
    if (!info) return nullptr;
    for (const std::shared_ptr<const ZWActionInfo>& root : info->actions) {
        if (const ZWActionInfo* found = root->find(name)) return ActionHandle(root, found);
    }
    return nullptr;
}

// Starts the trees of the template that are not marked saveAction; the marked ones wait until they
// are started by name. Each tree is started on its own, so they run side by side.
void WidgetManager::CreateAction(Node* node) {
    const WidgetInfo* info = templateOf(node);
    if (!info) return;
    for (const std::shared_ptr<const ZWActionInfo>& root : info->actions) {
        if (!root->saveAction) startAction(node, root);
    }
}

void WidgetManager::CreateAction(Node* node, const ZWActionInfo* action) {
    if (node && action) startAction(node, findHandle(node, action));
}

// Skips the given action and starts what follows it, as if it had just ended.
void WidgetManager::NextCreateAction(Node* node, const ZWActionInfo* action) {
    if (node && action) startChildren(node, findHandle(node, action));
}

const ZWActionInfo* WidgetManager::getAction(Node* node, std::string_view name) const {
    // The result is a bare pointer without ownership, so it should not be kept beyond a
    // clearWidgetSkin.
    return findByName(node, name).get();
}

const ZWActionInfo* WidgetManager::getAction(const ZWActionInfo* action, std::string_view name) {
    return action ? action->find(name) : nullptr;
}

void WidgetManager::createActionByName(Node* node, std::string_view name) {
    if (ActionHandle action = findByName(node, name)) startAction(node, action);
}

// Climbs from the node itself through its ancestors and returns the nearest with the tag;
// descendants are not searched.
Node* WidgetManager::getNodeByTag(Node* node, int tag) {
    for (Node* up = node; up; up = up->getParent()) {
        if (up->getTag() == tag) return up;
    }
    return nullptr;
}

// All children start together and run in parallel; a sequence is written by nesting one action in
// another. Each child handle shares the ownership of its parent's handle.
void WidgetManager::startChildren(Node* node, const ActionHandle& action) {
    for (const std::unique_ptr<ZWActionInfo>& child : action->children)
        startAction(node, ActionHandle(action, child.get()));
}

// The built actions reach the manager through Instance() rather than a captured pointer, so an action that
// outlives a torn-down manager (tests) never calls into freed memory.
void WidgetManager::startAction(Node* node, const ActionHandle& action) {
    if (!node || !action) return;
    bool startsChildren = false;
    engine::FiniteTimeAction* built = buildAction(node, action, startsChildren);
    // Kinds without an engine action take no time, so their children start at once in the same
    // call.
    if (!built) {
        startChildren(node, action);
        return;
    }
    // An action that starts its children itself must not get the follow-up step below, or they
    // would start twice.
    if (startsChildren) {
        node->runAction(built);
        return;
    }
    // Children start when the action ends, unless the node left the scene (removed itself) meanwhile.
    engine::CallFunc* next = engine::CallFunc::create([node, action] {
        if (node->isRunning()) Instance().startChildren(node, action);
    });
    node->runAction(engine::Sequence::create({built, next}));
}

// Gives the caller the action alone, not yet running and without the step that starts the
// children. Returns null for kinds that have no engine action.
engine::FiniteTimeAction* WidgetManager::OnCreateAction(Node* node, const ZWActionInfo* action) {
    if (!node || !action) return nullptr;
    bool startsChildren = false;
    return buildAction(node, findHandle(node, action), startsChildren);
}

// Translates one record into an engine action, with the kind choosing both the record class for
// the cast and the action. Random values are drawn here and not while the action runs, so one
// start uses fixed numbers and the next draws new ones. The handle must not be null. A null result
// tells startAction to go straight on to the children.
engine::FiniteTimeAction* WidgetManager::buildAction(Node* node, const ActionHandle& handle,
                                                     bool& startsChildren) {
    const ZWActionInfo& action = *handle;
    const std::string& kind = action.kind;
    utility::UserInfoReader reader = userInfoReader(node);
    auto randFloat = [&reader](const RandFloat& value) { return utility::getRandFloat(value, reader); };
    auto randPos = [&reader](const RandPos& value) { return utility::getRandPos(value, reader); };
    auto instant = [](std::function<void()> effect) { return engine::CallFunc::create(std::move(effect)); };

    if (kind == "EmptyAction" || kind == "PlaySound") return nullptr;
    if (kind == "WaiteTime") {
        return engine::DelayTime::create(randFloat(static_cast<const ZWActionWaiteTime&>(action).time));
    }
    if (kind == "SetPos") {
        engine::Vec2 position = randPos(static_cast<const ZWActionSetPos&>(action).pos);
        return instant([node, position] { node->setPosition(position); });
    }
    if (kind == "RemoveSelf") {
        // Tag 0 stands for the node itself; any other tag names the nearest match among the node
        // and its ancestors. Once the node has left the scene, the children of this action do not
        // start.
        int tag = static_cast<const ZWActionRemoveSelf&>(action).parentTag;
        return instant([node, tag] {
            Node* removed = tag == 0 ? node : getNodeByTag(node, tag);
            if (removed) removed->removeFromParent();
        });
    }
    if (kind == "Visible") {
        bool visible = static_cast<const ZWActionSetVisible&>(action).visible;
        return instant([node, visible] { node->setVisible(visible); });
    }
    if (kind == "StopAllAction") {
        // Stopping every action stops this chain too, so the children are started from here.
        startsChildren = true;
        // The stop comes first, since children started before it would be stopped along with
        // everything else.
        return instant([node, handle] {
            node->stopAllActions();
            Instance().startChildren(node, handle);
        });
    }
    if (kind == "SetOder") {
        int order = static_cast<const ZWActionSetOder&>(action).order;
        return instant([node, order] { reorder(node, order); });
    }
    if (kind == "SplineTo") {
        const auto& record = static_cast<const ZWActionSplineTo&>(action);
        float time = randFloat(record.time);
        // A curve needs two points or more; with fewer the action just waits for its time, so the
        // children still start when expected.
        if (record.points.size() < 2) return engine::DelayTime::create(time);
        std::vector<engine::Vec2> points;
        for (const RandPos& point : record.points) points.push_back(randPos(point));
        return engine::CardinalSplineTo::create(time, std::move(points), randFloat(record.tension));
    }
    if (kind == "BizerTo") {
        const auto& record = static_cast<const ZWActionBizerTo&>(action);
        // The first control point is the node's position at build time, so pos1 alone shapes the
        // curve.
        engine::BezierConfig config{node->getPosition(), randPos(record.pos1), randPos(record.destPos)};
        return engine::BezierTo::create(randFloat(record.time), config);
    }
    if (kind == "BizerBy") {
        const auto& record = static_cast<const ZWActionBizerBy&>(action);
        engine::Vec2 destination = randPos(record.destPos);
        engine::Vec2 control = randPos(record.pos1);
        // An x of 0 counts as not given and is moved halfway: a destination of (200, 0) with pos1
        // at (0, 80) gives the control point (100, 80). A control point at x = 0 can therefore not
        // be requested.
        if (control.x == 0) control.x = destination.x / 2;
        return engine::BezierBy::create(randFloat(record.time), {{0, 0}, control, destination});
    }
    if (kind == "MoveTo" || kind == "MoveToBySpd") {
        bool bySpeed = kind == "MoveToBySpd";
        const RandPos& pos = bySpeed ? static_cast<const ZWActionMoveToBySpd&>(action).pos
                                     : static_cast<const ZWActionMoveTo&>(action).pos;
        bool destX = bySpeed ? static_cast<const ZWActionMoveToBySpd&>(action).destX
                             : static_cast<const ZWActionMoveTo&>(action).destX;
        bool destY = bySpeed ? static_cast<const ZWActionMoveToBySpd&>(action).destY
                             : static_cast<const ZWActionMoveTo&>(action).destY;
        engine::Vec2 destination = randPos(pos);
        // The flags make an axis relative to where the node is now: at x = 30 a pos of 100 leads
        // to 130 with destX set, and to 100 without it.
        if (destX) destination.x += node->getPositionX();
        if (destY) destination.y += node->getPositionY();
        float time = 0;
        if (bySpeed) {
            float speed = randFloat(static_cast<const ZWActionMoveToBySpd&>(action).moveSpeed);
            // A distance of 300 at speed 150 takes 2 seconds. A speed of 0 or less would divide by
            // zero or give a negative time, so the node arrives at once instead.
            time = speed > 0 ? node->getPosition().distance(destination) / speed : 0;
        } else {
            time = randFloat(static_cast<const ZWActionMoveTo&>(action).time);
        }
        return engine::MoveTo::create(time, destination);
    }
    if (kind == "MoveBy") {
        const auto& record = static_cast<const ZWActionMoveBy&>(action);
        return engine::MoveBy::create(randFloat(record.time), randPos(record.pos));
    }
    if (kind == "Gravity") {
        const auto& record = static_cast<const ZWActionGravity&>(action);
        return GravityAction::create(randFloat(record.time), randFloat(record.gravity));
    }
    if (kind == "SetScale") {
        float scale = randFloat(static_cast<const ZWActionSetScale&>(action).scale);
        return instant([node, scale] { node->setScale(scale); });
    }
    if (kind == "ScaleTo") {
        const auto& record = static_cast<const ZWActionScaleTo&>(action);
        return engine::ScaleTo::create(randFloat(record.time), randFloat(record.scale));
    }
    if (kind == "ScaleXTo") {
        const auto& record = static_cast<const ZWActionScaleXTo&>(action);
        // ScaleTo drives both axes, so the current vertical scale is passed as its target to hold
        // it still. It is read when the action is built; another action changing that axis at the
        // same time would compete with this one. ScaleYTo mirrors this.
        return engine::ScaleTo::create(randFloat(record.time), randFloat(record.scaleX), node->getScaleY());
    }
    if (kind == "ScaleYTo") {
        const auto& record = static_cast<const ZWActionScaleYTo&>(action);
        return engine::ScaleTo::create(randFloat(record.time), node->getScaleX(), randFloat(record.scaleY));
    }
    if (kind == "SetProgress") {
        float percent = randFloat(static_cast<const ZWActionSetProgress&>(action).percent);
        return instant([node, percent] {
            // The class is tested when the step runs; on a node that is not a progress timer it
            // has no effect.
            if (auto* timer = dynamic_cast<engine::ProgressTimer*>(node)) timer->setPercentage(percent);
        });
    }
    if (kind == "ProgressTo") {
        const auto& record = static_cast<const ZWActionProgressTo&>(action);
        float time = randFloat(record.time);
        // On anything but a progress timer the action only takes its time.
        if (!dynamic_cast<engine::ProgressTimer*>(node)) return engine::DelayTime::create(time);
        return engine::ProgressTo::create(time, randFloat(record.percent));
    }
    if (kind == "SetSize") {
        engine::Vec2 size = randPos(static_cast<const ZWActionSetSize&>(action).size);
        return instant([node, size] { node->setContentSize({size.x, size.y}); });
    }
    if (kind == "SizeTo") {
        const auto& record = static_cast<const ZWActionSizeTo&>(action);
        engine::Vec2 size = randPos(record.size);
        return SizeTo::create(randFloat(record.time), {size.x, size.y});
    }
    if (kind == "SetAple") {
        // Given as a 0..1 fraction like the "Aple" property, so 0.5 sets an opacity of 128.
        std::uint8_t opacity = fractionToByte(randFloat(static_cast<const ZWActionSetAple&>(action).aple));
        return instant([node, opacity] { node->setOpacity(opacity); });
    }
    if (kind == "ApleTo") {
        const auto& record = static_cast<const ZWActionApleTo&>(action);
        return engine::FadeTo::create(randFloat(record.time), fractionToByte(randFloat(record.aple)));
    }
    if (kind == "SetRota") {
        float rotation = randFloat(static_cast<const ZWActionSetRota&>(action).rota);
        return instant([node, rotation] { node->setRotation(rotation); });
    }
    if (kind == "RotaTo") {
        const auto& record = static_cast<const ZWActionRotaTo&>(action);
        return engine::RotateTo::create(randFloat(record.time), randFloat(record.rota));
    }
    if (kind == "RotaBy") {
        const auto& record = static_cast<const ZWActionRotaBy&>(action);
        return engine::RotateBy::create(randFloat(record.time), randFloat(record.rota));
    }
    if (kind == "CreateWidget") {
        const auto& record = static_cast<const ZWActionCreateWidget&>(action);
        // The fields are copied out because the step runs later and captures plain values, not the
        // record.
        std::string name = record.widgetName;
        bool rootNode = record.rootNode;
        engine::Vec2 offset = record.offsetPos;
        return instant([node, name, rootNode, offset] {
            WidgetManager& manager = Instance();
            // The template is looked up when the step runs, so one registered after the action was
            // built is found and a removed one is reported instead of used.
            const WidgetInfo* info = manager.getWidgetInfo(name, false);
            // With rootNode the new widget becomes a sibling of the node and stays when the node
            // is removed; otherwise it is a child and goes with it.
            Node* parent = rootNode ? node->getParent() : node;
            if (!info || !parent) {
                engine::Log::writef(engine::LogLevel::Warn, "actions: CreateWidget %s: %s", name.c_str(),
                                    info ? "the node has no parent" : "no such template");
                return;
            }
            Node* created = manager.createWidget(info, parent);
            // For a child the offset is not used, and the position from its own template stands.
            if (created && rootNode) {
                // The offset turns and scales with the node (its translation is the position added).
                const engine::AffineTransform& transform = node->getNodeToParentTransform();
                // A node scaled by 2 and not rotated has a = d = 2 and b = c = 0, so an offset of
                // (10, 5) becomes (20, 10) in the parent's coordinates.
                engine::Vec2 turned{transform.a * offset.x + transform.c * offset.y,
                                    transform.b * offset.x + transform.d * offset.y};
                created->setPosition(node->getPosition() + turned);
            }
        });
    }
    if (kind == "RunAnim") {
        std::string name = static_cast<const ZWActionRunAnim&>(action).animName;
        return instant([node, name] { WidgetFun::runAnim(node, name); });
    }
    if (kind == "SetTxt") {
        std::string text = static_cast<const ZWActionSetTxt&>(action).txt;
        return instant([node, text] { WidgetFun::setTextStr(node, text); });
    }
    if (kind == "CallAction") {
        // The whole handle is captured, because the call may look for its target among the
        // ancestors of this record.
        return instant([node, handle] { Instance().runCallAction(node, handle); });
    }
    if (kind == "CallButton") {
        std::string name = static_cast<const ZWActionCallButton&>(action).buttonName;
        // The callbacks receive no record here, even if the node has one.
        return instant([node, name] { Instance().callButtonCallbacks(name, node, nullptr); });
    }
    if (kind == "SetImage") {
        // Resolved against the node's user information while building, so a value changed before
        // the step runs is not picked up.
        std::string file =
            utility::getUserString(static_cast<const ZWActionSetImage&>(action).imageFile, reader);
        return instant([node, file] { WidgetFun::setImagic(node, file, true); });
    }
    engine::Log::writef(engine::LogLevel::Debug, "actions: unknown kind %s only starts its children",
                        kind.c_str());
    return nullptr;
}

void WidgetManager::runCallAction(Node* node, const ActionHandle& handle) {
    // The cast relies on the handle coming from the CallAction branch of buildAction.
    const auto& record = static_cast<const ZWActionCallAction&>(*handle);
    Node* target =
        record.otherNodeName.empty() ? node : WidgetFun::getChildWidget(node, record.otherNodeName);
    if (!target) return;
    ActionHandle chosen;
    // The three names are tried in turn and a later one replaces an earlier choice. An action from
    // the node's own template is still started on the target, so a node can run its action on
    // another widget. If otherActionName is given but not found, the earlier choice is lost.
    if (!record.selfActionName.empty()) chosen = findByName(node, record.selfActionName);
    if (!record.otherActionName.empty()) chosen = findByName(target, record.otherActionName);
    if (!record.actionParentName.empty()) {
        // Climbs from the record towards its root and takes the nearest ancestor of that name,
        // which is how a script loops back to an earlier step. If none matches, the choice made
        // above stands.
        for (const ZWActionInfo* up = record.parent; up; up = up->parent) {
            if (up->name == record.actionParentName) {
                // The ancestor lies in the same tree, so the handle's ownership covers it as well.
                chosen = ActionHandle(handle, up);
                break;
            }
        }
    }
    // Started on the next frame (the action manager's rule), so a loop of instants advances once per frame.
    if (chosen) startAction(target, chosen);
}
