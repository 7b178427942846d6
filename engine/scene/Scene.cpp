// Scenes, layers and solid-colour layers.
#include "engine/scene/Scene.h"

#include "engine/Director.h"

namespace engine {
namespace {

// Scenes and layers place their bottom left corner and turn about their centre.
void setUpFullWindow(Node& node) {
    node.setIgnoreAnchorPointForPosition(true);
    node.setAnchorPoint({0.5f, 0.5f});
    // This runs inside the Scene and Layer constructors, so a derived class's override of
    // setContentSize or onContentSizeChanged is not reached from here.
    node.setContentSize(Director::instance().winSize());
}

}  // namespace

Scene* Scene::create() {
    Scene* scene = new Scene;
    scene->autorelease();
    return scene;
}

Scene::Scene() {
    setUpFullWindow(*this);
}

Layer* Layer::create() {
    Layer* layer = new Layer;
    layer->autorelease();
    return layer;
}

Layer::Layer() {
    setUpFullWindow(*this);
}

LayerColor* LayerColor::create(const Color4B& color) {
    LayerColor* layer = new LayerColor(color, Director::instance().winSize());
    layer->autorelease();
    return layer;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    LayerColor* layer = new LayerColor(color, {width, height});
    layer->autorelease();
    return layer;
}

// The Layer constructor has already set the window size, which the given size replaces; its centre
// anchor and ignored anchor for position stay. Colour and alpha are stored apart so that each can
// cascade by itself, and getDrawColor() joins the displayed values again.
LayerColor::LayerColor(const Color4B& color, const Size& size) {
    setContentSize(size);
    setColor({color.r, color.g, color.b});
    setOpacity(color.a);
}

void LayerColor::draw(Renderer& renderer, const AffineTransform& transform) {
    Color4B color = getDrawColor();
    if (color.a == 0) return;
    const Size& size = getContentSize();
    // The rectangle starts at (0, 0) because the transform already carries the node's position,
    // scale and rotation.
    renderer.drawSolidQuad(quadOf(transform, Rect(0, 0, size.width, size.height)), color);
}

}  // namespace engine
