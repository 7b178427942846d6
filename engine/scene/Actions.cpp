// The engine's concrete actions.
#include "engine/scene/Actions.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/Log.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {

// Implements the concrete actions: changes of node properties over time, instant effects, and
// containers that drive other actions. Factories hand out autoreleased objects, a start captures
// the node's state, and update computes the value for progress t from that state rather than
// adding up frame steps. Containers start, update and stop their children themselves, so only the
// outermost action needs to be stepped. After updating a child they look at their own target
// again, because the child may have stopped them. Copies are built from an action's settings, not
// from its running state.
template <class T>
T* autoreleased(T* action) {
    action->autorelease();
    return action;
}

float lerp(float from, float to, float t) {
    return from + (to - from) * t;
}

std::uint8_t lerpByte(std::uint8_t from, std::uint8_t to, float t) {
    // Rounds to the nearest value where a plain cast would cut off: from 0 to 255 at t = 0.5 gives
    // 127.5, stored as 128. The result fits a byte as long as t stays within 0 to 1.
    return static_cast<std::uint8_t>(std::lround(lerp(from, to, t)));
}

Vec2 bezierAt(const BezierConfig& config, float t) {
    float u = 1 - t;
    // The start point is the origin of the relative curve.
    return config.controlPoint1 * (3 * u * u * t) + config.controlPoint2 * (3 * u * t * t) +
           config.endPosition * (t * t * t);
}

// One action made from each of actions (a copy or the reverse), in order; nothing when one cannot be made.
template <class Iterator>
std::optional<std::vector<FiniteTimeAction*>> madeFrom(Iterator begin, Iterator end,
                                                       FiniteTimeAction* (FiniteTimeAction::*make)() const) {
    std::vector<FiniteTimeAction*> made;
    for (Iterator action = begin; action != end; ++action) {
        // The call through the base member pointer is still virtual, so a nested container copies
        // or reverses its own children in turn.
        FiniteTimeAction* result = (action->get()->*make)();
        // One failure gives up the whole list, since a container lacking a child would have other
        // timing and another effect.
        if (!result) return std::nullopt;
        made.push_back(result);
    }
    return made;
}

// The container constructors read the duration of each entry without a check, so nulls have to be
// dropped before they run.
std::vector<FiniteTimeAction*> withoutNulls(const std::vector<FiniteTimeAction*>& actions, const char* kind) {
    std::vector<FiniteTimeAction*> kept;
    for (FiniteTimeAction* action : actions) {
        if (action) {
            kept.push_back(action);
        } else {
            Log::writef(LogLevel::Warn, "%s: a null action was left out", kind);
        }
    }
    return kept;
}

}  // namespace

DelayTime* DelayTime::create(float duration) {
    return autoreleased(new DelayTime(duration));
}
DelayTime* DelayTime::clone() const {
    return create(m_duration);
}
DelayTime* DelayTime::reverse() const {
    return create(m_duration);
}

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
    return autoreleased(new MoveBy(duration, delta));
}
MoveBy* MoveBy::clone() const {
    return create(m_duration, m_delta);
}
MoveBy* MoveBy::reverse() const {
    return create(m_duration, -m_delta);
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = m_previous = target->getPosition();
}

// Works as an offset, so other movers can act on the node at the same time. With delta 100 from 0,
// t = 0.25 sets 25; if something else then shifts the node to 35, the step at t = 0.5 moves
// m_start to 10 and sets 60.
void MoveBy::update(float t) {
    if (!m_target) return;
    // Keep what others moved since the last step.
    m_start += m_target->getPosition() - m_previous;
    Vec2 position = m_start + m_delta * t;
    m_target->setPosition(position);
    m_previous = position;
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    return autoreleased(new MoveTo(duration, position));
}
MoveTo* MoveTo::clone() const {
    return create(m_duration, m_end);
}

void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getPosition();
}

void MoveTo::update(float t) {
    if (!m_target) return;
    // The end point is set directly, so rounding cannot leave the node slightly off. Unlike
    // MoveBy, this overwrites whatever others did to the position.
    m_target->setPosition(t >= 1 ? m_end : m_start + (m_end - m_start) * t);
}

BezierBy* BezierBy::create(float duration, const BezierConfig& config) {
    return autoreleased(new BezierBy(duration, config));
}
BezierBy* BezierBy::clone() const {
    return create(m_duration, m_config);
}

