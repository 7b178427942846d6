// Asset generation: pixels computed here, glyphs rendered from the default system font.
#include "engine/render/sampler/SampleAssets.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/Image.h"
#include "engine/render/SystemFont.h"

namespace engine::samples {

namespace {

// An RGBA image in memory, four bytes per pixel, rows from the top down, starting fully
// transparent.
struct Canvas {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        // Pixels outside are dropped, so blit() may be given positions that hang over an edge.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        // Byte offset of the pixel: on a 256-wide canvas (2, 1) is at (256 + 2) * 4 = 1032.
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    // Copies a rendered glyph surface (any format) to (x, y).
    void blit(SDL_Surface* surface, int x, int y) {
        // On little-endian machines this format lies in memory as R, G, B, A, the order set()
        // takes. The conversion returns a new surface, which is freed below; the caller keeps its
        // own.
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
        if (!rgba) return;
        SDL_LockSurface(rgba);
        for (int row = 0; row < rgba->h; ++row) {
            // Rows are stepped by pitch, not width * 4, because SDL may pad them.
            const auto* source =
                static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(row) * rgba->pitch;
            for (int column = 0; column < rgba->w; ++column) {
                // Pixels are overwritten, not blended, so the transparent parts of a glyph also
                // replace what was there.
                const std::uint8_t* p = source + column * 4;
                set(x + column, y + row, p[0], p[1], p[2], p[3]);
            }
        }
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
    }
    bool save(const std::string& path) {
        Image image;
        return image.initWithRawData(pixels, width, height) && image.saveToFile(path);
    }
};

bool writeText(const std::string& path, const std::string& text) {
    return FileUtils::writeFileAtomically(path, text);
}

// Draws four 64 x 64 frames along the top and the turned badge below them, then writes the
// property list. The rectangles in that text repeat the drawing coordinates, so change both
// together.
bool writeSheet(const std::string& directory) {
    Canvas canvas(256, 256);
    static const std::uint8_t kColors[4][3] = {{230, 60, 60}, {60, 200, 80}, {70, 110, 240}, {240, 200, 40}};
    for (int frame = 0; frame < 4; ++frame) {
        int originX = frame * 64;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // 31.5 is the middle of pixels 0 to 63. With radius 30 the disc spans columns 2 to
                // 61, leaving a transparent rim between frames.
                float dx = x - 31.5f, dy = y - 31.5f;
                bool inside = dx * dx + dy * dy <= 30.0f * 30.0f;
                // A white bar whose place tells the frames apart.
                bool bar = x >= 8 + frame * 12 && x < 16 + frame * 12 && y >= 24 && y < 40;
                // The bar is tested first so that it shows on top of the disc. It starts at column
                // 8 in frame 0 and at column 44 in frame 3.
                if (bar)
                    canvas.set(originX + x, y, 255, 255, 255, 255);
                else if (inside)
                    canvas.set(originX + x, y, kColors[frame][0], kColors[frame][1], kColors[frame][2], 255);
            }
        }
    }
    // The badge: upright 96 x 32, red on the left fading to blue on the right, stored turned clockwise:
    // upright (ux, uy) lands on (31 - uy, ux) of the 32 x 96 stored block at (0, 64).
    for (int uy = 0; uy < 32; ++uy) {
        for (int ux = 0; ux < 96; ++ux) {
            // Integer steps that hit both ends exactly: ux = 0 gives red 255 and blue 0, ux = 19
            // gives 204 and 51, ux = 95 gives 0 and 255.
            auto red = static_cast<std::uint8_t>(255 - ux * 255 / 95);
            auto blue = static_cast<std::uint8_t>(ux * 255 / 95);
            bool top = uy < 4;  // a white top edge shows which way is up
            // Upright (0, 0) is stored at (31, 64) and (95, 31) at (0, 159), so the white top edge
            // becomes the right-hand columns 28 to 31.
            canvas.set(31 - uy, 64 + ux, top ? 255 : red, top ? 255 : 0, top ? 255 : blue, 255);
        }
    }
    if (!canvas.save(directory + "sheet.png")) return false;
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n<dict>\n  <key>frames</key>\n  <dict>\n";
    for (int frame = 0; frame < 4; ++frame) {
        plist += "    <key>walk_" + std::to_string(frame) + ".png</key>\n    <dict>\n";
        plist += "      <key>frame</key><string>{{" + std::to_string(frame * 64) + ",0},{64,64}}</string>\n";
        plist += "      <key>offset</key><string>{0,0}</string>\n      <key>rotated</key><false/>\n";
        plist += "      <key>sourceColorRect</key><string>{{0,0},{64,64}}</string>\n";
        plist += "      <key>sourceSize</key><string>{64,64}</string>\n    </dict>\n";
    }
    // The frame's origin is the stored block's corner, but its size is the upright 96 x 32; the
    // rotated flag tells the reader that the block itself is 32 x 96.
    plist +=
        "    <key>badge.png</key>\n    <dict>\n"
        "      <key>frame</key><string>{{0,64},{96,32}}</string>\n"
        "      <key>offset</key><string>{0,0}</string>\n      <key>rotated</key><true/>\n"
        "      <key>sourceColorRect</key><string>{{0,0},{96,32}}</string>\n"
        "      <key>sourceSize</key><string>{96,32}</string>\n    </dict>\n"
        "  </dict>\n  <key>metadata</key>\n  <dict>\n"
        "    <key>format</key><integer>2</integer>\n"
        "    <key>textureFileName</key><string>sheet.png</string>\n"
        "    <key>size</key><string>{256,256}</string>\n  </dict>\n</dict>\n</plist>\n";
    return writeText(directory + "sheet.plist", plist);
}

