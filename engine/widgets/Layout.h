// The layout container: a widget with an optional solid background colour or background image (plain or
// nine-slice, stretched to the size) and optional rectangular clipping (scissor) of its children. With
// touch enabled it acts as a button (touch callback, swallowing).
#pragma once

#include <string>

#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/Widget.h"

namespace engine {

class Layout : public Widget {
public:
    enum class BackGroundColorType { None, Solid };

    static Layout* create();

    void setBackGroundColorType(BackGroundColorType type) { m_colorType = type; }
    BackGroundColorType getBackGroundColorType() const { return m_colorType; }
    // Setting a colour also selects the solid type.
    void setBackGroundColor(const Color3B& color);
    Color3B getBackGroundColor() const { return m_backgroundColor; }
    void setBackGroundColorOpacity(std::uint8_t opacity) { m_backgroundOpacity = opacity; }
    std::uint8_t getBackGroundColorOpacity() const { return m_backgroundOpacity; }
    // false (logged) when the image cannot be loaded.
    bool setBackGroundImage(const std::string& file);
    void setBackGroundImageScale9Enabled(bool enabled);
    void setBackGroundImageCapInsets(const Rect& insets);
    Scale9Sprite* getBackGroundImage() const { return m_backgroundImage; }
    void removeBackGroundImage();
    // Hides colour and image together (the layout then draws nothing of its own).
    void setBackGroundHidden(bool hidden);
    bool isBackGroundHidden() const { return m_backgroundHidden; }

    void setClippingEnabled(bool enabled) { m_clippingEnabled = enabled; }
    bool isClippingEnabled() const { return m_clippingEnabled; }
    bool clipsChildren() const override { return m_clippingEnabled; }

    void draw(Renderer& renderer, const AffineTransform& transform) override;
    void visit(Renderer& renderer, const AffineTransform& parentTransform) override;

protected:
    Layout();
    void onContentSizeChanged() override;

private:
    BackGroundColorType m_colorType = BackGroundColorType::None;
    Color3B m_backgroundColor;
    std::uint8_t m_backgroundOpacity = 255;
    Scale9Sprite* m_backgroundImage = nullptr;
    bool m_backgroundImageScale9 = false;
    bool m_backgroundHidden = false;
    bool m_clippingEnabled = false;
};

}  // namespace engine
