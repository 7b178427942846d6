// The client's own timed actions.
#include "ui/ScriptedActions.h"

#include <cmath>
#include <cstdio>

#include "engine/Director.h"
#include "engine/render/Label.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/LabelBMFont.h"
#include "engine/scene/Node.h"
#include "ui/WidgetFun.h"

// Each create() hands back an autoreleased action, and clone() builds a fresh one from the
// settings alone, so progress such as a velocity or a start size is not carried over. Where a run
// needs its own state, startWithTarget() captures it, and update(t) then applies the effect to the
// target. GravityAction ignores t and steps by the director's frame time instead.
VisibleAction* VisibleAction::create(float seconds, bool visible) {
    auto* action = new VisibleAction(seconds, visible);
    action->autorelease();
    return action;
}

VisibleAction* VisibleAction::clone() const {
    return create(m_duration, m_visible);
}

void VisibleAction::update(float t) {
    // An action stopped before t reaches 1 leaves the visibility as it was.
    if (t >= 1 && m_target) m_target->setVisible(m_visible);
}

GravityAction* GravityAction::create(float seconds, float gravity) {
    auto* action = new GravityAction(seconds, gravity);
    action->autorelease();
    return action;
}

GravityAction* GravityAction::clone() const {
    return create(m_duration, m_gravity);
}

void GravityAction::startWithTarget(engine::Node* target) {
    ActionInterval::startWithTarget(target);
    // Without this reset a second run of the same action would begin at the speed the last one
    // ended with.
    m_velocity = 0;
}

void GravityAction::update(float) {
    if (!m_target) return;
    float dt = engine::Director::instance().deltaTime();
    // With gravity 10 and a steady dt of 0.1, the velocity goes 1, 2, 3 and y drops by 0.1, 0.4,
    // 0.9.
    m_velocity += m_gravity * dt;
    m_target->setPositionY(m_target->getPositionY() - m_velocity * m_velocity * dt);
}

SizeTo* SizeTo::create(float seconds, engine::Size size) {
    auto* action = new SizeTo(seconds, size);
    action->autorelease();
    return action;
}

SizeTo* SizeTo::clone() const {
    return create(m_duration, m_end);
}

void SizeTo::startWithTarget(engine::Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) m_start = target->getContentSize();
}

void SizeTo::update(float t) {
    if (!m_target) return;
    // Worked out from the start size, not the current one, so rounding does not pile up: width 100
    // to 200 at t 0.25 gives 125.
    m_target->setContentSize({m_start.width + (m_end.width - m_start.width) * t,
                              m_start.height + (m_end.height - m_start.height) * t});
}

// Only the duration loses its sign: create(-5) runs for 5 seconds and counts from -5 up to 0.
MoveExTxtTime::MoveExTxtTime(float seconds, float from, float to)
    : ActionInterval(std::fabs(seconds)), m_from(from), m_to(to) {}

MoveExTxtTime* MoveExTxtTime::create(float seconds, float from, float to) {
    auto* action = new MoveExTxtTime(seconds, from, to);
    action->autorelease();
    return action;
}

MoveExTxtTime* MoveExTxtTime::create(float seconds) {
    return create(seconds, seconds, 0);
}

MoveExTxtTime* MoveExTxtTime::clone() const {
    MoveExTxtTime* copy = create(m_duration, m_from, m_to);
    // The text form is not a create() argument, so it has to be carried over separately.
    copy->setStrType(m_type);
    return copy;
}

void MoveExTxtTime::startWithTarget(engine::Node* target) {
    ActionInterval::startWithTarget(target);
    // Tested once per run to spare update() the casts; a null target fails all three.
    m_hasText = dynamic_cast<engine::Label*>(target) || dynamic_cast<engine::LabelAtlas*>(target) ||
                dynamic_cast<engine::LabelBMFont*>(target);
}

void MoveExTxtTime::update(float t) {
    if (!m_target || !m_hasText) return;
    // Counting 10 to 0, t 0.25 gives 7.5, shown as "7", "0:7" or "7.5" by type.
    WidgetFun::setTextStr(m_target, format(m_from + (m_to - m_from) * t, m_type));
}

std::string MoveExTxtTime::format(float value, int type) {
    // Values beyond the int range are pinned so the conversion stays defined.
    float pinned = std::isfinite(value) ? std::fmax(-2147483520.0f, std::fmin(value, 2147483520.0f)) : 0;
    int whole = static_cast<int>(pinned);
    char text[64];
    // Both parts keep the sign: 65 gives "1:5" and -65 gives "-1:-5".
    if (type == kMinutesSeconds)
        std::snprintf(text, sizeof text, "%d:%d", whole / 60, whole % 60);
    else if (type == kOneDecimal)
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(pinned));
    else
        std::snprintf(text, sizeof text, "%d", whole);
    return text;
}
