// One row of the chat panel's phrase list: the phrase's label and a separator line under it. Cells are
// made by the list on demand and reused for other rows.
#pragma once

#include <string>

#include "engine/widgets/TableView.h"

class ZWLabel;

class KXChatCell : public engine::TableViewCell {
public:
    static constexpr float kWidth = 465.0f;
    static constexpr float kHeight = 50.0f;
    static constexpr const char* kSeparator = "GameKXMJ/liaotian/chat_space_line.png";

    // Autoreleased; the label starts empty.
    static KXChatCell* create();

    // Shows text as the row's phrase.
    void RefreshUI(const std::string& text);
    ZWLabel* label() const { return m_label; }

protected:
    KXChatCell() = default;

private:
    void build();

    ZWLabel* m_label = nullptr;
};
