// A system-font label with an optional outline made of four copies of its text in the outline colour,
// behind it and shifted up, down, right and left by the outline width.
#pragma once

#include <array>
#include <string>

#include "engine/render/Label.h"

class ZWLabel : public engine::Label {
public:
    // Never null (an unknown font falls back to the default one).
    static ZWLabel* create(const std::string& text, const std::string& fontName, float fontSize,
                           const engine::Size& dimensions = {},
                           engine::TextHAlignment horizontalAlignment = engine::TextHAlignment::Left,
                           engine::TextVAlignment verticalAlignment = engine::TextVAlignment::Top);

    // Replaces any outline by four copies in colour (its alpha is not used), width apart; the label's
    // colour then no longer cascades to them.
    void ZWEnabelOutLine(const engine::Color4B& colour, int width);
    // Places the copies around the centre of the content: up, down, right, left by the outline width.
    void upOutLinePos();

    // These apply to the label and its copies. The font size and dimensions setters hide the base's
    // (which are not virtual): call them through a ZWLabel so that the copies follow.
    void setString(const std::string& text) override;
    void setSystemFontSize(float fontSize);
    void setDimensions(float width, float height);

    int getOutLineWidth() const { return m_outlineWidth; }
    // Null until an outline is enabled.
    engine::Label* getOutLineCopy(size_t index) const {
        return index < m_copies.size() ? m_copies[index] : nullptr;
    }

protected:
    ZWLabel() = default;

private:
    int m_outlineWidth = 0;
    std::array<engine::Label*, 4> m_copies{};
};
