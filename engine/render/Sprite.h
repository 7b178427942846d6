// Sprites: a textured rectangle from an image file, a texture or a sprite frame, with a texture
// rectangle, flips, a tint (the node colour multiplies the texture), opacity, a blend function and an
// optional program state with the node's own uniforms. The anchor defaults to the centre.
#pragma once

#include <string_view>

#include "engine/render/GLRenderer.h"
#include "engine/render/SpriteFrame.h"
#include "engine/scene/Node.h"

namespace engine {

class Sprite : public Node {
public:
    static Sprite* create();  // no texture: draws nothing until one is set
    // nullptr (logged) when the image cannot be loaded.
    static Sprite* create(std::string_view filename);
    static Sprite* create(std::string_view filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    // The frame from the sprite-frame cache; nullptr (logged) when unknown.
    static Sprite* createWithSpriteFrameName(std::string_view name);

    // The whole texture becomes the texture rectangle.
    void setTexture(Texture2D* texture);
    bool setTexture(std::string_view filename);
    Texture2D* getTexture() const { return m_texture.get(); }

    // rect in texture pixels from the top left; the content size becomes rect's size (or untrimmedSize).
    void setTextureRect(const Rect& rect);
    void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    const Rect& getTextureRect() const { return m_rect; }
    bool isTextureRectRotated() const { return m_rotated; }

    void setSpriteFrame(SpriteFrame* frame);
    bool setSpriteFrame(std::string_view frameName);
    // The frame shown now (a new frame from texture and rectangle when none was set).
    SpriteFrame* getSpriteFrame() const;
    bool isFrameDisplayed(SpriteFrame* frame) const;

    void setFlippedX(bool flipped) { m_flippedX = flipped; }
    void setFlippedY(bool flipped) { m_flippedY = flipped; }
    bool isFlippedX() const { return m_flippedX; }
    bool isFlippedY() const { return m_flippedY; }

    void setBlendFunc(BlendFunc blend) { m_blend = blend; }
    BlendFunc getBlendFunc() const { return m_blend; }
    // A program with this node's uniform values; nullptr restores the standard program.
    void setProgramState(ProgramState* state) { m_programState = state; }
    ProgramState* getProgramState() const { return m_programState.get(); }

    // The textured rectangle in node space (the content rectangle minus the trimmed margins).
    Rect getQuadRect() const;

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    Sprite();

private:
    RefPtr<Texture2D> m_texture;
    mutable RefPtr<SpriteFrame> m_frame;
    Rect m_rect;
    bool m_rotated = false;
    Vec2 m_frameOffset;
    bool m_flippedX = false;
    bool m_flippedY = false;
    BlendFunc m_blend;
    RefPtr<ProgramState> m_programState;
};

}  // namespace engine
