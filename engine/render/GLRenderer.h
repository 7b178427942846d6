// The renderer: quads in world coordinates (y up, origin bottom left, one unit per drawable pixel unless a
// projection size is set) batched by texture, program state and blend function, a scissor stack, and the
// capture of the next drawn frame to an image file. Without a GL context every call returns at once, so
// the null backend runs the same code paths with no drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "engine/render/Image.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/scene/Renderer.h"

namespace engine {

// The one vertex format: position, colour (straight alpha), texture coordinates.
struct RenderVertex {
    float x = 0, y = 0, z = 0;
    Color4B color;
    float u = 0, v = 0;
};
static_assert(sizeof(RenderVertex) == 24);

// Corners in the order bottom left, bottom right, top left, top right.
struct RenderQuad {
    RenderVertex bottomLeft, bottomRight, topLeft, topRight;
};

// Blend factors in GL enum values; the default blends straight alpha.
struct BlendFunc {
    unsigned source = 0x0302;       // GL_SRC_ALPHA
    unsigned destination = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
    constexpr bool operator==(const BlendFunc&) const = default;
    static constexpr BlendFunc alphaNonPremultiplied() { return {}; }
    static constexpr BlendFunc additive() { return {0x0302, 1}; }
};

// The scene graph's renderer on OpenGL ES 2. Nodes of the render side reach the textured calls through
// GLRenderer::from(renderer), which is nullptr for any other renderer.
class GLRenderer : public Renderer {
public:
    using CaptureCallback = std::function<void(bool succeeded, const std::string& path)>;

    struct FrameStats {
        unsigned drawCalls = 0;
        unsigned quads = 0;
    };

    static GLRenderer& instance();
    static GLRenderer* from(Renderer& renderer) { return dynamic_cast<GLRenderer*>(&renderer); }

    // The scene graph's solid quads (colour layers), drawn with the white texture.
    void drawSolidQuad(const WorldQuad& quad, Color4B color) override;
    // One textured quad: the world quad's corners with their texture coordinates (normalised, v from the
    // top of the texture), in the order bottom left, bottom right, top left, top right.
    void drawTexturedQuad(const WorldQuad& quad, const Vec2 (&uv)[4], Color4B color, Texture2D* texture,
                          ProgramState* state = nullptr, BlendFunc blend = {});

    // The platform side reports the GL context here once it is current (and false before destroying it).
    void setContextReady(bool ready);
    bool hasContext() const { return m_contextReady; }
    // Counts the contexts made so far; GL names from an older generation belong to a context that is gone.
    unsigned contextGeneration() const { return m_contextGeneration; }

    // The world size mapped onto the drawable; an empty size (the default) means the drawable size.
    void setProjectionSize(Size size) { m_projectionSize = size; }
    Size projectionSize() const { return m_projectionSize; }
    void setClearColor(Color4F color) { m_clearColor = color; }

    // Starts a frame on a drawable of the given pixel size: viewport, clear, projection.
    void beginFrame(Size drawableSize);
    // Queues quads of one texture (nullptr draws with a white texture: solid colours).
    void drawQuads(const RenderQuad* quads, std::size_t count, Texture2D* texture,
                   ProgramState* state = nullptr, BlendFunc blend = {});
    // Draws what is queued; the scene walk calls it before anything that changes GL state itself.
    void flush();
    // Ends the frame: flushes and runs a pending capture (before the buffers are swapped).
    void endFrame();

    // Clips later drawing to rect (world coordinates) intersected with the current clip.
    void pushScissor(const Rect& worldRect);
    void popScissor();
    std::size_t scissorDepth() const { return m_scissors.size(); }

    // Captures the next frame that is drawn, after it is complete, to path (PNG or JPEG by extension); the
    // callback runs on the main thread at the end of that frame. Without a GL context the callback reports
    // failure at the next endFrame().
    void captureScreen(const std::string& path, CaptureCallback callback);
    // Reads back the current frame buffer (first row at the top); empty without a context.
    Image readPixels();

    const FrameStats& lastFrameStats() const { return m_lastStats; }
    const std::string& glRendererName() const { return m_rendererName; }

private:
    GLRenderer() = default;
    ~GLRenderer() override = default;
    struct BatchKey {
        unsigned texture = 0;
        ProgramState* state = nullptr;
        BlendFunc blend;
        bool operator==(const BatchKey&) const = default;
    };
    void applyScissor();
    void createDeviceObjects();
    void setProjection(ShaderProgram* program);

    bool m_contextReady = false;
    unsigned m_contextGeneration = 0;
    Size m_projectionSize;
    Size m_drawableSize;
    Color4F m_clearColor{0, 0, 0, 1};
    std::vector<RenderQuad> m_quads;
    BatchKey m_batchKey;
    RefPtr<ProgramState> m_batchState;
    ShaderProgram* m_currentProgram = nullptr;
    unsigned m_vertexBuffer = 0;
    unsigned m_indexBuffer = 0;
    unsigned m_whiteTexture = 0;
    std::vector<Rect> m_scissors;  // in drawable pixels
    float m_projection[16] = {};
    FrameStats m_stats;
    FrameStats m_lastStats;
    std::string m_capturePath;
    CaptureCallback m_captureCallback;
    bool m_captureArmed = false;
    bool m_frameDrawn = false;
    std::string m_rendererName;
};

}  // namespace engine
