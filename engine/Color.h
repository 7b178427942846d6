// Colour value types: 8-bit RGB and RGBA, and float RGBA for the renderer.
#pragma once

#include <cstdint>

namespace engine {

// Holds colours as plain values that default to white, opaque where they carry an alpha.
// Conversion runs one way: a Color3B plus an alpha makes a Color4B, and a Color4B makes a Color4F.
struct Color3B {
    std::uint8_t r = 255, g = 255, b = 255;
    constexpr bool operator==(const Color3B&) const = default;
    static constexpr Color3B white() { return {255, 255, 255}; }
    static constexpr Color3B black() { return {0, 0, 0}; }
};

struct Color4B {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    constexpr Color4B() = default;
    constexpr Color4B(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    constexpr Color4B(Color3B color, std::uint8_t alpha) : r(color.r), g(color.g), b(color.b), a(alpha) {}
    constexpr bool operator==(const Color4B&) const = default;
};

struct Color4F {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color4F() = default;
    // Channels are stored as given, without clamping to 0..1.
    constexpr Color4F(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    // Explicit because the scale changes from 0..255 to 0..1: 255 becomes 1.0 and 51 becomes 0.2.
    constexpr explicit Color4F(Color4B color)
        : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(color.a / 255.0f) {}
    constexpr bool operator==(const Color4F&) const = default;
};

}  // namespace engine