// Starts SDL_ttf when nobody has yet and leaves it running. The caller closes the font; nullptr
// means that SDL_ttf, the font lookup or the opening failed.
TTF_Font* openDefaultFont(int size) {
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    const std::string& file = SystemFont::defaultFontFile();
    return file.empty() ? nullptr : TTF_OpenFont(file.c_str(), size);
}

// Packs glyphs left to right in rows on one 512 x 256 page and collects a text record for each
// glyph placed, then writes the page and the .fnt that names it.
bool writeBitmapFont(const std::string& directory) {
    TTF_Font* font = openDefaultFont(28);
    if (!font) return false;
    std::vector<std::string> characters;
    for (char c = 32; c < 127; ++c) characters.emplace_back(1, c);
    std::string chinese = kBitmapFontChinese;
    // Each of these Chinese characters takes three bytes in UTF-8, so the string is cut in steps
    // of three. A character of another length in kBitmapFontChinese would break the cutting.
    for (std::size_t index = 0; index + 3 <= chinese.size(); index += 3)
        characters.push_back(chinese.substr(index, 3));
    Canvas page(512, 256);
    int lineHeight = TTF_FontLineSkip(font);
    int x = 0, y = 0;
    std::string chars;
    for (const std::string& character : characters) {
        SDL_Surface* glyph = TTF_RenderUTF8_Blended(font, character.c_str(), SDL_Color{255, 255, 255, 255});
        if (!glyph) continue;
        // The extra pixel keeps neighbours from bleeding into each other under linear filtering.
        // At x = 500 a glyph 16 wide needs 517 columns, so it starts a new row.
        if (x + glyph->w + 1 > page.width) {
            x = 0;
            y += glyph->h + 1;
        }
        // A full page ends the packing; the glyphs placed so far are still written. The surface is
        // freed here because the break skips the release at the end of the loop.
        if (y + glyph->h > page.height) {
            SDL_FreeSurface(glyph);
            break;
        }
        page.blit(glyph, x, y);
        // Records are keyed by decimal code point, not by UTF-8 bytes: "A" becomes 65.
        char32_t id = decodeUtf8(character)[0];
        chars += "char id=" + std::to_string(static_cast<unsigned long>(id)) + " x=" + std::to_string(x) +
                 " y=" + std::to_string(y) + " width=" + std::to_string(glyph->w) +
                 " height=" + std::to_string(glyph->h) +
                 " xoffset=0 yoffset=0 xadvance=" + std::to_string(glyph->w) + " page=0 chnl=15\n";
        x += glyph->w + 1;
        SDL_FreeSurface(glyph);
    }
    // Read before the font is closed, as the line height was; it becomes the baseline in the .fnt.
    int ascent = TTF_FontAscent(font);
    TTF_CloseFont(font);
    if (!page.save(directory + "latin.png")) return false;
    // The sample kerning pair is 'A' (65) and 'V' (86), set two pixels closer together.
    std::string text =
        "info face=\"sample\" size=28 bold=0 italic=0 charset=\"\" unicode=1\n"
        "common lineHeight=" +
        std::to_string(lineHeight) + " base=" + std::to_string(ascent) +
        " scaleW=512 scaleH=256 pages=1 packed=0\n"
        "page id=0 file=\"latin.png\"\n"
        "chars count=" +
        std::to_string(characters.size()) + "\n" + chars +
        "kernings count=1\nkerning first=65 second=86 amount=-2\n";
    return writeText(directory + "latin.fnt", text);
}

// Ten cells side by side make a 200 x 32 strip, with digit d starting at column d * 20.
bool writeCharMap(const std::string& directory) {
    TTF_Font* font = openDefaultFont(28);
    if (!font) return false;
    Canvas map(kCharMapItemWidth * 10, kCharMapItemHeight);
    for (int digit = 0; digit < 10; ++digit) {
        char text[2] = {static_cast<char>('0' + digit), 0};
        SDL_Surface* glyph = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 220, 60, 255});
        if (!glyph) continue;
        // Centres the digit in its cell: a glyph 14 wide for digit 3 starts at 60 + 3 = 63. One
        // taller than the cell gets a negative y, and set() cuts the overhang.
        map.blit(glyph, digit * kCharMapItemWidth + (kCharMapItemWidth - glyph->w) / 2,
                 (kCharMapItemHeight - glyph->h) / 2);
        SDL_FreeSurface(glyph);
    }
    TTF_CloseFont(font);
    return map.save(directory + kCharMap);
}

}  // namespace

bool writeSolidImage(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                     unsigned char b, unsigned char a) {
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) canvas.set(x, y, r, g, b, a);
    }
    return canvas.save(path);
}

bool writeSampleAssets(const std::string& directory) {
    // The writers append file names directly, so the path must end in a slash. An empty path stays
    // empty, since adding one would point at the file system root.
    std::string root = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    if (!FileUtils::createDirectories(root, 0755)) {
        Log::writef(LogLevel::Error, "samples: cannot create %s", root.c_str());
        return false;
    }
    // Stops at the first writer that fails; files written before it stay on disk.
    bool written = writeSheet(root) && writeBitmapFont(root) && writeCharMap(root);
    if (!written) Log::writef(LogLevel::Error, "samples: cannot write the sample assets to %s", root.c_str());
    return written;
}

}  // namespace engine::samples
