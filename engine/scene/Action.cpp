// Action base classes: start, stop and the interval and instant stepping rules.
#include "engine/scene/Action.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine {

// Sets the life cycle shared by the actions: a start records the target and resets progress, a
// step turns frame time into a progress value for update, and a stop clears the target. The
// reverse fallbacks warn and return null.
Action* Action::reverse() const {
    Log::write(LogLevel::Warn, "Action::reverse: this action has no reverse");
    return nullptr;
}

void Action::startWithTarget(Node* target) {
    m_target = target;
    m_originalTarget = target;
}

void Action::stop() {
    // The original target stays set, since ActionManager::removeAction looks the action up by it.
    m_target = nullptr;
}

void Action::update(float) {}

FiniteTimeAction* FiniteTimeAction::reverse() const {
    Action::reverse();
    return nullptr;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    m_elapsed = 0;
    m_started = true;
}

void ActionInterval::step(float dt) {
    m_elapsed += std::max(0.0f, dt);
    // With a duration of 2, a first step of 0.5 gives t = 0.25. A zero duration skips the division
    // and goes straight to 1.
    float t = m_duration > 0 ? std::clamp(m_elapsed / m_duration, 0.0f, 1.0f) : 1.0f;
    update(t);
}

ActionInterval* ActionInterval::reverse() const {
    Action::reverse();
    return nullptr;
}

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    m_done = false;
}

void ActionInstant::step(float) {
    update(1);
    m_done = true;
}

ActionInstant* ActionInstant::reverse() const {
    Action::reverse();
    return nullptr;
}

}  // namespace engine
