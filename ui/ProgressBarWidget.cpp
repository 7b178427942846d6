// Progress bars: layout at construction, bar cut and text per update.
#include "ui/ProgressBarWidget.h"

#include <cstdio>

#include "ui/FallbackSprite.h"

// Builds a node from two sprites and a label, then shows progress by changing the bar's texture
// rectangle and the label's text. The object comes back autoreleased, so a caller keeps it by
// adding it to a parent or retaining it. The setters use the children without a null check and
// rely on build having run.
ProgressBarWidget* ProgressBarWidget::create(const std::string& backgroundFile, const std::string& barFile) {
    auto* bar = new ProgressBarWidget();
    bar->autorelease();
    bar->build(backgroundFile, barFile);
    return bar;
}

void ProgressBarWidget::build(const std::string& backgroundFile, const std::string& barFile) {
    m_background = FallbackSprite::create(backgroundFile);
    m_bar = FallbackSprite::create(barFile);
    m_label = engine::Label::createWithSystemFont("1", "", 20, {}, engine::TextHAlignment::Center,
                                                  engine::TextVAlignment::Top);
    // The bar's left edge lies on the background's left edge, so cutting it from the left shows progress.
    m_bar->setAnchorPoint({0, 0.5f});
    // A background 200 wide, centred on this node, starts at -100, and so does the bar.
    m_bar->setPositionX(-m_background->getContentSize().width / 2);
    addChild(m_background);
    addChild(m_bar);
    addChild(m_label);
}

void ProgressBarWidget::setProgressWithData(float value, float max) {
    if (max <= 0) max = 1;
    float ratio = value / max;
    engine::Size background = m_background->getContentSize();
    // For 30 of 120 the ratio is 0.25, so a 200 wide background gives a rectangle 50 wide.
    m_bar->setTextureRect(engine::Rect(0, 0, ratio * background.width, background.height));
    char text[64];
    std::snprintf(text, sizeof text, "%g/%g", static_cast<double>(value), static_cast<double>(max));
    m_label->setString(text);
}

void ProgressBarWidget::setFontSize(float size) {
    if (size <= 0) {
        m_label->setVisible(false);
        return;
    }
    m_label->setSystemFontSize(size);
}

void ProgressBarWidget::setTextColor(const engine::Color3B& colour) {
    m_label->setColor(colour);
}
