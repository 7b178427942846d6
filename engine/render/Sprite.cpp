// Sprite geometry and drawing.
#include "engine/render/Sprite.h"

#include "engine/Log.h"

namespace engine {

// Turns a texture, a rectangle of it or a sheet frame into at most one tinted quad per draw call.
// The factories build an empty sprite and then use the ordinary setters, and a non-null source
// ends in the three-argument setTextureRect(), which makes the untrimmed size the node's content
// size. m_frame caches the shown frame: a new rectangle clears it and getSpriteFrame() rebuilds it
// on demand. Drawing pairs the position from getQuadRect() with texture coordinates taken from the
// same rectangle.
Sprite::Sprite() {
    setAnchorPoint({0.5f, 0.5f});
}

Sprite* Sprite::create() {
    auto* object = new Sprite();
    object->autorelease();
    return object;
}

Sprite* Sprite::create(std::string_view filename) {
    Texture2D* texture = TextureCache::instance().addImage(filename);
    return texture ? createWithTexture(texture) : nullptr;
}

Sprite* Sprite::create(std::string_view filename, const Rect& rect) {
    Texture2D* texture = TextureCache::instance().addImage(filename);
    return texture ? createWithTexture(texture, rect) : nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    if (!texture) return nullptr;
    return createWithTexture(texture, Rect({0, 0}, texture->contentSize()));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    if (!texture) return nullptr;
    Sprite* sprite = create();
    sprite->m_texture = texture;
    // The rectangle's own size serves as the untrimmed size, so the quad of a new sprite fills its
    // whole content box.
    sprite->setTextureRect(rect, rotated, rect.size);
    return sprite;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return nullptr;
    Sprite* sprite = create();
    sprite->setSpriteFrame(frame);
    return sprite;
}

Sprite* Sprite::createWithSpriteFrameName(std::string_view name) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(name);
    if (!frame) {
        Log::writef(LogLevel::Warn, "Sprite: no sprite frame %.*s", static_cast<int>(name.size()),
                    name.data());
        return nullptr;
    }
    return createWithSpriteFrame(frame);
}

void Sprite::setTexture(Texture2D* texture) {
    m_texture = texture;
    m_frame.reset();
    m_frameOffset = {};
    // A null texture leaves the rectangle and content size as they were; draw() then returns
    // early.
    if (texture) setTextureRect(Rect({0, 0}, texture->contentSize()), false, texture->contentSize());
}

bool Sprite::setTexture(std::string_view filename) {
    Texture2D* texture = TextureCache::instance().addImage(filename);
    if (!texture) return false;
    setTexture(texture);
    return true;
}

void Sprite::setTextureRect(const Rect& rect) {
    setTextureRect(rect, false, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
    m_rect = rect;
    m_rotated = rotated;
    // The cached frame describes the old rectangle, so it is dropped and rebuilt when next asked
    // for.
    m_frame.reset();
    setContentSize(untrimmedSize);
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    // The caller may pass the very frame m_frame holds, and setTextureRect() clears m_frame. This
    // reference keeps the frame alive for the reads below.
    RefPtr<SpriteFrame> keep(frame);
    m_texture = frame->texture();
    setTextureRect(frame->rect(), frame->isRotated(), frame->originalSize());
    m_frameOffset = frame->offset();
    // Must follow setTextureRect(), which would clear it again.
    m_frame = frame;
}

bool Sprite::setSpriteFrame(std::string_view frameName) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        Log::writef(LogLevel::Warn, "Sprite: no sprite frame %.*s", static_cast<int>(frameName.size()),
                    frameName.data());
        return false;
    }
    setSpriteFrame(frame);
    return true;
}

SpriteFrame* Sprite::getSpriteFrame() const {
    // m_frame is mutable so this const getter can store what it builds; later calls return the
    // same frame until the rectangle or texture is set again.
    if (!m_frame && m_texture)
        m_frame = SpriteFrame::create(m_texture.get(), m_rect, m_rotated, m_frameOffset, getContentSize());
    return m_frame.get();
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
    if (!frame) return false;
    // Offset and untrimmed size are not compared, so two frames over the same texels count as the
    // same.
    return frame->texture() == m_texture.get() && frame->rect() == m_rect && frame->isRotated() == m_rotated;
}

Rect Sprite::getQuadRect() const {
    const Size& content = getContentSize();
    // The trimmed rectangle sits centred in the untrimmed size, moved by the frame's offset.
    float x = (content.width - m_rect.size.width) * 0.5f + m_frameOffset.x;
    // For content 100x80, a trimmed 60x40 rectangle and offset (5, -3), x is 20 + 5 = 25 and y is
    // 20 - 3 = 17.
    float y = (content.height - m_rect.size.height) * 0.5f + m_frameOffset.y;
    // A flip swaps the margins on both sides: in the example above x becomes 100 - 25 - 60 = 15.
    if (m_flippedX) x = content.width - x - m_rect.size.width;
    if (m_flippedY) y = content.height - y - m_rect.size.height;
    return {x, y, m_rect.size.width, m_rect.size.height};
}

void Sprite::draw(Renderer& renderer, const AffineTransform& transform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!gl || !m_texture || m_rect.size.width <= 0 || m_rect.size.height <= 0) return;
    float textureWidth = static_cast<float>(m_texture->pixelsWide());
    float textureHeight = static_cast<float>(m_texture->pixelsHigh());
    // Corner order: bottom left, bottom right, top left, top right of the upright frame.
    Vec2 uv[4];
    if (!m_rotated) {
        float left = m_rect.minX() / textureWidth, right = m_rect.maxX() / textureWidth;
        float top = m_rect.minY() / textureHeight, bottom = m_rect.maxY() / textureHeight;
        uv[0] = {left, bottom};
        uv[1] = {right, bottom};
        uv[2] = {left, top};
        uv[3] = {right, top};
    } else {
        // Stored turned 90 degrees clockwise: the frame occupies height x width texels.
        float left = m_rect.minX() / textureWidth,
              right = (m_rect.minX() + m_rect.size.height) / textureWidth;
        float top = m_rect.minY() / textureHeight,
              bottom = (m_rect.minY() + m_rect.size.width) / textureHeight;
        // The upright frame's bottom left is stored at the top left. A 30x50 frame at (10, 20)
        // covers x 10 to 60 and y 20 to 50 in the texture.
        uv[0] = {left, top};
        uv[1] = {left, bottom};
        uv[2] = {right, top};
        uv[3] = {right, bottom};
    }
    // The swaps mirror the picture inside the quad, while getQuadRect() mirrors the quad's place
    // in the content box. A trimmed frame needs both.
    if (m_flippedX) {
        std::swap(uv[0], uv[1]);
        std::swap(uv[2], uv[3]);
    }
    if (m_flippedY) {
        std::swap(uv[0], uv[2]);
        std::swap(uv[1], uv[3]);
    }
    Color4B color(getDisplayedColor(), getDisplayedOpacity());
    if (color.a == 0) return;
    gl->drawTexturedQuad(quadOf(transform, getQuadRect()), uv, color, m_texture.get(), m_programState.get(),
                         m_blend);
}

}  // namespace engine
