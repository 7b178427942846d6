// The chat panel's phrase row.
#include "voice/KXChatCell.h"

#include "engine/render/Sprite.h"
#include "ui/WidgetFun.h"
#include "ui/ZWLabel.h"

// Builds a fixed-size table cell once, holding an empty label and a separator sprite, so that
// reusing the cell for another row only replaces the label's string.
KXChatCell* KXChatCell::create() {
    auto* cell = new KXChatCell();
    cell->autorelease();
    cell->build();
    return cell;
}

void KXChatCell::build() {
    setContentSize({kWidth, kHeight});
    m_label = ZWLabel::create("", "", 24);
    m_label->setAnchorPoint({0, 0});
    m_label->setPosition({20, 15});
    m_label->setColor({197, 163, 130});
    addChild(m_label);
    engine::Node* separator = WidgetFun::createSprite(kSeparator);
    separator->setPosition({192, 5});
    addChild(separator);
}

void KXChatCell::RefreshUI(const std::string& text) {
    // m_label is null until build() has run, which create() sees to.
    m_label->setString(text);
}
