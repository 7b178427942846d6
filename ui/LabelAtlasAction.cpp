// Number labels with digit bursts.
#include "ui/LabelAtlasAction.h"

#include "engine/Director.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Actions.h"

// Shows a number through a char map and lays a short burst over digits that changed. Creation
// keeps the map's texture and start character, which the bursts need later; setString then maps
// the signs, updates the label, compares old and new characters and calls OnEffect for the digits
// that are due. The per-position timers carry over from one call to the next.
LabelAtlasAction* LabelAtlasAction::create(const std::string& text, const std::string& charMapFile,
                                           int itemWidth, int itemHeight, int startChar) {
    auto* label = new LabelAtlasAction();
    label->autorelease();
    if (!label->initWithCharMap(charMapFile, itemWidth, itemHeight, startChar)) return nullptr;
    label->m_charMap = engine::TextureCache::instance().addImage(charMapFile);
    label->m_startChar = startChar;
    // The first text is not a change, so it shows without bursts and leaves the timers at 0.
    bool effect = label->m_isAction;
    label->m_isAction = false;
    label->setString(text);
    label->m_isAction = effect;
    return label;
}

void LabelAtlasAction::setString(const std::string& text) {
    // Taken before updateAtlasValues, since the loop below needs the old characters to tell which
    // digits changed.
    std::string previous = getString();
    std::string shown = text;
    for (char& character : shown) {
        if (character == '-')
            character = '=';
        else if (character == '+')
            character = '>';
    }
    updateAtlasValues(shown);
    if (!m_isAction) return;

    float dt = engine::Director::instance().deltaTime();
    if (dt > 1.0f) dt = 0.018f;
    for (size_t position = shown.size(); position-- > 0;) {
        char character = shown[position];
        if (character < '0' || character > '9' || position >= kBurstPositions) continue;
        bool changed = position >= previous.size() || previous[position] != character;
        // The timer runs down only here, by one frame's time per call, and does so for an
        // unchanged digit too.
        m_timers[position] -= dt;
        if (m_timers[position] <= 0 && changed) {
            // Later positions wait longer: 0.15 for position 0, 0.21 for position 3.
            m_timers[position] = static_cast<float>(position) * 0.02f + 0.15f;
            OnEffect(position, static_cast<unsigned char>(character) - m_startChar, shown.size());
        }
    }
}

void LabelAtlasAction::OnEffect(size_t position, int glyphIndex, size_t length) {
    int width = getItemWidth();
    int height = getItemHeight();
    // Only glyphs of the first row exist for bursts; a character outside it has nothing to show.
    if (!m_charMap || glyphIndex < 0 || (glyphIndex + 1) * width > m_charMap->pixelsWide()) return;
    engine::Sprite* glyph = engine::Sprite::createWithTexture(
        m_charMap.get(), engine::Rect(static_cast<float>(glyphIndex * width), 0, static_cast<float>(width),
                                      static_cast<float>(height)));
    if (!glyph) return;
    // Counts from the right end, so the last digit has 1. In a text of 3 characters, position 0
    // gives 3: z-order 3, 0.6 seconds and a final scale of 2.65, against 0.4 seconds and 2.55 for
    // the last digit.
    auto rest = static_cast<int>(length - position);
    glyph->setScale(1);
    glyph->setPosition(static_cast<float>(width * static_cast<int>(position) + width / 2),
                       static_cast<float>(height / 2));
    addChild(glyph, rest);
    glyph->setOpacity(150);
    float duration = static_cast<float>(rest) * 0.1f + 0.3f;
    glyph->runAction(engine::Spawn::create(
        {engine::ScaleTo::create(duration, static_cast<float>(rest) * 0.05f + 2.5f),
         engine::Sequence::create({engine::FadeOut::create(duration), engine::RemoveSelf::create()})}));
}
