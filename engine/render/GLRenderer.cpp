// RenderQuad batching on one streamed vertex buffer and a shared index buffer, the scissor stack and capture.
#include "engine/render/GLRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Log.h"
#include "engine/render/GL.h"

namespace engine {

namespace {

// Indices are 16-bit, so one draw call holds at most 65536 / 4 quads.
constexpr std::size_t kMaximumBatchQuads = 16384;

}  // namespace

// Gathers quads in m_quads while texture, program state and blend function stay the same, then
// flush() uploads and draws them in one call. A new key, a full batch, a scissor change, a
// read-back or the end of the frame causes that flush, so quads are drawn in the order they were
// queued. beginFrame() has to come first, because it sets the projection and GL state that flush()
// relies on. setContextReady() creates the shared buffers and the white texture; until then the
// drawing calls return without touching GL.
GLRenderer& GLRenderer::instance() {
    // Never destroyed: textures and programs released during static destruction still ask it for the context.
    static GLRenderer* renderer = new GLRenderer();
    return *renderer;
}

void GLRenderer::setContextReady(bool ready) {
    // Acts only on a change, so reporting the same state twice neither rebuilds the objects nor
    // raises the generation.
    if (ready == m_contextReady) return;
    if (!ready) {
        // The objects die with the context; a new context creates them again.
        m_vertexBuffer = m_indexBuffer = m_whiteTexture = 0;
        m_currentProgram = nullptr;
        m_contextReady = false;
        return;
    }
    // createDeviceObjects() makes GL calls, so the context must be current by now. The generation
    // rises only on creation: the first context is 1, the one after a loss is 2.
    m_contextReady = true;
    ++m_contextGeneration;
    createDeviceObjects();
}

void GLRenderer::createDeviceObjects() {
    const GLubyte* name = glGetString(GL_RENDERER);
    // glGetString() can return null, which must not be assigned to a std::string.
    m_rendererName = name ? reinterpret_cast<const char*>(name) : "";
    GLuint buffers[2] = {};
    glGenBuffers(2, buffers);
    m_vertexBuffer = buffers[0];
    m_indexBuffer = buffers[1];
    std::vector<GLushort> indices(kMaximumBatchQuads * 6);
    for (std::size_t quad = 0; quad < kMaximumBatchQuads; ++quad) {
        // The last quad's base is 16383 * 4 = 65532 and its highest index 65535, the largest a
        // GLushort holds.
        auto base = static_cast<GLushort>(quad * 4);
        GLushort* out = &indices[quad * 6];
        // Two triangles share the edge from bottom right to top left: quad 0 gives 0, 1, 2 and 3,
        // 2, 1; quad 1 gives 4, 5, 6 and 7, 6, 5.
        out[0] = base;
        out[1] = static_cast<GLushort>(base + 1);
        out[2] = static_cast<GLushort>(base + 2);
        out[3] = static_cast<GLushort>(base + 3);
        out[4] = static_cast<GLushort>(base + 2);
        out[5] = static_cast<GLushort>(base + 1);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
                 indices.data(), GL_STATIC_DRAW);
    GLuint white = 0;
    glGenTextures(1, &white);
    m_whiteTexture = white;
    const std::uint8_t pixels[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The default minifying filter expects mipmaps; with one level uploaded the texture would
    // count as incomplete and not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void GLRenderer::beginFrame(Size drawableSize) {
    // This state is reset before the context check, so a frame without GL also starts empty and
    // endFrame() finds m_frameDrawn false.
    m_stats = {};
    m_quads.clear();
    m_scissors.clear();
    m_frameDrawn = false;
    m_drawableSize = drawableSize;
    if (!m_contextReady) return;
    m_frameDrawn = true;
    glViewport(0, 0, static_cast<GLsizei>(drawableSize.width), static_cast<GLsizei>(drawableSize.height));
    // glClear() obeys the scissor box, so a clip left enabled would limit the clear below.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glClearColor(m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    Size world =
        (m_projectionSize.width > 0 && m_projectionSize.height > 0) ? m_projectionSize : drawableSize;
    // Orthographic projection of [0, width] x [0, height] onto clip space, column-major.
    std::memset(m_projection, 0, sizeof m_projection);
    // With a world width of 1280 the scale is 2 / 1280 and the offset -1: x = 0 lands on -1, 640
    // on 0 and 1280 on 1. The lower bound of 1 avoids dividing by zero.
    m_projection[0] = 2.0f / std::max(world.width, 1.0f);
    m_projection[5] = 2.0f / std::max(world.height, 1.0f);
    m_projection[10] = -1.0f;
    m_projection[12] = -1.0f;
    m_projection[13] = -1.0f;
    m_projection[15] = 1.0f;
    m_currentProgram = nullptr;
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glEnableVertexAttribArray(ShaderProgram::kPosition);
    glEnableVertexAttribArray(ShaderProgram::kTexCoord);
    glEnableVertexAttribArray(ShaderProgram::kColor);
    glActiveTexture(GL_TEXTURE0);
}

void GLRenderer::drawQuads(const RenderQuad* quads, std::size_t count, Texture2D* texture,
                           ProgramState* state, BlendFunc blend) {
    if (!m_contextReady || count == 0 || !quads) return;
    unsigned name = texture ? texture->prepare() : m_whiteTexture;
    // No usable texture name: these quads are dropped and the batch already queued stays as it is.
    if (name == 0) return;
    BatchKey key{name, state, blend};
    // Quads already queued are drawn under their own key before m_batchKey changes.
    if (!(key == m_batchKey) || m_quads.size() + count > kMaximumBatchQuads) flush();
    while (count > 0) {
        m_batchKey = key;
        m_batchState = state;
        // Splits a run larger than one batch: 20000 quads into an empty queue become 16384 drawn
        // at once and 3616 left queued.
        std::size_t room = kMaximumBatchQuads - m_quads.size();
        std::size_t taken = std::min(room, count);
        m_quads.insert(m_quads.end(), quads, quads + taken);
        quads += taken;
        count -= taken;
        if (count > 0) flush();
    }
}

namespace {

RenderVertex vertexAt(Vec2 point, float u, float v, Color4B color) {
    RenderVertex vertex;
    vertex.x = point.x;
    vertex.y = point.y;
    vertex.color = color;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

}  // namespace

void GLRenderer::drawSolidQuad(const WorldQuad& quad, Color4B color) {
    if (!m_contextReady || color.a == 0) return;
    // v counts from the top of the texture, so the bottom corners get 1 and the top corners 0.
    RenderQuad out{vertexAt(quad.bottomLeft, 0, 1, color), vertexAt(quad.bottomRight, 1, 1, color),
                   vertexAt(quad.topLeft, 0, 0, color), vertexAt(quad.topRight, 1, 0, color)};
    drawQuads(&out, 1, nullptr);
}

void GLRenderer::drawTexturedQuad(const WorldQuad& quad, const Vec2 (&uv)[4], Color4B color,
                                  Texture2D* texture, ProgramState* state, BlendFunc blend) {
    if (!m_contextReady) return;
    RenderQuad out{vertexAt(quad.bottomLeft, uv[0].x, uv[0].y, color),
                   vertexAt(quad.bottomRight, uv[1].x, uv[1].y, color),
                   vertexAt(quad.topLeft, uv[2].x, uv[2].y, color),
                   vertexAt(quad.topRight, uv[3].x, uv[3].y, color)};
    drawQuads(&out, 1, texture, state, blend);
}

void GLRenderer::setProjection(ShaderProgram* program) {
    // The location is negative when the program has no such uniform. glUniformMatrix4fv() writes
    // to the program in use, so flush() calls use() first.
    if (program->m_mvpLocation >= 0) glUniformMatrix4fv(program->m_mvpLocation, 1, GL_FALSE, m_projection);
}

void GLRenderer::flush() {
    if (!m_contextReady || m_quads.empty()) return;
    // Quads queued without a program state use the shared default program.
    ShaderProgram* program = m_batchState ? m_batchState->program() : ShaderProgram::positionTextureColor();
    if (!program || !program->use()) {
        // A program that does not build was logged once when it failed; its nodes stay undrawn.
        m_quads.clear();
        return;
    }
    setProjection(program);
    m_currentProgram = program;
    if (m_batchState) m_batchState->apply();
    // Selects unit 0 again after apply(), so the batch texture is bound there whichever unit was
    // active.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_batchKey.texture);
    glBlendFunc(m_batchKey.blend.source, m_batchKey.blend.destination);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    // Respecifying the whole store lets the driver hand out fresh memory instead of waiting for an
    // earlier draw that still reads the old one.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_quads.size() * sizeof(RenderQuad)),
                 m_quads.data(), GL_STREAM_DRAW);
    // The pointers are offsets into the bound GL_ARRAY_BUFFER, so the vertex buffer must be bound
    // before these calls.
    glVertexAttribPointer(ShaderProgram::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(RenderVertex),
                          reinterpret_cast<const void*>(offsetof(RenderVertex, x)));
    // GL_TRUE normalises the colour bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(ShaderProgram::kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(RenderVertex),
                          reinterpret_cast<const void*>(offsetof(RenderVertex, color)));
    glVertexAttribPointer(ShaderProgram::kTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(RenderVertex),
                          reinterpret_cast<const void*>(offsetof(RenderVertex, u)));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_quads.size() * 6), GL_UNSIGNED_SHORT, nullptr);
    ++m_stats.drawCalls;
    m_stats.quads += static_cast<unsigned>(m_quads.size());
    m_quads.clear();
    // Lets go of the program state, which was held so that it outlives the quads queued with it.
    m_batchState.reset();
    m_batchKey = {};
}

