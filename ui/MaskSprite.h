// A sprite drawn through the shared mask program (OutLineEffect): a mask texture and an edge width in
// texture coordinates. It draws as a plain sprite until setPixWidth or useMaskTexture is first called.
#pragma once

#include <string>

#include "engine/render/Sprite.h"
#include "ui/OutLineEffect.h"

class MaskSprite : public engine::Sprite {
public:
    // Null when the image cannot be loaded.
    static MaskSprite* create(const std::string& file);

    // w texture pixels as texture coordinates, (w / pixels wide, w / pixels high); nothing without a texture.
    void setPixWidth(float width);
    // Applies the mask program when needed and sets "MinValue" to width.
    void setPixWidth(engine::Vec2 width);
    engine::Vec2 getPixWidth() const { return m_pixWidth; }
    // Applies the mask program when needed and binds the image file (texture cache) to "u_texture1".
    void useMaskTexture(const std::string& file);
    engine::Texture2D* getMaskTexture() const { return m_maskTexture.get(); }

    // Whether the sprite draws through the shared effect's program.
    bool isMaskProgramApplied() const;

protected:
    MaskSprite() = default;
    ~MaskSprite() override;

    // Sets a program state of the shared program on the sprite (taking one reference on the effect),
    // then an edge of 2 texture pixels.
    void initProgram();

private:
    void ensureProgram();
    void applyUniforms();

    engine::RefPtr<engine::Texture2D> m_maskTexture;
    engine::Vec2 m_pixWidth;
    OutLineEffect* m_effect = nullptr;
};
