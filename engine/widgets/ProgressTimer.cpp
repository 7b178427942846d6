// Progress timer geometry and drawing.
#include "engine/widgets/ProgressTimer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/render/GLRenderer.h"

namespace engine {

// Shows a percentage of a sprite by building a shape in the unit square and drawing it with the
// sprite's texture. Setters mark the shape dirty and getVertices() rebuilds it on the next
// request, so draw() and other callers share one cached list. buildBar() yields four corners and
// buildRadial() a fan; draw() maps both to world positions and texture coordinates through the
// same two lambdas. ProgressTo animates it through setPercentage().
ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    if (!sprite) return nullptr;
    auto* timer = new ProgressTimer();
    timer->autorelease();
    timer->setSprite(sprite);
    return timer;
}

ProgressTimer::ProgressTimer() {
    setAnchorPoint({0.5f, 0.5f});
}

void ProgressTimer::setSprite(Sprite* sprite) {
    m_sprite = sprite;
    if (sprite) setContentSize(sprite->getContentSize());
    m_dirty = true;
}

void ProgressTimer::setType(Type type) {
    m_type = type;
    m_dirty = true;
}

void ProgressTimer::setReverseDirection(bool reverse) {
    m_reverse = reverse;
    m_dirty = true;
}

// Keeping the midpoint inside the unit square keeps the border distances in buildRadial() from
// going negative.
void ProgressTimer::setMidpoint(const Vec2& midpoint) {
    m_midpoint = {std::clamp(midpoint.x, 0.0f, 1.0f), std::clamp(midpoint.y, 0.0f, 1.0f)};
    m_dirty = true;
}

void ProgressTimer::setBarChangeRate(const Vec2& rate) {
    m_barChangeRate = {std::clamp(rate.x, 0.0f, 1.0f), std::clamp(rate.y, 0.0f, 1.0f)};
    m_dirty = true;
}

void ProgressTimer::setPercentage(float percentage) {
    // NaN and both infinities count as 0, so even positive infinity does not mean full.
    float clamped = std::isfinite(percentage) ? std::clamp(percentage, 0.0f, 100.0f) : 0.0f;
    if (clamped == m_percentage) return;
    m_percentage = clamped;
    m_dirty = true;
}

const std::vector<ProgressTimer::Vertex>& ProgressTimer::getVertices() const {
    if (m_dirty) rebuild();
    return m_vertices;
}

void ProgressTimer::rebuild() const {
    m_dirty = false;
    m_vertices.clear();
    if (m_percentage <= 0) return;
    if (m_type == Type::Bar) {
        buildBar();
    } else {
        buildRadial();
    }
}

void ProgressTimer::buildBar() const {
    float alpha = m_percentage / 100;
    // Reversed, the bar grows from the mirrored midpoint.
    Vec2 midpoint = m_reverse ? Vec2(1 - m_midpoint.x, 1 - m_midpoint.y) : m_midpoint;
    // With rate (1, 0), midpoint x 0.5 and 25 percent, the width is 0.25, the height 1 and minX
    // 0.375, so the bar widens evenly both ways; midpoint x 0 keeps minX at 0 and grows it
    // rightwards.
    float width = 1 - m_barChangeRate.x * (1 - alpha);
    float height = 1 - m_barChangeRate.y * (1 - alpha);
    float minX = midpoint.x * (1 - width);
    float minY = midpoint.y * (1 - height);
    m_vertices = {
        {{minX, minY}}, {{minX + width, minY}}, {{minX, minY + height}}, {{minX + width, minY + height}}};
}

