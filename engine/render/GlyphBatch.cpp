// Batched drawing of atlas glyphs.
#include "engine/render/GlyphBatch.h"

namespace engine {

// The glyph rectangles are turned into world-space quads on the CPU, so one drawQuads call covers
// them all.
void drawGlyphs(Renderer& renderer, const AffineTransform& transform, const std::vector<GlyphQuad>& glyphs,
                Texture2D* atlas, Color4B color) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!gl || !gl->hasContext() || !atlas || glyphs.empty() || color.a == 0) return;
    float width = static_cast<float>(atlas->pixelsWide());
    float height = static_cast<float>(atlas->pixelsHigh());
    std::vector<RenderQuad> quads;
    quads.reserve(glyphs.size());
    // Positions go through the node transform here, while u and v pass unchanged.
    auto vertex = [&](Vec2 point, float u, float v) {
        RenderVertex out;
        Vec2 world = transform.apply(point);
        out.x = world.x;
        out.y = world.y;
        out.color = color;
        out.u = u;
        out.v = v;
        return out;
    };
    for (const GlyphQuad& glyph : glyphs) {
        const Rect& r = glyph.nodeRect;
        // Atlas pixels become texture coordinates from 0 to 1: in an atlas 256 pixels wide, a
        // glyph at x 64 that is 32 wide gets u 0.25 to 0.375.
        float left = glyph.atlasRect.minX() / width, right = glyph.atlasRect.maxX() / width;
        float top = glyph.atlasRect.minY() / height, bottom = glyph.atlasRect.maxY() / height;
        // The atlas counts y downwards, so the minY corners of the node rectangle take the larger
        // v, bottom; swapping the two would turn each glyph upside down.
        quads.push_back({vertex({r.minX(), r.minY()}, left, bottom),
                         vertex({r.maxX(), r.minY()}, right, bottom), vertex({r.minX(), r.maxY()}, left, top),
                         vertex({r.maxX(), r.maxY()}, right, top)});
    }
    gl->drawQuads(quads.data(), quads.size(), atlas);
}

}  // namespace engine
