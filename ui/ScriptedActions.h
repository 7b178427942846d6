// The client's own timed actions for the scripted-action trees and the widget helpers: a delayed
// visibility change, a falling motion, a content-size change and a counting text.
#pragma once

#include <string>

#include "engine/Geometry.h"
#include "engine/scene/Action.h"

// Sets the target's visibility when it completes.
class VisibleAction : public engine::ActionInterval {
public:
    static VisibleAction* create(float seconds, bool visible);
    VisibleAction* clone() const override;
    void update(float t) override;

protected:
    VisibleAction(float seconds, bool visible) : ActionInterval(seconds), m_visible(visible) {}

private:
    bool m_visible;
};

// Falls: a velocity v (0 at start) grows by gravity x dt every frame and the target's y drops by v^2 x dt,
// dt being the engine's frame time.
class GravityAction : public engine::ActionInterval {
public:
    static GravityAction* create(float seconds, float gravity);
    GravityAction* clone() const override;
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;

protected:
    GravityAction(float seconds, float gravity) : ActionInterval(seconds), m_gravity(gravity) {}

private:
    float m_gravity;
    float m_velocity = 0;
};

// Interpolates the content size linearly from its size at start.
class SizeTo : public engine::ActionInterval {
public:
    static SizeTo* create(float seconds, engine::Size size);
    SizeTo* clone() const override;
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;

protected:
    SizeTo(float seconds, engine::Size size) : ActionInterval(seconds), m_end(size) {}

private:
    engine::Size m_start;
    engine::Size m_end;
};

// Shows a number counting from one value to another as the target's text. A target that carries no
// text (anything but a label) only lets the time pass.
class MoveExTxtTime : public engine::ActionInterval {
public:
    enum StrType { kInteger = 0, kMinutesSeconds = 1, kOneDecimal = 2 };

    static MoveExTxtTime* create(float seconds, float from, float to);
    // Counts down from seconds to 0.
    static MoveExTxtTime* create(float seconds);
    MoveExTxtTime* clone() const override;
    void setStrType(int type) { m_type = type; }
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;

    // value in the text form of type: 0 integer (truncated), 1 minutes ":" seconds unpadded, 2 "%.1f".
    static std::string format(float value, int type);

protected:
    MoveExTxtTime(float seconds, float from, float to);

private:
    float m_from;
    float m_to;
    int m_type = kInteger;
    bool m_hasText = false;
};
