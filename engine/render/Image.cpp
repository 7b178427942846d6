// Image decoding and saving on SDL2_image; every failure is one log line and an empty image.
#include "engine/render/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

namespace {

// The extension is what follows the last dot, provided that dot comes after the last slash:
// "out/Shot.PNG" gives "png", while "shots.v2/frame" gives an empty string, which saveToFile
// treats as unknown.
std::string lowerExtension(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::uint32_t bigEndian16(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 8 | bytes[1];
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    // Each byte is widened before its shift; as a promoted int, a first byte of 0x80 or more would
    // be shifted into the sign bit.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// The size a PNG (IHDR) or JPEG (start-of-frame segment) header declares, read before decoding: the decoder
// allocates the whole surface first, so a small file declaring a huge size would cost that memory before the
// size check of takeSurface. False when the bytes are neither format or end before the size.
bool declaredSize(const unsigned char* bytes, std::size_t length, std::uint32_t& width,
                  std::uint32_t& height) {
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes are the 8 of the signature, 4 of chunk length, 4 of "IHDR" and 4 each for width and
    // height, so the reads at offsets 16 and 20 stay inside the data.
    if (length >= 24 && std::memcmp(bytes, kPngSignature, 8) == 0 &&
        std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        width = bigEndian32(bytes + 16);
        height = bigEndian32(bytes + 20);
        return true;
    }
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    // Segments: 0xFF, a marker, a 16-bit length that counts itself, the body.
    std::size_t position = 2;
    // At least the marker and its length field must be readable at each step; data that ends
    // sooner leaves the loop and counts as having no declared size.
    while (position + 4 <= length) {
        if (bytes[position] != 0xFF) return false;
        unsigned char marker = bytes[position + 1];
        // Moving on by one byte, not two, lets the second 0xFF serve as the start of the next
        // marker.
        if (marker == 0xFF) {  // fill byte
            ++position;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            position += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // scan data or the end before any frame
        // 0xC4, 0xC8 and 0xCC lie in the same range but are not frame headers (0xC4 holds Huffman
        // tables), so without the exclusions their contents would be read as a size.
        bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Length, precision, height, width.
            if (position + 9 > length) return false;
            // Offset 5 skips the marker (2 bytes), the length (2) and the precision (1). Bytes 02
            // D0 05 00 there give height 720 and width 1280.
            height = bigEndian16(bytes + position + 5);
            width = bigEndian16(bytes + position + 7);
            return true;
        }
        std::size_t segment = bigEndian16(bytes + position + 2);
        // The length includes its own two bytes, so a smaller value is malformed and the walk
        // stops.
        if (segment < 2) return false;
        // The extra 2 is the marker, which the length leaves out: a segment of length 16 at
        // position 2 puts the next marker at 20.
        position += 2 + segment;
    }
    return false;
}

}  // namespace

// The old pixels are dropped before the read, so a failed load leaves an empty image and not the
// previous picture.
bool Image::initWithImageFile(std::string_view filename) {
    m_pixels.clear();
    m_width = m_height = 0;
    std::optional<std::string> data = FileUtils::instance().readFile(filename, 64u << 20);
    if (!data) {
        Log::writef(LogLevel::Warn, "Image: cannot read %.*s", static_cast<int>(filename.size()),
                    filename.data());
        return false;
    }
    return initWithImageData(data->data(), data->size(), filename);
}

bool Image::initWithImageData(const void* data, std::size_t length, std::string_view name) {
    m_pixels.clear();
    m_width = m_height = 0;
    // The upper bound also keeps the length within int, which SDL_RWFromConstMem takes below.
    if (!data || length == 0 || length > (1u << 30)) {
        Log::writef(LogLevel::Warn, "Image: no image data in %.*s", static_cast<int>(name.size()),
                    name.data());
        return false;
    }
    std::uint32_t width = 0, height = 0;
    // A false result from declaredSize is no error: other formats, and headers it cannot follow,
    // go on to the decoder, and takeSurface checks the size that comes out.
    if (declaredSize(static_cast<const unsigned char*>(data), length, width, height) &&
        (width > kMaximumSide || height > kMaximumSide)) {
        Log::writef(LogLevel::Warn, "Image: %.*s declares a refused size %ux%u",
                    static_cast<int>(name.size()), name.data(), width, height);
        return false;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(length));
    // The argument 1 hands the stream to IMG_Load_RW, which closes it on success and on failure,
    // so it must not be closed again here.
    SDL_Surface* surface = stream ? IMG_Load_RW(stream, 1) : nullptr;
    if (!surface) {
        Log::writef(LogLevel::Warn, "Image: %.*s is not a decodable image (%s)",
                    static_cast<int>(name.size()), name.data(), IMG_GetError());
        return false;
    }
    return takeSurface(surface, name);
}

// Takes ownership of the surface and frees it on every path, so the caller must not touch it
// afterwards. The members are set only once the conversion has succeeded.
bool Image::takeSurface(SDL_Surface* surface, std::string_view name) {
    if (surface->w <= 0 || surface->h <= 0 || surface->w > kMaximumSide || surface->h > kMaximumSide) {
        Log::writef(LogLevel::Warn, "Image: %.*s has a refused size %dx%d", static_cast<int>(name.size()),
                    name.data(), surface->w, surface->h);
        SDL_FreeSurface(surface);
        return false;
    }
    // ABGR8888 is R, G, B, A in memory on this little-endian target: the byte order GL_RGBA expects.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(surface);
    if (!converted) {
        Log::writef(LogLevel::Warn, "Image: cannot convert %.*s (%s)", static_cast<int>(name.size()),
                    name.data(), SDL_GetError());
        return false;
    }
    m_width = converted->w;
    m_height = converted->h;
    m_pixels.resize(static_cast<std::size_t>(m_width) * m_height * 4);
    SDL_LockSurface(converted);
    // Rows are copied one at a time because a surface's pitch may be larger than width * 4, while
    // m_pixels is packed without gaps, as pixelAt and saveToFile expect.
    for (int row = 0; row < m_height; ++row) {
        std::memcpy(m_pixels.data() + static_cast<std::size_t>(row) * m_width * 4,
                    static_cast<const std::uint8_t*>(converted->pixels) +
                        static_cast<std::size_t>(row) * converted->pitch,
                    static_cast<std::size_t>(m_width) * 4);
    }
    SDL_UnlockSurface(converted);
    SDL_FreeSurface(converted);
    return true;
}

bool Image::initWithRawData(std::vector<std::uint8_t> pixels, int width, int height) {
    // The range checks come first, so the byte count is computed only for sides from 1 to 8192.
    // The match must be exact: 2x2 needs 16 bytes, and 15 or 17 are refused and leave the image
    // empty.
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide ||
        pixels.size() != static_cast<std::size_t>(width) * height * 4) {
        Log::writef(LogLevel::Warn, "Image: raw data of %zu bytes does not match %dx%d", pixels.size(), width,
                    height);
        m_pixels.clear();
        m_width = m_height = 0;
        return false;
    }
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    return true;
}

std::uint32_t Image::pixelAt(int x, int y) const {
    // An empty image has width and height 0, so every coordinate ends here. A fully transparent
    // black pixel also reads as 0, so the result alone does not tell the two cases apart.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const std::uint8_t* p = m_pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * 4;
    // The value is assembled by shifts and does not depend on the machine's byte order: bytes 12
    // 34 56 78 give 0x12345678.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool Image::saveToFile(const std::string& path) const {
    std::string extension = lowerExtension(path);
    // Naming the format selects the other overload; through this one a JPEG gets the default
    // quality of 90.
    if (extension == "png") return saveToFile(path, Format::Png);
    if (extension == "jpg" || extension == "jpeg") return saveToFile(path, Format::Jpeg);
    Log::writef(LogLevel::Warn, "Image: cannot save %s: unknown extension", path.c_str());
    return false;
}

bool Image::saveToFile(const std::string& path, Format format, int jpegQuality) const {
    if (empty()) {
        Log::writef(LogLevel::Warn, "Image: nothing to save to %s", path.c_str());
        return false;
    }
    // The surface borrows m_pixels without copying them, so the vector must stay unchanged until
    // the surface is freed, and freeing it leaves the pixels alone. The const_cast is needed only
    // for SDL's signature, as saving just reads them.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(m_pixels.data()), m_width, m_height, 32,
                                           m_width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) {
        Log::writef(LogLevel::Warn, "Image: cannot save %s (%s)", path.c_str(), SDL_GetError());
        return false;
    }
    // Written beside the target and renamed over it, so a failed save never leaves a torn file.
    std::string temporary = path + ".saving";
    // Starting at -1 makes a failed RGB conversion count as a failed save, because no writer then
    // sets the result.
    int result = -1;
    if (format == Format::Png) {
        result = IMG_SavePNG(surface, temporary.c_str());
    } else {
        // The JPEG writer wants 24-bit pixels; alpha has no place in a JPEG file.
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
        if (rgb) {
            result = IMG_SaveJPG(rgb, temporary.c_str(), std::clamp(jpegQuality, 1, 100));
            SDL_FreeSurface(rgb);
        }
    }
    SDL_FreeSurface(surface);
    // The rename is tried only after a successful write, so a broken temporary file cannot replace
    // the target. The error text comes from whichever of the two steps failed.
    if (result != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        Log::writef(LogLevel::Warn, "Image: cannot save %s (%s)", path.c_str(),
                    result != 0 ? IMG_GetError() : std::strerror(errno));
        // Either failure may leave the temporary file behind, so it is removed in both cases; the
        // target keeps its old content.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
