// Fuzzes the BMFont text reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Log.h"
#include "engine/render/BMFont.h"

// Text that parses must yield only glyphs whose far edges stay within the font's declared scale
// size; refused text ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::Log::setLevel(engine::LogLevel::Off);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<engine::BMFontDescription> font = engine::BMFontParser::parse(text, "fuzz");
    if (!font) return 0;
    // Every glyph kept lies inside the page.
    for (const auto& [id, glyph] : font->glyphs) {
        // Touching the edge is allowed: maxX 256 passes on a 256-wide page.
        if (glyph.rect.maxX() > font->scaleWidth || glyph.rect.maxY() > font->scaleHeight) __builtin_trap();
    }
    return 0;
}
