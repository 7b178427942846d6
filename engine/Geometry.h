// Plain 2D value types of the engine: points, sizes, rectangles and affine transforms.
// y grows upwards; angles given to transforms are radians, counter-clockwise (nodes convert their
// clockwise degrees themselves).
#pragma once

#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0;
    float y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(float xValue, float yValue) : x(xValue), y(yValue) {}

    constexpr Vec2 operator+(Vec2 other) const { return {x + other.x, y + other.y}; }
    constexpr Vec2 operator-(Vec2 other) const { return {x - other.x, y - other.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float factor) const { return {x * factor, y * factor}; }
    constexpr Vec2 operator/(float divisor) const { return {x / divisor, y / divisor}; }
    Vec2& operator+=(Vec2 other) {
        x += other.x;
        y += other.y;
        return *this;
    }
    Vec2& operator-=(Vec2 other) {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    constexpr bool operator==(const Vec2&) const = default;

    float length() const { return std::sqrt(x * x + y * y); }
    float distance(Vec2 other) const { return (*this - other).length(); }
    static constexpr Vec2 zero() { return {0, 0}; }
};

struct Size {
    float width = 0;
    float height = 0;

    constexpr Size() = default;
    constexpr Size(float widthValue, float heightValue) : width(widthValue), height(heightValue) {}
    constexpr bool operator==(const Size&) const = default;
    constexpr Size operator*(float factor) const { return {width * factor, height * factor}; }
};

struct Rect {
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    constexpr Rect(Vec2 originValue, Size sizeValue) : origin(originValue), size(sizeValue) {}
    constexpr bool operator==(const Rect&) const = default;

    constexpr float minX() const { return origin.x; }
    constexpr float maxX() const { return origin.x + size.width; }
    constexpr float minY() const { return origin.y; }
    constexpr float maxY() const { return origin.y + size.height; }
    constexpr float midX() const { return origin.x + size.width * 0.5f; }
    constexpr float midY() const { return origin.y + size.height * 0.5f; }
    // Edges included, so a touch on the border of a button hits it.
    constexpr bool containsPoint(Vec2 point) const {
        return point.x >= minX() && point.x <= maxX() && point.y >= minY() && point.y <= maxY();
    }
    constexpr bool intersects(const Rect& other) const {
        return !(maxX() < other.minX() || other.maxX() < minX() || maxY() < other.minY() ||
                 other.maxY() < minY());
    }
};

// A 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1;
    float tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }

    constexpr Vec2 apply(Vec2 point) const {
        return {a * point.x + c * point.y + tx, b * point.x + d * point.y + ty};
    }
    // The transform that applies other first, then this.
    constexpr AffineTransform operator*(const AffineTransform& other) const {
        return {a * other.a + c * other.b,        b * other.a + d * other.b,
                a * other.c + c * other.d,        b * other.c + d * other.d,
                a * other.tx + c * other.ty + tx, b * other.tx + d * other.ty + ty};
    }
    // A singular transform (a zero scale) inverts to the identity, so hit tests miss instead of dividing by
    // 0.
    AffineTransform inverse() const {
        float determinant = a * d - b * c;
        if (determinant == 0 || !std::isfinite(determinant)) return {};
        float k = 1 / determinant;
        return {k * d, -k * b, -k * c, k * a, k * (c * ty - d * tx), k * (b * tx - a * ty)};
    }
    // The axis-aligned bounds of rect after this transform.
    Rect applyToRect(const Rect& rect) const;
    constexpr bool operator==(const AffineTransform&) const = default;
};

inline Rect AffineTransform::applyToRect(const Rect& rect) const {
    Vec2 corners[4] = {apply({rect.minX(), rect.minY()}), apply({rect.maxX(), rect.minY()}),
                       apply({rect.minX(), rect.maxY()}), apply({rect.maxX(), rect.maxY()})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& corner : corners) {
        minX = std::fmin(minX, corner.x);
        maxX = std::fmax(maxX, corner.x);
        minY = std::fmin(minY, corner.y);
        maxY = std::fmax(maxY, corner.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace engine