// Walks the same curve backwards by measuring it from its end and swapping the control points.
// Control points (20, 50) and (80, 50) with end (100, 0) become (-20, 50) and (-80, 50) with end
// (-100, 0).
BezierBy* BezierBy::reverse() const {
    const Vec2& end = m_config.endPosition;
    return create(m_duration, {m_config.controlPoint2 - end, m_config.controlPoint1 - end, -end});
}

void BezierBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = m_previous = target->getPosition();
}

void BezierBy::update(float t) {
    if (!m_target) return;
    // Takes in movement made by others since the last step, as MoveBy::update does.
    m_start += m_target->getPosition() - m_previous;
    Vec2 position = m_start + (t >= 1 ? m_config.endPosition : bezierAt(m_config, t));
    m_target->setPosition(position);
    m_previous = position;
}

BezierTo* BezierTo::create(float duration, const BezierConfig& config) {
    return autoreleased(new BezierTo(duration, config));
}
BezierTo* BezierTo::clone() const {
    return create(m_duration, m_absolute);
}

// Replaces the inherited reverse, which would build a relative curve from m_config, and that is
// only worked out once the action starts.
BezierTo* BezierTo::reverse() const {
    Action::reverse();
    return nullptr;
}

void BezierTo::startWithTarget(Node* target) {
    BezierBy::startWithTarget(target);
    Vec2 start = target->getPosition();
    // Converts the absolute points to offsets from the current position, which is the form
    // BezierBy::update works with. From (10, 0), an end of (110, 0) becomes (100, 0). m_absolute
    // is left alone, so a later start from another position converts correctly again.
    m_config = {m_absolute.controlPoint1 - start, m_absolute.controlPoint2 - start,
                m_absolute.endPosition - start};
}

CardinalSplineTo* CardinalSplineTo::create(float duration, std::vector<Vec2> points, float tension) {
    return autoreleased(new CardinalSplineTo(duration, std::move(points), tension));
}
CardinalSplineTo* CardinalSplineTo::clone() const {
    return create(m_duration, m_points, m_tension);
}

void CardinalSplineTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
}

// Splits t evenly over the gaps between points, whatever their lengths. With 4 points and t = 0.5,
// t * segments is 1.5, so segment is 1 and local is 0.5, halfway between points 1 and 2, with
// points 0 and 3 shaping the bend.
Vec2 CardinalSplineTo::pointAt(float t) const {
    if (m_points.empty()) return {};
    std::size_t count = m_points.size();
    if (count == 1 || t <= 0) return m_points.front();
    if (t >= 1) return m_points.back();
    float segments = static_cast<float>(count - 1);
    // The minimum guards against a t just below 1 rounding up to one segment past the last.
    std::size_t segment = std::min(static_cast<std::size_t>(t * segments), count - 2);
    float local = t * segments - static_cast<float>(segment);
    auto at = [&](std::ptrdiff_t index) {
        // The first and last segments lack an outer neighbour, so the end point is used twice
        // there.
        index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(count - 1));
        return m_points[static_cast<std::size_t>(index)];
    };
    auto index = static_cast<std::ptrdiff_t>(segment);
    Vec2 p0 = at(index - 1), p1 = at(index), p2 = at(index + 1), p3 = at(index + 2);
    // Cardinal spline basis: the curve passes through p1 at 0 and p2 at 1 with tangents scaled by s.
    float s = (1 - m_tension) / 2;
    float t2 = local * local;
    float t3 = t2 * local;
    // The four weights add up to 1 for any tension, since the parts scaled by s cancel out.
    // Tension 0 gives s = 0.5; tension 1 gives s = 0, which leaves p0 and p3 without influence.
    float b1 = s * (-t3 + 2 * t2 - local);
    float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    float b3 = s * (t3 - 2 * t2 + local) + (-2 * t3 + 3 * t2);
    float b4 = s * (t3 - t2);
    return p0 * b1 + p1 * b2 + p2 * b3 + p3 * b4;
}

void CardinalSplineTo::update(float t) {
    // Fewer than two points make no path: the action only takes its time.
    if (!m_target || m_points.size() < 2) return;
    m_target->setPosition(pointAt(t));
}

ScaleTo* ScaleTo::create(float duration, float scale) {
    return autoreleased(new ScaleTo(duration, scale, scale));
}
ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    return autoreleased(new ScaleTo(duration, scaleX, scaleY));
}
ScaleTo* ScaleTo::clone() const {
    return create(m_duration, m_endX, m_endY);
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_startX = target->getScaleX();
    m_startY = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (!m_target) return;
    // Sets the exact end values instead of trusting the interpolation to land on them.
    if (t >= 1) {
        m_target->setScale(m_endX, m_endY);
    } else {
        m_target->setScale(lerp(m_startX, m_endX, t), lerp(m_startY, m_endY, t));
    }
}

