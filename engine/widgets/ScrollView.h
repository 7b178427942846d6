// The scroll view: a clipping layout whose inner container (holding the children added to the view)
// is dragged along the scroll direction, keeps moving with decaying speed after release, and with
// bounce may be pulled past its bounds and springs back. A touch that moves more than the drag
// threshold becomes a drag: widgets inside that had claimed it get a cancel, so a drag is never a tap.
#pragma once

#include <functional>

#include "engine/widgets/Layout.h"

namespace engine {

class ScrollView : public Layout {
public:
    enum class Direction { None = 0, Vertical = 1, Horizontal = 2, Both = 3 };
    enum class EventType { Scrolling, DragBegan, DragEnded };
    using EventCallback = std::function<void(ScrollView* sender, EventType type)>;

    // How far (points) a touch may move and still be a tap.
    static constexpr float kDragThreshold = 8;

    static ScrollView* create();

    void setDirection(Direction direction) { m_direction = direction; }
    Direction getDirection() const { return m_direction; }
    Layout* getInnerContainer() const { return m_inner; }
    // Never smaller than the view; the visible part keeps its top edge (its left edge horizontally).
    void setInnerContainerSize(const Size& size);
    Size getInnerContainerSize() const { return m_inner->getContentSize(); }
    // The inner container's position (its bottom left) in the view; clamped to the bounds.
    void setInnerContainerPosition(const Vec2& position);
    Vec2 getInnerContainerPosition() const { return m_inner->getPosition(); }
    // The allowed positions: from minimum (the end of the content shown) to maximum (0, 0).
    Vec2 minimumPosition() const;

    void setBounceEnabled(bool enabled) { m_bounce = enabled; }
    bool isBounceEnabled() const { return m_bounce; }
    void setInertiaScrollEnabled(bool enabled) { m_inertia = enabled; }
    bool isInertiaScrollEnabled() const { return m_inertia; }

    void jumpToTop();
    void jumpToBottom();
    void jumpToLeft();
    void jumpToRight();
    // 0 = top, 100 = bottom.
    void jumpToPercentVertical(float percent);
    // 0 = left, 100 = right.
    void jumpToPercentHorizontal(float percent);
    // Scrolls there over time seconds.
    void scrollToTop(float time);
    void scrollToBottom(float time);

    bool isDragging() const { return m_dragging; }
    bool isAutoScrolling() const { return m_autoScrolling || m_bouncingBack; }

    void addEventListener(EventCallback callback) { m_callback = std::move(callback); }

    // Children go into the inner container.
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    bool interceptsTouches() const override { return true; }
    void interceptTouch(EventTouch::Phase phase, Widget* sender, Touch* touch) override;

    void onEnter() override;
    void update(float dt) override;

protected:
    ScrollView();
    void onContentSizeChanged() override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // Called whenever the inner container moved.
    virtual void onScrolled() {}
    // Whether the touch now ending was dragged (valid inside onTouchEnded and after it).
    bool wasDragged() const { return m_wasDragged; }

private:
    void handleBegan(const Vec2& location);
    // True when this move turned the touch into a drag.
    bool handleMoved(const Vec2& location);
    void handleEnded();
    void moveInner(Vec2 delta, bool resist);
    void placeInner(const Vec2& position);
    bool outOfBounds(Vec2& nearest) const;
    void fire(EventType type);
    Vec2 axisMask() const;

    Layout* m_inner = nullptr;
    Direction m_direction = Direction::Vertical;
    bool m_bounce = false;
    bool m_inertia = true;
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_wasDragged = false;
    bool m_autoScrolling = false;
    bool m_bouncingBack = false;
    Vec2 m_touchStart;
    Vec2 m_lastLocation;
    Vec2 m_velocity;
    // Moves of the last moments, for the release speed.
    struct Move {
        Vec2 delta;
        float time;
    };
    std::vector<Move> m_moves;
    float m_clock = 0;
    // Timed scroll to a target.
    Vec2 m_scrollFrom;
    Vec2 m_scrollTarget;
    float m_scrollTime = 0;
    float m_scrollElapsed = 0;
    bool m_timedScroll = false;
    EventCallback m_callback;
};

}  // namespace engine
