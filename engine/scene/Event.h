// Input and custom events, and the listeners that receive them. Touch locations are in world space
// (y up, origin bottom left of the window); the platform side converts window coordinates before
// injecting them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Ref.h"

namespace engine {

class Node;

struct Touch {
    int id = 0;  // 0 = the first finger (or the mouse)
    Vec2 location;
    Vec2 previousLocation;
    Vec2 startLocation;

    int getId() const { return id; }
    const Vec2& getLocation() const { return location; }
    const Vec2& getPreviousLocation() const { return previousLocation; }
    const Vec2& getStartLocation() const { return startLocation; }
    Vec2 getDelta() const { return location - previousLocation; }
};

// Key codes delivered to keyboard listeners. The back key is 6; Escape and the Android back key both
// arrive as it.
enum class KeyCode : int {
    None = 0,
    Back = 6,
    Escape = Back,
    Backspace = 7,
    Tab = 8,
    Enter = 9,
    Space = 10,
    Left = 11,
    Right = 12,
    Up = 13,
    Down = 14,
    Menu = 15,
    // Printable keys carry their lower-case ASCII code (digits '0'..'9', letters 'a'..'z').
};

class Event {
public:
    enum class Type { Touch, Keyboard, Custom };

    explicit Event(Type type) : m_type(type) {}
    virtual ~Event() = default;

    Type getType() const { return m_type; }
    // A listener stops the event from reaching the listeners after it.
    void stopPropagation() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    // The node of the listener being called (nullptr for fixed-priority listeners).
    Node* getCurrentTarget() const { return m_currentTarget; }
    void setCurrentTarget(Node* node) { m_currentTarget = node; }

private:
    Type m_type;
    bool m_stopped = false;
    Node* m_currentTarget = nullptr;
};

class EventCustom : public Event {
public:
    explicit EventCustom(std::string name) : Event(Type::Custom), m_name(std::move(name)) {}
    const std::string& getEventName() const { return m_name; }
    void setUserData(void* data) { m_userData = data; }
    void* getUserData() const { return m_userData; }

private:
    std::string m_name;
    void* m_userData = nullptr;
};

class EventTouch : public Event {
public:
    enum class Phase { Began, Moved, Ended, Cancelled };
    explicit EventTouch(Phase phase) : Event(Type::Touch), m_phase(phase) {}
    Phase getPhase() const { return m_phase; }

private:
    Phase m_phase;
};

class EventKeyboard : public Event {
public:
    EventKeyboard(KeyCode key, bool pressed) : Event(Type::Keyboard), m_key(key), m_pressed(pressed) {}
    KeyCode getKeyCode() const { return m_key; }
    bool isPressed() const { return m_pressed; }

private:
    KeyCode m_key;
    bool m_pressed;
};

// The base of listeners. A listener is registered either with a node (scene-graph priority: front-most
// node first) or with a fixed priority (lower first; negative before the scene graph, positive after).
class EventListener : public Ref {
public:
    enum class Type { TouchOneByOne, TouchAllAtOnce, Keyboard, Custom };

    Type getType() const { return m_type; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    Node* getAssociatedNode() const { return m_node; }
    int getFixedPriority() const { return m_fixedPriority; }
    bool isRegistered() const { return m_registered; }

protected:
    explicit EventListener(Type type) : m_type(type) {}

private:
    friend class EventDispatcher;

    Type m_type;
    bool m_enabled = true;
    bool m_registered = false;
    bool m_removed = false;
    bool m_paused = false;
    Node* m_node = nullptr;
    int m_fixedPriority = 0;
    unsigned long m_sequence = 0;
};

// One touch at a time. onTouchBegan returning true claims the touch: only claiming listeners hear its
// moves, end and cancel. A claiming listener that swallows keeps the touch from every listener after it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { m_swallow = swallow; }
    bool isSwallowTouches() const { return m_swallow; }

protected:
    EventListenerTouchOneByOne() : EventListener(Type::TouchOneByOne) {}

private:
    friend class EventDispatcher;
    bool m_swallow = false;
    std::vector<int> m_claimed;
};

// Every touch of a phase at once (the touches not swallowed by one-by-one listeners).
class EventListenerTouchAllAtOnce : public EventListener {
public:
    static EventListenerTouchAllAtOnce* create();

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce() : EventListener(Type::TouchAllAtOnce) {}
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();

    std::function<void(KeyCode, Event*)> onKeyPressed;
    std::function<void(KeyCode, Event*)> onKeyReleased;

protected:
    EventListenerKeyboard() : EventListener(Type::Keyboard) {}
};

class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName,
                                       std::function<void(EventCustom*)> callback);

    const std::string& getEventName() const { return m_eventName; }

protected:
    EventListenerCustom(const std::string& eventName, std::function<void(EventCustom*)> callback)
        : EventListener(Type::Custom), m_eventName(eventName), m_callback(std::move(callback)) {}

private:
    friend class EventDispatcher;
    std::string m_eventName;
    std::function<void(EventCustom*)> m_callback;
};

}  // namespace engine
