// The base of touchable UI widgets: touch enabled, enabled and bright flags, a hit test of the content
// box, one touch callback (began, moved, ended, cancelled) and swallowing. A widget hears a touch only
// while it and every ancestor are visible and every widget ancestor is enabled; screens are hidden, never
// removed, so this is what keeps a hidden screen's buttons quiet.
// The anchor defaults to the centre (containers, from Layout on, use the bottom left).
#pragma once

#include <functional>

#include "engine/scene/Event.h"
#include "engine/scene/Node.h"

namespace engine {

class Widget : public Node {
public:
    enum class TouchEventType { Began, Moved, Ended, Canceled };
    using TouchCallback = std::function<void(Widget* sender, TouchEventType type)>;

    static Widget* create();

    // Touch handling is off until enabled; the listener is registered while the widget is running.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return m_touchEnabled; }
    // Hiding a widget ends its touch as cancelled (the dispatcher stops delivering to hidden nodes).
    void setVisible(bool visible) override;
    // A disabled widget (or one below a disabled widget) ignores touches.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // The bright look; widgets with states show their disabled look when not bright.
    virtual void setBright(bool bright);
    bool isBright() const { return m_bright; }
    // Swallowing (the default) keeps a claimed touch from the listeners behind this widget.
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return m_swallowTouches; }
    // Whether a touch is down on the widget and still inside it.
    bool isHighlighted() const { return m_highlighted; }

    void addTouchEventListener(TouchCallback callback) { m_touchCallback = std::move(callback); }

    // The content box in world space (edges included), inside every clipping ancestor.
    virtual bool hitTest(const Vec2& worldPoint) const;
    // This widget and all ancestors visible, and every widget among them enabled.
    bool isInteractive() const;

    const Vec2& getTouchBeganPosition() const { return m_touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return m_touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return m_touchEndPosition; }

    // Ends the touch in progress as cancelled (a scrolling ancestor took it over).
    void cancelTouch();

    // A scrolling ancestor watches the touches its descendants claim (see ScrollView): it hears each
    // phase and may cancel the descendant's touch when it becomes a drag.
    virtual bool interceptsTouches() const { return false; }
    virtual void interceptTouch(EventTouch::Phase phase, Widget* sender, Touch* touch);
    Widget* scrollingAncestor() const;

    // Clipping containers report true; their children are hit only inside their box.
    virtual bool clipsChildren() const { return false; }

    void onEnter() override;
    void onExit() override;

protected:
    Widget();
    ~Widget() override;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    // Hooks for widgets with looks: pressed state, enabled/bright changes, a released tap.
    virtual void onPressStateChanged() {}
    virtual void onReleased() {}
    void setHighlighted(bool highlighted);

    void fireTouchEvent(TouchEventType type);

private:
    void registerListener();
    void unregisterListener();

    bool m_touchEnabled = false;
    bool m_enabled = true;
    bool m_bright = true;
    bool m_swallowTouches = true;
    bool m_highlighted = false;
    bool m_touchClaimed = false;  // the listener holds a touch (until its end or cancel)
    bool m_touchActive = false;   // that touch still counts for this widget
    EventListenerTouchOneByOne* m_listener = nullptr;
    TouchCallback m_touchCallback;
    Vec2 m_touchBeganPosition;
    Vec2 m_touchMovePosition;
    Vec2 m_touchEndPosition;
};

}  // namespace engine
