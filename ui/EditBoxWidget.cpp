// Edit boxes with begin, end and return actions.
#include "ui/EditBoxWidget.h"

#include "ui/Utility.h"

// Builds an edit box that is its own delegate and passes begin, end and return events on to
// whichever optional actions are set. The background is a child at z-order -1, and each content
// size change centres it and stretches it to the box.
EditBoxWidget* EditBoxWidget::create(const engine::Size& size, engine::Scale9Sprite* background) {
    if (!background) {
        utility::log("EditBoxWidget: no background; refused");
        return nullptr;
    }
    auto* box = new EditBoxWidget();
    box->autorelease();
    // Stored before setContentSize below, because onContentSizeChanged returns early while this
    // pointer is null and would leave the background unsized.
    box->m_backgroundSprite = background;
    background->setAnchorPoint({0.5f, 0.5f});
    box->engine::Node::addChild(background, -1);
    box->setContentSize(size);
    box->setDelegate(box);
    box->setFontColor({255, 0, 0});
    box->setPlaceholderFontColor(engine::Color3B::white());
    box->setMaxLength(20);
    box->setFontSize(30);
    return box;
}

void EditBoxWidget::onContentSizeChanged() {
    engine::EditBox::onContentSizeChanged();
    if (!m_backgroundSprite) return;
    engine::Size size = getContentSize();
    m_backgroundSprite->setPosition(size.width / 2, size.height / 2);
    m_backgroundSprite->setPreferredSize(size);
}

void EditBoxWidget::editBoxEditingDidBegin(engine::EditBox*) {
    if (m_beginAction) m_beginAction();
}

void EditBoxWidget::editBoxEditingDidEnd(engine::EditBox*) {
    if (m_endAction) m_endAction();
}

void EditBoxWidget::editBoxReturn(engine::EditBox*) {
    if (m_returnAction) m_returnAction();
}
