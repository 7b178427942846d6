// Nine-slice geometry and drawing.
#include "engine/widgets/Scale9Sprite.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/widgets/WidgetShaders.h"

namespace engine {

// Turns a texture, its cap insets and the content size into paired rectangles, node space against
// texture pixels, and draws each pair as one quad. The setters that affect geometry only mark the
// list dirty; getPatches rebuilds it on the next read, so several changes in a row cost one
// rebuild. Flips are shared between two steps: rebuild mirrors where a piece stands and draw
// mirrors what it shows.
Scale9Sprite* Scale9Sprite::create() {
    auto* sprite = new Scale9Sprite();
    sprite->autorelease();
    return sprite;
}

Scale9Sprite* Scale9Sprite::create(std::string_view filename, const Rect& capInsets) {
    Texture2D* texture = TextureCache::instance().addImage(filename);
    if (!texture) {
        Log::writef(LogLevel::Warn, "Scale9Sprite: cannot load image '%.*s'",
                    static_cast<int>(filename.size()), filename.data());
        return nullptr;
    }
    return createWithTexture(texture, capInsets);
}

Scale9Sprite* Scale9Sprite::createWithTexture(Texture2D* texture, const Rect& capInsets) {
    Scale9Sprite* sprite = create();
    sprite->setTexture(texture);
    sprite->setCapInsets(capInsets);
    return sprite;
}

Scale9Sprite::Scale9Sprite() {
    setAnchorPoint({0.5f, 0.5f});
}

bool Scale9Sprite::setTexture(std::string_view filename) {
    Texture2D* texture = TextureCache::instance().addImage(filename);
    if (!texture) return false;
    setTexture(texture);
    return true;
}

// A texture resets the content size to its own, so a preferred size has to be set afterwards. A
// null texture keeps the size and yields no patches.
void Scale9Sprite::setTexture(Texture2D* texture) {
    m_texture = texture;
    if (texture) setContentSize(texture->contentSize());
    m_dirty = true;
}

void Scale9Sprite::setCapInsets(const Rect& insets) {
    m_capInsets = insets;
    m_dirty = true;
}

void Scale9Sprite::setScale9Enabled(bool enabled) {
    m_scale9Enabled = enabled;
    m_dirty = true;
}

const std::vector<Scale9Sprite::Patch>& Scale9Sprite::getPatches() const {
    if (m_dirty) rebuild();
    return m_patches;
}

void Scale9Sprite::rebuild() const {
    // Cleared before the early returns, so an empty result also counts as current until something
    // marks it dirty again.
    m_dirty = false;
    m_patches.clear();
    if (!m_texture) return;
    Size original = getOriginalSize();
    Size size = getContentSize();
    if (original.width <= 0 || original.height <= 0 || size.width <= 0 || size.height <= 0) return;
    if (!m_scale9Enabled) {
        m_patches.push_back({Rect({0, 0}, size), Rect({0, 0}, original)});
        return;
    }
    Rect centre = m_capInsets;
    // One empty dimension replaces the whole rectangle, origin included: a 90 x 60 image gets the
    // centre (30, 20, 30, 20).
    if (centre.size.width <= 0 || centre.size.height <= 0) {
        centre = {original.width / 3, original.height / 3, original.width / 3, original.height / 3};
    }
    // Insets outside the image are clamped into it.
    float left = std::clamp(centre.minX(), 0.0f, original.width);
    // The upper limit is what the left cap leaves over, so both caps together never exceed the
    // image.
    float right = std::clamp(original.width - centre.maxX(), 0.0f, original.width - left);
    float top = std::clamp(centre.minY(), 0.0f, original.height);
    float bottom = std::clamp(original.height - centre.maxY(), 0.0f, original.height - top);
    // Caps wider than the preferred size shrink in proportion, so the corners still meet.
    float scaleX = left + right > size.width ? size.width / (left + right) : 1.0f;
    float scaleY = top + bottom > size.height ? size.height / (top + bottom) : 1.0f;
    // With caps of 40 and 40 in a width of 40, scaleX is 0.5 and the borders are 0, 20, 20, 40;
    // the empty middle column is skipped below.
    float columnsLocal[4] = {0, left * scaleX, size.width - right * scaleX, size.width};
    float columnsTex[4] = {0, left, original.width - right, original.width};
    // Rows go up in node space and down in the texture.
    float rowsLocal[4] = {0, bottom * scaleY, size.height - top * scaleY, size.height};
    // Row 0 is the bottom one: height 60 with caps of 20 gives 60, 40, 20, 0, so its texels run
    // from 40 to 60 and start at rowsTex[row + 1].
    float rowsTex[4] = {original.height, original.height - bottom, top, 0};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            Rect local(columnsLocal[column], rowsLocal[row], columnsLocal[column + 1] - columnsLocal[column],
                       rowsLocal[row + 1] - rowsLocal[row]);
            Rect texels(columnsTex[column], rowsTex[row + 1], columnsTex[column + 1] - columnsTex[column],
                        rowsTex[row] - rowsTex[row + 1]);
            if (local.size.width <= 0 || local.size.height <= 0 || texels.size.width <= 0 ||
                texels.size.height <= 0) {
                continue;
            }
            // In a width of 100, a piece spanning 0 to 20 moves to 80.
            if (m_flippedX) local.origin.x = size.width - local.maxX();
            if (m_flippedY) local.origin.y = size.height - local.maxY();
            m_patches.push_back({local, texels});
        }
    }
}

void Scale9Sprite::draw(Renderer& renderer, const AffineTransform& transform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!gl || !m_texture) return;
    Color4B color(getDisplayedColor(), getDisplayedOpacity());
    if (color.a == 0) return;
    float width = static_cast<float>(m_texture->pixelsWide());
    float height = static_cast<float>(m_texture->pixelsHigh());
    ProgramState* state = m_grey ? widgetshaders::grey() : nullptr;
    for (const Patch& patch : getPatches()) {
        float u0 = patch.texels.minX() / width, u1 = patch.texels.maxX() / width;
        float vTop = patch.texels.minY() / height, vBottom = patch.texels.maxY() / height;
        // Each moved piece must also be mirrored within itself; with slicing off this swap alone
        // makes the flip.
        if (m_flippedX) std::swap(u0, u1);
        if (m_flippedY) std::swap(vTop, vBottom);
        Vec2 uv[4] = {{u0, vBottom}, {u1, vBottom}, {u0, vTop}, {u1, vTop}};
        gl->drawTexturedQuad(quadOf(transform, patch.local), uv, color, m_texture.get(), state);
    }
}

}  // namespace engine
