// The glyph rectangles of a texture-atlas label (bitmap font, char map) and their drawing in one batch.
#pragma once

#include <vector>

#include "engine/render/GLRenderer.h"

namespace engine {

struct GlyphQuad {
    Rect nodeRect;   // in the label's node space
    Rect atlasRect;  // in atlas pixels from the top left
};

// Draws every glyph of one atlas with one colour; nothing without a GL renderer or atlas.
void drawGlyphs(Renderer& renderer, const AffineTransform& transform, const std::vector<GlyphQuad>& glyphs,
                Texture2D* atlas, Color4B color);

}  // namespace engine