void GLRenderer::pushScissor(const Rect& worldRect) {
    Size world =
        (m_projectionSize.width > 0 && m_projectionSize.height > 0) ? m_projectionSize : m_drawableSize;
    // World units become drawable pixels: a 1920 pixel drawable showing a world 960 wide doubles x
    // and width.
    float scaleX = world.width > 0 ? m_drawableSize.width / world.width : 1;
    float scaleY = world.height > 0 ? m_drawableSize.height / world.height : 1;
    Rect pixels{worldRect.minX() * scaleX, worldRect.minY() * scaleY, worldRect.size.width * scaleX,
                worldRect.size.height * scaleY};
    if (!m_scissors.empty()) {
        const Rect& outer = m_scissors.back();
        float minX = std::max(outer.minX(), pixels.minX());
        float minY = std::max(outer.minY(), pixels.minY());
        float maxX = std::min(outer.maxX(), pixels.maxX());
        float maxY = std::min(outer.maxY(), pixels.maxY());
        // Clips that don't overlap get size 0, not a negative one, which glScissor() rejects. An
        // outer clip ending at 100 and an inner one starting at 150 give max(0, -50) = 0, and
        // nothing is drawn.
        pixels = {minX, minY, std::max(0.0f, maxX - minX), std::max(0.0f, maxY - minY)};
    }
    // Quads queued so far belong to the old clip and must be drawn before it changes.
    flush();
    m_scissors.push_back(pixels);
    applyScissor();
}

