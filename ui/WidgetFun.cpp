// The widget helpers: lookups, texts, images and states of the nodes the widget manager builds.
#include "ui/WidgetFun.h"

#include <cmath>

#include "engine/Log.h"
#include "engine/render/Label.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/LabelBMFont.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/EditBox.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/Menu.h"
#include "engine/widgets/ProgressTimer.h"
#include "engine/widgets/Scale9Sprite.h"
#include "ui/AnimationWidget.h"
#include "ui/ColorTxt.h"
#include "ui/FallbackSprite.h"
#include "ui/ProgressBarWidget.h"
#include "ui/ScriptedActions.h"
#include "ui/SelectBox.h"
#include "ui/SliderMenu.h"
#include "ui/WidgetManager.h"

using engine::Node;

namespace {

// Handed to the button by setButtonImagic when its caller asks for a tint.
constexpr engine::Color3B kPressedTint{150, 150, 150};

// The displayed size of a node: content size times scale.
engine::Size displayedSize(const Node* node) {
    // Callers measure with this before changing an image, because the change can alter the content
    // size, and hand the result to restoreDisplayedSize afterwards.
    const engine::Size& size = node->getContentSize();
    return {size.width * node->getScaleX(), size.height * node->getScaleY()};
}

// Scales node so that its displayed size becomes target again (axes with no content keep their scale).
void restoreDisplayedSize(Node* node, engine::Size target) {
    const engine::Size& size = node->getContentSize();
    // A node 100 wide at scale 0.5 shows 50; if its new image is 200 wide, the scale becomes 50 /
    // 200 = 0.25. The test on each axis also avoids dividing by zero.
    if (size.width > 0) node->setScaleX(target.width / size.width);
    if (size.height > 0) node->setScaleY(target.height / size.height);
}

engine::Texture2D* loadTexture(const std::string& fileName) {
    // An empty name gives null just as a failed load does, so callers need a single test.
    if (fileName.empty()) return nullptr;
    return engine::TextureCache::instance().addImage(fileName);
}

SelectBox::ChangeCallback adapt(std::function<void(Node*, bool)> callback) {
    // An empty callback must stay empty: wrapped in the lambda it would look callable and throw
    // when the box invoked it.
    if (!callback) return {};
    return [callback = std::move(callback)](SelectBox* box, bool selected) { callback(box, selected); };
}

// Checks the direct children of node before descending, so a child wins over a deeper node of the
// same name. The descent then finishes the whole subtree of one child before it turns to the next,
// so among deeper matches the nearest to the root need not win. node must not be null.
Node* depthFirst(Node* node, std::string_view name) {
    for (Node* child : node->getChildren()) {
        if (WidgetUserInfo* info = WidgetFun::getUserInfo(child); info && info->name == name) return child;
    }
    // Children without user information cannot match by name but are still searched, so plain
    // container nodes do not hide the widgets below them.
    for (Node* child : node->getChildren()) {
        if (Node* found = depthFirst(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

// Lookup ---------------------------------------------------------------------------------------------------

Node* WidgetFun::getChildWidgetByName(Node* node, std::string_view name) {
    // Passing null through lets the path overloads hand a failed lookup straight on without
    // testing it.
    if (!node) return nullptr;
    // The start node itself counts as a match and comes before its descendants.
    if (WidgetUserInfo* info = getUserInfo(node); info && info->name == name) return node;
    return depthFirst(node, name);
}

Node* WidgetFun::getChildWidget(Node* node, std::string_view path) {
    size_t colon = path.find(':');
    // Only a path with exactly one colon is split. With none, or with two or more as in "a:b:c",
    // the whole text is taken as a single name.
    if (colon == std::string_view::npos || path.find(':', colon + 1) != std::string_view::npos)
        return getChildWidgetByName(node, path);
    // "panel:ok" finds panel first and then searches from it for ok, which separates equal names
    // in different panels. If the first part is missing, the null goes through the second lookup
    // and comes out as null.
    return getChildWidgetByName(getChildWidgetByName(node, path.substr(0, colon)), path.substr(colon + 1));
}

WidgetUserInfo* WidgetFun::getUserInfo(Node* node) {
    // A user object of another type gives null too, so such a node is treated as having no widget
    // information.
    return node ? dynamic_cast<WidgetUserInfo*>(node->getUserObject()) : nullptr;
}

engine::ListView* WidgetFun::getListViewWidget(Node* node, std::string_view path) {
    return dynamic_cast<engine::ListView*>(getChildWidget(node, path));
}

// User information -----------------------------------------------------------------------------------------

std::string WidgetFun::getUserInfoValue(const WidgetUserInfo* info, std::string_view key) {
    // Missing information and a missing key give the same marker text, not an empty string. Read
    // through the node forms of the run-time values it parses to 0 as a number, but getUserString
    // returns the marker itself.
    if (!info) return kNotFind;
    const std::string* value = info->find(key);
    return value ? *value : kNotFind;
}

std::string WidgetFun::getWidgetUserInfo(Node* node, std::string_view key) {
    return getUserInfoValue(getUserInfo(node), key);
}

std::string WidgetFun::getWidgetUserInfo(Node* node, std::string_view path, std::string_view key) {
    // A path that finds nothing becomes a null node, which ends in the same marker text as a
    // missing key.
    return getWidgetUserInfo(getChildWidget(node, path), key);
}

void WidgetFun::setWidgetUserInfo(Node* node, const std::string& key, const std::string& value) {
    if (!node) return;
    WidgetUserInfo* info = getUserInfo(node);
    // A user object of another type also counts as none here and is replaced. The new object gets
    // only the entry below; its name and type are not set by this method.
    if (!info) {
        info = WidgetUserInfo::create();
        node->setUserObject(info);
    }
    info->userInfo[key] = value;
}

void WidgetFun::setWidgetUserInfo(Node* node, std::string_view path, const std::string& key,
                                  const std::string& value) {
    setWidgetUserInfo(getChildWidget(node, path), key, value);
}

// Text -----------------------------------------------------------------------------------------------------

void WidgetFun::setTextStr(Node* node, const std::string& text) {
    if (!node) return;
    // The first matching kind takes the text and the chain ends; a node of another kind is left
    // alone without a log line.
    if (auto* label = dynamic_cast<engine::Label*>(node)) {
        label->setString(text);
    } else if (auto* atlas = dynamic_cast<engine::LabelAtlas*>(node)) {
        atlas->setString(text);
    } else if (auto* bitmapLabel = dynamic_cast<engine::LabelBMFont*>(node)) {
        bitmapLabel->setString(text);
    } else if (auto* edit = dynamic_cast<engine::EditBox*>(node)) {
        edit->setText(text);
    } else if (auto* button = dynamic_cast<engine::Button*>(node)) {
        button->setTitleText(text);
    } else if (auto* colorText = dynamic_cast<ColorTxt*>(node)) {
        colorText->setShowTxt(text);
    }
}

void WidgetFun::setTextStr(Node* node, std::string_view path, const std::string& text) {
    setTextStr(getChildWidget(node, path), text);
}

std::string WidgetFun::getTextStr(Node* node) {
    // dynamic_cast of a null node gives null, so no separate null test is needed. There is no
    // branch for ColorTxt: its text can be set through setTextStr but reads back as empty here.
    if (auto* label = dynamic_cast<engine::Label*>(node)) return label->getString();
    if (auto* atlas = dynamic_cast<engine::LabelAtlas*>(node)) return atlas->getString();
    if (auto* bitmapLabel = dynamic_cast<engine::LabelBMFont*>(node)) return bitmapLabel->getString();
    if (auto* edit = dynamic_cast<engine::EditBox*>(node)) return edit->getText();
    if (auto* button = dynamic_cast<engine::Button*>(node)) return button->getTitleText();
    return {};
}

std::string WidgetFun::getText(Node* node, std::string_view name) {
    return getTextStr(getChildWidget(node, name));
}

std::string WidgetFun::fillPlaceholders(std::string pattern, std::initializer_list<std::string_view> values) {
    size_t from = 0;
    // Each value replaces the next "#" from left to right. Marks left over when the values run out
    // stay in the text.
    for (std::string_view value : values) {
        size_t mark = pattern.find('#', from);
        // More values than marks is no error; the surplus is dropped.
        if (mark == std::string::npos) break;
        pattern.replace(mark, 1, value);
        // Searching on behind the inserted value keeps a "#" inside it from counting as a mark:
        // "#/#" with "#1" and "9" gives "#1/9".
        from = mark + value.size();
    }
    return pattern;
}

void WidgetFun::setPlaceTextKey(Node* node, std::string_view key, const std::string& value) {
    if (!node) return;
    // The pattern stays in the user information and fillPlaceholders works on a copy, so the same
    // node can be filled again with a new value.
    const std::string* pattern = getUserInfo(node) ? getUserInfo(node)->find(key) : nullptr;
    // With the pattern "Lv #" the value "5" shows "Lv 5"; without a pattern the value is shown
    // alone.
    setTextStr(node, pattern ? fillPlaceholders(*pattern, {value}) : value);
}

void WidgetFun::setPlaceTextKey(Node* node, std::string_view path, std::string_view key,
                                const std::string& value) {
    setPlaceTextKey(getChildWidget(node, path), key, value);
}

void WidgetFun::setPlaceText(Node* node, const std::string& value) {
    // "Txt" is the user-information key that holds the pattern, not the text to show.
    setPlaceTextKey(node, "Txt", value);
}

void WidgetFun::setPlaceText(Node* node, std::string_view path, const std::string& value) {
    setPlaceTextKey(getChildWidget(node, path), "Txt", value);
}

void WidgetFun::setPlaceTextKey2(Node* node, std::string_view key, const std::string& value1,
                                 const std::string& value2) {
    if (!node) return;
    const std::string* pattern = getUserInfo(node) ? getUserInfo(node)->find(key) : nullptr;
    // Without a pattern the two values are joined with nothing between them, so "3" and "/10" show
    // "3/10".
    setTextStr(node, pattern ? fillPlaceholders(*pattern, {value1, value2}) : value1 + value2);
}

void WidgetFun::setPlaceTextKey2(Node* node, std::string_view path, std::string_view key,
                                 const std::string& value1, const std::string& value2) {
    setPlaceTextKey2(getChildWidget(node, path), key, value1, value2);
}

void WidgetFun::setEditeText(Node* node, const std::string& text) {
    // Edit boxes only; setTextStr also accepts them, but this form leaves each other kind of node
    // untouched.
    if (auto* edit = dynamic_cast<engine::EditBox*>(node)) edit->setText(text);
}

std::string WidgetFun::getEditeText(Node* node, std::string_view path) {
    auto* edit = dynamic_cast<engine::EditBox*>(getChildWidget(node, path));
    // A missing node, a node of another kind and an empty edit box all read as empty text.
    return edit ? edit->getText() : std::string();
}

std::string WidgetFun::getCommonString(const std::string& text, size_t maxBytes) {
    // The limit counts bytes of the text, not characters, and leaves out the dots appended below.
    if (text.size() <= maxBytes) return text;
    size_t copied = 0;
    // Whole sequences are copied until the limit is reached, so the last one may pass it: with
    // three-byte characters and a limit of 4, two characters or 6 bytes are kept. Cutting at the
    // limit itself would split the second one.
    while (copied < maxBytes && copied < text.size()) {
        auto lead = static_cast<unsigned char>(text[copied]);
        // The sequence length from the lead byte; a stray continuation or invalid byte counts alone.
        size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
        // A sequence cut off by the end of the text is left out, so the result does not end in
        // part of a character.
        if (copied + length > text.size()) break;
        copied += length;
    }
    std::string result = text.substr(0, copied);
    // The dots appear only if something was left out. A text of two three-byte characters with a
    // limit of 4 comes back whole and without them.
    if (copied < text.size()) result += "...";
    return result;
}

// Images ---------------------------------------------------------------------------------------------------

engine::Sprite* WidgetFun::createSprite(const std::string& fileName) {
    return FallbackSprite::create(fileName);
}

engine::Sprite* WidgetFun::createSprite(const WidgeTextureInfo& textureInfo) {
    return FallbackSprite::create(textureInfo);
}

bool WidgetFun::setTexture(engine::Sprite* sprite, const WidgeTextureInfo& textureInfo) {
    if (!sprite) return false;
    engine::Texture2D* texture = loadTexture(textureInfo.file);
    // The texture is loaded before the sprite is touched, so a failed load leaves both picture and
    // rectangle as they were.
    if (!texture) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "widgets: image \"%s\" cannot be loaded; the old one stays",
                            textureInfo.file.c_str());
        return false;
    }
    sprite->setTexture(texture);
    // The rectangle is set after the texture so that it applies to the new image.
    if (textureInfo.useRect) sprite->setTextureRect(textureInfo.rect);
    return true;
}

bool WidgetFun::setImagic(Node* node, const std::string& fileName, bool keepSize) {
    if (!node) return false;
    // Loading comes first for each kind of node, including those that are given the file name
    // below. A bad name therefore ends here, before anything has changed.
    engine::Texture2D* texture = loadTexture(fileName);
    if (!texture) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "widgets: image \"%s\" cannot be loaded; the old one stays", fileName.c_str());
        return false;
    }
    // Must be measured before the branches below, which can change the content size.
    engine::Size before = displayedSize(node);
    if (auto* sprite = dynamic_cast<engine::Sprite*>(node)) {
        sprite->setTexture(texture);
    } else if (auto* slice = dynamic_cast<engine::Scale9Sprite*>(node)) {
        // Copied before setTexture, because the test below needs the size the sprite had with its
        // old image.
        engine::Size size = slice->getContentSize();
        slice->setTexture(texture);
        // A nine-slice sprite keeps its preferred size; only a fresh one takes the image's size.
        if (size.width <= 0 || size.height <= 0) slice->setPreferredSize(texture->contentSize());
    } else if (auto* button = dynamic_cast<engine::Button*>(node)) {
        button->loadTextureNormal(fileName);
    } else if (auto* checkBox = dynamic_cast<engine::CheckBox*>(node)) {
        // Only the first image is supplied; the other four names are passed empty.
        checkBox->loadTextures(fileName, {}, {}, {}, {});
    } else if (auto* layout = dynamic_cast<engine::Layout*>(node)) {
        layout->setBackGroundImage(fileName);
    } else if (auto* timer = dynamic_cast<engine::ProgressTimer*>(node)) {
        if (timer->getSprite()) timer->getSprite()->setTexture(texture);
        timer->setSprite(timer->getSprite());
    } else if (auto* item = dynamic_cast<engine::MenuItemSprite*>(node)) {
        item->setNormalImage(engine::Sprite::createWithTexture(texture));
    } else {
        // The image was loaded, but this kind of node has no way to show it here, so the caller
        // gets false as for a failed load.
        return false;
    }
    // Without keepSize the node keeps its scale, so an image of another size also changes the size
    // on screen.
    if (keepSize) restoreDisplayedSize(node, before);
    return true;
}

bool WidgetFun::setImagic(Node* node, std::string_view path, const std::string& fileName, bool keepSize) {
    return setImagic(getChildWidget(node, path), fileName, keepSize);
}

bool WidgetFun::setPlaceImagicKey(Node* node, std::string_view key) {
    // The value stored under key is the image's file name. A missing key and an image that cannot
    // be loaded both give false.
    const std::string* file = getUserInfo(node) ? getUserInfo(node)->find(key) : nullptr;
    return file && setImagic(node, *file, false);
}

void WidgetFun::setImagicPercent(Node* node, float fraction) {
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    if (!sprite || !sprite->getTexture()) return;
    engine::Texture2D* texture = sprite->getTexture();
    // Shows the left part of the texture at full height: 200 by 40 pixels with fraction 0.25 gives
    // a rectangle 50 wide and 40 high. The fraction is not clamped here, so callers keep it within
    // 0 to 1.
    sprite->setTextureRect({0, 0, static_cast<float>(texture->pixelsWide()) * fraction,
                            static_cast<float>(texture->pixelsHigh())});
}

bool WidgetFun::setButtonImagic(Node* node, const std::string& fileName, bool tint) {
    auto* button = dynamic_cast<engine::Button*>(node);
    if (!button) return false;
    // Loaded here just to learn whether it works; the button then receives the name, not this
    // texture.
    if (!loadTexture(fileName)) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "widgets: image \"%s\" cannot be loaded; the old one stays", fileName.c_str());
        return false;
    }
    engine::Size before = displayedSize(button);
    button->loadTextureNormal(fileName);
    if (tint) button->setPressedTint(kPressedTint);
    // A button's displayed size is kept in each case here, whereas setImagic leaves that choice to
    // keepSize.
    restoreDisplayedSize(button, before);
    return true;
}

