// Drawing and synthesis of the widget assets.
#include "engine/widgets/WidgetAssets.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/Image.h"

namespace engine::widgetassets {

namespace {

// Draws the widget images pixel by pixel and synthesises the click sound, then saves them all
// under one directory. writeWidgetAssets() creates the directory first and passes each image as a
// function from coordinates to colour, directly or through writeSolid(), to writeImage(), which
// fills an RGBA buffer and saves it. The tone is built in memory as a complete WAV file and
// written atomically. Each writer logs its own failure and returns false.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// pixel(x, y) with y from the top, as images store rows.
bool writeImage(const std::string& path, int width, int height, const std::function<Rgba(int, int)>& pixel) {
    // Four bytes per pixel, widened before multiplying so the product is not computed in int. A 96
    // x 40 button takes 15360 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba value = pixel(x, y);
            // Rows follow each other without padding: in a 96 wide image, x = 5, y = 2 starts at
            // byte (2 * 96 + 5) * 4 = 788.
            std::uint8_t* out = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = value.r;
            out[1] = value.g;
            out[2] = value.b;
            out[3] = value.a;
        }
    }
    Image image;
    if (!image.initWithRawData(std::move(pixels), width, height) || !image.saveToFile(path)) {
        Log::writef(LogLevel::Error, "widget assets: cannot write '%s'", path.c_str());
        return false;
    }
    return true;
}

// The border is drawn inside the given size: with border 3 and width 96, columns 0 to 2 and 93 to
// 95 are edge. With the default 0 no pixel matches, so borderColour goes unused.
bool writeSolid(const std::string& path, int width, int height, Rgba colour, int border = 0,
                Rgba borderColour = {}) {
    return writeImage(path, width, height, [&](int x, int y) {
        bool edge = x < border || y < border || x >= width - border || y >= height - border;
        return edge ? borderColour : colour;
    });
}

bool writeTone(const std::string& path) {
    constexpr int kRate = 22050;
    constexpr int kSamples = kRate / 10;
    // A 44-byte header, then two bytes for each of the 2205 samples: 4454 bytes in all.
    std::string data(44 + kSamples * 2, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
    // WAV fields are little-endian.
    auto put16 = [&](std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        put16(at, static_cast<std::uint16_t>(value));
        put16(at + 2, static_cast<std::uint16_t>(value >> 16));
    };
    data.replace(0, 4, "RIFF");
    // The RIFF size leaves out the tag and the size field themselves, hence 4454 - 8 = 4446.
    put32(4, static_cast<std::uint32_t>(data.size() - 8));
    data.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 1);  // mono
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    data.replace(36, 4, "data");
    put32(40, kSamples * 2);
    for (int i = 0; i < kSamples; ++i) {
        // The last factor fades linearly from 1 towards 0, so the tone doesn't stop abruptly. The
        // peak of 12000 stays within the 16-bit range.
        double value = std::sin(2 * std::numbers::pi * 440 * i / kRate) * 12000 *
                       (1 - static_cast<double>(i) / kSamples);
        // Going through int16_t first keeps negative samples in two's complement; converting a
        // negative double straight to an unsigned type is undefined.
        put16(44 + static_cast<std::size_t>(i) * 2,
              static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    }
    if (!FileUtils::writeFileAtomically(path, data)) {
        Log::writef(LogLevel::Error, "widget assets: cannot write '%s'", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool writeWidgetAssets(const std::string& directory) {
    if (!FileUtils::createDirectories(directory)) {
        Log::writef(LogLevel::Error, "widget assets: cannot create '%s'", directory.c_str());
        return false;
    }
    std::string base = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    bool ok = true;
    // The &= operator doesn't short-circuit, so after one failure the remaining files are still
    // written and the result stays false.
    ok &= writeSolid(base + kButtonNormal, 96, 40, {40, 90, 200, 255}, 3, {20, 40, 110, 255});
    ok &= writeSolid(base + kButtonPressed, 96, 40, {110, 160, 240, 255}, 3, {20, 40, 110, 255});
    ok &= writeSolid(base + kButtonDisabled, 96, 40, {120, 120, 120, 255}, 3, {70, 70, 70, 255});
    ok &= writeSolid(base + kCheckBackground, 32, 32, {230, 230, 230, 255}, 2, {60, 60, 60, 255});
    ok &= writeSolid(base + kCheckBackgroundPressed, 32, 32, {190, 190, 230, 255}, 2, {60, 60, 60, 255});
    ok &= writeSolid(base + kCheckBackgroundDisabled, 32, 32, {150, 150, 150, 255}, 2, {90, 90, 90, 255});
    auto mark = [](Rgba colour) {
        return [colour](int x, int y) {
            // Two strokes of a tick.
            bool stroke = (std::abs((31 - y) - (x - 4)) < 3 && x < 14) ||
                          (std::abs((31 - y) - (34 - x)) < 3 && x >= 12);
            return stroke && x > 3 && x < 29 && y > 3 && y < 29 ? colour : Rgba{0, 0, 0, 0};
        };
    };
    ok &= writeImage(base + kCheckMark, 32, 32, mark({20, 150, 40, 255}));
    ok &= writeImage(base + kCheckMarkDisabled, 32, 32, mark({100, 100, 100, 255}));
    ok &= writeImage(base + kPanel, kPanelSize, kPanelSize, [](int x, int y) {
        bool left = x < kPanelCap, right = x >= kPanelSize - kPanelCap;
        bool top = y < kPanelCap, bottom = y >= kPanelSize - kPanelCap;
        // Corners are tested before edges because a corner pixel also satisfies left or right and
        // top or bottom.
        if (top && left) return Rgba{255, 0, 0, 255};
        if (top && right) return Rgba{0, 255, 0, 255};
        if (bottom && left) return Rgba{0, 0, 255, 255};
        if (bottom && right) return Rgba{255, 255, 0, 255};
        if (left || right || top || bottom) return Rgba{255, 255, 255, 255};
        return Rgba{128, 128, 128, 255};
    });
    ok &= writeImage(base + kDisc, 64, 64, [](int x, int y) {
        // Adding 0.5 measures from pixel centres, so columns 31 and 32 lie at -0.5 and 0.5 and the
        // disc is symmetric. Radius 30 leaves a transparent margin of 2 pixels.
        float dx = static_cast<float>(x) + 0.5f - 32, dy = static_cast<float>(y) + 0.5f - 32;
        return dx * dx + dy * dy <= 30 * 30 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0};
    });
    ok &= writeSolid(base + kSquare, 64, 64, {250, 140, 20, 255});
    ok &= writeTone(base + kClickSound);
    return ok;
}

}  // namespace engine::widgetassets
