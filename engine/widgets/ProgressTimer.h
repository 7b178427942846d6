// The progress timer: shows part of a sprite's image by percentage, either as a radial sweep around the
// midpoint (clockwise from twelve o'clock, counter-clockwise when reversed) or as a bar that grows from
// the midpoint along the axes the change rate selects. ProgressTo animates the percentage.
#pragma once

#include <vector>

#include "engine/render/Sprite.h"
#include "engine/scene/Action.h"

namespace engine {

class ProgressTimer : public Node {
public:
    enum class Type { Radial, Bar };

    // A vertex of the shown shape, normalised to the sprite's quad ((0, 0) bottom left, (1, 1) top
    // right); the texture position follows from it.
    struct Vertex {
        Vec2 position;
    };

    // nullptr when sprite is nullptr. The timer takes the sprite's size; the sprite is retained.
    static ProgressTimer* create(Sprite* sprite);

    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return m_sprite.get(); }
    void setType(Type type);
    Type getType() const { return m_type; }
    void setReverseDirection(bool reverse);
    bool isReverseDirection() const { return m_reverse; }
    // Radial: the centre of the sweep. Bar: the point the bar grows from. Components clamped to 0..1.
    void setMidpoint(const Vec2& midpoint);
    const Vec2& getMidpoint() const { return m_midpoint; }
    // Bar only: 1 on an axis lets the bar grow along it, 0 keeps it full there.
    void setBarChangeRate(const Vec2& rate);
    const Vec2& getBarChangeRate() const { return m_barChangeRate; }
    // 0..100 (clamped).
    void setPercentage(float percentage);
    float getPercentage() const { return m_percentage; }

    // The shape shown now: for a bar the four corners (bottom left, bottom right, top left, top right),
    // for a radial sweep a fan (the first vertex is the midpoint, then the rim in sweep order); empty at 0.
    const std::vector<Vertex>& getVertices() const;

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    ProgressTimer();

private:
    void rebuild() const;
    void buildBar() const;
    void buildRadial() const;

    RefPtr<Sprite> m_sprite;
    Type m_type = Type::Radial;
    bool m_reverse = false;
    Vec2 m_midpoint{0.5f, 0.5f};
    Vec2 m_barChangeRate{1, 1};
    float m_percentage = 0;
    mutable bool m_dirty = true;
    mutable std::vector<Vertex> m_vertices;
};

// Moves a progress timer's percentage to a value over a duration (from its value when it starts).
class ProgressTo : public ActionInterval {
public:
    static ProgressTo* create(float duration, float percent);

    ProgressTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ProgressTo(float duration, float percent) : ActionInterval(duration), m_to(percent) {}

private:
    float m_from = 0;
    float m_to = 0;
};

}  // namespace engine
