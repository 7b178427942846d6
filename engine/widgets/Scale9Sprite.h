// The nine-slice sprite: an image cut by its cap insets into corners that keep their size, edges that
// stretch along one axis and a centre that stretches along both, drawn at the preferred size. With
// slicing off it draws the whole image stretched to the size. Opacity and colour tint as with sprites;
// flips mirror the result; the grey look draws it in luminance only. The anchor defaults to the centre.
#pragma once

#include <array>
#include <string_view>

#include "engine/render/GLRenderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace engine {

class Scale9Sprite : public Node {
public:
    // One drawn piece: its rectangle in node space and its texture rectangle in texture pixels (top left
    // origin).
    struct Patch {
        Rect local;
        Rect texels;
    };

    static Scale9Sprite* create();
    // nullptr (logged) when the image cannot be loaded. Zero cap insets cut the image in thirds.
    static Scale9Sprite* create(std::string_view filename, const Rect& capInsets = {});
    static Scale9Sprite* createWithTexture(Texture2D* texture, const Rect& capInsets = {});

    bool setTexture(std::string_view filename);
    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return m_texture.get(); }
    // The texture's size (the size before any preferred size).
    Size getOriginalSize() const { return m_texture ? m_texture->contentSize() : Size{}; }

    // Cap insets: the centre rectangle in texture pixels from the top left.
    void setCapInsets(const Rect& insets);
    const Rect& getCapInsets() const { return m_capInsets; }
    // The preferred size is the content size.
    void setPreferredSize(const Size& size) { setContentSize(size); }
    Size getPreferredSize() const { return getContentSize(); }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return m_scale9Enabled; }

    void setFlippedX(bool flipped) {
        m_flippedX = flipped;
        m_dirty = true;
    }
    void setFlippedY(bool flipped) {
        m_flippedY = flipped;
        m_dirty = true;
    }
    bool isFlippedX() const { return m_flippedX; }
    bool isFlippedY() const { return m_flippedY; }

    void setGrey(bool grey) { m_grey = grey; }
    bool isGrey() const { return m_grey; }

    // The pieces at the current size (up to nine; slices of zero size are left out).
    const std::vector<Patch>& getPatches() const;

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    Scale9Sprite();
    void onContentSizeChanged() override { m_dirty = true; }

private:
    void rebuild() const;

    RefPtr<Texture2D> m_texture;
    Rect m_capInsets;
    bool m_scale9Enabled = true;
    bool m_flippedX = false;
    bool m_flippedY = false;
    bool m_grey = false;
    mutable bool m_dirty = true;
    mutable std::vector<Patch> m_patches;
};

}  // namespace engine
