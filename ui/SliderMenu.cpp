// Slider dragging and the position-value mapping.
#include "ui/SliderMenu.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Event.h"

namespace {

// Keeps a handle's position and a value in step along one axis. Drags and setActValue() both go
// through SetButtonPosY() or SetButtonPosX(), which clamp the position, move the handle and derive
// the value from it. The maxima pass through positiveOrOne(), so the divisions between position
// and value never divide by zero.
float positiveOrOne(float value) {
    return value > 0 && std::isfinite(value) ? value : 1;
}

// Clamped to 0..maximum; not a number gives 0.
float clampTo(float value, float maximum) {
    if (std::isnan(value)) return 0;
    return std::max(std::min(value, maximum), 0.0f);
}

}  // namespace

SliderMenu* SliderMenu::create(engine::MenuItem* handle) {
    if (!handle) return nullptr;
    auto* slider = new SliderMenu();
    slider->autorelease();
    slider->addItem(handle);
    slider->m_handle = handle;
    return slider;
}

void SliderMenu::setMaxPosY(float maximum) {
    m_maxPosY = positiveOrOne(maximum);
    m_maxPosX = m_maxPosY;
}

void SliderMenu::setMaxValue(float value) {
    // Neither the handle nor m_value is recomputed here; the new maximum counts from the next
    // change of position or value.
    m_maxValue = positiveOrOne(value);
}

void SliderMenu::setActValue(float value) {
    value = clampTo(value, m_maxValue);
    // With maximum value 10 and maximum position 200, value 2.5 puts the handle at 50, which the
    // setter maps back to 2.5.
    if (m_moveByX)
        SetButtonPosX(value / m_maxValue * m_maxPosX);
    else
        SetButtonPosY(value / m_maxValue * m_maxPosY);
}

void SliderMenu::SetButtonPosY(float y) {
    y = clampTo(y, m_maxPosY);
    if (m_handle) m_handle->setPosition(0, y);
    m_value = y / m_maxPosY * m_maxValue;
    notify();
}

void SliderMenu::SetButtonPosX(float x) {
    x = clampTo(x, m_maxPosX);
    if (m_handle) m_handle->setPosition(x, 0);
    m_value = x / m_maxPosX * m_maxValue;
}

void SliderMenu::notify() {
    if (!m_target) return;
    // The target may replace itself or remove the slider; keep both alive for the call.
    engine::RefPtr<SliderMenu> self(this);
    // Called through a copy, since a target that calls setTarget() would otherwise destroy the
    // function while it runs.
    ChangeTarget target = m_target;
    target(this);
}

bool SliderMenu::onTouchBegan(engine::Touch* touch, engine::Event* event) {
    engine::Vec2 point = convertToNodeSpace(touch->getLocation());
    engine::Vec2 handle = m_handle ? m_handle->getPosition() : engine::Vec2();
    // Keeps the grab point: a touch at y 57 on a handle at 50 stores 7, so moving to 80 puts the
    // handle at 73 instead of making it jump to the finger.
    m_touchOffsetX = point.x - handle.x;
    m_touchOffsetY = point.y - handle.y;
    return engine::Menu::onTouchBegan(touch, event);
}

void SliderMenu::onTouchMoved(engine::Touch* touch, engine::Event* event) {
    engine::Vec2 point = convertToNodeSpace(touch->getLocation());
    if (m_moveByX)
        SetButtonPosX(std::trunc(point.x - m_touchOffsetX));
    else
        SetButtonPosY(std::trunc(point.y - m_touchOffsetY));
    notify();
    engine::Menu::onTouchMoved(touch, event);
}
