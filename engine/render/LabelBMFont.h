// The bitmap-font label: text laid out with the glyphs of a BMFont .fnt file (one page), drawn from the
// page texture in one batch. Lines break at line feeds and, with a width, between words. The anchor
// defaults to the centre; the node colour tints the glyphs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/BMFont.h"
#include "engine/render/GlyphBatch.h"
#include "engine/render/SystemFont.h"
#include "engine/scene/Node.h"

namespace engine {

class LabelBMFont : public Node {
public:
    // nullptr (logged) when the font file or its page image cannot be loaded. width 0 = no wrapping.
    static LabelBMFont* create(const std::string& text, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::Left);

    virtual void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    void setWidth(float width);
    void setAlignment(TextHAlignment alignment);
    const std::string& getFntFile() const { return m_fntFile; }
    // Code points the font has no glyph for are skipped (advancing nothing); this counts them.
    std::size_t getMissingGlyphCount() const { return m_missing; }
    const std::vector<GlyphQuad>& getGlyphs() const { return m_glyphs; }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

    // Font descriptions are parsed once per file and kept for the program's lifetime.
    static std::shared_ptr<const BMFontDescription> loadFont(const std::string& fntFile,
                                                             std::string& pagePath);
    static void purgeCachedFonts();

protected:
    LabelBMFont();

private:
    void relayout();

    std::string m_text;
    std::string m_fntFile;
    std::shared_ptr<const BMFontDescription> m_font;
    RefPtr<Texture2D> m_page;
    float m_width = 0;
    TextHAlignment m_alignment = TextHAlignment::Left;
    std::vector<GlyphQuad> m_glyphs;
    std::size_t m_missing = 0;
};

}  // namespace engine