engine::MenuItemSprite* WidgetFun::createMenu(const std::string& normal, const std::string& pressed,
                                              const std::string& disabled) {
    // The normal image is created even for an empty name, while an empty pressed or disabled name
    // passes null instead of a sprite.
    engine::Sprite* normalImage = createSprite(normal);
    engine::Sprite* pressedImage = pressed.empty() ? nullptr : createSprite(pressed);
    engine::Sprite* disabledImage = disabled.empty() ? nullptr : createSprite(disabled);
    return engine::MenuItemSprite::create(normalImage, pressedImage, disabledImage);
}

// State ----------------------------------------------------------------------------------------------------

void WidgetFun::setVisible(Node* node, bool visible) {
    if (!node) return;
    // A direct change wins over a delayed one still pending (a panel hidden mid-delay stays hidden).
    node->stopAllActionsByTag(kVisibleByTimeTag);
    node->setVisible(visible);
}

void WidgetFun::setVisible(Node* node, std::string_view path, bool visible) {
    setVisible(getChildWidget(node, path), visible);
}

bool WidgetFun::isWidgetVisble(Node* node, std::string_view path) {
    Node* found = getChildWidget(node, path);
    // Looks at the node's own flag only; a visible node under a hidden parent still gives true.
    // utility::isAllVisible checks the ancestors too.
    return found && found->isVisible();
}

