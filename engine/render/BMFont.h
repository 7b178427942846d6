// The text form of BMFont descriptions (.fnt): line height, base line, the one page's image, glyph
// rectangles with offsets and advances, and kerning pairs. A malformed file is refused with one log line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/Geometry.h"

namespace engine {

struct BMFontGlyph {
    Rect rect;  // in the page image, pixels from its top left
    int xOffset = 0;
    int yOffset = 0;  // from the line's top to the glyph's top
    int xAdvance = 0;
};

struct BMFontDescription {
    int lineHeight = 0;
    int base = 0;
    int scaleWidth = 0;
    int scaleHeight = 0;
    // The page image, relative to the directory of the .fnt file.
    std::string pageFile;
    std::unordered_map<char32_t, BMFontGlyph> glyphs;
    std::unordered_map<std::uint64_t, int> kernings;  // (first << 32) | second

    int kerning(char32_t first, char32_t second) const;
};

class BMFontParser {
public:
    // Files with more lines or glyphs than this are refused: no font the client ships comes near.
    static constexpr std::size_t kMaximumGlyphs = 65536;

    // Parses the text of a .fnt file; name labels the log line. Refuses: no "common" or "page" line, a
    // second common or page line, a page file that is absolute or leaves the font's directory, a
    // non-positive line height or page size. Glyphs on another page or outside the page are dropped
    // (logged once per file).
    static std::optional<BMFontDescription> parse(std::string_view text, std::string_view name = "<buffer>");
    static std::optional<BMFontDescription> parseFile(std::string_view filename);
};

}  // namespace engine
