// Touch routing of widgets.
#include "engine/widgets/Widget.h"

#include "engine/Director.h"
#include "engine/scene/EventDispatcher.h"

namespace engine {

// Turns dispatcher touches into widget events and tracks one touch through two flags: claimed
// means the listener holds it, active means it still counts for this widget. Began sets both, and
// a scrolling ancestor hears each phase of a claimed touch before the widget's own callback and
// may cancel it through cancelTouch(), which clears only the active flag. The listener exists
// while the widget is running and touch enabled, so onEnter(), onExit() and setTouchEnabled()
// share the work of adding and removing it.
Widget* Widget::create() {
    auto* widget = new Widget();
    widget->autorelease();
    return widget;
}

Widget::Widget() {
    setAnchorPoint({0.5f, 0.5f});
}

Widget::~Widget() {
    unregisterListener();
}

void Widget::setTouchEnabled(bool enabled) {
    if (enabled == m_touchEnabled) return;
    m_touchEnabled = enabled;
    // Outside a running scene only the flag is stored; onEnter() registers later.
    if (enabled && isRunning()) registerListener();
    if (!enabled) {
        if (m_touchActive) cancelTouch();
        unregisterListener();
    }
}

void Widget::setVisible(bool visible) {
    Node::setVisible(visible);
    if (!visible) {
        cancelTouch();
        // No end or cancel reaches a hidden node, so the claim is dropped here. Otherwise it would
        // outlast the touch.
        m_touchClaimed = false;
    }
}

void Widget::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (!enabled && m_touchActive) cancelTouch();
    onPressStateChanged();
}

void Widget::setBright(bool bright) {
    if (bright == m_bright) return;
    m_bright = bright;
    onPressStateChanged();
}

void Widget::setSwallowTouches(bool swallow) {
    m_swallowTouches = swallow;
    if (m_listener) m_listener->setSwallowTouches(swallow);
}

void Widget::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    onPressStateChanged();
}

// Clipping ancestors are tested with the qualified Node::hitTest, so each checks only its own box;
// the virtual call would walk the same ancestors again for every clipping level.
bool Widget::hitTest(const Vec2& worldPoint) const {
    if (!Node::hitTest(worldPoint)) return false;
    for (const Node* node = getParent(); node; node = node->getParent()) {
        const auto* widget = dynamic_cast<const Widget*>(node);
        if (widget && widget->clipsChildren() && !widget->Node::hitTest(worldPoint)) return false;
    }
    return true;
}

bool Widget::isInteractive() const {
    for (const Node* node = this; node; node = node->getParent()) {
        if (!node->isVisible()) return false;
        const auto* widget = dynamic_cast<const Widget*>(node);
        if (widget && !widget->m_enabled) return false;
    }
    return true;
}

void Widget::onEnter() {
    Node::onEnter();
    if (m_touchEnabled) registerListener();
}

void Widget::onExit() {
    // The cancel goes out while the widget is still in the scene, before Node::onExit() runs.
    if (m_touchActive) cancelTouch();
    unregisterListener();
    Node::onExit();
}

void Widget::registerListener() {
    // Makes repeated calls harmless: setTouchEnabled() and onEnter() can both arrive here.
    if (m_listener) return;
    m_listener = EventListenerTouchOneByOne::create();
    // This reference belongs to m_listener and is given back in unregisterListener().
    m_listener->retain();
    m_listener->setSwallowTouches(m_swallowTouches);
    // Each handler keeps the widget alive to its end: the events it fires may remove the widget (a dialog
    // closing from its own check box) while the handler still has work to do.
    m_listener->onTouchBegan = [this](Touch* touch, Event* event) {
        RefPtr<Widget> keep(this);
        return onTouchBegan(touch, event);
    };
    m_listener->onTouchMoved = [this](Touch* touch, Event* event) {
        RefPtr<Widget> keep(this);
        onTouchMoved(touch, event);
    };
    m_listener->onTouchEnded = [this](Touch* touch, Event* event) {
        RefPtr<Widget> keep(this);
        onTouchEnded(touch, event);
    };
    m_listener->onTouchCancelled = [this](Touch* touch, Event* event) {
        RefPtr<Widget> keep(this);
        onTouchCancelled(touch, event);
    };
    Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(m_listener, this);
}