void WidgetFun::setVisibleByTime(Node* node, float seconds, bool visible) {
    if (!node) return;
    // A newer delayed change replaces the pending one; otherwise both would run and the later to
    // expire would decide.
    node->stopAllActionsByTag(kVisibleByTimeTag);
    VisibleAction* action = VisibleAction::create(seconds, visible);
    // The tag is what lets setVisible and the next delayed call find and stop this action.
    action->setTag(kVisibleByTimeTag);
    node->runAction(action);
}

void WidgetFun::setVisibleByTime(Node* node, std::string_view path, float seconds, bool visible) {
    setVisibleByTime(getChildWidget(node, path), seconds, visible);
}

void WidgetFun::setEnable(Node* node, bool enabled) {
    if (auto* widget = dynamic_cast<engine::Widget*>(node)) {
        widget->setBright(enabled);
        widget->setEnabled(enabled);
        // Only buttons and check boxes take touches by nature; a container enabled again must not start
        // swallowing the touches meant for what lies behind it.
        if (dynamic_cast<engine::Button*>(node) || dynamic_cast<engine::CheckBox*>(node))
            widget->setTouchEnabled(enabled);
    } else if (auto* item = dynamic_cast<engine::MenuItem*>(node)) {
        item->setEnabled(enabled);
    } else if (auto* menu = dynamic_cast<engine::Menu*>(node)) {
        menu->setEnabled(enabled);
        // Enabling or disabling a menu overwrites the state of each direct child that is a menu
        // item, so an item disabled on its own is enabled again along with the menu.
        for (Node* child : menu->getChildren()) {
            if (auto* menuItem = dynamic_cast<engine::MenuItem*>(child)) menuItem->setEnabled(enabled);
        }
    }
}

