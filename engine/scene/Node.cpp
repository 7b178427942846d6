// The scene-graph node.
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// Implements the tree of nodes: ownership and order of children, the cached local transform,
// colour and opacity passed down the tree, and the running state that follows entering and
// leaving. A parent holds one reference on each child, and a child points back with a plain
// pointer that is cleared on removal. Setters mark the transform or child order stale, and the
// next reader or visit brings it up to date. Timers, actions and listeners live in the Director's
// managers, keyed by the node; onEnter resumes them, onExit pauses them and cleanup drops them.
// This counter, shared by all nodes, stamps arrivals to break ties in z order.
unsigned long g_nextArrival = 0;

// Multiplies two channels as fractions of 255, rounding to the nearest value: 128 by 128 gives
// (16384 + 127) / 255 = 64, and 255 by 255 stays 255. The widening to unsigned keeps the product
// from being cut to eight bits.
std::uint8_t multiply(std::uint8_t value, std::uint8_t factor) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(value) * factor + 127) / 255);
}

Color3B multiply(const Color3B& color, const Color3B& factor) {
    return {multiply(color.r, factor.r), multiply(color.g, factor.g), multiply(color.b, factor.b)};
}

}  // namespace

Node* Node::create() {
    Node* node = new Node;
    node->autorelease();
    return node;
}

Node::Node() = default;

Node::~Node() {
    Director& director = Director::instance();
    // Scheduled callbacks capture a raw pointer to this node, so they have to be gone before its
    // memory is.
    director.scheduler().unscheduleAllForTarget(this);
    director.eventDispatcher().removeEventListenersForTarget(this);
    for (Node* child : m_children) {
        // A child that someone else still retains lives on, so its back pointer is cleared before
        // the release.
        child->m_parent = nullptr;
        child->release();
    }
    if (m_userObject) m_userObject->release();
}

