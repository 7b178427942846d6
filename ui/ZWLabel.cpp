// Outlined labels: the copies follow the label's text, size and dimensions.
#include "ui/ZWLabel.h"

// Draws an outline by keeping four child labels behind the text and holding them in step with it.
// A label starts without copies; ZWEnabelOutLine creates them, and from then on the setters change
// the label first, pass the same value on to the copies and end in upOutLinePos. That order
// matters, because the positions come from the label's content size after the change.
ZWLabel* ZWLabel::create(const std::string& text, const std::string& fontName, float fontSize,
                         const engine::Size& dimensions, engine::TextHAlignment horizontalAlignment,
                         engine::TextVAlignment verticalAlignment) {
    auto* label = new ZWLabel();
    label->autorelease();
    label->engine::Label::setSystemFontName(fontName);
    label->engine::Label::setSystemFontSize(fontSize);
    label->engine::Label::setDimensions(dimensions.width, dimensions.height);
    label->setAlignment(horizontalAlignment, verticalAlignment);
    label->engine::Label::setString(text);
    return label;
}

void ZWLabel::ZWEnabelOutLine(const engine::Color4B& colour, int width) {
    setCascadeColorEnabled(false);
    m_outlineWidth = width;
    // The old copies leave the tree first, so a second call replaces the outline instead of
    // stacking four more labels on it.
    for (engine::Label*& copy : m_copies) {
        if (copy) copy->removeFromParent();
        copy = nullptr;
    }
    for (engine::Label*& copy : m_copies) {
        copy =
            engine::Label::createWithSystemFont(getString(), getSystemFontName(), getSystemFontSize(), {},
                                                engine::TextHAlignment::Center, engine::TextVAlignment::Top);
        copy->setColor({colour.r, colour.g, colour.b});
        // A negative z-order draws a child before its parent's own text, so the copies stay behind
        // it.
        addChild(copy, -1);
    }
    upOutLinePos();
}

void ZWLabel::upOutLinePos() {
    // The four copies are created together, so the first one stands for them all; without an
    // outline there is nothing to place.
    if (!m_copies[0]) return;
    engine::Size size = getContentSize();
    float centreX = size.width / 2;
    float centreY = size.height / 2;
    auto width = static_cast<float>(m_outlineWidth);
    // With a content size of 100 x 20 and a width of 2 the copies go to (50, 12), (50, 8), (52,
    // 10) and (48, 10).
    m_copies[0]->setPosition(centreX, centreY + width);
    m_copies[1]->setPosition(centreX, centreY - width);
    m_copies[2]->setPosition(centreX + width, centreY);
    m_copies[3]->setPosition(centreX - width, centreY);
}

void ZWLabel::setString(const std::string& text) {
    engine::Label::setString(text);
    for (engine::Label* copy : m_copies)
        if (copy) copy->setString(text);
    upOutLinePos();
}

void ZWLabel::setSystemFontSize(float fontSize) {
    engine::Label::setSystemFontSize(fontSize);
    for (engine::Label* copy : m_copies)
        if (copy) copy->setSystemFontSize(fontSize);
    upOutLinePos();
}

void ZWLabel::setDimensions(float width, float height) {
    engine::Label::setDimensions(width, height);
    for (engine::Label* copy : m_copies)
        if (copy) copy->setDimensions(width, height);
    upOutLinePos();
}