void WidgetFun::setEnable(Node* node, std::string_view path, bool enabled) {
    setEnable(getChildWidget(node, path), enabled);
}

bool WidgetFun::isEnabled(Node* node) {
    if (auto* widget = dynamic_cast<engine::Widget*>(node)) return widget->isEnabled();
    if (auto* item = dynamic_cast<engine::MenuItem*>(node)) return item->isEnabled();
    if (auto* menu = dynamic_cast<engine::Menu*>(node)) return menu->isEnabled();
    // A null node and a node that is neither widget, menu item nor menu count as disabled.
    return false;
}

void WidgetFun::setButtonEnabled(Node* node, bool enabled) {
    if (auto* widget = dynamic_cast<engine::Widget*>(node)) {
        // Sets the enabled flag alone. Unlike setEnable it does not call setBright or
        // setTouchEnabled, and for a menu it leaves the items as they are.
        widget->setEnabled(enabled);
    } else if (auto* item = dynamic_cast<engine::MenuItem*>(node)) {
        item->setEnabled(enabled);
    } else if (auto* menu = dynamic_cast<engine::Menu*>(node)) {
        menu->setEnabled(enabled);
    }
}

void WidgetFun::setButtonEnabled(Node* node, std::string_view path, bool enabled) {
    setButtonEnabled(getChildWidget(node, path), enabled);
}

