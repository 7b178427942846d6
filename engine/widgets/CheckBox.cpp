// Check box looks and events.
#include "engine/widgets/CheckBox.h"

#include "engine/Log.h"

namespace engine {

// Builds a check box from up to five stacked sprites, backgrounds below crosses, and shows at most
// one of each kind. Loading fills the sprites, takes the size from the normal background and
// centres them; updateLook() then sets visibility from the selected, enabled, bright and
// highlighted flags. A release flips the selection and reports it to the callback, while
// setSelected() changes it silently.
CheckBox* CheckBox::create(const std::string& background, const std::string& backgroundSelected,
                           const std::string& cross, const std::string& backgroundDisabled,
                           const std::string& crossDisabled) {
    auto* box = new CheckBox();
    box->autorelease();
    box->loadTextures(background, backgroundSelected, cross, backgroundDisabled, crossDisabled);
    return box;
}

CheckBox::CheckBox() {
    setTouchEnabled(true);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

// Returns the sprite to store in the slot. An empty name keeps the current one without a warning;
// a failed load logs and returns the old pointer, which is null if there was none.
Sprite* CheckBox::load(Sprite* existing, const std::string& file, int zOrder) {
    if (file.empty()) return existing;
    if (existing) {
        if (existing->setTexture(file)) return existing;
    } else if (Sprite* sprite = Sprite::create(file)) {
        Node::addChild(sprite, zOrder);
        return sprite;
    }
    Log::writef(LogLevel::Warn, "CheckBox: cannot load image '%s'", file.c_str());
    return existing;
}

void CheckBox::loadTextures(const std::string& background, const std::string& backgroundSelected,
                            const std::string& cross, const std::string& backgroundDisabled,
                            const std::string& crossDisabled) {
    m_background = load(m_background, background, -3);
    m_backgroundSelected = load(m_backgroundSelected, backgroundSelected, -3);
    m_backgroundDisabled = load(m_backgroundDisabled, backgroundDisabled, -3);
    m_cross = load(m_cross, cross, -2);
    m_crossDisabled = load(m_crossDisabled, crossDisabled, -2);
    if (m_background) setContentSize(m_background->getContentSize());
    // Called directly as well, because new sprites need centring even when the content size did
    // not change or there is no background.
    onContentSizeChanged();
    updateLook();
}

void CheckBox::onContentSizeChanged() {
    Vec2 centre(getContentSize().width / 2, getContentSize().height / 2);
    for (Sprite* sprite :
         {m_background, m_backgroundSelected, m_cross, m_backgroundDisabled, m_crossDisabled}) {
        if (sprite) sprite->setPosition(centre);
    }
}

void CheckBox::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    updateLook();
}

void CheckBox::onReleased() {
    m_selected = !m_selected;
    updateLook();
    if (m_callback) {
        // The callback may release the box or replace m_callback, so a reference to the box and a
        // copy of the callback are held until it returns.
        RefPtr<CheckBox> keep(this);
        EventCallback callback = m_callback;
        callback(this, m_selected ? EventType::Selected : EventType::Unselected);
    }
}

void CheckBox::updateLook() {
    bool disabled = !isEnabled() || !isBright();
    // A disabled box does not show the pressed background, even while highlighted.
    bool pressed = isHighlighted() && !disabled;
    // Missing disabled images fall back to the normal ones.
    Sprite* background = disabled && m_backgroundDisabled  ? m_backgroundDisabled
                         : pressed && m_backgroundSelected ? m_backgroundSelected
                                                           : m_background;
    Sprite* cross = disabled && m_crossDisabled ? m_crossDisabled : m_cross;
    for (Sprite* sprite : {m_background, m_backgroundSelected, m_backgroundDisabled}) {
        if (sprite) sprite->setVisible(sprite == background);
    }
    for (Sprite* sprite : {m_cross, m_crossDisabled}) {
        // An unselected box hides both crosses; a selected one shows only the cross chosen above.
        if (sprite) sprite->setVisible(m_selected && sprite == cross);
    }
}

}  // namespace engine
