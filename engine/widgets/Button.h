// The button: normal, pressed and disabled images from files (plain or nine-slice), a title label (text,
// font, size, colour, alignment, outline), zoom on press and a tint of the pressed image. Without a
// pressed image the pressed look is the normal image (with the tint); without a disabled image the
// disabled look is the normal image in grey.
#pragma once

#include <string>

#include "engine/render/Label.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/Widget.h"

namespace engine {

class Button : public Widget {
public:
    enum class State { Normal, Pressed, Disabled };

    // Empty names mean "no image of that kind". A normal image that cannot be loaded is logged and the
    // button stays without one (it still works, at the size set).
    static Button* create(const std::string& normalImage = {}, const std::string& pressedImage = {},
                          const std::string& disabledImage = {});

    void loadTextures(const std::string& normalImage, const std::string& pressedImage,
                      const std::string& disabledImage);
    bool loadTextureNormal(const std::string& file);
    bool loadTexturePressed(const std::string& file);
    bool loadTextureDisabled(const std::string& file);

    // Nine-slice images: the content size stays as set instead of following the normal image.
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return m_scale9Enabled; }
    void setCapInsets(const Rect& insets);
    void setContentSize(const Size& size) override;

    void setTitleText(const std::string& text);
    std::string getTitleText() const { return m_title ? m_title->getString() : std::string(); }
    void setTitleFontName(const std::string& fontName);
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return m_titleFontSize; }
    void setTitleColor(const Color3B& color);
    Color3B getTitleColor() const { return m_titleColor; }
    void setTitleAlignment(TextHAlignment horizontal, TextVAlignment vertical = TextVAlignment::Center);
    void enableTitleOutline(const Color4B& color, int size);
    Label* getTitleLabel() const { return m_title; }

    // Zoom on press: the images and title grow by the zoom scale while pressed.
    void setPressedActionEnabled(bool enabled) {
        m_zoomOnPress = enabled;
        updateLook();
    }
    bool isPressedActionEnabled() const { return m_zoomOnPress; }
    void setZoomScale(float scale) {
        m_zoomScale = scale;
        updateLook();
    }
    float getZoomScale() const { return m_zoomScale; }
    // The colour of the pressed look (white: untinted).
    void setPressedTint(const Color3B& color) {
        m_pressedTint = color;
        updateLook();
    }
    Color3B getPressedTint() const { return m_pressedTint; }

    State getState() const;
    // The image shown now (nullptr when it has none).
    Scale9Sprite* getDisplayedRenderer() const;
    Scale9Sprite* getRendererNormal() const { return m_normal; }
    Scale9Sprite* getRendererPressed() const { return m_pressed; }
    Scale9Sprite* getRendererDisabled() const { return m_disabled; }

protected:
    Button();
    void onPressStateChanged() override { updateLook(); }
    void onContentSizeChanged() override;

private:
    bool loadInto(Scale9Sprite*& slot, const std::string& file, int zOrder);
    void ensureTitle();
    void updateLook();
    void layoutChildren();

    Scale9Sprite* m_normal = nullptr;
    Scale9Sprite* m_pressed = nullptr;
    Scale9Sprite* m_disabled = nullptr;
    Label* m_title = nullptr;
    bool m_scale9Enabled = false;
    bool m_customSize = false;
    Rect m_capInsets;
    bool m_zoomOnPress = false;
    float m_zoomScale = 0.1f;
    Color3B m_pressedTint = Color3B::white();
    Color3B m_titleColor = Color3B::white();
    float m_titleFontSize = 14;
    std::string m_titleFontName;
    TextHAlignment m_titleHAlignment = TextHAlignment::Center;
    TextVAlignment m_titleVAlignment = TextVAlignment::Center;
};

}  // namespace engine
