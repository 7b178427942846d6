// The number label of a fixed-grid char map whose changed digits burst: each text change makes a
// growing, fading copy of every changed digit's glyph, at most once per position within a short time.
// "-" and "+" are shown with the glyphs of "=" and ">", where the number atlases draw the signs.
#pragma once

#include <array>
#include <string>

#include "engine/Ref.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/Texture.h"

class LabelAtlasAction : public engine::LabelAtlas {
public:
    // Positions from this one on have no timer and never burst.
    static constexpr size_t kBurstPositions = 20;

    // Null (logged) when the char map cannot be loaded. The initial text is shown without bursts.
    static LabelAtlasAction* create(const std::string& text, const std::string& charMapFile, int itemWidth,
                                    int itemHeight, int startChar);

    // Every text change goes through here: the signs are mapped, then changed digits burst.
    void setString(const std::string& text) override;

    void setIsAction(bool enabled) { m_isAction = enabled; }
    bool isAction() const { return m_isAction; }
    // Stored only; nothing displayed depends on it.
    void setIsInShaortTxt(bool shortText) { m_isInShortText = shortText; }
    bool isInShaortTxt() const { return m_isInShortText; }

    float getBurstTimer(size_t position) const { return position < kBurstPositions ? m_timers[position] : 0; }

protected:
    LabelAtlasAction() = default;

private:
    // A growing, fading copy of glyph glyphIndex (first row of the map) over position.
    void OnEffect(size_t position, int glyphIndex, size_t length);

    std::array<float, kBurstPositions> m_timers{};
    bool m_isAction = true;
    bool m_isInShortText = false;
    engine::RefPtr<engine::Texture2D> m_charMap;
    int m_startChar = 0;
};