void Widget::unregisterListener() {
    m_touchClaimed = false;
    if (!m_listener) return;
    Director::instance().eventDispatcher().removeEventListener(m_listener);
    m_listener->release();
    m_listener = nullptr;
}

Widget* Widget::scrollingAncestor() const {
    for (Node* node = getParent(); node; node = node->getParent()) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && widget->interceptsTouches()) return widget;
    }
    return nullptr;
}

void Widget::interceptTouch(EventTouch::Phase, Widget*, Touch*) {}

void Widget::fireTouchEvent(TouchEventType type) {
    if (!m_touchCallback) return;
    // The callback may drop the last outside reference (a screen removing its own button).
    RefPtr<Widget> keep(this);
    // Calls a copy, because the callback may replace m_touchCallback, which would destroy the
    // function object while it runs.
    TouchCallback callback = m_touchCallback;
    callback(this, type);
}

bool Widget::onTouchBegan(Touch* touch, Event*) {
    if (!m_touchEnabled || !isInteractive() || !hitTest(touch->getLocation())) return false;
    m_touchClaimed = true;
    // Both flags are set before the ancestor is told, since its interceptTouch() may already call
    // cancelTouch(). In that case Began is not fired, but the touch stays claimed.
    m_touchActive = true;
    m_touchBeganPosition = touch->getLocation();
    setHighlighted(true);
    if (Widget* scroller = scrollingAncestor())
        scroller->interceptTouch(EventTouch::Phase::Began, this, touch);
    if (m_touchActive) fireTouchEvent(TouchEventType::Began);
    return true;
}

// A touch cancelled by a scrolling ancestor stays claimed, so its moves still scroll that ancestor.
void Widget::onTouchMoved(Touch* touch, Event*) {
    if (!m_touchClaimed) return;
    if (Widget* scroller = scrollingAncestor())
        scroller->interceptTouch(EventTouch::Phase::Moved, this, touch);
    if (!m_touchActive) return;
    m_touchMovePosition = touch->getLocation();
    setHighlighted(hitTest(touch->getLocation()));
    fireTouchEvent(TouchEventType::Moved);
}

void Widget::onTouchEnded(Touch* touch, Event*) {
    if (!m_touchClaimed) return;
    m_touchClaimed = false;
    m_touchEndPosition = touch->getLocation();
    if (Widget* scroller = scrollingAncestor())
        scroller->interceptTouch(EventTouch::Phase::Ended, this, touch);
    if (!m_touchActive) return;
    // Cleared before any callback, so a cancelTouch() made from onReleased() or the Ended callback
    // cannot add a Canceled event.
    m_touchActive = false;
    // Read before setHighlighted(false) wipes it. The value dates from the last move, not from the
    // release position.
    bool inside = m_highlighted;
    setHighlighted(false);
    if (inside && isInteractive()) {
        onReleased();
        fireTouchEvent(TouchEventType::Ended);
    } else {
        fireTouchEvent(TouchEventType::Canceled);
    }
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
    if (!m_touchClaimed) return;
    m_touchClaimed = false;
    if (Widget* scroller = scrollingAncestor())
        scroller->interceptTouch(EventTouch::Phase::Cancelled, this, touch);
    cancelTouch();
}

// Clears the flag before firing, so one touch gives at most one Canceled event even if the
// callback hides or disables the widget.
void Widget::cancelTouch() {
    if (!m_touchActive) return;
    m_touchActive = false;
    setHighlighted(false);
    fireTouchEvent(TouchEventType::Canceled);
}

}  // namespace engine
