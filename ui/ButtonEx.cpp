// Client buttons: pressed looks derived from the normal image.
#include "ui/ButtonEx.h"

ButtonEx* ButtonEx::create(const std::string& normalFile, const std::string& pressedFile,
                           const std::string& disabledFile) {
    auto* button = new ButtonEx();
    button->autorelease();
    if (!normalFile.empty() && !button->loadTextureNormal(normalFile)) return nullptr;
    if (!pressedFile.empty()) button->loadTexturePressed(pressedFile);
    if (!disabledFile.empty()) button->loadTextureDisabled(disabledFile);
    return button;
}

void ButtonEx::pressedFromNormal() {
    // Without a pressed image the engine button presses with the normal one; an existing pressed image
    // takes the normal image's texture and insets.
    engine::Scale9Sprite* normal = getRendererNormal();
    engine::Scale9Sprite* pressed = getRendererPressed();
    if (!normal || !pressed) return;
    pressed->setTexture(normal->getTexture());
    pressed->setCapInsets(normal->getCapInsets());
    pressed->setPreferredSize(normal->getPreferredSize());
}

void ButtonEx::setPressColor(const engine::Color3B& colour) {
    pressedFromNormal();
    setPressedTint(colour);
}

void ButtonEx::setActionPress(bool on) {
    pressedFromNormal();
    setPressedActionEnabled(on);
}
