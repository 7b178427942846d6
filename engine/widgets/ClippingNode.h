// The clipping node: its children are drawn only where its stencil node (drawn invisibly into the 8-bit
// stencil buffer, one bit per nesting level) has texels above the alpha threshold, or only where it has
// none when inverted. Without a GL context the children are walked as usual. The stencil node is not a
// child; it follows the clipping node's transform and runs while the clipping node runs.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class ClippingNode : public Node {
public:
    // Nesting levels available in the 8-bit stencil buffer; deeper clipping nodes draw unclipped (logged).
    static constexpr int kMaximumDepth = 8;

    static ClippingNode* create(Node* stencil = nullptr);

    void setStencil(Node* stencil);
    Node* getStencil() const { return m_stencil.get(); }
    // Texels with alpha at or below the threshold do not clip in; 1 (the default) uses every drawn
    // fragment without an alpha test.
    void setAlphaThreshold(float threshold) { m_alphaThreshold = threshold; }
    float getAlphaThreshold() const { return m_alphaThreshold; }
    void setInverted(bool inverted) { m_inverted = inverted; }
    bool isInverted() const { return m_inverted; }

    void onEnter() override;
    void onExit() override;
    void visit(Renderer& renderer, const AffineTransform& parentTransform) override;

protected:
    ClippingNode() = default;
    ~ClippingNode() override;

private:
    void visitStencil(Renderer& renderer, const AffineTransform& transform);

    RefPtr<Node> m_stencil;
    float m_alphaThreshold = 1;
    bool m_inverted = false;
};

}  // namespace engine
