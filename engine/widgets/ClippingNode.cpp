// Stencil clipping on OpenGL ES 2.
#include "engine/widgets/ClippingNode.h"

#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/Sprite.h"
#include "engine/widgets/WidgetShaders.h"

namespace engine {

namespace {
// The clipping nodes being drawn now (nesting), shared by every node.
int s_depth = 0;

void collectSprites(Node* node, std::vector<Sprite*>& sprites) {
    if (auto* sprite = dynamic_cast<Sprite*>(node)) sprites.push_back(sprite);
    for (Node* child : node->getChildren()) collectSprites(child, sprites);
}
}  // namespace

ClippingNode* ClippingNode::create(Node* stencil) {
    auto* node = new ClippingNode();
    node->autorelease();
    node->setStencil(stencil);
    return node;
}

ClippingNode::~ClippingNode() {
    if (m_stencil && m_stencil->isRunning()) m_stencil->onExit();
}

void ClippingNode::setStencil(Node* stencil) {
    if (stencil == m_stencil.get()) return;
    if (m_stencil && m_stencil->isRunning()) m_stencil->onExit();
    m_stencil = stencil;
    if (m_stencil && isRunning()) m_stencil->onEnter();
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (m_stencil && !m_stencil->isRunning()) m_stencil->onEnter();
}

void ClippingNode::onExit() {
    if (m_stencil && m_stencil->isRunning()) m_stencil->onExit();
    Node::onExit();
}

void ClippingNode::visitStencil(Renderer& renderer, const AffineTransform& transform) {
    if (m_alphaThreshold >= 1) {
        m_stencil->visit(renderer, transform);
        return;
    }
    // The alpha test replaces the sprites' programs for the stencil pass only.
    std::vector<Sprite*> sprites;
    collectSprites(m_stencil.get(), sprites);
    RefPtr<ProgramState> test = widgetshaders::alphaTest(m_alphaThreshold);
    std::vector<RefPtr<ProgramState>> saved;
    for (Sprite* sprite : sprites) {
        saved.emplace_back(sprite->getProgramState());
        sprite->setProgramState(test.get());
    }
    m_stencil->visit(renderer, transform);
    for (std::size_t i = 0; i < sprites.size(); ++i) sprites[i]->setProgramState(saved[i].get());
}

void ClippingNode::visit(Renderer& renderer, const AffineTransform& parentTransform) {
    GLRenderer* gl = GLRenderer::from(renderer);
    if (!isVisible()) return;
    if (!gl || !gl->hasContext() || !m_stencil) {
        Node::visit(renderer, parentTransform);
        return;
    }
    if (s_depth >= kMaximumDepth) {
        Log::write(LogLevel::Warn, "ClippingNode: stencil buffer exhausted; drawing unclipped");
        Node::visit(renderer, parentTransform);
        return;
    }
    AffineTransform transform = parentTransform * getNodeToParentTransform();
    gl->flush();
    const GLuint bit = 1u << s_depth;
    const GLuint outer = bit - 1;
    ++s_depth;

    glEnable(GL_STENCIL_TEST);
    // This level's bit starts "outside" (inside everywhere when inverted) ...
    glStencilMask(bit);
    glClearStencil(m_inverted ? 0xFF : 0);
    glClear(GL_STENCIL_BUFFER_BIT);
    // ... and the stencil's fragments flip it, without touching the colour buffer.
    glStencilFunc(GL_NEVER, m_inverted ? 0 : bit, bit);
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    visitStencil(renderer, transform);
    gl->flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // The content passes where this level and every outer level are set.
    glStencilMask(0);
    glStencilFunc(GL_EQUAL, bit | outer, bit | outer);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    Node::visit(renderer, parentTransform);
    gl->flush();

    --s_depth;
    if (s_depth == 0) {
        glDisable(GL_STENCIL_TEST);
    } else {
        glStencilFunc(GL_EQUAL, outer, outer);
    }
    // The frame's clear writes through the mask.
    glStencilMask(0xFF);
}

}  // namespace engine
