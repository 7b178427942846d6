// Bitmap-font label layout.
#include "engine/render/LabelBMFont.h"

#include <algorithm>
#include <map>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

namespace {

// Loads bitmap fonts and turns a label's text into positioned glyph quads. A font is looked up by
// its resolved path in a process-wide cache, parsed on a miss, and shared by the labels that use
// it. Creation and the setters store their input and then run one layout pass, which decodes the
// text, breaks it into lines, measures them and rebuilds the quads and the content size. Drawing
// only submits the stored quads, so a change to text, width or alignment must go through that pass
// to become visible.
struct CachedFont {
    std::shared_ptr<const BMFontDescription> font;
    std::string pagePath;
};

std::map<std::string, CachedFont>& fontCache() {
    static std::map<std::string, CachedFont> cache;
    return cache;
}

}  // namespace

// Writes pagePath only on success. A file that fails to parse is not cached, so the next call
// tries it again.
std::shared_ptr<const BMFontDescription> LabelBMFont::loadFont(const std::string& fntFile,
                                                               std::string& pagePath) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(fntFile);
    if (fullPath.empty()) {
        Log::writef(LogLevel::Warn, "LabelBMFont: no font file %s", fntFile.c_str());
        return nullptr;
    }
    // The key is the resolved path, so two names that resolve to the same file share one entry.
    auto found = fontCache().find(fullPath);
    if (found != fontCache().end()) {
        pagePath = found->second.pagePath;
        return found->second.font;
    }
    std::optional<BMFontDescription> parsed = BMFontParser::parseFile(fullPath);
    if (!parsed) return nullptr;
    // The page image is looked for beside the font file. The slash is kept, so "fonts/a.fnt" with
    // page "a.png" gives "fonts/a.png"; without a slash the page name is used alone.
    std::size_t slash = fullPath.find_last_of('/');
    std::string directory = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    pagePath = directory + parsed->pageFile;
    // Moves the description out of parsed, so pageFile has to be read before this line.
    auto font = std::make_shared<const BMFontDescription>(std::move(*parsed));
    fontCache()[fullPath] = {font, pagePath};
    return font;
}

// Labels already created hold their own shared pointer, so their fonts outlive the purge; later
// loads parse the file again.
void LabelBMFont::purgeCachedFonts() {
    fontCache().clear();
}

LabelBMFont::LabelBMFont() {
    setAnchorPoint({0.5f, 0.5f});
}

// Sets the fields directly rather than through the setters, so the layout runs once, after the
// font it dereferences is in place.
LabelBMFont* LabelBMFont::create(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment) {
    std::string pagePath;
    std::shared_ptr<const BMFontDescription> font = loadFont(fntFile, pagePath);
    if (!font) return nullptr;
    Texture2D* page = TextureCache::instance().addImage(pagePath);
    if (!page) return nullptr;
    LabelBMFont* label = new LabelBMFont();
    label->autorelease();
    label->m_font = std::move(font);
    label->m_page = page;
    label->m_fntFile = fntFile;
    label->m_width = std::max(0.0f, width);
    label->m_alignment = alignment;
    label->m_text = text;
    label->relayout();
    return label;
}

// Equal text returns early and keeps the existing quads.
void LabelBMFont::setString(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    relayout();
}

// A negative width becomes 0, which turns wrapping off.
void LabelBMFont::setWidth(float width) {
    m_width = std::max(0.0f, width);
    relayout();
}

void LabelBMFont::setAlignment(TextHAlignment alignment) {
    m_alignment = alignment;
    relayout();
}

void LabelBMFont::relayout() {
    m_glyphs.clear();
    m_missing = 0;
    const BMFontDescription& font = *m_font;
    std::u32string text = decodeUtf8(sanitizeUtf8(m_text));
    // Lines of glyph code points (missing glyphs dropped), broken at line feeds and at the wrap width.
    std::vector<std::u32string> lines(1);
    // Sums advances plus the kerning between neighbours. The lookup with at() cannot throw,
    // because characters without a glyph are dropped before they reach a line.
    auto advanceOf = [&](const std::u32string& line) {
        int width = 0;
        for (std::size_t index = 0; index < line.size(); ++index) {
            if (index > 0) width += font.kerning(line[index - 1], line[index]);
            width += font.glyphs.at(line[index]).xAdvance;
        }
        return width;
    };
    // The fraction is cut off: 99.9 wraps at 99, and a width below 1 does not wrap at all.
    int wrap = static_cast<int>(m_width);
    for (char32_t c : text) {
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        if (!font.glyphs.count(c)) {
            ++m_missing;
            continue;
        }
        std::u32string& line = lines.back();
        line.push_back(c);
        // A space may hang over the edge without causing a break. A line of one character is
        // accepted even when it is too wide, which guarantees progress and keeps size() - 2 below
        // from wrapping around.
        if (wrap <= 0 || line.size() == 1 || advanceOf(line) <= wrap || c == ' ') continue;
        // Over the width: break after the last space if there is one, else before this character.
        std::size_t space = line.find_last_of(U' ', line.size() - 2);
        std::u32string rest;
        if (space != std::u32string::npos) {
            rest = line.substr(space + 1);
            line.erase(space);
        } else {
            rest = line.substr(line.size() - 1);
            line.pop_back();
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(std::move(rest));
    }
    int widest = 0;
    std::vector<int> widths;
    for (const std::u32string& line : lines) {
        widths.push_back(advanceOf(line));
        widest = std::max(widest, widths.back());
    }
    float contentWidth = wrap > 0 ? static_cast<float>(wrap) : static_cast<float>(widest);
    // Empty text still has one empty line in the list, so its height is set to 0 explicitly.
    float contentHeight = m_text.empty() ? 0 : static_cast<float>(lines.size() * font.lineHeight);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        float pen = 0;
        if (m_alignment == TextHAlignment::Center)
            pen = (contentWidth - widths[row]) / 2;
        else if (m_alignment == TextHAlignment::Right)
            pen = contentWidth - widths[row];
        // The y axis points up, so row 0 starts at the full height. Two lines of height 20 have
        // tops at 40 and 20.
        float top = contentHeight - static_cast<float>(row * font.lineHeight);
        const std::u32string& line = lines[row];
        for (std::size_t index = 0; index < line.size(); ++index) {
            if (index > 0) pen += static_cast<float>(font.kerning(line[index - 1], line[index]));
            const BMFontGlyph& glyph = font.glyphs.at(line[index]);
            // A glyph without an area, such as a typical space, adds no quad but still moves the
            // pen.
            if (glyph.rect.size.width > 0 && glyph.rect.size.height > 0) {
                Rect nodeRect(pen + glyph.xOffset, top - glyph.yOffset - glyph.rect.size.height,
                              glyph.rect.size.width, glyph.rect.size.height);
                m_glyphs.push_back({nodeRect, glyph.rect});
            }
            pen += static_cast<float>(glyph.xAdvance);
        }
    }
    setContentSize({contentWidth, contentHeight});
}

void LabelBMFont::draw(Renderer& renderer, const AffineTransform& transform) {
    drawGlyphs(renderer, transform, m_glyphs, m_page.get(),
               Color4B(getDisplayedColor(), getDisplayedOpacity()));
}

}  // namespace engine
