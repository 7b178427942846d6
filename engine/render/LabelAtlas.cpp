// Char-map atlas label layout.
#include "engine/render/LabelAtlas.h"

#include "engine/Log.h"

namespace engine {

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth,
                               int itemHeight, int startCharMap) {
    LabelAtlas* label = new LabelAtlas();
    label->autorelease();
    // The label is already autoreleased, so returning null on refusal does not leak it. Callers
    // have to check for null.
    if (!label->initWithCharMap(charMapFile, itemWidth, itemHeight, startCharMap)) return nullptr;
    label->setString(text);
    return label;
}

bool LabelAtlas::initWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                 int startCharMap) {
    // updateAtlasValues divides by both sizes, so zero must never reach the members.
    if (itemWidth <= 0 || itemHeight <= 0) {
        Log::writef(LogLevel::Warn, "LabelAtlas: refused item size %dx%d for %s", itemWidth, itemHeight,
                    charMapFile.c_str());
        return false;
    }
    Texture2D* atlas = TextureCache::instance().addImage(charMapFile);
    if (!atlas) return false;
    // Guarantees at least one column and one row. The members are assigned only after all checks,
    // so a refused call leaves the label's earlier atlas in place.
    if (atlas->pixelsWide() < itemWidth || atlas->pixelsHigh() < itemHeight) {
        Log::writef(LogLevel::Warn, "LabelAtlas: %s is smaller than one %dx%d item", charMapFile.c_str(),
                    itemWidth, itemHeight);
        return false;
    }
    m_atlas = atlas;
    m_itemWidth = itemWidth;
    m_itemHeight = itemHeight;
    m_startChar = startCharMap;
    return true;
}

void LabelAtlas::setString(const std::string& text) {
    updateAtlasValues(text);
}

// Rebuilds all glyph rectangles from the text and the char map. Without an atlas the text is still
// stored, but there are no glyphs and the content size is not touched.
void LabelAtlas::updateAtlasValues(const std::string& text) {
    m_text = text;
    m_glyphs.clear();
    if (!m_atlas) return;
    int columns = m_atlas->pixelsWide() / m_itemWidth;
    int rows = m_atlas->pixelsHigh() / m_itemHeight;
    bool missing = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Items are numbered row by row from the top left. With start 48, '7' (55) is item 7; in
        // an atlas of 4 columns with 16x20 items that is column 3, row 1, so pixel (48, 20). The
        // unsigned cast keeps bytes from 0x80 up from turning negative.
        int item = static_cast<unsigned char>(text[index]) - m_startChar;
        if (item < 0 || item >= columns * rows) {
            missing = true;
            continue;
        }
        Rect atlasRect(static_cast<float>((item % columns) * m_itemWidth),
                       static_cast<float>((item / columns) * m_itemHeight), static_cast<float>(m_itemWidth),
                       static_cast<float>(m_itemHeight));
        // The position follows the byte index and not the number of glyphs stored, so a skipped
        // character leaves a gap one item wide and the rest keep their places.
        Rect nodeRect(static_cast<float>(index * m_itemWidth), 0, static_cast<float>(m_itemWidth),
                      static_cast<float>(m_itemHeight));
        m_glyphs.push_back({nodeRect, atlasRect});
    }
    // Reported once per call, however many characters were skipped.
    if (missing)
        Log::writef(LogLevel::Warn, "LabelAtlas: characters outside the char map in \"%s\"", text.c_str());
    // The width counts every byte, including skipped ones: 5 bytes at item width 16 give 80. Empty
    // text measures 0 by 0.
    setContentSize({static_cast<float>(text.size() * m_itemWidth),
                    text.empty() ? 0.0f : static_cast<float>(m_itemHeight)});
}

void LabelAtlas::draw(Renderer& renderer, const AffineTransform& transform) {
    drawGlyphs(renderer, transform, m_glyphs, m_atlas.get(),
               Color4B(getDisplayedColor(), getDisplayedOpacity()));
}

}  // namespace engine
