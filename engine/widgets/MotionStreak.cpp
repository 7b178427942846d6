// Motion streak trail and ribbon.
#include "engine/widgets/MotionStreak.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine {

// Keeps a queue of recent node positions and draws it as a fading ribbon. update() ages the
// points, drops expired ones from the front and appends the current position at the back, so the
// oldest point is at the front. draw() turns neighbouring pairs into quads, and visit() hands it
// the parent's transform because the points are stored in that space. Updates start in onEnter().
MotionStreak* MotionStreak::create(float fade, float minSegment, float stroke, const Color3B& color,
                                   Texture2D* texture) {
    auto* streak = new MotionStreak(fade, minSegment, stroke, color, texture);
    streak->autorelease();
    return streak;
}

MotionStreak* MotionStreak::create(float fade, float minSegment, float stroke, const Color3B& color,
                                   std::string_view textureFile) {
    Texture2D* texture = TextureCache::instance().addImage(textureFile);
    if (!texture) {
        Log::writef(LogLevel::Warn, "MotionStreak: cannot load image '%.*s'",
                    static_cast<int>(textureFile.size()), textureFile.data());
        return nullptr;
    }
    return create(fade, minSegment, stroke, color, texture);
}

// The fade must be positive, since draw() divides by it.
MotionStreak::MotionStreak(float fade, float minSegment, float stroke, const Color3B& color,
                           Texture2D* texture)
    : m_fade(fade > 0 ? fade : 1.0f / 60),
      m_minSegment(std::max(minSegment, 0.0f)),
      m_stroke(stroke),
      m_texture(texture) {
    setColor(color);
}

void MotionStreak::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void MotionStreak::update(float dt) {
    for (Point& point : m_points) point.age += dt;
    while (!m_points.empty() && m_points.front().age >= m_fade) m_points.pop_front();
    Vec2 position = getPosition();
    // The 0.001 floor keeps a resting node from adding coincident points even when the minimum
    // segment is 0. An empty trail takes the position at once, as the start of the next segment.
    if (m_points.empty() || m_points.back().position.distance(position) >= std::max(m_minSegment, 0.001f)) {
        m_points.push_back({position, 0});
        if (m_points.size() > kMaximumPoints) m_points.pop_front();
    }
}

void MotionStreak::visit(Renderer& renderer, const AffineTransform& parentTransform) {
    if (!isVisible()) return;
    draw(renderer, parentTransform);
}

void MotionStreak::draw(Renderer& renderer, const AffineTransform& transform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!gl || m_points.size() < 2) return;
    Color3B color = getDisplayedColor();
    auto alphaOf = [&](const Point& point) {
        // At opacity 200 and a fade of 1 second, a point aged 0.25 gets 0.75 * 200 = 150.
        float left = 1 - point.age / m_fade;
        return static_cast<std::uint8_t>(std::clamp(left, 0.0f, 1.0f) * getDisplayedOpacity());
    };
    float half = m_stroke / 2;
    std::size_t count = m_points.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const Point& from = m_points[i];
        const Point& to = m_points[i + 1];
        Vec2 direction = to.position - from.position;
        float length = direction.length();
        if (length <= 0) continue;
        // The direction turned a quarter counter-clockwise and scaled to half the stroke: (10, 0)
        // with stroke 4 gives (0, 2), so the ribbon reaches 2 to each side.
        Vec2 normal(-direction.y / length * half, direction.x / length * half);
        // The texture runs along the whole trail; each end of a segment keeps its own fade.
        float u0 = static_cast<float>(i) / static_cast<float>(count - 1);
        // Progress counts points, not distance: with 5 points, the segment at i = 1 covers 0.25 to
        // 0.5.
        float u1 = static_cast<float>(i + 1) / static_cast<float>(count - 1);
        Color4B fromColor(color, alphaOf(from));
        Color4B toColor(color, alphaOf(to));
        auto vertex = [&](Vec2 point, Color4B vertexColor, float u, float v) {
            Vec2 world = transform.apply(point);
            return RenderVertex{world.x, world.y, 0, vertexColor, u, v};
        };
        RenderQuad quad{
            vertex(from.position - normal, fromColor, u0, 1), vertex(to.position - normal, toColor, u1, 1),
            vertex(from.position + normal, fromColor, u0, 0), vertex(to.position + normal, toColor, u1, 0)};
        gl->drawQuads(&quad, 1, m_texture.get(), nullptr, m_blend);
    }
}

}  // namespace engine
