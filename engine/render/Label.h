// The system-font label: UTF-8 text rendered with SDL2_ttf into its own texture. Its content size is
// known as soon as text, font or dimensions change (also in the null backend); the texture is made at the
// first draw after a change. The text colour and the outline are baked into the texture; the node colour
// and opacity tint it as with sprites. The anchor defaults to the centre.
#pragma once

#include <string>
#include <string_view>

#include "engine/render/GLRenderer.h"
#include "engine/render/SystemFont.h"
#include "engine/scene/Node.h"

namespace engine {

class Label : public Node {
public:
    static Label* create();
    // dimensions: width = wrap width (0 = one line per paragraph), height = box height (0 = fit the text).
    static Label* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                       const Size& dimensions = {},
                                       TextHAlignment hAlignment = TextHAlignment::Left,
                                       TextVAlignment vAlignment = TextVAlignment::Top);

    virtual void setString(const std::string& text);
    const std::string& getString() const { return m_text; }

    void setSystemFontName(const std::string& fontName);
    const std::string& getSystemFontName() const { return m_definition.fontName; }
    void setSystemFontSize(float fontSize);
    float getSystemFontSize() const { return m_definition.fontSize; }
    void setDimensions(float width, float height);
    Size getDimensions() const { return m_definition.dimensions; }
    void setWidth(float width) { setDimensions(width, m_definition.dimensions.height); }
    void setHorizontalAlignment(TextHAlignment alignment);
    void setVerticalAlignment(TextVAlignment alignment);
    void setAlignment(TextHAlignment horizontal, TextVAlignment vertical);
    TextHAlignment getHorizontalAlignment() const { return m_definition.horizontalAlignment; }
    TextVAlignment getVerticalAlignment() const { return m_definition.verticalAlignment; }
    // The glyphs' colour (alpha scales the node opacity).
    void setTextColor(const Color4B& color);
    Color4B getTextColor() const { return m_textColor; }
    void enableOutline(const Color4B& color, int size);
    void disableOutline();

    // The laid-out lines (for tests and for callers that measure text).
    const TextLayout& getLayout() const { return m_layout; }
    std::size_t getStringNumLines() const { return m_layout.lines.size(); }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    Label();

private:
    void relayout();

    std::string m_text;
    FontDefinition m_definition;
    Color4B m_textColor{255, 255, 255, 255};
    TextLayout m_layout;
    RefPtr<Texture2D> m_texture;
    bool m_textureDirty = true;
};

}  // namespace engine
