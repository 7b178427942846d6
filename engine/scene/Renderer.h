// The drawing interface the scene graph talks to. The render side implements it on OpenGL ES 2 (and adds
// what its own nodes need: textured quads, shaders, the scissor stack); the null backend never draws.
#pragma once

#include "engine/Color.h"
#include "engine/Geometry.h"

namespace engine {

// A quad in world coordinates, corners in the order bottom-left, bottom-right, top-left, top-right of the
// node's content rectangle (after the node's transform they need not be axis-aligned).
struct WorldQuad {
    Vec2 bottomLeft;
    Vec2 bottomRight;
    Vec2 topLeft;
    Vec2 topRight;
};

// Called on the main thread while the director draws the running scene. Node::draw receives the node's
// node-to-world transform; implementations batch as they like but keep the submission order, which is
// the draw order of the scene graph.
class Renderer {
public:
    virtual ~Renderer() = default;

    // A quad of one colour with alpha (straight, not premultiplied), blended over what is below.
    virtual void drawSolidQuad(const WorldQuad& quad, Color4B color) = 0;
};

}  // namespace engine
