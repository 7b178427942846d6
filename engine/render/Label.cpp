// System-font label: layout at once, texture at the first draw after a change.
#include "engine/render/Label.h"

#include <algorithm>

namespace engine {

Label::Label() {
    setAnchorPoint({0.5f, 0.5f});
}

Label* Label::create() {
    auto* object = new Label();
    object->autorelease();
    return object;
}

// The fields are filled in directly and laid out once at the end; going through the setters would
// lay the text out again for each one. A font size of 0 or less becomes 1, and negative dimensions
// become 0, meaning no limit.
Label* Label::createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment,
                                   TextVAlignment vAlignment) {
    Label* label = create();
    label->m_definition.fontName = fontName;
    label->m_definition.fontSize = fontSize > 0 ? fontSize : 1;
    label->m_definition.dimensions = {std::max(0.0f, dimensions.width), std::max(0.0f, dimensions.height)};
    label->m_definition.horizontalAlignment = hAlignment;
    label->m_definition.verticalAlignment = vAlignment;
    label->m_text = text;
    label->relayout();
    return label;
}

// Measures at once but only marks the texture, so several changes between two draws cost one
// rendering. Whatever alters the measurements has to come through here, since draw renders from
// the stored m_layout.
void Label::relayout() {
    m_layout = SystemFont::layout(m_text, m_definition);
    m_textureDirty = true;
    setContentSize(m_layout.contentSize);
}

void Label::setString(const std::string& text) {
    // Setting the same text again keeps both the layout and the texture.
    if (text == m_text) return;
    m_text = text;
    relayout();
}

void Label::setSystemFontName(const std::string& fontName) {
    m_definition.fontName = fontName;
    relayout();
}

void Label::setSystemFontSize(float fontSize) {
    m_definition.fontSize = fontSize > 0 ? fontSize : 1;
    relayout();
}

void Label::setDimensions(float width, float height) {
    m_definition.dimensions = {std::max(0.0f, width), std::max(0.0f, height)};
    relayout();
}

void Label::setHorizontalAlignment(TextHAlignment alignment) {
    setAlignment(alignment, m_definition.verticalAlignment);
}

void Label::setVerticalAlignment(TextVAlignment alignment) {
    setAlignment(m_definition.horizontalAlignment, alignment);
}

// Only the texture is marked: the layout and content size stay as they are, and SystemFont::render
// receives the new alignment through m_definition.
void Label::setAlignment(TextHAlignment horizontal, TextVAlignment vertical) {
    m_definition.horizontalAlignment = horizontal;
    m_definition.verticalAlignment = vertical;
    m_textureDirty = true;
}

void Label::setTextColor(const Color4B& color) {
    m_textColor = color;
    // Alpha is left out of the definition because draw multiplies it into the opacity.
    m_definition.color = {color.r, color.g, color.b};
    m_textureDirty = true;
}

void Label::enableOutline(const Color4B& color, int size) {
    m_definition.outlineColor = color;
    m_definition.outlineSize = std::max(0, size);
    relayout();
}

void Label::disableOutline() {
    m_definition.outlineSize = 0;
    relayout();
}

void Label::draw(Renderer& renderer, const AffineTransform& transform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!gl || !gl->hasContext()) return;
    // A texture can exist and yet have lost its content; it is then rendered again from the stored
    // layout.
    if (m_texture && !m_texture->hasContent()) m_textureDirty = true;
    if (m_textureDirty) {
        // Cleared before rendering, so text that yields an empty image is not rendered again on
        // every frame but only after the next change.
        m_textureDirty = false;
        Image image = SystemFont::render(m_layout, m_definition);
        m_texture = image.empty() ? nullptr : Texture2D::createWithImage(image);
    }
    if (!m_texture) return;
    // The product is computed before the division: opacity 128 with text alpha 128 gives 16384 /
    // 255, cut to 64.
    auto opacity = static_cast<std::uint8_t>(getDisplayedOpacity() * m_textColor.a / 255);
    Color4B color(getDisplayedColor(), opacity);
    if (color.a == 0) return;
    // The image's first row is its top, so the two lower corners take v 1 and the upper ones v 0.
    const Vec2 uv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    Rect rect(0, 0, static_cast<float>(m_texture->pixelsWide()), static_cast<float>(m_texture->pixelsHigh()));
    gl->drawTexturedQuad(quadOf(transform, rect), uv, color, m_texture.get());
}

}  // namespace engine
