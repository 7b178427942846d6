// Menu items and the menu's touch handling.
#include "engine/widgets/Menu.h"

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/widgets/Widget.h"

namespace engine {

// Builds tappable items and routes one touch at a time to them. Between onEnter() and onExit() a
// listener forwards touches to the virtual handlers: a touch that begins on an item sets
// m_tracking, moves go through selectItem() to keep m_selectedItem under the finger, and release
// clears both before activate() runs the callback. Image items override the state changes so that
// each ends in updateImages(), which shows the image for the current flags and hides the others.
MenuItem* MenuItem::create(Callback callback) {
    auto* item = new MenuItem();
    item->autorelease();
    item->setCallback(std::move(callback));
    return item;
}

MenuItem::MenuItem() {
    setAnchorPoint({0.5f, 0.5f});
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

void MenuItem::setEnabled(bool enabled) {
    m_enabled = enabled;
}

// The callback may remove this item or set a new callback on it. The extra reference keeps the
// item alive until the call returns, and running a copy keeps the function intact if m_callback is
// replaced meanwhile.
void MenuItem::activate() {
    if (!m_enabled || !m_callback) return;
    RefPtr<MenuItem> keep(this);
    Callback callback = m_callback;
    callback(this);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, Callback callback) {
    auto* item = new MenuItemSprite();
    item->autorelease();
    item->setCallback(std::move(callback));
    item->setNormalImage(normal);
    item->setSelectedImage(selected);
    item->setDisabledImage(disabled);
    return item;
}

void MenuItemSprite::replace(Node*& slot, Node* image) {
    if (slot == image) return;
    if (slot) removeChild(slot);
    slot = image;
    if (image) {
        if (image->getParent()) image->removeFromParent();
        image->setAnchorPoint({0, 0});
        image->setPosition(0, 0);
        addChild(image);
    }
    updateImages();
}

void MenuItemSprite::setNormalImage(Node* image) {
    replace(m_normal, image);
    // The normal image alone sets the item's size, so a larger pressed image does not change it;
    // passing nullptr keeps the last size.
    if (m_normal) setContentSize(m_normal->getContentSize());
}
void MenuItemSprite::setSelectedImage(Node* image) {
    replace(m_selectedImage, image);
}
void MenuItemSprite::setDisabledImage(Node* image) {
    replace(m_disabled, image);
}

// A disabled item without a disabled image shows the normal one even while selected. The result is
// nullptr when that is missing too.
Node* MenuItemSprite::getDisplayedImage() const {
    if (!isEnabled() && m_disabled) return m_disabled;
    if (isEnabled() && isSelected() && m_selectedImage) return m_selectedImage;
    return m_normal;
}

void MenuItemSprite::setEnabled(bool enabled) {
    // The base must store the flag first, because updateImages() reads it through
    // getDisplayedImage().
    MenuItem::setEnabled(enabled);
    updateImages();
}
void MenuItemSprite::selected() {
    MenuItem::selected();
    updateImages();
}
void MenuItemSprite::unselected() {
    MenuItem::unselected();
    updateImages();
}

void MenuItemSprite::updateImages() {
    Node* shown = getDisplayedImage();
    for (Node* image : {m_normal, m_selectedImage, m_disabled}) {
        if (image) image->setVisible(image == shown);
    }
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, Callback callback) {
    Sprite* normalSprite = Sprite::create(normal);
    if (!normalSprite) {
        Log::writef(LogLevel::Warn, "MenuItemImage: cannot load image '%s'", normal.c_str());
        return nullptr;
    }
    auto* item = new MenuItemImage();
    item->autorelease();
    item->setCallback(std::move(callback));
    item->setNormalImage(normalSprite);
    // A pressed image that fails to load leaves its slot empty, and the item is still returned.
    if (!selected.empty()) item->setSelectedImage(Sprite::create(selected));
    if (!disabled.empty()) item->setDisabledImage(Sprite::create(disabled));
    return item;
}

Menu* Menu::create() {
    auto* menu = new Menu();
    menu->autorelease();
    return menu;
}

Menu* Menu::createWithItem(MenuItem* item) {
    Menu* menu = create();
    if (item) menu->addItem(item);
    return menu;
}

Menu::Menu() = default;

Menu::~Menu() {
    if (m_selectedItem) m_selectedItem->release();
    if (m_listener) {
        Director::instance().eventDispatcher().removeEventListener(m_listener);
        m_listener->release();
    }
}

void Menu::setSwallowTouches(bool swallow) {
    m_swallow = swallow;
    if (m_listener) m_listener->setSwallowTouches(swallow);
}

void Menu::onEnter() {
    Layer::onEnter();
    if (m_listener) return;
    m_listener = EventListenerTouchOneByOne::create();
    m_listener->retain();
    m_listener->setSwallowTouches(m_swallow);
    // The handlers capture a plain this, so the listener must be removed before the menu dies;
    // onExit() and the destructor both see to it.
    m_listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
    m_listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
    m_listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
    m_listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
    Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(m_listener, this);
}

void Menu::onExit() {
    // Overrides of onTouchCancelled() must accept null arguments, since there is no real touch to
    // pass here.
    if (m_tracking) onTouchCancelled(nullptr, nullptr);
    if (m_listener) {
        Director::instance().eventDispatcher().removeEventListener(m_listener);
        m_listener->release();
        m_listener = nullptr;
    }
    Layer::onExit();
}

MenuItem* Menu::getItemForTouch(const Touch& touch) const {
    std::vector<Node*> children = getChildren();
    // Front-most first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (item && item->isVisible() && item->isEnabled() && item->containsWorldPoint(touch.getLocation()))
            return item;
    }
    return nullptr;
}

void Menu::selectItem(MenuItem* item) {
    // Without this test, each move inside one item would call selected() again.
    if (item == m_selectedItem) return;
    if (m_selectedItem) {
        m_selectedItem->unselected();
        m_selectedItem->release();
    }
    m_selectedItem = item;
    if (item) {
        item->retain();
        item->selected();
    }
}

bool Menu::onTouchBegan(Touch* touch, Event*) {
    // One finger at a time: a second touch is refused until the first ends or is cancelled.
    if (m_tracking || !m_enabled || !isVisibleInTree()) return false;
    // A menu inside a disabled widget is as deaf as the widgets there.
    for (Node* node = getParent(); node; node = node->getParent()) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && !widget->isEnabled()) return false;
    }
    MenuItem* item = getItemForTouch(*touch);
    if (!item) return false;
    m_tracking = true;
    selectItem(item);
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*) {
    if (!m_tracking) return;
    // Off every item this selects nullptr, so a release there activates nothing; sliding onto
    // another item selects that one instead.
    selectItem(getItemForTouch(*touch));
}

