// Font lookup, line breaking and text rendering on SDL2_ttf and fontconfig.
#include "engine/render/SystemFont.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

namespace {

// Resolves a font name to a file, breaks and measures text, and paints the lines into a 32-bit
// image. layout() cleans the text, splits it at line feeds and wraps each paragraph; render()
// takes that result and opens the font again, so both must get the same definition and derive
// pixel size and outline alike. Open fonts are shared by file and size and carry an outline
// setting that can change: layout() zeroes it before measuring and render() resets it when done.
// closeFonts() invalidates the TTF_Font pointers handed out before.
std::map<std::string, std::string>& registeredFonts() {
    static std::map<std::string, std::string> fonts;
    return fonts;
}

// Open fonts stay open for the process (closeFonts() closes them); the map is never destroyed, so no
// static destructor runs after SDL_ttf is gone.
std::map<std::pair<std::string, int>, TTF_Font*>& openFonts() {
    static auto* fonts = new std::map<std::pair<std::string, int>, TTF_Font*>();
    return *fonts;
}

// The file of the best fontconfig match for pattern; when family is given, only a font of that family.
std::string fontconfigMatch(const char* pattern, const char* family) {
    if (!FcInit()) return {};
    FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!query) return {};
    // Fontconfig expects both substitutions before a match: the first applies the configured rules
    // and aliases, the second fills in the defaults still unset.
    FcConfigSubstitute(nullptr, query, FcMatchPattern);
    FcDefaultSubstitute(query);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, query, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        FcChar8* matchedFamily = nullptr;
        // FcFontMatch() returns the closest font even when the family is not installed, so the
        // first family name of the result is compared, ignoring case, to turn away substitutes.
        bool familyOk =
            !family || (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
                        strcasecmp(reinterpret_cast<const char*>(matchedFamily), family) == 0);
        if (familyOk && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            // path points into the match pattern, so it is copied before the pattern is destroyed.
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(query);
    return file;
}

bool hasFontExtension(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view extension = name.substr(name.size() - 4);
    // The view need not end in a NUL; the explicit count of 4 keeps each comparison inside it.
    // "Title.TTF" passes because case is ignored.
    return strncasecmp(extension.data(), ".ttf", 4) == 0 || strncasecmp(extension.data(), ".ttc", 4) == 0 ||
           strncasecmp(extension.data(), ".otf", 4) == 0;
}

// Characters of scripts written without spaces: a line may break before and after each of them.
bool breaksAnywhere(char32_t c) {
    // U+4E2D, a Chinese character, is above the limit and breaks; a Latin letter such as U+0041
    // does not.
    return c >= 0x2E80;
}

// Width in pixels with the font's current outline setting, hence layout() clears the outline
// first. Text that cannot be measured counts as 0 wide.
int measure(TTF_Font* font, const std::string& text) {
    if (text.empty()) return 0;
    int width = 0, height = 0;
    if (TTF_SizeUTF8(font, text.c_str(), &width, &height) != 0) return 0;
    return width;
}

// Reads the sequence length from the lead byte's high bits: 0xE4 shifted right by 4 is 0xE, so 3
// bytes. Other bytes fall through to 4, so callers must check the length against the end of the
// text.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    return 4;
}

