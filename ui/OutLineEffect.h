// The one shader program shared by every MaskSprite: the mask fragment shader on the standard
// position-texture-colour vertex shader, rebuilt when the graphics context is recreated. Main thread only.
#pragma once

#include <string>

#include "engine/Ref.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/scene/Event.h"

class OutLineEffect : public engine::Ref {
public:
    // The fragment shader every mask sprite uses.
    static constexpr const char* kFragmentFile = "shader/maskSprite.fsh";
    static constexpr const char* kWidthUniform = "MinValue";
    static constexpr const char* kMaskUniform = "u_texture1";

    // The shared effect, created (and its program built from kFragmentFile) on first use. The effect keeps
    // one reference of its own, so it lives for the process however many sprites come and go.
    static OutLineEffect* shared();
    // The shared effect if it was created, else null (for tests and teardown).
    static OutLineEffect* sharedIfExists();

    // Reads fragmentFile through the search paths, compiles it with the standard vertex shader and keeps
    // the source. False (logged) when the file cannot be read or the program cannot be made.
    bool initGLProgramState(const std::string& fragmentFile);

    // Null until initGLProgramState succeeded.
    engine::ShaderProgram* getProgram() const { return m_program.get(); }
    // The uniform locations in the linked program; -1 while no GL context has linked it.
    int getWidthLocation();
    int getMaskLocation();
    const std::string& getFragmentSource() const { return m_fragmentSource; }
    // A 1 x 1 opaque white texture for the mask unit of a sprite without a mask: the program is shared, so
    // the unit must never be left holding another sprite's mask. Refilled when the context is recreated.
    engine::Texture2D* getUnmaskedTexture();

    // What the "event_renderer_recreated" listener does: the program compiled and linked again in the new
    // context (from the sources it keeps) and both locations looked up again.
    void onRendererRecreated();

protected:
    OutLineEffect();
    ~OutLineEffect() override;

private:
    void lookUpLocations();

    engine::RefPtr<engine::ShaderProgram> m_program;
    engine::RefPtr<engine::Texture2D> m_unmaskedTexture;
    int m_widthLocation = -1;
    int m_maskLocation = -1;
    std::string m_fragmentSource;
    engine::EventListenerCustom* m_recreatedListener = nullptr;
};