void WidgetFun::setChecked(Node* node, bool checked) {
    // Both kinds of check control are handled here and in isChecked, so callers need not know
    // which one a layout uses.
    if (auto* checkBox = dynamic_cast<engine::CheckBox*>(node)) {
        checkBox->setSelected(checked);
    } else if (auto* selectBox = dynamic_cast<SelectBox*>(node)) {
        selectBox->setSelectStatus(checked);
    }
}

void WidgetFun::setChecked(Node* node, std::string_view path, bool checked) {
    setChecked(getChildWidget(node, path), checked);
}

bool WidgetFun::isChecked(Node* node) {
    if (auto* checkBox = dynamic_cast<engine::CheckBox*>(node)) return checkBox->isSelected();
    if (auto* selectBox = dynamic_cast<SelectBox*>(node)) return selectBox->getSelectStatus();
    return false;
}

bool WidgetFun::isChecked(Node* node, std::string_view path) {
    return isChecked(getChildWidget(node, path));
}

void WidgetFun::setProgress(Node* node, std::string_view path, float value, float max) {
    // The cast gives null for a missing node as well as for another kind, so a wrong path does
    // nothing.
    if (auto* bar = dynamic_cast<ProgressBarWidget*>(getChildWidget(node, path)))
        bar->setProgressWithData(value, max);
}

