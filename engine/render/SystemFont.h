// System-font text on SDL2_ttf: font names mapped to font files (fontconfig, with a CJK-capable default),
// UTF-8 line breaking to a wrap width, alignment, and rendering to an image with colour and outline. The
// layout needs no GL, so a label knows its size at once, also headless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "engine/render/Image.h"

struct _TTF_Font;

namespace engine {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

struct FontDefinition {
    std::string fontName;  // a registered name, a font file, a fontconfig family, or "" for the default
    float fontSize = 24;
    Size dimensions;  // width: wrap width (0 = one line per paragraph); height: box height (0 = fit the text)
    TextHAlignment horizontalAlignment = TextHAlignment::Left;
    TextVAlignment verticalAlignment = TextVAlignment::Top;
    Color3B color = Color3B::white();
    int outlineSize = 0;  // 0 = no outline
    Color4B outlineColor{0, 0, 0, 255};
};

struct TextLayout {
    std::vector<std::string> lines;
    std::vector<int> lineWidths;  // pixels, without the outline
    int lineHeight = 0;
    Size contentSize;  // the box: dimensions where given, else the text's extent (outline included)
    bool valid = false;
};

class SystemFont {
public:
    // Labels larger than this on a side are cut to it (the texture could not be made otherwise).
    static constexpr int kMaximumSide = Image::kMaximumSide;

    // Maps a font name to a file, ahead of every other lookup.
    static void registerFont(const std::string& name, const std::string& file);
    // The font file used for a name: registered name; a font file found through the search paths; a
    // fontconfig family of exactly that name; else the default. "" when no font is installed at all.
    static std::string resolveFontFile(std::string_view fontName);
    // The CJK-capable default: WenQuanYi Micro Hei (or any font for zh-cn) as fontconfig finds it.
    static const std::string& defaultFontFile();

    // Breaks text into lines and measures them. Invalid UTF-8 is replaced by U+FFFD. Returns an invalid
    // layout (logged) when no font can be opened; its content size is then the dimensions.
    static TextLayout layout(std::string_view text, const FontDefinition& definition);
    // Renders a layout made by layout() with the same definition; an empty image when there is nothing
    // to draw or no font.
    static Image render(const TextLayout& layout, const FontDefinition& definition);

    // Closes every open font (tests, shutdown).
    static void closeFonts();

private:
    static _TTF_Font* openFont(const std::string& file, int pixelSize);
};

// Replaces invalid UTF-8 sequences (also over-long forms, surrogates, values above U+10FFFF) by U+FFFD.
std::string sanitizeUtf8(std::string_view text);
// Decodes valid UTF-8 (as sanitizeUtf8 leaves it) to code points.
std::u32string decodeUtf8(std::string_view text);

}  // namespace engine
