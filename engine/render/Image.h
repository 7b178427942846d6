// Decoded images: RGBA8 pixels, first row at the top, from a file or from bytes in memory (PNG, JPEG and
// the other formats SDL2_image reads), and saved back as PNG or JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Surface;

namespace engine {

class Image {
public:
    enum class Format { Png, Jpeg };

    // Larger images are refused: nothing the client shows comes near this, and a hostile file must not
    // make the texture upload allocate without bound.
    static constexpr int kMaximumSide = 8192;

    // Decodes the file found through the search paths. Returns false (logged) and leaves the image empty
    // when the file is missing or is not a decodable image.
    bool initWithImageFile(std::string_view filename);
    // Decodes bytes held in memory (a downloaded head image, for example); name only labels the log line.
    bool initWithImageData(const void* data, std::size_t length, std::string_view name = "<memory>");
    // Takes raw RGBA8 pixels (width * height * 4 bytes, first row at the top).
    bool initWithRawData(std::vector<std::uint8_t> pixels, int width, int height);

    // Saves as PNG or JPEG chosen by the extension (".png", ".jpg", ".jpeg", case ignored). JPEG drops the
    // alpha channel. Returns false (logged) when the extension is unknown or the file cannot be written.
    bool saveToFile(const std::string& path) const;
    bool saveToFile(const std::string& path, Format format, int jpegQuality = 90) const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_pixels.empty(); }
    const std::vector<std::uint8_t>& pixels() const { return m_pixels; }
    std::vector<std::uint8_t>& pixels() { return m_pixels; }
    // The pixel at (x, y) counted from the top left, as 0xRRGGBBAA; 0 outside the image.
    std::uint32_t pixelAt(int x, int y) const;

    // Pixels hold straight (not premultiplied) alpha; the renderer blends with source alpha.
    static bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

private:
    bool takeSurface(SDL_Surface* surface, std::string_view name);

    std::vector<std::uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace engine
