// A progress indicator of a background image, a bar image cut from the left to the progress ratio and a
// "value/max" text label.
#pragma once

#include <string>

#include "engine/render/Label.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Node.h"

class ProgressBarWidget : public engine::Node {
public:
    // Never null: a missing image shows the error image (FallbackSprite::create).
    static ProgressBarWidget* create(const std::string& backgroundFile, const std::string& barFile);

    // The bar shows value / max of the background's width, not clamped (a value above max draws past the
    // background's right edge); max of 0 or below counts as 1. The label shows value/max, "%g" each.
    void setProgressWithData(float value, float max);
    // 0 or below hides the label.
    void setFontSize(float size);
    void setTextColor(const engine::Color3B& colour);

    engine::Sprite* getBackground() const { return m_background; }
    engine::Sprite* getBar() const { return m_bar; }
    engine::Label* getLabel() const { return m_label; }

protected:
    ProgressBarWidget() = default;

private:
    void build(const std::string& backgroundFile, const std::string& barFile);

    engine::Sprite* m_background = nullptr;
    engine::Sprite* m_bar = nullptr;
    engine::Label* m_label = nullptr;
};
