// The fixed-grid atlas label: a char-map image cut into items of one width and height, item 0 being the
// start character, the next ones following in rows. Subclasses override setString to format numbers
// their own way. The anchor defaults to the bottom left (the grid's origin).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/render/GlyphBatch.h"
#include "engine/scene/Node.h"

namespace engine {

class LabelAtlas : public Node {
public:
    // nullptr (logged) when the image cannot be loaded or the item size is not positive.
    static LabelAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth,
                              int itemHeight, int startCharMap);

    // Bytes of text are characters; ones outside the map leave a blank cell (logged once per text).
    virtual void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    int getItemWidth() const { return m_itemWidth; }
    int getItemHeight() const { return m_itemHeight; }
    const std::vector<GlyphQuad>& getGlyphs() const { return m_glyphs; }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    LabelAtlas() = default;
    // For subclasses that build the label themselves: loads the map; false (logged) on failure.
    bool initWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    // Lays out text as it is (subclasses call it from their setString after formatting).
    void updateAtlasValues(const std::string& text);

private:
    std::string m_text;
    RefPtr<Texture2D> m_atlas;
    int m_itemWidth = 0;
    int m_itemHeight = 0;
    int m_startChar = 0;
    std::vector<GlyphQuad> m_glyphs;
};

}  // namespace engine