void Menu::onTouchEnded(Touch*, Event*) {
    if (!m_tracking) return;
    // The state is cleared before the callback runs, so a callback that takes the menu out of the
    // scene leaves onExit() no touch to cancel. The local reference keeps the item alive once
    // selectItem() drops its own.
    m_tracking = false;
    RefPtr<MenuItem> item(m_selectedItem);
    selectItem(nullptr);
    if (item) item->activate();
}

void Menu::onTouchCancelled(Touch*, Event*) {
    if (!m_tracking) return;
    m_tracking = false;
    selectItem(nullptr);
}

void Menu::alignItemsVerticallyWithPadding(float padding) {
    // Starting at minus padding cancels the one extra gap the loop adds. Heights 40 and 20 with
    // padding 10 give 70, so y starts at 35 and the centres land at 15 and -25.
    float height = -padding;
    for (Node* child : getChildren()) height += child->getContentSize().height * child->getScaleY() + padding;
    float y = height / 2;
    for (Node* child : getChildren()) {
        float childHeight = child->getContentSize().height * child->getScaleY();
        child->setPosition(0, y - childHeight / 2);
        y -= childHeight + padding;
    }
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
    float width = -padding;
    for (Node* child : getChildren()) width += child->getContentSize().width * child->getScaleX() + padding;
    // Widths 40 and 20 with padding 10 start at -35 and give centres -15 and 25.
    float x = -width / 2;
    for (Node* child : getChildren()) {
        float childWidth = child->getContentSize().width * child->getScaleX();
        child->setPosition(x + childWidth / 2, 0);
        x += childWidth + padding;
    }
}

}  // namespace engine
