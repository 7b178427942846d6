// The shared mask-sprite program and its rebuild after a graphics context recreation.
#include "ui/OutLineEffect.h"

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/scene/EventDispatcher.h"
#include "ui/Utility.h"

namespace {

// Kept for the process: the effect's own reference, so no sprite's release can free it.
engine::RefPtr<OutLineEffect>& sharedSlot() {
    static engine::RefPtr<OutLineEffect> slot;
    return slot;
}

}  // namespace

OutLineEffect* OutLineEffect::shared() {
    engine::RefPtr<OutLineEffect>& slot = sharedSlot();
    if (!slot) {
        auto* effect = new OutLineEffect();
        slot = effect;
        effect->release();  // the slot holds the one reference now
        effect->initGLProgramState(kFragmentFile);
    }
    return slot.get();
}

OutLineEffect* OutLineEffect::sharedIfExists() { return sharedSlot().get(); }

OutLineEffect::OutLineEffect() {
    m_recreatedListener = engine::EventListenerCustom::create(
        "event_renderer_recreated", [this](engine::EventCustom*) { rebuildProgram(); });
    engine::Director::instance().eventDispatcher().addEventListenerWithFixedPriority(m_recreatedListener, -1);
}

OutLineEffect::~OutLineEffect() {
    engine::Director::instance().eventDispatcher().removeEventListener(m_recreatedListener);
}

bool OutLineEffect::initGLProgramState(const std::string& fragmentFile) {
    std::optional<std::string> source = engine::FileUtils::instance().readFile(fragmentFile);
    if (!source) {
        utility::log("OutLineEffect: cannot read %s, mask sprites draw as plain sprites", fragmentFile.c_str());
        return false;
    }
    m_fragmentSource = std::move(*source);
    rebuildProgram();
    return m_program != nullptr;
}

void OutLineEffect::rebuildProgram() {
    if (m_fragmentSource.empty()) return;
    m_program = engine::ShaderProgram::createWithSources(engine::ShaderProgram::kPositionTextureColorVertex,
                                                         m_fragmentSource);
    if (!m_program) utility::log("OutLineEffect: the mask program cannot be made");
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
