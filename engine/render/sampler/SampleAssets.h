// Generated assets for the sampler, the pixel tests and the benchmark: a sprite sheet (PNG and
// property list, one rotated frame), a bitmap font (.fnt and page, Latin and a few Chinese glyphs,
// rendered from the default system font) and a digit char map. Nothing is downloaded.
#pragma once

#include <string>

namespace engine::samples {

// Frame names in the sheet: "walk_0.png" .. "walk_3.png" (64 x 64, upright) and "badge.png" (96 x 32,
// stored rotated).
inline constexpr const char* kSheetPlist = "sheet.plist";
inline constexpr const char* kSheetImage = "sheet.png";
inline constexpr const char* kBitmapFont = "latin.fnt";
inline constexpr const char* kCharMap = "digits.png";  // '0'..'9', 20 x 32 items, start '0'
inline constexpr int kCharMapItemWidth = 20;
inline constexpr int kCharMapItemHeight = 32;
// The Chinese characters the bitmap font carries besides printable ASCII.
inline constexpr const char* kBitmapFontChinese = "麻将东南西北中发白";

// Writes every asset into directory (created when missing). Returns false (logged) on any failure.
bool writeSampleAssets(const std::string& directory);

// Writes a solid-colour PNG of the given size (tests use these as sprite textures).
bool writeSolidImage(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                     unsigned char b, unsigned char a = 255);

}  // namespace engine::samples
