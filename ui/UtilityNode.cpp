// The utility functions that work on scene-graph nodes: transforms, hit tests, scaling, visibility and the
// run-time values read from a node's user information.
#include "engine/scene/Node.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"

namespace utility {

engine::Vec2 getOffectParentPos(const engine::Node* node, engine::Vec2 offset) {
    if (!node) return offset;
    return node->getNodeToParentTransform().apply(offset);
}

bool IsSpriteInTouch(engine::Vec2 point, const engine::Node* sprite) {
    if (!sprite) return false;
    engine::Vec2 local = sprite->convertToNodeSpace(point);
    engine::Size size = sprite->getContentSize();
    return engine::Rect(0, 0, size.width, size.height).containsPoint(local);
}

void setSpriteScaleBySize(engine::Node* node, engine::Size size) {
    if (!node) return;
    engine::Size content = node->getContentSize();
    // A zero side would give an infinite scale; such a node (an empty sprite, a label without text) keeps
    // its scale.
    if (content.width == 0 || content.height == 0) return;
    node->setScale(size.width / content.width, size.height / content.height);
}

bool isAllVisible(const engine::Node* node) {
    if (!node) return false;
    for (const engine::Node* current = node; current; current = current->getParent())
        if (!current->isVisible()) return false;
    return true;
}

namespace {

UserInfoReader readerOf(engine::Node* node) {
    return [node](const std::string& key) { return WidgetFun::getWidgetUserInfo(node, key); };
}

}  // namespace

float getRandFloat(const RandFloat& value, engine::Node* node) {
    return getRandFloat(value, readerOf(node));
}

engine::Vec2 getRandPos(const RandPos& value, engine::Node* node) {
    return getRandPos(value, readerOf(node));
}

std::string getUserString(const UserString& value, engine::Node* node) {
    return getUserString(value, readerOf(node));
}

}  // namespace utility
