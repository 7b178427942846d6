// The scene-graph node: tree, identity, order, geometry, transforms, colour and opacity, actions,
// scheduled callbacks and the draw hook. Conventions in engine/Engine.h. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/scene/Renderer.h"

namespace engine {

class Action;
class Scene;
struct Touch;

// Ownership: a node retains its children (addChild) and its user object; removing a child releases it.
// create() functions return autoreleased objects, so a node that is neither added nor retained is freed at
// the end of the frame. Actions and scheduled callbacks of a node run only while it is running (part of
// the running scene, between onEnter and onExit); removal with cleanup stops them for good.
class Node : public Ref {
public:
    static constexpr int InvalidTag = -1;

    static Node* create();

    // Tree. Adding a node that already has a parent is refused (logged); adding to a running parent enters
    // the child (onEnter) at once.
    virtual void addChild(Node* child, int localZOrder, int tag);
    void addChild(Node* child) {
        addChild(child, child ? child->m_localZOrder : 0, child ? child->m_tag : InvalidTag);
    }
    void addChild(Node* child, int localZOrder) {
        addChild(child, localZOrder, child ? child->m_tag : InvalidTag);
    }
    void addChild(Node* child, int localZOrder, const std::string& name);

    Node* getParent() const { return m_parent; }
    // Children in drawing order (local z-order, then order of arrival). Change the tree while iterating
    // over a copy, not over this reference.
    const std::vector<Node*>& getChildren() const;
    std::size_t getChildrenCount() const { return m_children.size(); }
    // Direct children only; the first match in drawing order, nullptr when none.
    Node* getChildByTag(int tag) const;
    Node* getChildByName(std::string_view name) const;
    template <class T>
    T* getChildByName(std::string_view name) const {
        return dynamic_cast<T*>(getChildByName(name));
    }

    // With cleanup, the removed node's actions and callbacks (and its descendants') are stopped.
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(std::string_view name, bool cleanup = true);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void removeFromParent() { removeFromParentAndCleanup(true); }

    // The scene this node belongs to (walking up the parents), nullptr when detached.
    Scene* getScene() const;

    // Identity.
    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    void setTag(int tag) { m_tag = tag; }
    int getTag() const { return m_tag; }

    // Order among siblings: lower z draws first (below), equal z in order of arrival; setting the z-order
    // again gives the node a new arrival, so it moves above its equal-z siblings.
    virtual void setLocalZOrder(int localZOrder);
    int getLocalZOrder() const { return m_localZOrder; }
    void reorderChild(Node* child, int localZOrder);
    unsigned long getOrderOfArrival() const { return m_orderOfArrival; }
    void sortAllChildren() const;

    virtual void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    // True when this node and all its ancestors are visible.
    bool isVisibleInTree() const;

    // Geometry. The position is the anchor point's position in the parent's content space.
    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return m_position; }
    void setPositionX(float x) { setPosition(Vec2(x, m_position.y)); }
    void setPositionY(float y) { setPosition(Vec2(m_position.x, y)); }
    float getPositionX() const { return m_position.x; }
    float getPositionY() const { return m_position.y; }

