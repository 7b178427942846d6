// The motion streak: a ribbon that follows the node's position. Each frame the position joins the trail
// when it moved at least the minimum segment from the last point; points fade out over the fade time.
// The ribbon (stroke wide, colour, optional texture along its length) is drawn in the parent's space,
// so moving the streak does not move the trail already drawn.
#pragma once

#include <deque>
#include <string_view>

#include "engine/render/GLRenderer.h"
#include "engine/scene/Node.h"

namespace engine {

class MotionStreak : public Node {
public:
    struct Point {
        Vec2 position;  // in the parent's space
        float age = 0;  // seconds since it joined
    };

    // texture may be nullptr (a plain colour ribbon). fade <= 0 is taken as one frame.
    static MotionStreak* create(float fade, float minSegment, float stroke, const Color3B& color,
                                Texture2D* texture = nullptr);
    // nullptr (logged) when the image cannot be loaded.
    static MotionStreak* create(float fade, float minSegment, float stroke, const Color3B& color,
                                std::string_view textureFile);

    void setStroke(float stroke) { m_stroke = stroke; }
    float getStroke() const { return m_stroke; }
    void setTexture(Texture2D* texture) { m_texture = texture; }
    Texture2D* getTexture() const { return m_texture.get(); }
    void setBlendFunc(BlendFunc blend) { m_blend = blend; }
    // Drops the trail.
    void reset() { m_points.clear(); }

    const std::deque<Point>& getPoints() const { return m_points; }

    void onEnter() override;
    void update(float dt) override;
    void draw(Renderer& renderer, const AffineTransform& transform) override;
    // Drawn in the parent's space: the node's own transform is left out.
    void visit(Renderer& renderer, const AffineTransform& parentTransform) override;

protected:
    MotionStreak(float fade, float minSegment, float stroke, const Color3B& color, Texture2D* texture);

private:
    // A bound on the trail, so a streak moved every frame for a long fade stays cheap.
    static constexpr std::size_t kMaximumPoints = 512;

    float m_fade;
    float m_minSegment;
    float m_stroke;
    RefPtr<Texture2D> m_texture;
    BlendFunc m_blend;
    std::deque<Point> m_points;
};

}  // namespace engine
