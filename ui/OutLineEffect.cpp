// The shared mask-sprite program and its rebuild after a graphics context recreation.
#include "ui/OutLineEffect.h"

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/scene/EventDispatcher.h"
#include "ui/Utility.h"

namespace {

// The effect's own reference, held for the process and never released, so no sprite's release can free
// it (and no static destructor runs after the director is gone).
OutLineEffect*& sharedSlot() {
    static OutLineEffect* slot = nullptr;
    return slot;
}

engine::Image opaqueWhitePixel() {
    engine::Image image;
    image.initWithRawData({255, 255, 255, 255}, 1, 1);
    return image;
}

}  // namespace

OutLineEffect* OutLineEffect::shared() {
    OutLineEffect*& slot = sharedSlot();
    if (!slot) {
        slot = new OutLineEffect();
        slot->initGLProgramState(kFragmentFile);
    }
    return slot;
}

OutLineEffect* OutLineEffect::sharedIfExists() {
    return sharedSlot();
}

OutLineEffect::OutLineEffect() {
    m_recreatedListener = engine::EventListenerCustom::create(
        "event_renderer_recreated", [this](engine::EventCustom*) { onRendererRecreated(); });
    engine::Director::instance().eventDispatcher().addEventListenerWithFixedPriority(m_recreatedListener, -1);
}

OutLineEffect::~OutLineEffect() {
    engine::Director::instance().eventDispatcher().removeEventListener(m_recreatedListener);
}

bool OutLineEffect::initGLProgramState(const std::string& fragmentFile) {
    std::optional<std::string> source = engine::FileUtils::instance().readFile(fragmentFile);
    if (!source) {
        utility::log("OutLineEffect: cannot read %s, mask sprites draw as plain sprites",
                     fragmentFile.c_str());
        return false;
    }
    m_fragmentSource = std::move(*source);
    m_program = engine::ShaderProgram::createWithSources(engine::ShaderProgram::kPositionTextureColorVertex,
                                                         m_fragmentSource);
    if (!m_program) {
        utility::log("OutLineEffect: the mask program cannot be made");
        return false;
    }
    lookUpLocations();
    return true;
}

engine::Texture2D* OutLineEffect::getUnmaskedTexture() {
    if (!m_unmaskedTexture) m_unmaskedTexture = engine::Texture2D::createWithImage(opaqueWhitePixel());
    return m_unmaskedTexture.get();
}

void OutLineEffect::onRendererRecreated() {
    // A generated texture has no file to reload its pixel from; the same object is refilled, so the program
    // states that hold it stay valid.
    if (m_unmaskedTexture) m_unmaskedTexture->initWithImage(opaqueWhitePixel());
    if (!m_program) return;
    // The program object keeps its sources; using it compiles and links it in the new context, so every
    // sprite's program state stays valid.
    m_program->use();
    lookUpLocations();
}

void OutLineEffect::lookUpLocations() {
    m_widthLocation = -1;
    m_maskLocation = -1;
    getWidthLocation();
    getMaskLocation();
}

int OutLineEffect::getWidthLocation() {
    // Looked up lazily: without a GL context the program is not linked yet and the answer would be -1.
    if (m_widthLocation < 0 && m_program) m_widthLocation = m_program->uniformLocation(kWidthUniform);
    return m_widthLocation;
}

int OutLineEffect::getMaskLocation() {
    if (m_maskLocation < 0 && m_program) m_maskLocation = m_program->uniformLocation(kMaskUniform);
    return m_maskLocation;
}
