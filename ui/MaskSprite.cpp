// Mask sprites: the shared program applied on first use, per-sprite uniform values.
#include "ui/MaskSprite.h"

#include "engine/render/Texture.h"
#include "ui/Utility.h"

MaskSprite* MaskSprite::create(const std::string& file) {
    engine::Texture2D* texture = engine::TextureCache::instance().addImage(file);
    if (!texture) return nullptr;
    auto* sprite = new MaskSprite();
    sprite->autorelease();
    sprite->setTexture(texture);
    return sprite;
}

MaskSprite::~MaskSprite() {
    if (m_effect) m_effect->release();
}

bool MaskSprite::isMaskProgramApplied() const {
    engine::ProgramState* state = getProgramState();
    return m_effect && state && m_effect->getProgram() && state->program() == m_effect->getProgram();
}

void MaskSprite::initProgram() {
    OutLineEffect* effect = OutLineEffect::shared();
    if (!m_effect) {
        effect->retain();
        m_effect = effect;
    }
    // Without a program (the shader file is missing) the sprite keeps drawing as a plain sprite.
    setProgramState(engine::ProgramState::create(effect->getProgram()));
    setPixWidth(2.0f);
}

void MaskSprite::setPixWidth(float width) {
    engine::Texture2D* texture = getTexture();
    if (!texture || texture->pixelsWide() <= 0 || texture->pixelsHigh() <= 0) return;
    setPixWidth(engine::Vec2(width / static_cast<float>(texture->pixelsWide()),
                             width / static_cast<float>(texture->pixelsHigh())));
}

void MaskSprite::ensureProgram() {
    // Once tried, a missing program (no shader file) is not tried again for every call.
    if (m_effect && (!m_effect->getProgram() || isMaskProgramApplied())) return;
    initProgram();
}

void MaskSprite::setPixWidth(engine::Vec2 width) {
    ensureProgram();
    m_pixWidth = width;
    applyUniforms();
}

void MaskSprite::useMaskTexture(const std::string& file) {
    ensureProgram();
    engine::Texture2D* mask = engine::TextureCache::instance().addImage(file);
    if (!mask) utility::log("MaskSprite: mask image %s cannot be loaded", file.c_str());
    m_maskTexture = mask;
    applyUniforms();
}

void MaskSprite::applyUniforms() {
    engine::ProgramState* state = getProgramState();
    if (!state) return;
    state->setUniformVec2(OutLineEffect::kWidthUniform, m_pixWidth);
    // Always a texture of this sprite's on the mask unit: the shared program would otherwise sample whatever
    // mask the sprite drawn before left bound there.
    engine::Texture2D* mask = m_maskTexture.get();
    if (!mask && m_effect) mask = m_effect->getUnmaskedTexture();
    state->setUniformTexture(OutLineEffect::kMaskUniform, mask);
}