void GLRenderer::popScissor() {
    if (m_scissors.empty()) {
        Log::write(LogLevel::Warn, "GLRenderer: popScissor without a matching pushScissor");
        return;
    }
    flush();
    m_scissors.pop_back();
    applyScissor();
}

void GLRenderer::applyScissor() {
    // The stack is kept without a context too, so pushes and pops still match.
    if (!m_contextReady) return;
    if (m_scissors.empty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const Rect& clip = m_scissors.back();
    glEnable(GL_SCISSOR_TEST);
    // glScissor() counts from the bottom left, as world coordinates do, so y needs no flip.
    glScissor(static_cast<GLint>(std::lround(clip.minX())), static_cast<GLint>(std::lround(clip.minY())),
              static_cast<GLsizei>(std::lround(clip.size.width)),
              static_cast<GLsizei>(std::lround(clip.size.height)));
}

void GLRenderer::captureScreen(const std::string& path, CaptureCallback callback) {
    // Only one request is held: a further call before endFrame() replaces both path and callback.
    m_capturePath = path;
    m_captureCallback = std::move(callback);
    m_captureArmed = true;
}

Image GLRenderer::readPixels() {
    Image image;
    if (!m_contextReady) return image;
    // Queued quads are not in the frame buffer yet and would be absent from the image.
    flush();
    int width = static_cast<int>(m_drawableSize.width);
    int height = static_cast<int>(m_drawableSize.height);
    if (width <= 0 || height <= 0) return image;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows start at the bottom; images start at the top.
    std::vector<std::uint8_t> flipped(pixels.size());
    std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        // With a height of 3, image row 0 is copied from GL row 2, row 1 from 1 and row 2 from 0.
        std::memcpy(flipped.data() + row * rowBytes, pixels.data() + (height - 1 - row) * rowBytes, rowBytes);
    }
    image.initWithRawData(std::move(flipped), width, height);
    return image;
}

void GLRenderer::endFrame() {
    flush();
    if (m_contextReady) {
        m_scissors.clear();
        glDisable(GL_SCISSOR_TEST);
    }
    m_lastStats = m_stats;
    if (!m_captureArmed) return;
    m_captureArmed = false;
    // The request is moved out and cleared before the callback runs, so the callback can call
    // captureScreen() again for a later frame.
    std::string path = std::move(m_capturePath);
    CaptureCallback callback = std::move(m_captureCallback);
    m_capturePath.clear();
    m_captureCallback = nullptr;
    bool saved = false;
    if (m_frameDrawn) {
        Image image = readPixels();
        // The frame buffer's alpha is whatever blending left there; a screenshot is opaque.
        for (std::size_t index = 3; index < image.pixels().size(); index += 4) image.pixels()[index] = 255;
        saved = image.saveToFile(path);
    } else {
        Log::writef(LogLevel::Warn, "GLRenderer: no frame drawn to capture to %s (no GL context)",
                    path.c_str());
    }
    if (callback) callback(saved, path);
}

}  // namespace engine