RotateTo* RotateTo::create(float duration, float degrees) {
    return autoreleased(new RotateTo(duration, degrees));
}
RotateTo* RotateTo::clone() const {
    return create(m_duration, m_end);
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
    // Picks the shorter way round. From 350 to 10 the difference is -340, which becomes 20, so the
    // node turns 20 degrees forward. The remainder lies strictly between -360 and 360, so a single
    // correction is enough.
    m_delta = std::fmod(m_end - m_start, 360.0f);
    if (m_delta > 180) m_delta -= 360;
    if (m_delta < -180) m_delta += 360;
}

void RotateTo::update(float t) {
    if (!m_target) return;
    // The last step stores the requested angle itself: in the turn from 350 to 10 it sets 10, not
    // 370.
    m_target->setRotation(t >= 1 ? m_end : m_start + m_delta * t);
}

RotateBy* RotateBy::create(float duration, float degrees) {
    return autoreleased(new RotateBy(duration, degrees));
}
RotateBy* RotateBy::clone() const {
    return create(m_duration, m_delta);
}
RotateBy* RotateBy::reverse() const {
    return create(m_duration, -m_delta);
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
}

void RotateBy::update(float t) {
    // Computed from the starting angle alone, so rotation applied by others during the action is
    // overwritten, unlike position in MoveBy.
    if (m_target) m_target->setRotation(m_start + m_delta * t);
}

FadeTo* FadeTo::create(float duration, std::uint8_t opacity) {
    return autoreleased(new FadeTo(duration, opacity));
}
FadeTo* FadeTo::clone() const {
    return create(m_duration, m_end);
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getOpacity();
}

void FadeTo::update(float t) {
    if (m_target) m_target->setOpacity(t >= 1 ? m_end : lerpByte(m_start, m_end, t));
}

FadeIn* FadeIn::create(float duration) {
    return autoreleased(new FadeIn(duration));
}
FadeIn* FadeIn::clone() const {
    return create(m_duration);
}
FadeTo* FadeIn::reverse() const {
    return FadeOut::create(m_duration);
}

FadeOut* FadeOut::create(float duration) {
    return autoreleased(new FadeOut(duration));
}
FadeOut* FadeOut::clone() const {
    return create(m_duration);
}
FadeTo* FadeOut::reverse() const {
    return FadeIn::create(m_duration);
}

TintTo* TintTo::create(float duration, const Color3B& color) {
    return autoreleased(new TintTo(duration, color));
}
TintTo* TintTo::clone() const {
    return create(m_duration, m_end);
}

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getColor();
}

void TintTo::update(float t) {
    if (!m_target) return;
    if (t >= 1) {
        m_target->setColor(m_end);
        return;
    }
    // Each channel is blended and rounded separately.
    m_target->setColor(
        {lerpByte(m_start.r, m_end.r, t), lerpByte(m_start.g, m_end.g, t), lerpByte(m_start.b, m_end.b, t)});
}

Blink* Blink::create(float duration, int blinks) {
    return autoreleased(new Blink(duration, blinks));
}
Blink* Blink::clone() const {
    return create(m_duration, m_blinks);
}
Blink* Blink::reverse() const {
    return clone();
}

void Blink::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_originalVisible = target->isVisible();
}

void Blink::update(float t) {
    if (!m_target) return;
    float slice = 1.0f / static_cast<float>(m_blinks);
    float within = std::fmod(t, slice);
    m_target->setVisible(within > slice / 2);
}

void Blink::stop() {
    // Has to come before the base stop, which clears m_target. A second stop finds no target and
    // changes nothing.
    if (m_target) m_target->setVisible(m_originalVisible);
    ActionInterval::stop();
}

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    return autoreleased(new Sequence(withoutNulls(actions, "Sequence")));
}

// Stores the running end time of each child: durations 1, 2 and 0.5 give ends 1, 3 and 3.5. They
// are read only here, so changing a child's duration later does not shift the schedule.
Sequence::Sequence(const std::vector<FiniteTimeAction*>& actions) : ActionInterval(0) {
    float end = 0;
    for (FiniteTimeAction* action : actions) {
        m_actions.emplace_back(action);
        end += action->getDuration();
        m_ends.push_back(end);
    }
    setDuration(end);
}

Sequence* Sequence::clone() const {
    std::optional<std::vector<FiniteTimeAction*>> copies =
        madeFrom(m_actions.begin(), m_actions.end(), &FiniteTimeAction::clone);
    return copies ? create(*copies) : nullptr;
}

