// Button states and looks.
#include "engine/widgets/Button.h"

#include "engine/Log.h"

namespace engine {

namespace {
// Shows one of up to three image sprites, with an optional title above them, according to the
// widget's enabled, bright and highlighted flags. Loading fills a sprite slot, then
// layoutChildren() places the sprites and title, and updateLook() picks the visible sprite and
// sets its grey, tint and scale. Layout ends in updateLook() because the scale of a plain image
// depends on the content size. Slots and title stay null until first needed, so code that walks
// them has to check.
constexpr int kImageZOrder = -2;
// Both z-orders are negative, so the images draw first, then the title, then children added at z 0
// or above.
constexpr int kTitleZOrder = -1;
}  // namespace

Button* Button::create(const std::string& normalImage, const std::string& pressedImage,
                       const std::string& disabledImage) {
    auto* button = new Button();
    button->autorelease();
    button->loadTextures(normalImage, pressedImage, disabledImage);
    return button;
}

// Cascading lets a colour or opacity set on the button reach its images and title, which are child
// nodes.
Button::Button() {
    setTouchEnabled(true);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

void Button::loadTextures(const std::string& normalImage, const std::string& pressedImage,
                          const std::string& disabledImage) {
    if (!normalImage.empty()) loadTextureNormal(normalImage);
    if (!pressedImage.empty()) loadTexturePressed(pressedImage);
    if (!disabledImage.empty()) loadTextureDisabled(disabledImage);
}

// The slot is passed by reference: the first successful load creates the sprite and adds it as a
// child, later loads only swap its texture. On failure the slot is untouched, so an earlier image
// stays.
bool Button::loadInto(Scale9Sprite*& slot, const std::string& file, int zOrder) {
    Texture2D* texture = file.empty() ? nullptr : TextureCache::instance().addImage(file);
    if (!texture) {
        Log::writef(LogLevel::Warn, "Button: cannot load image '%s'", file.c_str());
        return false;
    }
    if (!slot) {
        slot = Scale9Sprite::create();
        Node::addChild(slot, zOrder);
    }
    slot->setTexture(texture);
    // Nine-slice settings made before the image was loaded are applied here, as the setters reach
    // only existing sprites.
    slot->setScale9Enabled(m_scale9Enabled);
    slot->setCapInsets(m_capInsets);
    return true;
}

bool Button::loadTextureNormal(const std::string& file) {
    if (!loadInto(m_normal, file, kImageZOrder)) return false;
    // The base version is called on purpose: the button's own setContentSize() would set
    // m_customSize, and later normal images would no longer change the size.
    if (!m_customSize) Widget::setContentSize(m_normal->getOriginalSize());
    layoutChildren();
    updateLook();
    return true;
}

bool Button::loadTexturePressed(const std::string& file) {
    if (!loadInto(m_pressed, file, kImageZOrder)) return false;
    layoutChildren();
    updateLook();
    return true;
}

bool Button::loadTextureDisabled(const std::string& file) {
    if (!loadInto(m_disabled, file, kImageZOrder)) return false;
    layoutChildren();
    updateLook();
    return true;
}

void Button::setScale9Enabled(bool enabled) {
    m_scale9Enabled = enabled;
    for (Scale9Sprite* renderer : {m_normal, m_pressed, m_disabled}) {
        if (renderer) renderer->setScale9Enabled(enabled);
    }
    // Switching the mode changes both the preferred size and the base scale, so both are worked
    // out again.
    layoutChildren();
}

void Button::setCapInsets(const Rect& insets) {
    m_capInsets = insets;
    for (Scale9Sprite* renderer : {m_normal, m_pressed, m_disabled}) {
        if (renderer) renderer->setCapInsets(insets);
    }
}

void Button::setContentSize(const Size& size) {
    m_customSize = true;
    Widget::setContentSize(size);
}

void Button::onContentSizeChanged() {
    layoutChildren();
}

void Button::layoutChildren() {
    Size size = getContentSize();
    Vec2 centre(size.width / 2, size.height / 2);
    for (Scale9Sprite* renderer : {m_normal, m_pressed, m_disabled}) {
        if (!renderer) continue;
        renderer->setPosition(centre);
        // A nine-slice image is cut to the size; a plain one keeps its pixels and is scaled (updateLook).
        renderer->setPreferredSize(m_scale9Enabled ? size : renderer->getOriginalSize());
    }
    if (m_title) {
        m_title->setPosition(centre);
        m_title->setDimensions(size.width, size.height);
    }
    updateLook();
}

// Title setters store their value before calling this, so a new label starts with it; the setter's
// own call afterwards serves a label that already existed. Even setting only a font or colour
// therefore creates an empty title.
void Button::ensureTitle() {
    if (m_title) return;
    m_title = Label::createWithSystemFont("", m_titleFontName, m_titleFontSize, {}, m_titleHAlignment,
                                          m_titleVAlignment);
    m_title->setColor(m_titleColor);
    Node::addChild(m_title, kTitleZOrder);
    layoutChildren();
}

void Button::setTitleText(const std::string& text) {
    ensureTitle();
    m_title->setString(text);
}

void Button::setTitleFontName(const std::string& fontName) {
    m_titleFontName = fontName;
    ensureTitle();
    m_title->setSystemFontName(fontName);
}

void Button::setTitleFontSize(float size) {
    m_titleFontSize = size;
    ensureTitle();
    m_title->setSystemFontSize(size);
}

void Button::setTitleColor(const Color3B& color) {
    m_titleColor = color;
    ensureTitle();
    m_title->setColor(color);
}

void Button::setTitleAlignment(TextHAlignment horizontal, TextVAlignment vertical) {
    m_titleHAlignment = horizontal;
    m_titleVAlignment = vertical;
    ensureTitle();
    m_title->setAlignment(horizontal, vertical);
}

void Button::enableTitleOutline(const Color4B& color, int size) {
    ensureTitle();
    m_title->enableOutline(color, size);
}

// Disabled wins over pressed: a highlighted button that is not enabled or not bright reports
// Disabled.
Button::State Button::getState() const {
    if (!isEnabled() || !isBright()) return State::Disabled;
    return isHighlighted() ? State::Pressed : State::Normal;
}

// Falls back to the normal image, which may itself be null; updateLook() then hides the sprites
// that exist.
Scale9Sprite* Button::getDisplayedRenderer() const {
    switch (getState()) {
        case State::Pressed:
            return m_pressed ? m_pressed : m_normal;
        case State::Disabled:
            return m_disabled ? m_disabled : m_normal;
        case State::Normal:
            break;
    }
    return m_normal;
}

void Button::updateLook() {
    State state = getState();
    Scale9Sprite* shown = getDisplayedRenderer();
    float zoom = state == State::Pressed && m_zoomOnPress ? 1 + m_zoomScale : 1;
    Size size = getContentSize();
    for (Scale9Sprite* renderer : {m_normal, m_pressed, m_disabled}) {
        if (!renderer) continue;
        renderer->setVisible(renderer == shown);
        // Grey is used only when the normal image stands in for a missing disabled one.
        renderer->setGrey(renderer == shown && state == State::Disabled && !m_disabled);
        // The other cases set white again, otherwise the tint would remain after release.
        renderer->setColor(renderer == shown && state == State::Pressed ? m_pressedTint : Color3B::white());
        Size original = renderer->getOriginalSize();
        // A plain image is stretched by scale: 100 wide on a button 150 wide gives 1.5, and a
        // press with zoom scale 0.1 makes it 1.65. A nine-slice image already has the button's
        // size, so its base is 1. The test for a width of 0 or less avoids dividing by zero.
        float baseX = m_scale9Enabled || original.width <= 0 ? 1 : size.width / original.width;
        float baseY = m_scale9Enabled || original.height <= 0 ? 1 : size.height / original.height;
        renderer->setScale(baseX * zoom, baseY * zoom);
    }
    if (m_title) m_title->setScale(zoom);
}

}  // namespace engine