    // Normalised to the content size: (0, 0) bottom left, (1, 1) top right.
    virtual void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return m_anchorPoint; }
    Vec2 getAnchorPointInPoints() const {
        return {m_contentSize.width * m_anchorPoint.x, m_contentSize.height * m_anchorPoint.y};
    }
    // When set, the position places the content origin (bottom left) while scale and rotation still turn
    // about the anchor; scenes and layers use this.
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return m_ignoreAnchorPointForPosition; }

    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return m_contentSize; }

    virtual void setScale(float scale);
    void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    // The x scale; meaningful as "the" scale only when both are equal.
    float getScale() const { return m_scaleX; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }

    // Degrees, clockwise on screen.
    virtual void setRotation(float degrees);
    float getRotation() const { return m_rotation; }

    // Transforms. Node space has its origin at the bottom left of the content rectangle.
    const AffineTransform& getNodeToParentTransform() const;
    AffineTransform getParentToNodeTransform() const { return getNodeToParentTransform().inverse(); }
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const { return getNodeToWorldTransform().inverse(); }
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const {
        return getWorldToNodeTransform().apply(worldPoint);
    }
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const {
        return getNodeToWorldTransform().apply(nodePoint);
    }
    // The same, relative to the anchor point instead of the content origin.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const {
        return convertToNodeSpace(worldPoint) - getAnchorPointInPoints();
    }
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const {
        return convertToWorldSpace(nodePoint + getAnchorPointInPoints());
    }
    Vec2 convertTouchToNodeSpace(const Touch& touch) const;
    // The content rectangle's bounds in the parent's space.
    Rect getBoundingBox() const;
    // Whether a world point lies in the content rectangle (edges included).
    bool hitTest(const Vec2& worldPoint) const;

    // Colour and opacity. The displayed values are the node's own, multiplied by the parent's displayed
    // values when the parent cascades them.
    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return m_realColor; }
    const Color3B& getDisplayedColor() const { return m_displayedColor; }
    virtual void setOpacity(std::uint8_t opacity);
    std::uint8_t getOpacity() const { return m_realOpacity; }
    std::uint8_t getDisplayedOpacity() const { return m_displayedOpacity; }
    void setCascadeColorEnabled(bool enabled);
    bool isCascadeColorEnabled() const { return m_cascadeColor; }
    void setCascadeOpacityEnabled(bool enabled);
    bool isCascadeOpacityEnabled() const { return m_cascadeOpacity; }
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual void updateDisplayedOpacity(std::uint8_t parentOpacity);

    // An object the node retains until it is replaced or the node dies.
    void setUserObject(Ref* object);
    Ref* getUserObject() const { return m_userObject; }
    // Unowned data for the caller.
    void setUserData(void* data) { m_userData = data; }
    void* getUserData() const { return m_userData; }

    // Actions (through the director's action manager). runAction returns the action; it first steps on
    // the next update of the action manager, never inside this call.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag) const;
    std::size_t getNumberOfRunningActions() const;

    // Scheduled callbacks (through the director's scheduler), keyed by this node and a key. The node is
    // kept alive while its callback runs, so a callback may remove the node from its parent.
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    // Called every frame after scheduleUpdate(); empty by default.
    virtual void update(float dt);
    void schedule(SchedulerCallback callback, float interval, std::string_view key) {
        schedule(std::move(callback), interval, Scheduler::RepeatForever, 0, key);
    }
    void schedule(SchedulerCallback callback, float interval, unsigned repeat, float delay,
                  std::string_view key);
    void scheduleOnce(SchedulerCallback callback, float delay, std::string_view key);
    void unschedule(std::string_view key);
    void unscheduleAllCallbacks();
    bool isScheduled(std::string_view key) const;

    // Pauses and resumes this node's actions, callbacks and event listeners (not its children's).
    void pause();
    void resume();

    // Lifecycle: onEnter when the node becomes part of the running scene, onExit when it leaves.
    // Overrides call the base version.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    // Stops actions and callbacks of this node and its descendants, and drops their event listeners.
    virtual void cleanup();
    bool isRunning() const { return m_running; }

    // Drawing. visit() skips invisible nodes, draws children with negative z first, then the node, then
    // the other children. draw() receives the node-to-world transform; the base draws nothing.
    virtual void visit(Renderer& renderer, const AffineTransform& parentTransform);
    virtual void draw(Renderer& renderer, const AffineTransform& transform);

    // The world quad of a rectangle in this node's space (for draw implementations).
    static WorldQuad quadOf(const AffineTransform& transform, const Rect& rect);

protected:
    Node();
    ~Node() override;

    // Called when the content size changed (subclasses lay out again); empty by default.
    virtual void onContentSizeChanged() {}

private:
    void setParent(Node* parent) { m_parent = parent; }
    void detachChild(Node* child, std::size_t index, bool cleanup);
    void markTransformDirty() { m_transformDirty = true; }
    void propagateColor();
    void propagateOpacity();

    Node* m_parent = nullptr;
    mutable std::vector<Node*> m_children;
    mutable bool m_childrenUnsorted = false;
    std::string m_name;
    int m_tag = InvalidTag;
    int m_localZOrder = 0;
    unsigned long m_orderOfArrival = 0;
    bool m_visible = true;
    bool m_running = false;
    bool m_ignoreAnchorPointForPosition = false;
    Vec2 m_position;
    Vec2 m_anchorPoint;
    Size m_contentSize;
    float m_scaleX = 1;
    float m_scaleY = 1;
    float m_rotation = 0;
    mutable AffineTransform m_transform;
    mutable bool m_transformDirty = true;
    Color3B m_realColor;
    Color3B m_displayedColor;
    std::uint8_t m_realOpacity = 255;
    std::uint8_t m_displayedOpacity = 255;
    bool m_cascadeColor = false;
    bool m_cascadeOpacity = false;
    Ref* m_userObject = nullptr;
    void* m_userData = nullptr;
};

}  // namespace engine