void WidgetFun::setSliderMenuActValue(Node* node, std::string_view path, float value) {
    if (auto* slider = dynamic_cast<SliderMenu*>(getChildWidget(node, path))) slider->setActValue(value);
}

void WidgetFun::setPos(Node* node, engine::Vec2 point) {
    if (node) node->setPosition(point);
}

void WidgetFun::setPos(Node* node, std::string_view path, engine::Vec2 point) {
    setPos(getChildWidget(node, path), point);
}

void WidgetFun::setWidgetScale(Node* node, std::string_view path, float scale) {
    if (Node* found = getChildWidget(node, path)) found->setScale(scale);
}

void WidgetFun::setNodeKeepAfter(Node* root, Node* previous, std::string_view path) {
    Node* node = getChildWidget(root, path);
    if (!node || !previous) return;
    // A previous node at x 10 with content width 50 puts this one at x 60 on the same y. The width
    // is taken without scale, so the two meet edge to edge only if they share a parent, are
    // anchored at their left edges and previous has scale 1.
    node->setPosition(previous->getPositionX() + previous->getContentSize().width, previous->getPositionY());
}

void WidgetFun::runAnim(Node* node, const std::string& prefix) {
    if (auto* animation = dynamic_cast<AnimationWidget*>(node)) animation->runFrames(prefix, 0);
}

