// Shader compilation (deferred until a GL context exists) and per-node uniform values.
#include "engine/render/Shader.h"

#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLRenderer.h"

namespace engine {

// Compiles and links shader programs lazily and uploads the uniform values set per node. A program
// keeps its sources, so it can be created without a GL context and built on first use, or built
// again when the context generation has changed. Uniform locations are cached per linked program
// and dropped on a rebuild. Values are only stored when set; they reach GL when applied, which has
// to follow making the program current, because GL writes uniforms to the current program.
const char* const ShaderProgram::kPositionTextureColorVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Fragment shaders have no default float precision in GLSL ES, hence the precision line.
// Multiplying by the vertex colour means opaque white leaves the texture unchanged and other
// colours tint it.
const char* const ShaderProgram::kPositionTextureColorFragment = R"(
precision mediump float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = v_fragmentColor * texture2D(u_texture, v_texCoord);
}
)";

ShaderProgram* ShaderProgram::createWithSources(std::string_view vertexSource,
                                                std::string_view fragmentSource) {
    auto* program = new ShaderProgram();
    program->m_vertexSource = vertexSource;
    program->m_fragmentSource = fragmentSource;
    // With a context, errors show up here as nullptr. Without one the program is returned unbuilt,
    // and a compile error appears only when use() returns false.
    if (GLRenderer::instance().hasContext() && !program->build()) {
        program->release();
        return nullptr;
    }
    program->autorelease();
    return program;
}

ShaderProgram* ShaderProgram::createWithFiles(std::string_view vertexFile, std::string_view fragmentFile) {
    std::optional<std::string> vertex = FileUtils::instance().readFile(vertexFile, 1u << 20);
    std::optional<std::string> fragment = FileUtils::instance().readFile(fragmentFile, 1u << 20);
    if (!vertex || !fragment) {
        Log::writef(LogLevel::Warn, "ShaderProgram: cannot read %.*s or %.*s",
                    static_cast<int>(vertexFile.size()), vertexFile.data(),
                    static_cast<int>(fragmentFile.size()), fragmentFile.data());
        return nullptr;
    }
    return createWithSources(*vertex, *fragment);
}

// Built on first use rather than here, so it can be requested before a context exists.
ShaderProgram* ShaderProgram::positionTextureColor() {
    static RefPtr<ShaderProgram> standard;
    if (!standard) {
        auto* program = new ShaderProgram();
        program->m_vertexSource = kPositionTextureColorVertex;
        program->m_fragmentSource = kPositionTextureColorFragment;
        // The static pointer takes its reference before the creating one is released; in the other
        // order the program would be destroyed at once.
        standard = program;
        program->release();
    }
    return standard.get();
}

ShaderProgram::~ShaderProgram() {
    GLRenderer& renderer = GLRenderer::instance();
    // A program name is valid only in the context that made it. After a context change the same
    // number could belong to another program, so it is deleted only when the generations match.
    if (m_program != 0 && renderer.hasContext() && m_generation == renderer.contextGeneration()) {
        glDeleteProgram(m_program);
    }
}

