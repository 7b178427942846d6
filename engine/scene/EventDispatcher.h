// The event dispatcher: keeps listeners, orders them (fixed priority or front-most node first by drawing
// order of the running scene) and delivers touches, keys and custom events. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/scene/Event.h"

namespace engine {

// Promises: listeners are retained while registered; a listener added during a dispatch hears the next
// event, one removed during a dispatch hears nothing more. Node listeners are skipped while the node is
// not running, is paused, or it or an ancestor is invisible. The fixed-priority name
// "event_renderer_recreated" is sent by the render side after it rebuilt its GL objects.
class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // A listener can be registered once (a second registration is refused, logged).
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // priority 0 is reserved for scene-graph listeners and refused.
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);
    // A custom listener with fixed priority 1.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                std::function<void(EventCustom*)> callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    void removeCustomEventListeners(const std::string& eventName);
    void removeAllEventListeners();
    void pauseEventListenersForTarget(Node* node, bool recursive = false);
    void resumeEventListenersForTarget(Node* node, bool recursive = false);

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);

    // Touch and key input (from the platform side or the null backend). Locations in world space. A
    // touch id already down begins again only after its end; moves and ends of unknown ids are ignored.
    void touchBegan(int id, const Vec2& location);
    void touchMoved(int id, const Vec2& location);
    void touchEnded(int id, const Vec2& location);
    void touchCancelled(int id, const Vec2& location);
    void keyPressed(KeyCode key);
    void keyReleased(KeyCode key);

    // The nodes of the one-by-one listeners that hold touch id now (claimed at its start), in delivery
    // order; nullptr stands for a fixed-priority listener. Empty when the touch is not down or nobody
    // claimed it. A UI script checks with it that the widget it tapped is the one that took the touch.
    std::vector<Node*> touchClaimers(int id) const;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    std::size_t listenerCount() const;

private:
    bool add(EventListener* listener);
    std::vector<EventListener*> ordered(EventListener::Type type, bool keepUndrawn = false) const;
    bool isDeliverable(const EventListener* listener) const;
    void dispatchTouch(EventTouch::Phase phase, int id, const Vec2& location);
    void dispatchKeyboard(KeyCode key, bool pressed);
    void purgeRemoved();

    struct TouchState {
        Touch touch;
        bool swallowed = false;
    };

    std::vector<EventListener*> m_listeners;
    std::map<int, TouchState> m_touches;
    unsigned long m_sequence = 0;
    int m_dispatching = 0;
    bool m_enabled = true;
};

}  // namespace engine