void trimTrailingSpaces(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

// Tokens of a paragraph: a word with its trailing spaces, or one character of a script without spaces
// (with the spaces that follow it).
std::vector<std::string> tokenize(const std::string& paragraph) {
    // "ab  cd" followed by two Chinese characters gives four tokens: "ab  ", "cd" and one for each
    // character. Joined together, the tokens give back the paragraph.
    std::vector<std::string> tokens;
    std::string current;
    bool currentEndsInSpace = false;
    for (std::size_t index = 0; index < paragraph.size();) {
        std::size_t length =
            std::min(utf8Length(static_cast<unsigned char>(paragraph[index])), paragraph.size() - index);
        std::string character = paragraph.substr(index, length);
        index += length;
        std::u32string decoded = decodeUtf8(character);
        bool space = character == " " || character == "\t";
        bool anywhere = !decoded.empty() && breaksAnywhere(decoded[0]);
        if (space) {
            // Spaces join the token before them. Leading spaces have none, so they form a token of
            // their own.
            current += character;
            currentEndsInSpace = true;
            continue;
        }
        // A new token starts when this character may break on its own, when the last one was
        // followed by spaces, or when it ended in a character that may break. The last case splits
        // a Latin letter from a Chinese character before it.
        if (!current.empty() &&
            (anywhere || currentEndsInSpace || breaksAnywhere(decodeUtf8(current).back()))) {
            tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        }
        current += character;
        currentEndsInSpace = false;
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// Greedy breaking of one paragraph (no line feeds) to width pixels; a word wider than a line is cut
// between characters.
void breakParagraph(TTF_Font* font, const std::string& paragraph, int width,
                    std::vector<std::string>& lines) {
    // Zero width means no wrapping: the paragraph stays one line and keeps its trailing spaces.
    if (width <= 0) {
        lines.push_back(paragraph);
        return;
    }
    // Trailing spaces are left out of the measurement, so a word that fits is not pushed to the
    // next line by the spaces after it.
    auto fits = [&](const std::string& text) {
        std::string trimmed = text;
        trimTrailingSpaces(trimmed);
        return measure(font, trimmed) <= width;
    };
    std::string line;
    for (const std::string& token : tokenize(paragraph)) {
        // With a width of 100 and three tokens of 40 pixels each, two fit at 80 and the third, at
        // 120, starts a new line.
        if (fits(line + token)) {
            line += token;
            continue;
        }
        if (!line.empty()) {
            trimTrailingSpaces(line);
            lines.push_back(std::move(line));
            line.clear();
        }
        if (fits(token)) {
            line = token;
            continue;
        }
        // Only a token wider than a full line gets here. Its last piece stays in line, so the next
        // token can still follow it.
        for (std::size_t index = 0; index < token.size();) {
            std::size_t length =
                std::min(utf8Length(static_cast<unsigned char>(token[index])), token.size() - index);
            std::string character = token.substr(index, length);
            index += length;
            // An empty line takes the character whatever its width, so the loop moves on even when
            // one character is wider than the line.
            if (!line.empty() && !fits(line + character)) {
                trimTrailingSpaces(line);
                lines.push_back(std::move(line));
                line = character;
            } else {
                line += character;
            }
        }
    }
    trimTrailingSpaces(line);
    // Pushed even when empty, so an empty paragraph still takes up a line.
    lines.push_back(std::move(line));
}

}  // namespace

// Copies valid UTF-8 and puts U+FFFD in place of each byte that does not start a valid sequence.
// The helpers that step by lead byte rely on this having run first.
std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static const char kReplacement[] = "\xEF\xBF\xBD";
    for (std::size_t index = 0; index < text.size();) {
        auto byte = static_cast<unsigned char>(text[index]);
        // Stays 0 for bytes that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (byte < 0x80) {
            length = 1;
            codePoint = byte;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            codePoint = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            codePoint = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            codePoint = byte & 0x07;
        }
        bool valid = length > 0 && index + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[index + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (valid) {
            // Smallest code point for each length, indexed by length, to refuse overlong forms: E0
            // 80 AF decodes to 0x2F, below the 0x800 that three bytes require. Surrogates and
            // values past 0x10FFFF are refused too.
            static const char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
                (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                valid = false;
        }
        if (!valid) {
            out += kReplacement;
            // Skips one byte, not the claimed length, so a valid character right after a broken
            // lead byte survives: E4 41 becomes U+FFFD and "A".
            ++index;
            continue;
        }
        out.append(text.substr(index, length));
        index += length;
    }
    return out;
}

// Does not validate; it expects text from sanitizeUtf8(). A sequence cut off by the end of the
// text stops the decoding.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t index = 0; index < text.size();) {
        auto byte = static_cast<unsigned char>(text[index]);
        std::size_t length = utf8Length(byte);
        if (index + length > text.size()) break;
        // The mask drops the length bits of the lead byte: for length 3, 0x7F >> 3 leaves the low
        // four bits.
        char32_t codePoint = length == 1 ? byte : (byte & (0x7F >> length));
        for (std::size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (text[index + k] & 0x3F);
        out.push_back(codePoint);
        index += length;
    }
    return out;
}

void SystemFont::registerFont(const std::string& name, const std::string& file) {
    // A later registration under the same name replaces the earlier one. The file is not checked
    // until openFont() needs it.
    registeredFonts()[name] = file;
}

const std::string& SystemFont::defaultFontFile() {
    // Runs once per process and the result is kept, even an empty one. Only the first query
    // insists on its family; the next two accept the closest match.
    static const std::string file = [] {
        std::string found = fontconfigMatch("WenQuanYi Micro Hei", "WenQuanYi Micro Hei");
        if (found.empty()) found = fontconfigMatch(":lang=zh-cn", nullptr);
        if (found.empty()) found = fontconfigMatch("sans-serif", nullptr);
        if (found.empty()) Log::write(LogLevel::Error, "SystemFont: fontconfig finds no font at all");
        return found;
    }();
    return file;
}

// Tries registered names first, then font files, then fontconfig families, and falls back to the
// default font.
std::string SystemFont::resolveFontFile(std::string_view fontName) {
    if (fontName.empty()) return defaultFontFile();
    auto registered = registeredFonts().find(std::string(fontName));
    if (registered != registeredFonts().end()) return registered->second;
    if (hasFontExtension(fontName)) {
        std::string path = FileUtils::instance().fullPathForFilename(fontName);
        // A name with a font extension but no such file goes on and is tried as a family name.
        if (!path.empty()) return path;
    }
    // A fontconfig match costs far more than a label layout: each family is looked up once.
    static auto* families = new std::map<std::string, std::string, std::less<>>();
    auto known = families->find(fontName);
    if (known != families->end()) return known->second;
    std::string family(fontName);
    std::string matched = fontconfigMatch(family.c_str(), family.c_str());
    // The fallback is stored under the family name as well, so an unknown family is not searched
    // for again.
    std::string file = matched.empty() ? defaultFontFile() : matched;
    families->emplace(family, file);
    return file;
}

TTF_Font* SystemFont::openFont(const std::string& file, int pixelSize) {
    if (file.empty()) return nullptr;
    // SDL_ttf is started by the first font that is needed, so callers need no separate start-up
    // step.
    if (!TTF_WasInit() && TTF_Init() != 0) {
        Log::writef(LogLevel::Error, "SystemFont: cannot start SDL_ttf (%s)", TTF_GetError());
        return nullptr;
    }
    auto key = std::make_pair(file, pixelSize);
    auto found = openFonts().find(key);
    if (found != openFonts().end()) return found->second;
    TTF_Font* font = TTF_OpenFont(file.c_str(), pixelSize);
    // A failure is not stored, so the next request for this file and size tries again.
    if (!font) {
        Log::writef(LogLevel::Warn, "SystemFont: cannot open %s (%s)", file.c_str(), TTF_GetError());
        return nullptr;
    }
    // The map owns the font from here on; callers must not close it.
    openFonts().emplace(key, font);
    return font;
}

void SystemFont::closeFonts() {
    for (auto& [key, font] : openFonts()) TTF_CloseFont(font);
    // Dropping the closed pointers lets openFont() open the same files afresh later.
    openFonts().clear();
}

// Without a font the result stays invalid and holds only the requested dimensions; render() then
// returns an empty image.
TextLayout SystemFont::layout(std::string_view text, const FontDefinition& definition) {
    TextLayout result;
    result.contentSize = definition.dimensions;
    // render() repeats this rounding and clamping, and the two must match, or the lines are drawn
    // in another size than they were measured in.
    int pixelSize = std::clamp(static_cast<int>(std::lround(definition.fontSize)), 1, 512);
    TTF_Font* font = openFont(resolveFontFile(definition.fontName), pixelSize);
    if (!font) return result;
    // The font is shared, and an outline left on it would widen the measurements.
    TTF_SetFontOutline(font, 0);
    int wrapWidth = static_cast<int>(std::min<float>(definition.dimensions.width, kMaximumSide));
    int outline = std::clamp(definition.outlineSize, 0, 64);
    // The outline takes room on both sides: a width of 200 with outline 3 wraps at 194. A positive
    // width keeps at least 1, because 0 would switch wrapping off.
    wrapWidth = wrapWidth > 0 ? std::max(1, wrapWidth - 2 * outline) : 0;
    std::string clean = sanitizeUtf8(text);
    std::size_t start = 0;
    // Runs once more after the last line feed, so "a\n" gives "a" and an empty line.
    while (true) {
        std::size_t feed = clean.find('\n', start);
        std::string paragraph =
            clean.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        // Drops the carriage return of a CR LF line ending.
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        breakParagraph(font, paragraph, wrapWidth, result.lines);
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    int widest = 0;
    for (const std::string& line : result.lines) {
        result.lineWidths.push_back(measure(font, line));
        widest = std::max(widest, result.lineWidths.back());
    }
    result.lineHeight = TTF_FontLineSkip(font);
    // The outline is added once around the whole block, not per line: three lines of 20 pixels
    // with outline 2 are 64 high.
    float textWidth = static_cast<float>(widest + 2 * outline);
    float textHeight =
        static_cast<float>(static_cast<int>(result.lines.size()) * result.lineHeight + 2 * outline);
    // Empty text still produced one empty line above, which would otherwise give the label a
    // line's height.
    if (text.empty()) textWidth = textHeight = 0;
    // A requested side wins over the measured one, even when the text is larger.
    result.contentSize.width = definition.dimensions.width > 0 ? definition.dimensions.width : textWidth;
    result.contentSize.height = definition.dimensions.height > 0 ? definition.dimensions.height : textHeight;
    result.contentSize.width = std::min<float>(result.contentSize.width, kMaximumSide);
    result.contentSize.height = std::min<float>(result.contentSize.height, kMaximumSide);
    result.valid = true;
    return result;
}

Image SystemFont::render(const TextLayout& layout, const FontDefinition& definition) {
    Image image;
    // Rounded up so that a fractional size such as 100.2 gets a column for its last part.
    int width = static_cast<int>(std::ceil(layout.contentSize.width));
    int height = static_cast<int>(std::ceil(layout.contentSize.height));
    if (!layout.valid || width <= 0 || height <= 0) return image;
    int pixelSize = std::clamp(static_cast<int>(std::lround(definition.fontSize)), 1, 512);
    TTF_Font* font = openFont(resolveFontFile(definition.fontName), pixelSize);
    if (!font) return image;
    int outline = std::clamp(definition.outlineSize, 0, 64);
    // On little-endian machines this format lies in memory as R, G, B, A bytes.
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!canvas) return image;
    SDL_FillRect(canvas, nullptr, 0);
    int textHeight = static_cast<int>(layout.lines.size()) * layout.lineHeight + 2 * outline;
    // With height 100 and 64 pixels of text, Center starts at 18 and Bottom at 36. Text taller
    // than the image gives a negative start, and the blit clips what falls outside.
    int top = 0;
    if (definition.verticalAlignment == TextVAlignment::Center)
        top = (height - textHeight) / 2;
    else if (definition.verticalAlignment == TextVAlignment::Bottom)
        top = height - textHeight;

    // The outline pass goes under the fill pass; the first pass copies (blending onto the transparent
    // canvas would darken the glyph edges), the second blends.
    for (int pass = outline > 0 ? 0 : 1; pass < 2; ++pass) {
        bool outlinePass = pass == 0;
        TTF_SetFontOutline(font, outlinePass ? outline : 0);
        // The outline keeps its own alpha, while the fill is drawn opaque whatever alpha the
        // definition's colour has.
        SDL_Color color = outlinePass
                              ? SDL_Color{definition.outlineColor.r, definition.outlineColor.g,
                                          definition.outlineColor.b, definition.outlineColor.a}
                              : SDL_Color{definition.color.r, definition.color.g, definition.color.b, 255};
        for (std::size_t index = 0; index < layout.lines.size(); ++index) {
            const std::string& line = layout.lines[index];
            // A blank line has nothing to render, but its index still counts, so the lines below
            // keep their distance.
            if (line.empty()) continue;
            SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, line.c_str(), color);
            if (!rendered) continue;
            // The stored widths were measured without outline, so it is added here for the
            // alignment.
            int lineWidth = layout.lineWidths[index] + 2 * outline;
            int left = 0;
            if (definition.horizontalAlignment == TextHAlignment::Center)
                left = (width - lineWidth) / 2;
            else if (definition.horizontalAlignment == TextHAlignment::Right)
                left = width - lineWidth;
            // Outlined glyphs extend by the outline width on each side, so the fill moves in by
            // that much to sit in the middle.
            int offset = outlinePass ? 0 : outline;
            SDL_Rect target{left + offset, top + static_cast<int>(index) * layout.lineHeight + offset,
                            rendered->w, rendered->h};
            // Without an outline the fill pass is the first to touch the canvas, so it copies as
            // well.
            bool firstPass = outline == 0 || outlinePass;
            SDL_SetSurfaceBlendMode(rendered, firstPass ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(rendered, nullptr, canvas, &target);
            SDL_FreeSurface(rendered);
        }
    }
    // Leaves the shared font as the next measurement expects it.
    TTF_SetFontOutline(font, 0);
    // The cast comes first so that the product is computed in std::size_t instead of int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    SDL_LockSurface(canvas);
    for (int row = 0; row < height; ++row) {
        // Copied row by row because the surface's pitch may exceed width * 4, while the image data
        // is packed without gaps.
        std::memcpy(
            pixels.data() + static_cast<std::size_t>(row) * width * 4,
            static_cast<const std::uint8_t*>(canvas->pixels) + static_cast<std::size_t>(row) * canvas->pitch,
            static_cast<std::size_t>(width) * 4);
    }
    SDL_UnlockSurface(canvas);
    SDL_FreeSurface(canvas);
    image.initWithRawData(std::move(pixels), width, height);
    return image;
}

}  // namespace engine