void WidgetFun::runAnim(Node* node, std::string_view path, const std::string& prefix) {
    runAnim(getChildWidget(node, path), prefix);
}

void WidgetFun::addSelectBoxCB(Node* node, std::string_view name, std::function<void(Node*, bool)> callback) {
    if (auto* box = dynamic_cast<SelectBox*>(getChildWidget(node, name)))
        box->setChangeCallback(adapt(std::move(callback)));
}

void WidgetFun::addSelectBoxCB(Node* node, std::string_view name, std::function<void(Node*, bool)> callback,
                               int tag) {
    if (auto* box = dynamic_cast<SelectBox*>(getChildWidget(node, name))) {
        box->setChangeCallback(adapt(std::move(callback)));
        // The tag goes on the box itself, so a callback shared by several boxes can tell them
        // apart by the node it receives.
        box->setTag(tag);
    }
}

// Scripted actions
// -------------------------------------------------------------------------------------------

void WidgetFun::CallAction(Node* node, std::string_view actionName) {
    // Starts the named action without stopping those already running on the node; runWidgetAction
    // is the form that clears them first.
    if (node) WidgetManager::Instance().createActionByName(node, actionName);
}

void WidgetFun::CallAction(Node* node, std::string_view path, std::string_view actionName) {
    CallAction(getChildWidget(node, path), actionName);
}

void WidgetFun::runWidgetAction(Node* node, std::string_view actionName) {
    if (!node) return;
    // Must come before CallAction, or it would stop the new action too. It also removes a
    // visibility change still pending from setVisibleByTime.
    node->stopAllActions();
    CallAction(node, actionName);
}

void WidgetFun::runWidgetAction(Node* node, std::string_view path, std::string_view actionName) {
    runWidgetAction(getChildWidget(node, path), actionName);
}

void WidgetFun::ActionStart(Node* node) {
    // Goes through CallAction, so it runs alongside the node's current actions instead of
    // replacing them.
    CallAction(node, "ActionStart");
}
void WidgetFun::ActionStart(Node* node, std::string_view path) {
    CallAction(node, path, "ActionStart");
}
void WidgetFun::ActionEnd(Node* node) {
    CallAction(node, "ActionEnd");
}
void WidgetFun::ActionEnd(Node* node, std::string_view path) {
    CallAction(node, path, "ActionEnd");
}

void WidgetFun::setWidgetProperty(Node* node, const std::string& key, const std::string& value) {
    if (!node) return;
    WidgetUserInfo* info = getUserInfo(node);
    // The type stored in the user information is passed along with the property; a node without
    // that information is passed on with an empty type, not skipped.
    WidgetManager::Instance().changePropertyByType(node, info ? info->type : std::string(), key, value);
}

void WidgetFun::setWidgetProperty(Node* node, std::string_view name, const std::string& key,
                                  const std::string& value) {
    // Looks up by plain name, not by path: a colon in name is part of the name here, unlike in the
    // other overloads that find a child.
    setWidgetProperty(getChildWidgetByName(node, name), key, value);
}
