// The root of a running scene graph, plain layers and solid-colour layers.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

// A scene covers the window: content size = the director's winSize() at creation, position = its bottom
// left corner (it ignores the anchor for position, as layers do).
class Scene : public Node {
public:
    static Scene* create();

protected:
    Scene();
};

// A full-window container for a screen's nodes (same geometry as a scene).
class Layer : public Node {
public:
    static Layer* create();

protected:
    Layer();
};

// A layer filled with one colour and opacity over its content rectangle.
class LayerColor : public Layer {
public:
    // Window-sized.
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    void changeWidth(float width) { setContentSize({width, getContentSize().height}); }
    void changeHeight(float height) { setContentSize({getContentSize().width, height}); }
    void changeWidthAndHeight(float width, float height) { setContentSize({width, height}); }

    // The colour to draw: displayed colour and displayed opacity.
    Color4B getDrawColor() const { return Color4B(getDisplayedColor(), getDisplayedOpacity()); }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    LayerColor(const Color4B& color, const Size& size);
};

}  // namespace engine
