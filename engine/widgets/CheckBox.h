// The check box: background, pressed (selected) background, check mark, and disabled background and
// check mark. A tap toggles it and fires the selected-state event; setSelected changes the look only.
#pragma once

#include <functional>
#include <string>

#include "engine/render/Sprite.h"
#include "engine/widgets/Widget.h"

namespace engine {

class CheckBox : public Widget {
public:
    enum class EventType { Selected, Unselected };
    using EventCallback = std::function<void(CheckBox* sender, EventType type)>;

    // Empty names mean "no image of that kind"; images that cannot be loaded are logged and left out.
    static CheckBox* create(const std::string& background, const std::string& backgroundSelected,
                            const std::string& cross, const std::string& backgroundDisabled,
                            const std::string& crossDisabled);

    void loadTextures(const std::string& background, const std::string& backgroundSelected,
                      const std::string& cross, const std::string& backgroundDisabled,
                      const std::string& crossDisabled);

    // A programmatic change: no event.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    void addEventListener(EventCallback callback) { m_callback = std::move(callback); }

    Sprite* getRendererBackground() const { return m_background; }
    Sprite* getRendererBackgroundSelected() const { return m_backgroundSelected; }
    Sprite* getRendererFrontCross() const { return m_cross; }
    Sprite* getRendererBackgroundDisabled() const { return m_backgroundDisabled; }
    Sprite* getRendererFrontCrossDisabled() const { return m_crossDisabled; }

protected:
    CheckBox();
    void onPressStateChanged() override { updateLook(); }
    void onReleased() override;
    void onContentSizeChanged() override;

private:
    Sprite* load(Sprite* existing, const std::string& file, int zOrder);
    void updateLook();

    Sprite* m_background = nullptr;
    Sprite* m_backgroundSelected = nullptr;
    Sprite* m_cross = nullptr;
    Sprite* m_backgroundDisabled = nullptr;
    Sprite* m_crossDisabled = nullptr;
    bool m_selected = false;
    EventCallback m_callback;
};

}  // namespace engine