namespace {

// Returns 0 on failure, with nothing left to delete.
GLuint compileStage(GLenum kind, const std::string& source) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char message[1024] = {};
        // One byte less than the buffer is offered, so the zero-filled array stays terminated.
        glGetShaderInfoLog(shader, sizeof message - 1, nullptr, message);
        Log::writef(LogLevel::Error, "ShaderProgram: %s shader does not compile: %s",
                    kind == GL_VERTEX_SHADER ? "vertex" : "fragment", message);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Returns at once when already built for the current context. A compile or link failure sets
// m_failed, which is not cleared here, so a broken program logs once and is not compiled again
// every frame.
bool ShaderProgram::build() {
    if (m_program != 0 && m_generation == GLRenderer::instance().contextGeneration()) return true;
    // A program of a context that is gone is built again from its sources.
    m_program = 0;
    // Locations belong to the old program object and may differ after linking again.
    m_locations.clear();
    if (m_failed || !GLRenderer::instance().hasContext()) return false;
    GLuint vertex = compileStage(GL_VERTEX_SHADER, m_vertexSource);
    // Skipped when the vertex stage failed, so only that first error is logged.
    GLuint fragment = vertex ? compileStage(GL_FRAGMENT_SHADER, m_fragmentSource) : 0;
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        m_failed = true;
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect at link time, so they must be bound before glLinkProgram.
    // They have to match the indices used for the vertex data.
    glBindAttribLocation(program, kPosition, "a_position");
    glBindAttribLocation(program, kTexCoord, "a_texCoord");
    glBindAttribLocation(program, kColor, "a_color");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and live as long as the program does, so they
    // can be let go whether or not linking succeeds.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char message[1024] = {};
        glGetProgramInfoLog(program, sizeof message - 1, nullptr, message);
        Log::writef(LogLevel::Error, "ShaderProgram: program does not link: %s", message);
        glDeleteProgram(program);
        m_failed = true;
        return false;
    }
    m_program = program;
    m_generation = GLRenderer::instance().contextGeneration();
    m_mvpLocation = glGetUniformLocation(program, "u_MVPMatrix");
    m_textureLocation = glGetUniformLocation(program, "u_texture");
    // glUniform1i writes to the current program, so it must be current first. The sampler stays on
    // unit 0 from then on; this also leaves the program bound after a build.
    glUseProgram(program);
    if (m_textureLocation >= 0) glUniform1i(m_textureLocation, 0);
    return true;
}

bool ShaderProgram::use() {
    if (!build()) return false;
    glUseProgram(m_program);
    return true;
}

// Needs a built program, so call it after use(). Absent names are cached as -1 too, which spares
// asking GL again on each batch.
int ShaderProgram::uniformLocation(const std::string& name) {
    if (m_program == 0) return -1;
    auto found = m_locations.find(name);
    if (found != m_locations.end()) return found->second;
    int location = glGetUniformLocation(m_program, name.c_str());
    m_locations.emplace(name, location);
    return location;
}

ProgramState* ProgramState::create(ShaderProgram* program) {
    if (!program) return nullptr;
    auto* state = new ProgramState(program);
    state->autorelease();
    return state;
}

// Like the other setters, stores the value under its name and replaces an earlier one, even of a
// different type. Nothing is sent to GL until apply().
void ProgramState::setUniformFloat(const std::string& name, float value) {
    m_values[name] = value;
}
void ProgramState::setUniformVec2(const std::string& name, Vec2 value) {
    m_values[name] = value;
}
void ProgramState::setUniformVec4(const std::string& name, Color4F value) {
    m_values[name] = value;
}
void ProgramState::setUniformTexture(const std::string& name, Texture2D* texture) {
    m_values[name] = TextureValue{texture};
}

void ProgramState::apply() {
    for (auto& [name, value] : m_values) {
        int location = m_program->uniformLocation(name);
        // A uniform the program lacks, or one the linker removed as unused, is skipped without a
        // message.
        if (location < 0) continue;
        if (const float* number = std::get_if<float>(&value)) {
            glUniform1f(location, *number);
        } else if (const Vec2* vector = std::get_if<Vec2>(&value)) {
            glUniform2f(location, vector->x, vector->y);
        } else if (const Color4F* color = std::get_if<Color4F>(&value)) {
            glUniform4f(location, color->r, color->g, color->b, color->a);
        } else if (auto* texture = std::get_if<TextureValue>(&value)) {
            // The extra texture is bound on unit 1 so that the node's own texture on unit 0 stays
            // in place. Unit 0 is made active again because later binds go to whichever unit is
            // active.
            glActiveTexture(GL_TEXTURE1);
            if (texture->texture) texture->texture->bind();
            glActiveTexture(GL_TEXTURE0);
            glUniform1i(location, 1);
        }
    }
}

}  // namespace engine
