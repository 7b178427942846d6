// BMFont text parsing: one tag per line followed by key=value pairs (values may be quoted).
#include "engine/render/BMFont.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

// Reads a bitmap font's text description into glyph rectangles, metrics and kerning pairs.
// parseFile() loads the text and parse() walks it line by line: splitLine() cuts each into a tag
// and pairs, readInt() and readText() fetch values by key, and the tag decides what is stored. A
// common line must come before the first char line, while the page line may stand anywhere.
// Structural errors refuse the whole font, whereas glyphs that do not fit the page are dropped and
// counted. Kerning pairs live under one 64-bit key, first character in the upper half, and an
// unknown pair yields 0.
int BMFontDescription::kerning(char32_t first, char32_t second) const {
    auto found = kernings.find((std::uint64_t{first} << 32) | second);
    return found == kernings.end() ? 0 : found->second;
}

namespace {

// Both views point into the text being parsed, so a Pair is valid only as long as that text.
struct Pair {
    std::string_view key;
    std::string_view value;
};

// Splits "tag key=value key="quoted value" ..." into the tag and its pairs.
std::string_view splitLine(std::string_view line, std::vector<Pair>& pairs) {
    // The caller reuses one vector for all lines, so the previous line's pairs must go first.
    pairs.clear();
    std::size_t position = 0;
    auto skipSpaces = [&] {
        // Treating '\r' as a space lets files with CRLF line ends parse like those with LF.
        while (position < line.size() &&
               (line[position] == ' ' || line[position] == '\t' || line[position] == '\r'))
            ++position;
    };
    skipSpaces();
    std::size_t tagStart = position;
    while (position < line.size() && line[position] != ' ' && line[position] != '\t' &&
           line[position] != '\r')
        ++position;
    std::string_view tag = line.substr(tagStart, position - tagStart);
    while (true) {
        skipSpaces();
        if (position >= line.size()) break;
        std::size_t keyStart = position;
        while (position < line.size() && line[position] != '=' && line[position] != ' ' &&
               line[position] != '\t')
            ++position;
        std::string_view key = line.substr(keyStart, position - keyStart);
        std::string_view value;
        if (position < line.size() && line[position] == '=') {
            ++position;
            if (position < line.size() && line[position] == '"') {
                std::size_t close = line.find('"', position + 1);
                // A quote that is never closed takes the rest of the line. position then ends one
                // past the line's size, which the bounds checks here allow for.
                if (close == std::string_view::npos) close = line.size();
                value = line.substr(position + 1, close - position - 1);
                position = close + 1;
            } else {
                std::size_t valueStart = position;
                while (position < line.size() && line[position] != ' ' && line[position] != '\t' &&
                       line[position] != '\r')
                    ++position;
                value = line.substr(valueStart, position - valueStart);
            }
        }
        // A word without '=' is kept with an empty value, which readInt() rejects.
        pairs.push_back({key, value});
    }
    return tag;
}

// Uses the first pair with the key and does not look further if its value is bad. On failure
// number keeps its old value, which lets callers preset a default for optional keys.
bool readInt(const std::vector<Pair>& pairs, std::string_view key, long long& number) {
    for (const Pair& pair : pairs) {
        if (pair.key != key) continue;
        // strtoll needs a terminated string, which a view into the line is not.
        std::string text(pair.value);
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(text.c_str(), &end, 10);
        // The whole value must be a number, so "12px" fails at 'p'. The range of a million either
        // way also makes the later casts to int exact.
        if (text.empty() || *end != '\0' || errno == ERANGE || value < -1000000 || value > 1000000)
            return false;
        number = value;
        return true;
    }
    return false;
}

std::string_view readText(const std::vector<Pair>& pairs, std::string_view key) {
    for (const Pair& pair : pairs) {
        if (pair.key == key) return pair.value;
    }
    return {};
}

bool safeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        // Whole components are compared: "a/../b.png" is refused, while "a..b.png" passes.
        if (path.substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace

std::optional<BMFontDescription> BMFontParser::parse(std::string_view text, std::string_view name) {
    // Logs the reason and returns the empty result, so each failed check can leave parse() in one
    // statement.
    auto refuse = [&](const char* why) -> std::optional<BMFontDescription> {
        Log::writef(LogLevel::Warn, "BMFont: refused %.*s: %s", static_cast<int>(name.size()), name.data(),
                    why);
        return std::nullopt;
    };
    BMFontDescription font;
    bool haveCommon = false;
    bool havePage = false;
    std::size_t dropped = 0;
    std::vector<Pair> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view tag = splitLine(text.substr(start, end - start), pairs);
        // Advanced before the tag is handled, because the continue statements below would
        // otherwise read the same line again.
        start = end + 1;
        if (tag == "common") {
            // Glyphs are checked against the page size as they come, so it may not change afterwards.
            if (haveCommon) return refuse("a second common line");
            long long lineHeight = 0, base = 0, width = 0, height = 0, pages = 1;
            if (!readInt(pairs, "lineHeight", lineHeight) || !readInt(pairs, "base", base) ||
                !readInt(pairs, "scaleW", width) || !readInt(pairs, "scaleH", height))
                return refuse("an incomplete common line");
            // The result is ignored on purpose: a common line without "pages" keeps the preset 1.
            readInt(pairs, "pages", pages);
            if (lineHeight <= 0 || width <= 0 || height <= 0)
                return refuse("a non-positive line height or page size");
            if (pages != 1) return refuse("not exactly one page");
            font.lineHeight = static_cast<int>(lineHeight);
            font.base = static_cast<int>(base);
            font.scaleWidth = static_cast<int>(width);
            font.scaleHeight = static_cast<int>(height);
            haveCommon = true;
        } else if (tag == "page") {
            long long id = -1;
            if (!readInt(pairs, "id", id) || id != 0) return refuse("a page other than page 0");
            if (havePage) return refuse("a second page line");
            std::string_view file = readText(pairs, "file");
            if (!safeRelativePath(file)) return refuse("a page file outside the font's directory");
            // Copied into a string, so the returned description does not depend on the parsed
            // text.
            font.pageFile = std::string(file);
            havePage = true;
        } else if (tag == "char") {
            long long id = 0, x = 0, y = 0, width = 0, height = 0, xOffset = 0, yOffset = 0, xAdvance = 0,
                      page = 0;
            if (!readInt(pairs, "id", id) || !readInt(pairs, "x", x) || !readInt(pairs, "y", y) ||
                !readInt(pairs, "width", width) || !readInt(pairs, "height", height) ||
                !readInt(pairs, "xoffset", xOffset) || !readInt(pairs, "yoffset", yOffset) ||
                !readInt(pairs, "xadvance", xAdvance))
                return refuse("an incomplete char line");
            readInt(pairs, "page", page);
            // The page size must be known by now; with both sizes still unset, the bounds test
            // below would mean nothing.
            if (!haveCommon) return refuse("a char line before the common line");
            // The far edges may touch the page border: on a page 256 wide, x = 250 with width 6
            // fits and width 7 does not. Zero sizes pass, as a space has no pixels to show.
            bool inside = id >= 0 && id <= 0x10FFFF && page == 0 && x >= 0 && y >= 0 && width >= 0 &&
                          height >= 0 && x + width <= font.scaleWidth && y + height <= font.scaleHeight;
            if (!inside) {
                ++dropped;
                continue;
            }
            // Tested before the insertion, so the map never grows past the limit.
            if (font.glyphs.size() >= kMaximumGlyphs) return refuse("too many glyphs");
            // A repeated id finds the existing glyph and overwrites it, so the last line wins.
            BMFontGlyph& glyph = font.glyphs[static_cast<char32_t>(id)];
            glyph.rect = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                              static_cast<float>(height));
            glyph.xOffset = static_cast<int>(xOffset);
            glyph.yOffset = static_cast<int>(yOffset);
            glyph.xAdvance = static_cast<int>(xAdvance);
        } else if (tag == "kerning") {
            long long first = 0, second = 0, amount = 0;
            if (!readInt(pairs, "first", first) || !readInt(pairs, "second", second) ||
                !readInt(pairs, "amount", amount))
                return refuse("an incomplete kerning line");
            // Such a pair is skipped without being counted or logged, unlike a glyph that does not
            // fit. The test also keeps both halves of the key below from overlapping.
            if (first < 0 || first > 0x10FFFF || second < 0 || second > 0x10FFFF) continue;
            if (font.kernings.size() >= kMaximumGlyphs) return refuse("too many kerning pairs");
            // The same layout as in kerning(): first = 65 and second = 86 give 65 * 2^32 + 86, so
            // the reversed pair has a key of its own.
            font.kernings[(static_cast<std::uint64_t>(first) << 32) | static_cast<std::uint64_t>(second)] =
                static_cast<int>(amount);
        }
        // "info", "chars", "kernings" and unknown tags carry nothing the label uses.
    }
    // Checked after the loop because either line may be absent; empty text ends here too.
    if (!haveCommon) return refuse("no common line");
    if (!havePage) return refuse("no page line");
    if (dropped > 0) {
        Log::writef(LogLevel::Warn, "BMFont: %.*s: dropped %zu glyphs outside page 0",
                    static_cast<int>(name.size()), name.data(), dropped);
    }
    return font;
}

std::optional<BMFontDescription> BMFontParser::parseFile(std::string_view filename) {
    // The limit passed is 16 * 1,048,576 = 16,777,216 bytes.
    std::optional<std::string> data = FileUtils::instance().readFile(filename, 16u << 20);
    if (!data) return std::nullopt;
    // data outlives the call, which the views inside parse() rely on; filename serves just to name
    // the font in log lines.
    return parse(*data, filename);
}

}  // namespace engine
