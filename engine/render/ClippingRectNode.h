// A node that clips its children (and itself) to its content rectangle with the renderer's scissor stack.
// The clip is the axis-aligned world bounds of the rectangle, so it suits unrotated containers (lists,
// scroll views). Nested clips intersect.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class ClippingRectNode : public Node {
public:
    static ClippingRectNode* create(const Size& size);

    void setClippingEnabled(bool enabled) { m_clippingEnabled = enabled; }
    bool isClippingEnabled() const { return m_clippingEnabled; }

    void visit(Renderer& renderer, const AffineTransform& parentTransform) override;

protected:
    ClippingRectNode() = default;

private:
    bool m_clippingEnabled = true;
};

}  // namespace engine
