// The engine's actions: moves (straight, Bezier, cardinal spline), scale, rotation, fades, tint, blink,
// delay, composition (sequence, spawn, repeat, repeat forever) and instants (call, show, hide, remove).
// Every create() returns an autoreleased action.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "engine/Ref.h"
#include "engine/scene/Action.h"

namespace engine {

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float) override {}

protected:
    explicit DelayTime(float duration) : ActionInterval(duration) {}
};

// Moves by delta over the duration. Several moves on one node add up: each step applies only its own
// share, so changes made by others in between are kept.
class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& delta);
    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveBy(float duration, const Vec2& delta) : ActionInterval(duration), m_delta(delta) {}

    Vec2 m_delta;
    Vec2 m_start;
    Vec2 m_previous;
};

// Moves to an absolute position; lands exactly on it at the end.
class MoveTo : public ActionInterval {
public:
    static MoveTo* create(float duration, const Vec2& position);
    MoveTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveTo(float duration, const Vec2& position) : ActionInterval(duration), m_end(position) {}

    Vec2 m_end;
    Vec2 m_start;
};

// A cubic Bezier curve from the start position through two control points to the end point.
struct BezierConfig {
    Vec2 controlPoint1;
    Vec2 controlPoint2;
    Vec2 endPosition;
};

// BezierBy: control points and end relative to the start position.
class BezierBy : public ActionInterval {
public:
    static BezierBy* create(float duration, const BezierConfig& config);
    BezierBy* clone() const override;
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    BezierBy(float duration, const BezierConfig& config) : ActionInterval(duration), m_config(config) {}

    BezierConfig m_config;
    Vec2 m_start;
    Vec2 m_previous;
};

// BezierTo: control points and end in the parent's space.
class BezierTo : public BezierBy {
public:
    static BezierTo* create(float duration, const BezierConfig& config);
    BezierTo* clone() const override;
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    BezierTo(float duration, const BezierConfig& config) : BezierBy(duration, config), m_absolute(config) {}

    BezierConfig m_absolute;
};

// A move through points (absolute) along a cardinal spline of the given tension (0 = Catmull-Rom), each
// segment taking an equal share of the duration. Fewer than two points: it only waits for the duration.
class CardinalSplineTo : public ActionInterval {
public:
    static CardinalSplineTo* create(float duration, std::vector<Vec2> points, float tension);
    CardinalSplineTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    const std::vector<Vec2>& getPoints() const { return m_points; }
    // The curve's point at progress t (exposed for tests and custom drawing).
    Vec2 pointAt(float t) const;

protected:
    CardinalSplineTo(float duration, std::vector<Vec2> points, float tension)
        : ActionInterval(duration), m_points(std::move(points)), m_tension(tension) {}

    std::vector<Vec2> m_points;
    float m_tension;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    ScaleTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ScaleTo(float duration, float scaleX, float scaleY)
        : ActionInterval(duration), m_endX(scaleX), m_endY(scaleY) {}

    float m_endX, m_endY;
    float m_startX = 1, m_startY = 1;
};

// Rotates to an angle (degrees) the short way round.
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float degrees);
    RotateTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateTo(float duration, float degrees) : ActionInterval(duration), m_end(degrees) {}

    float m_end;
    float m_start = 0;
    float m_delta = 0;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float degrees);
    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateBy(float duration, float degrees) : ActionInterval(duration), m_delta(degrees) {}

    float m_delta;
    float m_start = 0;
};

class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, std::uint8_t opacity);
    FadeTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    FadeTo(float duration, std::uint8_t opacity) : ActionInterval(duration), m_end(opacity) {}

    std::uint8_t m_end;
    std::uint8_t m_start = 255;
};

// Fades to full opacity from the current one; reverse is FadeOut.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);
    FadeIn* clone() const override;
    FadeTo* reverse() const override;

protected:
    explicit FadeIn(float duration) : FadeTo(duration, 255) {}
};

// Fades to zero opacity from the current one; reverse is FadeIn.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);
    FadeOut* clone() const override;
    FadeTo* reverse() const override;

protected:
    explicit FadeOut(float duration) : FadeTo(duration, 0) {}
};

class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, const Color3B& color);
    static TintTo* create(float duration, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return create(duration, Color3B{red, green, blue});
    }
    TintTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    TintTo(float duration, const Color3B& color) : ActionInterval(duration), m_end(color) {}

    Color3B m_end;
    Color3B m_start;
};

// Toggles visibility blinks times over the duration (each blink: hidden first half, shown second half);
// the original visibility comes back when it ends or is stopped.
class Blink : public ActionInterval {
public:
    static Blink* create(float duration, int blinks);
    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;

protected:
    Blink(float duration, int blinks) : ActionInterval(duration), m_blinks(blinks > 0 ? blinks : 1) {}

    int m_blinks;
    bool m_originalVisible = true;
};

// Runs actions one after the other; instants between two timed actions run exactly once, in order, even
// when one long frame jumps over several of them.
class Sequence : public ActionInterval {
public:
    static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;

protected:
    explicit Sequence(const std::vector<FiniteTimeAction*>& actions);

    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    std::vector<float> m_ends;  // cumulative end time of each action
    std::size_t m_current = 0;
    bool m_currentStarted = false;
};

// Runs actions side by side; lasts as long as the longest.
class Spawn : public ActionInterval {
public:
    static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;

protected:
    explicit Spawn(const std::vector<FiniteTimeAction*>& actions);

    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    std::vector<bool> m_finished;
};

// Runs an action times times in a row (restarting it each time).
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned times);
    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;

protected:
    Repeat(FiniteTimeAction* action, unsigned times);

    RefPtr<FiniteTimeAction> m_inner;
    unsigned m_times;
    unsigned m_completed = 0;
    bool m_innerRunning = false;
};

// Runs an interval action again and again until stopped; never done.
class RepeatForever : public Action {
public:
    static RepeatForever* create(ActionInterval* action);
    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override { return false; }

protected:
    explicit RepeatForever(ActionInterval* action) : m_inner(action) {}

    RefPtr<ActionInterval> m_inner;
};

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> function);
    CallFunc* clone() const override;
    CallFunc* reverse() const override { return clone(); }
    void update(float t) override;

protected:
    explicit CallFunc(std::function<void()> function) : m_function(std::move(function)) {}

    std::function<void()> m_function;
};

class Show : public ActionInstant {
public:
    static Show* create();
    Show* clone() const override;
    ActionInstant* reverse() const override;
    void update(float t) override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    Hide* clone() const override;
    ActionInstant* reverse() const override;
    void update(float t) override;
};

// Removes the target from its parent (with cleanup). Safe: the action manager keeps the target alive
// while it steps.
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create();
    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override { return clone(); }
    void update(float t) override;
};

}  // namespace engine
