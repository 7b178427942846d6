// The client's button: the engine button with the pressed look made from the normal image, either
// tinted or zoomed on press.
#pragma once

#include <string>

#include "engine/widgets/Button.h"

class ButtonEx : public engine::Button {
public:
    // Null when a normal image is named and cannot be loaded; empty names mean no image of that kind.
    static ButtonEx* create(const std::string& normalFile, const std::string& pressedFile = {},
                            const std::string& disabledFile = {});

    // The pressed look becomes the normal image tinted with colour.
    void setPressColor(const engine::Color3B& colour);
    // The pressed look becomes the normal image; on turns the zoom on press on.
    void setActionPress(bool on);

protected:
    ButtonEx() = default;

private:
    void pressedFromNormal();
};
