// Shader programs and their per-node uniform values.
//
// Every program draws the renderer's one vertex format; its vertex shader declares
//   attribute vec4 a_position;  attribute vec2 a_texCoord;  attribute vec4 a_color;
//   uniform mat4 u_MVPMatrix;   (world to clip space, set by the renderer)
// and the fragment shader samples the node's texture from `uniform sampler2D u_texture;` (unit 0).
// Further uniforms are the node's own (see ProgramState); an extra texture goes to unit 1.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "engine/Ref.h"
#include "engine/render/Texture.h"

namespace engine {

class ShaderProgram : public Ref {
public:
    enum Attribute : unsigned { kPosition = 0, kTexCoord = 1, kColor = 2 };

    // The standard position-texture-colour shaders (texture times vertex colour).
    static const char* const kPositionTextureColorVertex;
    static const char* const kPositionTextureColorFragment;

    // Autoreleased; nullptr (logged with the compiler's message) when a stage does not compile or link.
    // Without a GL context the sources are kept and compiled when a context exists.
    static ShaderProgram* createWithSources(std::string_view vertexSource, std::string_view fragmentSource);
    // The sources are read through the search paths.
    static ShaderProgram* createWithFiles(std::string_view vertexFile, std::string_view fragmentFile);

    // Makes the program current (compiling it on first use); false without a context or on failure.
    bool use();
    // The location of a uniform in the linked program, -1 when absent.
    int uniformLocation(const std::string& name);
    unsigned name() const { return m_program; }

    // The standard program, shared by every node that sets no program of its own.
    static ShaderProgram* positionTextureColor();

protected:
    ShaderProgram() = default;
    ~ShaderProgram() override;

private:
    bool build();

    std::string m_vertexSource;
    std::string m_fragmentSource;
    unsigned m_program = 0;
    unsigned m_generation = 0;
    bool m_failed = false;
    int m_mvpLocation = -1;
    int m_textureLocation = -1;
    std::map<std::string, int, std::less<>> m_locations;
    friend class GLRenderer;
};

// A program with uniform values set per node. Two nodes batch together only when they share the same
// state object (or both use none), so the values are applied once per batch.
class ProgramState : public Ref {
public:
    static ProgramState* create(ShaderProgram* program);  // autoreleased; nullptr for no program

    ShaderProgram* program() const { return m_program.get(); }

    void setUniformFloat(const std::string& name, float value);
    void setUniformVec2(const std::string& name, Vec2 value);
    void setUniformVec4(const std::string& name, Color4F value);
    // Binds texture to unit 1 for the uniform sampler name.
    void setUniformTexture(const std::string& name, Texture2D* texture);

    // Uploads the values to the current program (the renderer calls it after use()).
    void apply();

protected:
    explicit ProgramState(ShaderProgram* program) : m_program(program) {}

private:
    struct TextureValue {
        RefPtr<Texture2D> texture;
    };
    using Value = std::variant<float, Vec2, Color4F, TextureValue>;
    RefPtr<ShaderProgram> m_program;
    std::map<std::string, Value, std::less<>> m_values;
};

}  // namespace engine
