// A slider made of a menu with one draggable item (the handle), moving along y (or x) between 0 and a
// maximum position and mapping that position to a value between 0 and a maximum value.
#pragma once

#include <functional>

#include "engine/widgets/Menu.h"

class SliderMenu : public engine::Menu {
public:
    using ChangeTarget = std::function<void(SliderMenu* slider)>;

    // Null without a handle.
    static SliderMenu* create(engine::MenuItem* handle);

    // The item that is dragged: one of this menu's items (the menu owns it).
    void setontrolItem(engine::MenuItem* handle) { m_handle = handle; }
    engine::MenuItem* getControlItem() const { return m_handle; }
    // The change target: member function of target, which is not retained (it must outlive the slider
    // or be replaced first).
    template <class T>
    void setTarget(T* target, void (T::*memberFunction)(SliderMenu*)) {
        if (!target || !memberFunction) {
            m_target = nullptr;
            return;
        }
        m_target = [target, memberFunction](SliderMenu* slider) { (target->*memberFunction)(slider); };
    }
    void setTarget(ChangeTarget target) { m_target = std::move(target); }

    // Both the maximum y and the maximum x position; 0 or below (or not a number) counts as 1.
    void setMaxPosY(float maximum);
    // 0 or below (or not a number) counts as 1.
    void setMaxValue(float value);
    float getMaxValue() const { return m_maxValue; }
    float getValue() const { return m_value; }
    void setMoveByX(bool byX) { m_moveByX = byX; }

    // Puts the handle at the position of value, clamped to 0..maximum value.
    void setActValue(float value);
    // Clamps y to 0..maximum y, moves the handle to (0, y), updates the value, calls the change target.
    void SetButtonPosY(float y);
    // Clamps x to 0..maximum x, moves the handle to (x, 0), updates the value; no change call.
    void SetButtonPosX(float x);

protected:
    SliderMenu() = default;
    bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
    void onTouchMoved(engine::Touch* touch, engine::Event* event) override;

private:
    void notify();

    float m_touchOffsetY = 0;
    float m_maxValue = 1;
    float m_maxPosY = 1;
    bool m_moveByX = false;
    float m_touchOffsetX = 0;
    float m_maxPosX = 1;
    float m_value = 0;
    engine::MenuItem* m_handle = nullptr;
    ChangeTarget m_target;
};
