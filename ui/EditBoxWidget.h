// The client's edit box: the engine edit box as its own delegate, calling optional actions when editing
// begins, ends and when return ends it. Red text, white placeholder, 20 characters, size 30.
#pragma once

#include <functional>

#include "engine/widgets/EditBox.h"
#include "engine/widgets/Scale9Sprite.h"

class EditBoxWidget : public engine::EditBox, public engine::EditBoxDelegate {
public:
    using Action = std::function<void()>;

    // Null (logged) without a background.
    static EditBoxWidget* create(const engine::Size& size, engine::Scale9Sprite* background);

    void SetReturnAction(Action action) { m_returnAction = std::move(action); }
    void SetEditAction(Action beginAction, Action endAction) {
        m_beginAction = std::move(beginAction);
        m_endAction = std::move(endAction);
    }

    // The nine-slice background, sized with the box.
    engine::Scale9Sprite* getBackgroundSprite() const { return m_backgroundSprite; }

    void editBoxEditingDidBegin(engine::EditBox* box) override;
    void editBoxEditingDidEnd(engine::EditBox* box) override;
    void editBoxReturn(engine::EditBox* box) override;

protected:
    EditBoxWidget() = default;
    void onContentSizeChanged() override;

private:
    // The engine box takes its background only through its own create(), so this one keeps and sizes it.
    engine::Scale9Sprite* m_backgroundSprite = nullptr;
    Action m_returnAction;
    Action m_beginAction;
    Action m_endAction;
};