void ProgressTimer::buildRadial() const {
    const Vec2 centre = m_midpoint;
    const float full = 2 * std::numbers::pi_v<float>;
    float sweep = full * m_percentage / 100;
    // The angle of a point seen from the centre, measured from twelve o'clock in the sweep direction.
    auto angleOf = [&](Vec2 point) {
        float dx = point.x - centre.x, dy = point.y - centre.y;
        // Passing dx before dy puts zero at twelve o'clock and makes angles grow clockwise;
        // negating dx mirrors that. Negative results are moved up by a full turn so that angles
        // can be compared with the sweep.
        float angle = std::atan2(m_reverse ? -dx : dx, dy);
        return angle < 0 ? angle + full : angle;
    };
    // Where the ray from the centre at angle meets the unit square's border.
    auto rimAt = [&](float angle) {
        float dx = std::sin(angle) * (m_reverse ? -1.0f : 1.0f), dy = std::cos(angle);
        // The nearest border in the ray's direction wins. The 1e-6 tests skip an axis the ray
        // barely moves along, which would otherwise divide by almost zero.
        float t = std::numeric_limits<float>::max();
        if (dx > 1e-6f) t = std::min(t, (1 - centre.x) / dx);
        if (dx < -1e-6f) t = std::min(t, -centre.x / dx);
        if (dy > 1e-6f) t = std::min(t, (1 - centre.y) / dy);
        if (dy < -1e-6f) t = std::min(t, -centre.y / dy);
        return Vec2(centre.x + dx * t, centre.y + dy * t);
    };
    // The square's corners in sweep order from twelve o'clock.
    std::vector<std::pair<float, Vec2>> corners;
    for (Vec2 corner : {Vec2(1, 1), Vec2(1, 0), Vec2(0, 0), Vec2(0, 1)}) {
        if (corner == centre) continue;
        corners.emplace_back(angleOf(corner), corner);
    }
    // Reversing, or a midpoint on the left edge, changes the order, so the angles decide it.
    std::sort(corners.begin(), corners.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_vertices.push_back({centre});
    m_vertices.push_back({rimAt(0)});
    for (const auto& [angle, corner] : corners) {
        // Corners at the very start or end are covered by the rim points. At 50 percent around the
        // centre, the corners at 45 and 135 degrees pass, giving the midpoint, (0.5, 1), (1, 1),
        // (1, 0) and (0.5, 0).
        if (angle > 0 && angle < sweep) m_vertices.push_back({corner});
    }
    m_vertices.push_back({rimAt(std::min(sweep, full))});
}

void ProgressTimer::draw(Renderer& renderer, const AffineTransform& transform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!gl || !m_sprite || !m_sprite->getTexture()) return;
    const std::vector<Vertex>& vertices = getVertices();
    if (vertices.size() < 3) return;
    Texture2D* texture = m_sprite->getTexture();
    Rect frame = m_sprite->getTextureRect();
    float textureWidth = static_cast<float>(texture->pixelsWide());
    float textureHeight = static_cast<float>(texture->pixelsHigh());
    Size size = getContentSize();
    // setSprite() does not add the sprite as a child, so the two opacities are multiplied here:
    // 200 and 100 give 78. The colour is the sprite's alone.
    Color4B color(m_sprite->getDisplayedColor(),
                  static_cast<std::uint8_t>(m_sprite->getDisplayedOpacity() * getDisplayedOpacity() / 255));
    auto world = [&](Vec2 point) { return transform.apply({point.x * size.width, point.y * size.height}); };
    bool rotated = m_sprite->isTextureRectRotated();
    auto uvOf = [&](Vec2 point) {
        float across = m_sprite->isFlippedX() ? 1 - point.x : point.x;  // 0 left .. 1 right
        float down = m_sprite->isFlippedY() ? point.y : 1 - point.y;    // 0 top .. 1 bottom
        // The frame size stays unrotated, so its height scales the horizontal texels and its width
        // the vertical ones. A 30 by 20 frame covers 20 by 30 texels, with its top left corner at
        // their top right.
        if (rotated) {
            // Stored turned 90 degrees clockwise: the frame's left edge runs along the texels' top.
            return Vec2((frame.minX() + (1 - down) * frame.size.height) / textureWidth,
                        (frame.minY() + across * frame.size.width) / textureHeight);
        }
        return Vec2((frame.minX() + across * frame.size.width) / textureWidth,
                    (frame.minY() + down * frame.size.height) / textureHeight);
    };
    if (m_type == Type::Bar) {
        WorldQuad quad{world(vertices[0].position), world(vertices[1].position), world(vertices[2].position),
                       world(vertices[3].position)};
        Vec2 uv[4] = {uvOf(vertices[0].position), uvOf(vertices[1].position), uvOf(vertices[2].position),
                      uvOf(vertices[3].position)};
        gl->drawTexturedQuad(quad, uv, color, texture, m_sprite->getProgramState(), m_sprite->getBlendFunc());
        return;
    }
    // Each fan triangle goes out as a quad whose top corners coincide.
    for (std::size_t i = 1; i + 1 < vertices.size(); ++i) {
        Vec2 a = vertices[0].position, b = vertices[i].position, c = vertices[i + 1].position;
        // Repeating c leaves the quad's other triangle without area.
        WorldQuad quad{world(a), world(b), world(c), world(c)};
        Vec2 uv[4] = {uvOf(a), uvOf(b), uvOf(c), uvOf(c)};
        gl->drawTexturedQuad(quad, uv, color, texture, m_sprite->getProgramState(), m_sprite->getBlendFunc());
    }
}

ProgressTo* ProgressTo::create(float duration, float percent) {
    auto* action = new ProgressTo(duration, percent);
    action->autorelease();
    return action;
}

ProgressTo* ProgressTo::clone() const {
    return create(getDuration(), m_to);
}

void ProgressTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // A target that is not a progress timer is ignored here and in update().
    if (auto* timer = dynamic_cast<ProgressTimer*>(target)) m_from = timer->getPercentage();
}

void ProgressTo::update(float t) {
    // From 20 to 80, t = 0.5 sets 50; a t outside 0..1 is still held to 0..100 by setPercentage().
    if (auto* timer = dynamic_cast<ProgressTimer*>(getTarget()))
        timer->setPercentage(m_from + (m_to - m_from) * t);
}

}  // namespace engine
