// Layout background and scissor clipping.
#include "engine/widgets/Layout.h"

#include "engine/Log.h"
#include "engine/render/GLRenderer.h"

namespace engine {

namespace {
// Gives a container its background and clips its children to its rectangle. The solid colour is
// painted in draw, while the image is a child sprite, placed far behind by this z-order and
// stretched whenever the content size changes. Both obey m_backgroundHidden.
constexpr int kBackgroundZOrder = -1000;
}

Layout* Layout::create() {
    auto* layout = new Layout();
    layout->autorelease();
    return layout;
}

// Containers are placed by their bottom left corner, as layers are.
Layout::Layout() {
    setAnchorPoint({0, 0});
}

void Layout::setBackGroundColor(const Color3B& color) {
    m_backgroundColor = color;
    m_colorType = BackGroundColorType::Solid;
}

bool Layout::setBackGroundImage(const std::string& file) {
    Texture2D* texture = TextureCache::instance().addImage(file);
    if (!texture) {
        Log::writef(LogLevel::Warn, "Layout: cannot load background image '%s'", file.c_str());
        return false;
    }
    // The sprite is made once and reused, so later calls only swap its texture. A failed load has
    // already returned, leaving the earlier image in place.
    if (!m_backgroundImage) {
        m_backgroundImage = Scale9Sprite::create();
        m_backgroundImage->setAnchorPoint({0, 0});
        Node::addChild(m_backgroundImage, kBackgroundZOrder);
    }
    m_backgroundImage->setTexture(texture);
    m_backgroundImage->setScale9Enabled(m_backgroundImageScale9);
    m_backgroundImage->setVisible(!m_backgroundHidden);
    // Called directly because the layout's own size has not changed, yet the image still has to be
    // stretched to it.
    onContentSizeChanged();
    return true;
}

void Layout::setBackGroundImageScale9Enabled(bool enabled) {
    m_backgroundImageScale9 = enabled;
    if (m_backgroundImage) m_backgroundImage->setScale9Enabled(enabled);
}

void Layout::setBackGroundImageCapInsets(const Rect& insets) {
    // The insets are not stored, unlike the scale9 flag, so the image must be set first.
    if (m_backgroundImage) m_backgroundImage->setCapInsets(insets);
}

void Layout::removeBackGroundImage() {
    if (!m_backgroundImage) return;
    Node::removeChild(m_backgroundImage);
    // The pointer owns nothing, and removing the child may destroy the sprite.
    m_backgroundImage = nullptr;
}

void Layout::setBackGroundHidden(bool hidden) {
    m_backgroundHidden = hidden;
    if (m_backgroundImage) m_backgroundImage->setVisible(!hidden);
}

void Layout::onContentSizeChanged() {
    if (m_backgroundImage) m_backgroundImage->setPreferredSize(getContentSize());
}

void Layout::draw(Renderer& renderer, const AffineTransform& transform) {
    if (m_backgroundHidden || m_colorType != BackGroundColorType::Solid) return;
    // Both opacities multiply: 128 and 128 give 128 * 128 / 255 = 64. A product that rounds down
    // to 0 draws nothing.
    auto alpha = static_cast<std::uint8_t>(m_backgroundOpacity * getDisplayedOpacity() / 255);
    if (alpha == 0) return;
    Color3B tint = getDisplayedColor();
    Color4B color(static_cast<std::uint8_t>(m_backgroundColor.r * tint.r / 255),
                  static_cast<std::uint8_t>(m_backgroundColor.g * tint.g / 255),
                  static_cast<std::uint8_t>(m_backgroundColor.b * tint.b / 255), alpha);
    renderer.drawSolidQuad(quadOf(transform, Rect({0, 0}, getContentSize())), color);
}

void Layout::visit(Renderer& renderer, const AffineTransform& parentTransform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!isVisible() || !m_clippingEnabled || !gl) {
        Widget::visit(renderer, parentTransform);
        return;
    }
    // Needed for the scissor rectangle only. Widget::visit still receives the parent's transform,
    // or the layout's own would be applied twice.
    AffineTransform transform = parentTransform * getNodeToParentTransform();
    gl->pushScissor(transform.applyToRect(Rect({0, 0}, getContentSize())));
    Widget::visit(renderer, parentTransform);
    gl->popScissor();
}

}  // namespace engine
