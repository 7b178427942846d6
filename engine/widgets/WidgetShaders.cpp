// Sources and shared instances of the widget shaders.
#include "engine/widgets/WidgetShaders.h"

namespace engine::widgetshaders {

namespace {

// The three weights add up to 1, so white stays white, while pure red becomes a grey of 0.299.
// Alpha passes through unchanged.
const char* const kGreyFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    vec4 colour = texture2D(u_texture, v_texCoord) * v_fragmentColor;
    float grey = dot(colour.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(grey, grey, grey, colour.a);
}
)";

// The comparison is <=, so a threshold of 0 still drops fully transparent fragments. A discarded
// fragment updates neither colour nor stencil.
const char* const kAlphaTestFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform float u_alphaThreshold;
void main() {
    vec4 colour = texture2D(u_texture, v_texCoord) * v_fragmentColor;
    if (colour.a <= u_alphaThreshold) discard;
    gl_FragColor = colour;
}
)";

ShaderProgram* program(const char* fragment) {
    ShaderProgram* made =
        ShaderProgram::createWithSources(ShaderProgram::kPositionTextureColorVertex, fragment);
    if (made) made->retain();  // process-wide, like the standard program
    return made;
}

}  // namespace

// A failed build is remembered as well: the static keeps nullptr and later calls do not retry.
// Callers share one object, so a uniform set on it affects them all.
ProgramState* grey() {
    static ProgramState* state = [] {
        static ShaderProgram* greyProgram = program(kGreyFragment);
        ProgramState* made = greyProgram ? ProgramState::create(greyProgram) : nullptr;
        if (made) made->retain();
        return made;
    }();
    return state;
}

// Only the program is shared; each call makes its own state, so different thresholds can be in use
// together. Unlike the state from grey(), this one is not retained here.
ProgramState* alphaTest(float threshold) {
    static ShaderProgram* alphaProgram = program(kAlphaTestFragment);
    if (!alphaProgram) return nullptr;
    ProgramState* state = ProgramState::create(alphaProgram);
    if (state) state->setUniformFloat("u_alphaThreshold", threshold);
    return state;
}

}  // namespace engine::widgetshaders