Sequence* Sequence::reverse() const {
    // The children are taken last to first, so the reversed steps also run in the opposite order.
    std::optional<std::vector<FiniteTimeAction*>> reversed =
        madeFrom(m_actions.rbegin(), m_actions.rend(), &FiniteTimeAction::reverse);
    return reversed ? create(*reversed) : nullptr;
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // No child is started yet. Each starts when its turn comes, so a MoveTo, for example, reads
    // the position left by the child before it.
    m_current = 0;
    m_currentStarted = false;
}

// Finishes each child whose end has passed, then gives the current one its share. With ends 1 and
// 3, t = 0.5 means now = 1.5: the first child gets update(1) and stop, and the second starts and
// gets (1.5 - 1) / 2 = 0.25. A long frame can pass several children, and none is skipped.
void Sequence::update(float t) {
    float now = t * m_duration;
    while (m_target && m_current < m_actions.size()) {
        FiniteTimeAction* action = m_actions[m_current].get();
        if (!m_currentStarted) {
            action->startWithTarget(m_target);
            m_currentStarted = true;
        }
        float begin = m_current == 0 ? 0 : m_ends[m_current - 1];
        float end = m_ends[m_current];
        // Testing t as well makes the last child finish even if rounding leaves now just under its
        // end. A child of zero length meets now >= end as soon as it is reached.
        if (t >= 1 || now >= end) {
            action->update(1);
            // The step may have stopped this sequence (the target removed itself, or stopped its actions).
            if (!m_target) return;
            action->stop();
            ++m_current;
            m_currentStarted = false;
            continue;
        }
        action->update(end > begin ? (now - begin) / (end - begin) : 1);
        return;
    }
}

void Sequence::stop() {
    // Only the current child can be running: earlier ones were stopped when they finished and
    // later ones have not started. If that child's own update caused this call, update returns
    // without stopping it again.
    if (m_currentStarted && m_current < m_actions.size()) m_actions[m_current]->stop();
    m_currentStarted = false;
    ActionInterval::stop();
}

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    return autoreleased(new Spawn(withoutNulls(actions, "Spawn")));
}

Spawn::Spawn(const std::vector<FiniteTimeAction*>& actions) : ActionInterval(0) {
    float longest = 0;
    for (FiniteTimeAction* action : actions) {
        m_actions.emplace_back(action);
        // The children run side by side, so the longest one sets the total.
        longest = std::max(longest, action->getDuration());
    }
    m_finished.assign(m_actions.size(), false);
    setDuration(longest);
}

Spawn* Spawn::clone() const {
    std::optional<std::vector<FiniteTimeAction*>> copies =
        madeFrom(m_actions.begin(), m_actions.end(), &FiniteTimeAction::clone);
    return copies ? create(*copies) : nullptr;
}

Spawn* Spawn::reverse() const {
    std::optional<std::vector<FiniteTimeAction*>> reversed =
        madeFrom(m_actions.begin(), m_actions.end(), &FiniteTimeAction::reverse);
    return reversed ? create(*reversed) : nullptr;
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Clears the marks left by an earlier run, since stop sets them all; otherwise update would
    // skip the children on a restart.
    m_finished.assign(m_actions.size(), false);
    for (const auto& action : m_actions) action->startWithTarget(target);
}

void Spawn::update(float t) {
    float now = t * m_duration;
    for (std::size_t i = 0; i < m_actions.size() && m_target; ++i) {
        if (m_finished[i]) continue;
        FiniteTimeAction* action = m_actions[i].get();
        float duration = action->getDuration();
        // A child of zero length completes on the first update, without a division by zero.
        float local = t >= 1 || duration <= 0 ? 1.0f : std::min(1.0f, now / duration);
        action->update(local);
        if (!m_target) return;
        if (local >= 1) {
            action->stop();
            m_finished[i] = true;
        }
    }
}

void Spawn::stop() {
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        if (!m_finished[i]) m_actions[i]->stop();
        // Marking the child here keeps a repeated stop from reaching it twice.
        m_finished[i] = true;
    }
    ActionInterval::stop();
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
    if (!action) {
        Log::write(LogLevel::Warn, "Repeat: null action refused");
        return nullptr;
    }
    return autoreleased(new Repeat(action, times));
}

// The total covers all the cycles: an inner action of 0.5 seconds run 4 times lasts 2. The inner
// action must not be null, which create checks.
Repeat::Repeat(FiniteTimeAction* action, unsigned times)
    : ActionInterval(action->getDuration() * static_cast<float>(times)), m_inner(action), m_times(times) {}

