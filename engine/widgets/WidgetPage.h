// The sampler's widget page: buttons (plain, zooming, disabled, one that plays a click through the
// audio engine), a check box, a slider made from a menu, a radial and a bar progress timer, a nine-slice
// panel, a stencil-clipped node, a motion streak, a list view, a table view of 100 rows and an edit box.
#pragma once

#include <string>

#include "engine/scene/Scene.h"
#include "engine/widgets/Menu.h"

namespace engine {

// A menu whose one item is a handle dragged along x between 0 and the track length; value 0..1.
class MenuSlider : public Menu {
public:
    static MenuSlider* create(MenuItem* handle, float trackLength);

    void setValue(float value);
    float getValue() const { return m_value; }
    void setValueChangedCallback(std::function<void(float)> callback) { m_changed = std::move(callback); }

protected:
    MenuSlider(MenuItem* handle, float trackLength);
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

private:
    void moveTo(const Vec2& worldPoint);

    MenuItem* m_handle;
    float m_trackLength;
    float m_value = 0;
    bool m_dragging = false;
    std::function<void(float)> m_changed;
};

// Writes the page's assets into assetDirectory (added to the search paths) and builds the page, sized
// to the director's window; nullptr (logged) when the assets cannot be written.
Layer* createWidgetPage(const std::string& assetDirectory);

}  // namespace engine
