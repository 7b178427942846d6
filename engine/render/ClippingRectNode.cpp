// Scissor clipping around a subtree.
#include "engine/render/ClippingRectNode.h"

#include "engine/render/GLRenderer.h"

namespace engine {

// Brackets the drawing of a subtree with pushScissor() and popScissor(), so its quads are cut to
// the node's content rectangle.
ClippingRectNode* ClippingRectNode::create(const Size& size) {
    auto* node = new ClippingRectNode();
    node->setContentSize(size);
    node->autorelease();
    return node;
}

void ClippingRectNode::visit(Renderer& renderer, const AffineTransform& parentTransform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    // A hidden node, disabled clipping or another renderer takes the plain walk, with nothing
    // pushed to pop.
    if (!isVisible() || !m_clippingEnabled || !gl) {
        Node::visit(renderer, parentTransform);
        return;
    }
    AffineTransform transform = parentTransform * getNodeToParentTransform();
    gl->pushScissor(transform.applyToRect(Rect({0, 0}, getContentSize())));
    Node::visit(renderer, parentTransform);
    gl->popScissor();
}

}  // namespace engine