Repeat* Repeat::clone() const {
    FiniteTimeAction* copy = m_inner->clone();
    return copy ? create(copy, m_times) : nullptr;
}

Repeat* Repeat::reverse() const {
    FiniteTimeAction* opposite = m_inner->reverse();
    return opposite ? create(opposite, m_times) : nullptr;
}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_completed = 0;
    m_innerRunning = false;
}

// Turns t into a count of cycles. With 3 times and t = 0.5 that is 1.5: the first cycle is
// completed and stopped, then the inner action starts anew and gets 0.5. Restarting lets a
// relative action such as MoveBy carry on from where the last cycle ended.
void Repeat::update(float t) {
    if (m_times == 0) return;
    // At the end, or with no duration at all, the full count is used, so the loop completes all
    // remaining cycles in this call.
    float cycles = t >= 1 || m_duration <= 0 ? static_cast<float>(m_times) : t * static_cast<float>(m_times);
    while (m_target && m_completed < m_times) {
        if (!m_innerRunning) {
            m_inner->startWithTarget(m_target);
            m_innerRunning = true;
        }
        if (cycles < static_cast<float>(m_completed + 1)) {
            m_inner->update(cycles - static_cast<float>(m_completed));
            return;
        }
        m_inner->update(1);
        if (!m_target) return;
        m_inner->stop();
        m_innerRunning = false;
        ++m_completed;
    }
}

void Repeat::stop() {
    // Between cycles the inner action is already stopped, so the flag prevents a second stop.
    if (m_innerRunning) m_inner->stop();
    m_innerRunning = false;
    ActionInterval::stop();
}

RepeatForever* RepeatForever::create(ActionInterval* action) {
    if (!action) {
        Log::write(LogLevel::Warn, "RepeatForever: null action refused");
        return nullptr;
    }
    return autoreleased(new RepeatForever(action));
}

RepeatForever* RepeatForever::clone() const {
    ActionInterval* copy = m_inner->clone();
    return copy ? create(copy) : nullptr;
}

RepeatForever* RepeatForever::reverse() const {
    ActionInterval* opposite = m_inner->reverse();
    return opposite ? create(opposite) : nullptr;
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void RepeatForever::stop() {
    m_inner->stop();
    Action::stop();
}

// Passes the time left over from a finished cycle to the next, so the rhythm does not drift. With
// an inner duration of 0.5 and a step of 1.2, the leftovers are 0.7 and then 0.2, and the third
// cycle is left at 0.2.
void RepeatForever::step(float dt) {
    m_inner->step(dt);
    // A long frame may finish several cycles; the bound keeps a tiny duration from spinning.
    for (int cycle = 0; m_target && m_inner->isDone() && cycle < 100; ++cycle) {
        // Must be read before the restart, which sets the elapsed time back to 0.
        float overflow = m_inner->getElapsed() - m_inner->getDuration();
        m_inner->stop();
        m_inner->startWithTarget(m_target);
        // With no time left over, the new cycle waits for the next frame. An inner action of zero
        // length therefore runs once per frame.
        if (overflow <= 0 || m_inner->getDuration() <= 0) return;
        m_inner->step(overflow);
    }
}

CallFunc* CallFunc::create(std::function<void()> function) {
    return autoreleased(new CallFunc(std::move(function)));
}
CallFunc* CallFunc::clone() const {
    return create(m_function);
}

void CallFunc::update(float) {
    // Without a target the action has been stopped, so the call is left out. An empty
    // std::function is skipped because invoking it would throw.
    if (m_target && m_function) m_function();
}

Show* Show::create() {
    return autoreleased(new Show);
}
Show* Show::clone() const {
    return create();
}
ActionInstant* Show::reverse() const {
    return Hide::create();
}
void Show::update(float) {
    if (m_target) m_target->setVisible(true);
}

Hide* Hide::create() {
    return autoreleased(new Hide);
}
Hide* Hide::clone() const {
    return create();
}
ActionInstant* Hide::reverse() const {
    return Show::create();
}
void Hide::update(float) {
    if (m_target) m_target->setVisible(false);
}

RemoveSelf* RemoveSelf::create() {
    return autoreleased(new RemoveSelf);
}
RemoveSelf* RemoveSelf::clone() const {
    return create();
}
void RemoveSelf::update(float) {
    // The removal may stop this action and the containers driving it, so nothing here runs after
    // the call.
    if (m_target) m_target->removeFromParentAndCleanup(true);
}

}  // namespace engine