// Keeps the child's present tag and leaves all checks but the null one to the tag overload.
void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!child) return;
    child->setName(name);
    addChild(child, localZOrder, child->m_tag);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) {
        Log::write(LogLevel::Warn, "Node::addChild: null child refused");
        return;
    }
    if (child->m_parent) {
        Log::write(LogLevel::Warn, "Node::addChild: the child already has a parent; refused");
        return;
    }
    // The walk starts at this node, so adding a node to itself is refused too. As the child has no
    // parent at this point, only the root of this chain can match it; letting it in would close a
    // loop and make every upward walk endless.
    for (const Node* ancestor = this; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor == child) {
            Log::write(LogLevel::Warn, "Node::addChild: a node cannot be its own descendant; refused");
            return;
        }
    }
    child->retain();
    m_children.push_back(child);
    m_childrenUnsorted = true;
    child->m_parent = this;
    child->m_localZOrder = localZOrder;
    child->m_tag = tag;
    child->m_orderOfArrival = ++g_nextArrival;
    // Brings the child's whole subtree in line with this parent before it can enter and be drawn.
    // A parent that doesn't cascade passes white and 255, which leave the child's own values as
    // they are.
    child->updateDisplayedColor(m_cascadeColor ? m_displayedColor : Color3B::white());
    child->updateDisplayedOpacity(m_cascadeOpacity ? m_displayedOpacity : 255);
    // Under a parent that isn't running the child just waits; the parent's own onEnter will enter
    // it later.
    if (m_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

// Sorts first if needed, then returns the live list, not a copy. Adding or removing children while
// looping over it invalidates the loop, which is why the enter and exit walks take copies.
const std::vector<Node*>& Node::getChildren() const {
    sortAllChildren();
    return m_children;
}

// Sorts by z order, then by arrival. std::sort isn't stable, but arrival stamps differ, so equal z
// orders still come out in a fixed order. Being const, it changes only the cached order and its
// flag.
void Node::sortAllChildren() const {
    if (!m_childrenUnsorted) return;
    std::sort(m_children.begin(), m_children.end(), [](const Node* left, const Node* right) {
        if (left->m_localZOrder != right->m_localZOrder) return left->m_localZOrder < right->m_localZOrder;
        return left->m_orderOfArrival < right->m_orderOfArrival;
    });
    m_childrenUnsorted = false;
}

// With duplicate tags the first child in drawing order wins, that is, the one furthest back.
Node* Node::getChildByTag(int tag) const {
    for (Node* child : getChildren()) {
        if (child->m_tag == tag) return child;
    }
    return nullptr;
}

Node* Node::getChildByName(std::string_view name) const {
    // Unnamed children have an empty name, so an empty search would otherwise match one of them.
    if (name.empty()) return nullptr;
    for (Node* child : getChildren()) {
        if (child->m_name == name) return child;
    }
    return nullptr;
}

// Runs the exit and cleanup callbacks while the child is still attached, so they can reach the
// parent, and only then unlinks it. The index is where the caller found the child and is checked
// again after the callbacks.
void Node::detachChild(Node* child, std::size_t index, bool cleanup) {
    // onExit or cleanup may detach the child themselves (and drop the last reference but this one).
    RefPtr<Node> keep(child);
    if (m_running) child->onExit();
    if (cleanup) child->cleanup();
    // onExit or cleanup code may have changed the children; find the child again.
    if (index >= m_children.size() || m_children[index] != child) {
        auto it = std::find(m_children.begin(), m_children.end(), child);
        // A nested removal has already unlinked the child and given up the parent's reference; a
        // second release would be one too many.
        if (it == m_children.end()) return;
        index = static_cast<std::size_t>(it - m_children.begin());
    }
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
    child->m_parent = nullptr;
    child->release();
}

// With cleanup false the node keeps its actions, timers and listeners, paused by onExit if it was
// running, and they resume when it enters again under a new parent.
void Node::removeChild(Node* child, bool cleanup) {
    if (!child || child->m_parent != this) return;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    detachChild(child, static_cast<std::size_t>(it - m_children.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void Node::removeChildByName(std::string_view name, bool cleanup) {
    if (Node* child = getChildByName(name)) removeChild(child, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    std::vector<Node*> children;
    // Emptying the member list first lets callbacks change it freely. A child that removes itself
    // here is no longer found by removeChild, so it isn't released twice, and a child added by a
    // callback stays.
    children.swap(m_children);
    for (Node* child : children) {
        if (m_running) child->onExit();
        if (cleanup) child->cleanup();
        child->m_parent = nullptr;
        child->release();
    }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (m_parent) m_parent->removeChild(this, cleanup);
}

// Climbs to the root and returns null if that isn't a Scene, as for a detached subtree.
Scene* Node::getScene() const {
    const Node* root = this;
    while (root->m_parent) root = root->m_parent;
    return dynamic_cast<Scene*>(const_cast<Node*>(root));
}

void Node::setLocalZOrder(int localZOrder) {
    m_localZOrder = localZOrder;
    // A fresh stamp moves the node in front of siblings with the same z order, even when the z
    // order itself is unchanged.
    m_orderOfArrival = ++g_nextArrival;
    if (m_parent) m_parent->m_childrenUnsorted = true;
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (child && child->m_parent == this) child->setLocalZOrder(localZOrder);
}

bool Node::isVisibleInTree() const {
    for (const Node* node = this; node; node = node->m_parent) {
        if (!node->m_visible) return false;
    }
    return true;
}

void Node::setPosition(const Vec2& position) {
    m_position = position;
    markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& anchor) {
    m_anchorPoint = anchor;
    markTransformDirty();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    m_ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setContentSize(const Size& size) {
    if (size == m_contentSize) return;
    m_contentSize = size;
    // Marked before the hook runs, so an override that reads the transform gets one for the new
    // size.
    markTransformDirty();
    onContentSizeChanged();
}

void Node::setScale(float scale) {
    setScale(scale, scale);
}

void Node::setScale(float scaleX, float scaleY) {
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    markTransformDirty();
}

void Node::setScaleX(float scaleX) {
    setScale(scaleX, m_scaleY);
}
void Node::setScaleY(float scaleY) {
    setScale(m_scaleX, scaleY);
}

void Node::setRotation(float degrees) {
    m_rotation = degrees;
    markTransformDirty();
}

// Rebuilds the cached matrix only when it is stale. It scales, then rotates, then shifts so that
// the anchor lands on the origin computed below. At 90 degrees the sine is -1, so the x axis (1,
// 0) maps to (0, -1), which is clockwise with y up.
const AffineTransform& Node::getNodeToParentTransform() const {
    if (!m_transformDirty) return m_transform;
    // Clockwise degrees on screen are a negative angle in the y-up plane.
    float radians = -m_rotation * std::numbers::pi_v<float> / 180.0f;
    float cosine = m_rotation == 0 ? 1.0f : std::cos(radians);
    float sine = m_rotation == 0 ? 0.0f : std::sin(radians);
    Vec2 anchor = getAnchorPointInPoints();
    // When the anchor is ignored, adding it back puts the lower left corner of an unscaled,
    // unrotated node at the position.
    Vec2 origin = m_ignoreAnchorPointForPosition ? m_position + anchor : m_position;
    AffineTransform& t = m_transform;
    t.a = cosine * m_scaleX;
    t.b = sine * m_scaleX;
    t.c = -sine * m_scaleY;
    t.d = cosine * m_scaleY;
    // With position (200, 100), scale 2, no rotation and an anchor of (50, 25) points, the shift
    // is (100, 50), and the anchor maps back to (200, 100).
    t.tx = origin.x - (t.a * anchor.x + t.c * anchor.y);
    t.ty = origin.y - (t.b * anchor.x + t.d * anchor.y);
    m_transformDirty = false;
    return m_transform;
}

// Multiplies local matrices up to the root, each parent on the left so that the node's own applies
// first. The product isn't cached, so the cost grows with depth.
AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform transform = getNodeToParentTransform();
    for (const Node* node = m_parent; node; node = node->m_parent)
        transform = node->getNodeToParentTransform() * transform;
    return transform;
}

Vec2 Node::convertTouchToNodeSpace(const Touch& touch) const {
    return convertToNodeSpace(touch.location);
}

// The box is in the parent's space and covers this node's content size only, not its children.
Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyToRect(Rect(0, 0, m_contentSize.width, m_contentSize.height));
}

// Tests in local space, so rotated and scaled nodes are hit exactly rather than by bounding box.
// Visibility isn't considered.
bool Node::hitTest(const Vec2& worldPoint) const {
    AffineTransform world = getNodeToWorldTransform();
    float determinant = world.a * world.d - world.b * world.c;
    // A node scaled to nothing covers no point.
    if (determinant == 0 || !std::isfinite(determinant)) return false;
    Vec2 local = world.inverse().apply(worldPoint);
    return Rect(0, 0, m_contentSize.width, m_contentSize.height).containsPoint(local);
}

void Node::setColor(const Color3B& color) {
    m_realColor = color;
    Color3B parentColor =
        m_parent && m_parent->m_cascadeColor ? m_parent->m_displayedColor : Color3B::white();
    updateDisplayedColor(parentColor);
}

// Recomputes from the real colour each time, so repeated updates don't darken it further. The walk
// stops at a node that doesn't cascade, because nothing below depends on its colour.
void Node::updateDisplayedColor(const Color3B& parentColor) {
    m_displayedColor = multiply(m_realColor, parentColor);
    if (m_cascadeColor) propagateColor();
}

void Node::propagateColor() {
    Color3B color = m_cascadeColor ? m_displayedColor : Color3B::white();
    for (Node* child : m_children) child->updateDisplayedColor(color);
}

void Node::setCascadeColorEnabled(bool enabled) {
    if (m_cascadeColor == enabled) return;
    m_cascadeColor = enabled;
    // Needed when switching off as well: the children then receive white and return to their own
    // colours.
    propagateColor();
}

void Node::setOpacity(std::uint8_t opacity) {
    m_realOpacity = opacity;
    std::uint8_t parentOpacity = m_parent && m_parent->m_cascadeOpacity ? m_parent->m_displayedOpacity : 255;
    updateDisplayedOpacity(parentOpacity);
}

void Node::updateDisplayedOpacity(std::uint8_t parentOpacity) {
    m_displayedOpacity = multiply(m_realOpacity, parentOpacity);
    if (m_cascadeOpacity) propagateOpacity();
}

void Node::propagateOpacity() {
    std::uint8_t opacity = m_cascadeOpacity ? m_displayedOpacity : 255;
    for (Node* child : m_children) child->updateDisplayedOpacity(opacity);
}

void Node::setCascadeOpacityEnabled(bool enabled) {
    if (m_cascadeOpacity == enabled) return;
    m_cascadeOpacity = enabled;
    propagateOpacity();
}

void Node::setUserObject(Ref* object) {
    if (object == m_userObject) return;
    // Retained before the old object is released, since the old one might hold the last other
    // reference to the new one.
    if (object) object->retain();
    if (m_userObject) m_userObject->release();
    m_userObject = object;
}

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    // Started on a node that isn't running, the action is added paused and waits for the resume in
    // onEnter.
    Director::instance().actionManager().addAction(action, this, !m_running);
    return action;
}

void Node::stopAllActions() {
    Director::instance().actionManager().removeAllActionsFromTarget(this);
}
void Node::stopAction(Action* action) {
    Director::instance().actionManager().removeAction(action);
}
void Node::stopActionByTag(int tag) {
    Director::instance().actionManager().removeActionByTag(tag, this);
}
void Node::stopAllActionsByTag(int tag) {
    Director::instance().actionManager().removeAllActionsByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    return Director::instance().actionManager().getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const {
    return Director::instance().actionManager().getNumberOfRunningActionsInTarget(this);
}

void Node::scheduleUpdateWithPriority(int priority) {
    Scheduler& scheduler = Director::instance().scheduler();
    // The node is kept alive during its own call, so an update may remove (and release) it.
    scheduler.scheduleUpdate(
        this,
        [this](float dt) {
            RefPtr<Node> keep(this);
            update(dt);
        },
        priority);
    // Pausing acts on the whole target, and onEnter lifts it, so no update arrives before the node
    // runs.
    if (!m_running) scheduler.pauseTarget(this);
}

void Node::unscheduleUpdate() {
    Director::instance().scheduler().unscheduleUpdate(this);
}

void Node::update(float) {}

void Node::schedule(SchedulerCallback callback, float interval, unsigned repeat, float delay,
                    std::string_view key) {
    Scheduler& scheduler = Director::instance().scheduler();
    if (!callback) return;
    scheduler.schedule(
        this, key,
        [this, callback = std::move(callback)](float dt) {
            RefPtr<Node> keep(this);
            callback(dt);
        },
        interval, repeat, delay);
    if (!m_running) scheduler.pauseTarget(this);
}

void Node::scheduleOnce(SchedulerCallback callback, float delay, std::string_view key) {
    schedule(std::move(callback), 0, 0, delay, key);
}

void Node::unschedule(std::string_view key) {
    Director::instance().scheduler().unschedule(this, key);
}

void Node::unscheduleAllCallbacks() {
    Director::instance().scheduler().unscheduleAllForTarget(this);
}

bool Node::isScheduled(std::string_view key) const {
    return Director::instance().scheduler().isScheduled(this, key);
}

// Affects this node alone, not its children. A pause made before the node enters doesn't last,
// because onEnter resumes without condition.
void Node::pause() {
    Director& director = Director::instance();
    director.scheduler().pauseTarget(this);
    director.actionManager().pauseTarget(this);
    director.eventDispatcher().pauseEventListenersForTarget(this);
}

void Node::resume() {
    Director& director = Director::instance();
    director.scheduler().resumeTarget(this);
    director.actionManager().resumeTarget(this);
    director.eventDispatcher().resumeEventListenersForTarget(this);
}

// Parents start before their children. The running flag is set first, so a child added during
// these callbacks is entered by addChild at once; the check in the loop then keeps a child from
// being entered twice.
void Node::onEnter() {
    m_running = true;
    resume();
    // A copy, retained: an onEnter may change this node's children.
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (const RefPtr<Node>& child : children) {
        if (child->m_parent == this && !child->m_running) child->onEnter();
    }
}

void Node::onEnterTransitionDidFinish() {
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (const RefPtr<Node>& child : children) {
        if (child->m_parent == this) child->onEnterTransitionDidFinish();
    }
}

// The reverse of onEnter: children leave first, and this node still counts as running until they
// are done.
void Node::onExit() {
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (const RefPtr<Node>& child : children) {
        if (child->m_parent == this && child->m_running) child->onExit();
    }
    pause();
    m_running = false;
}

// Clears the whole subtree's actions, timers and listeners but leaves parent links and children in
// place.
void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    Director::instance().eventDispatcher().removeEventListenersForTarget(this);
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (const RefPtr<Node>& child : children) child->cleanup();
}

// Draws back to front: children with z order -1, then the node itself, then those with 0 and 2.
// The split relies on the sort just before it. An invisible node skips its whole subtree.
void Node::visit(Renderer& renderer, const AffineTransform& parentTransform) {
    if (!m_visible) return;
    AffineTransform transform = parentTransform * getNodeToParentTransform();
    sortAllChildren();
    std::size_t index = 0;
    for (; index < m_children.size() && m_children[index]->m_localZOrder < 0; ++index) {
        m_children[index]->visit(renderer, transform);
    }
    draw(renderer, transform);
    for (; index < m_children.size(); ++index) m_children[index]->visit(renderer, transform);
}

void Node::draw(Renderer&, const AffineTransform&) {}

// Corners come in the order lower left, lower right, upper left, upper right, seen in the
// rectangle's own y-up space.
WorldQuad Node::quadOf(const AffineTransform& transform, const Rect& rect) {
    return {transform.apply({rect.minX(), rect.minY()}), transform.apply({rect.maxX(), rect.minY()}),
            transform.apply({rect.minX(), rect.maxY()}), transform.apply({rect.maxX(), rect.maxY()})};
}

}  // namespace engine
