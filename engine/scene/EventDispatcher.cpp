// The event dispatcher: listener bookkeeping, ordering by fixed priority or drawing order, delivery.
#include "engine/scene/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// Numbers visible nodes of the tree in drawing order.
void numberInDrawingOrder(const Node* node, std::unordered_map<const Node*, unsigned long>& order,
                          unsigned long& next) {
    // Leaving here skips the whole subtree, so a node below a hidden parent gets no number either.
    if (!node->isVisible()) return;
    const auto& children = node->getChildren();
    std::size_t index = 0;
    // Stops at the first child whose z is not negative, so it relies on getChildren() being sorted
    // by z. With children A (z -1) and B (z 0), A gets 0, the node itself 1 and B 2: the highest
    // number is front-most.
    for (; index < children.size() && children[index]->getLocalZOrder() < 0; ++index) {
        numberInDrawingOrder(children[index], order, next);
    }
    order[node] = next++;
    for (; index < children.size(); ++index) numberInDrawingOrder(children[index], order, next);
}

}  // namespace

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    auto* listener = new EventListenerTouchOneByOne;
    listener->autorelease();
    return listener;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create() {
    auto* listener = new EventListenerTouchAllAtOnce;
    listener->autorelease();
    return listener;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
    auto* listener = new EventListenerKeyboard;
    listener->autorelease();
    return listener;
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 std::function<void(EventCustom*)> callback) {
    auto* listener = new EventListenerCustom(eventName, std::move(callback));
    listener->autorelease();
    return listener;
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    // Gives back the reference add() took, also for listeners marked as removed but not yet
    // purged.
    for (EventListener* listener : m_listeners) listener->release();
}

// The common part of both registration methods. It returns false without touching the listener
// when it refuses it, so callers set the node or priority only after it succeeds.
bool EventDispatcher::add(EventListener* listener) {
    if (!listener) {
        Log::write(LogLevel::Warn, "EventDispatcher: null listener refused");
        return false;
    }
    // m_removed stays set after removal, so a listener that was taken out cannot be registered
    // again; a new one has to be created.
    if (listener->m_registered || listener->m_removed) {
        Log::write(LogLevel::Warn, "EventDispatcher: a listener can be registered once; refused");
        return false;
    }
    listener->retain();
    listener->m_registered = true;
    // Grows with each registration and settles ties in ordered(): of two listeners with equal
    // rank, the one registered first is called first.
    listener->m_sequence = ++m_sequence;
    m_listeners.push_back(listener);
    return true;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!node) {
        Log::write(LogLevel::Warn, "EventDispatcher: scene-graph listener without a node refused");
        return;
    }
    if (!add(listener)) return;
    // A plain pointer that does not keep the node alive. The node's listeners must be removed
    // before it is destroyed, because isDeliverable() dereferences it.
    listener->m_node = node;
    listener->m_fixedPriority = 0;
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    // Both kinds of registration share m_fixedPriority, and scene-graph listeners hold 0 there.
    // ordered() would also sort a 0 without a node among the positive priorities.
    if (priority == 0) {
        Log::write(LogLevel::Warn,
                   "EventDispatcher: fixed priority 0 is reserved for the scene graph; refused");
        return;
    }
    if (!add(listener)) return;
    listener->m_fixedPriority = priority;
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             std::function<void(EventCustom*)> callback) {
    EventListenerCustom* listener = EventListenerCustom::create(eventName, std::move(callback));
    // Priority 1 places the callback after the scene graph and ties it to no node, so it is
    // delivered whatever scene is running. The returned pointer stays valid while registered,
    // since add() retained it.
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !listener->m_registered) return;
    listener->m_registered = false;
    // Removal happens in two steps: the flags silence the listener at once, but it stays in
    // m_listeners until no delivery is in progress. During a callback the outermost dispatch does
    // the purge at its end.
    listener->m_removed = true;
    listener->m_node = nullptr;
    if (m_dispatching == 0) purgeRemoved();
}

void EventDispatcher::purgeRemoved() {
    std::vector<EventListener*> removed;
    std::erase_if(m_listeners, [&](EventListener* listener) {
        if (!listener->m_removed) return false;
        removed.push_back(listener);
        return true;
    });
    // Released only after m_listeners has been compacted. A release may destroy the listener
    // together with whatever its callbacks captured, and code run by that must not meet a
    // half-edited list.
    for (EventListener* listener : removed) listener->release();
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    bool any = false;
    for (EventListener* listener : m_listeners) {
        // Fixed-priority listeners have a null m_node and so never match here, even if their
        // callbacks use this node.
        if (listener->m_node == node && listener->m_registered) {
            listener->m_registered = false;
            listener->m_removed = true;
            listener->m_node = nullptr;
            any = true;
        }
    }
    // Purging waits until the loop over m_listeners is finished, as it erases from that same
    // vector.
    if (any && m_dispatching == 0) purgeRemoved();
    if (recursive) {
        for (Node* child : node->getChildren()) removeEventListenersForTarget(child, true);
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
    // Collected first because removeEventListener() may purge and so change m_listeners during the
    // loop. Entries already marked as removed can be collected too; the call below ignores them.
    std::vector<EventListener*> matching;
    for (EventListener* listener : m_listeners) {
        if (listener->m_type == EventListener::Type::Custom &&
            static_cast<EventListenerCustom*>(listener)->m_eventName == eventName) {
            matching.push_back(listener);
        }
    }
    for (EventListener* listener : matching) removeEventListener(listener);
}

void EventDispatcher::removeAllEventListeners() {
    // Iterates over a copy, since each removal outside a dispatch erases from m_listeners.
    std::vector<EventListener*> all = m_listeners;
    for (EventListener* listener : all) removeEventListener(listener);
}

void EventDispatcher::pauseEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    for (EventListener* listener : m_listeners) {
        // Marks only the listeners registered at this moment; one added to the node later starts
        // unpaused.
        if (listener->m_node == node) listener->m_paused = true;
    }
    if (recursive) {
        for (Node* child : node->getChildren()) pauseEventListenersForTarget(child, true);
    }
}

void EventDispatcher::resumeEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    for (EventListener* listener : m_listeners) {
        if (listener->m_node == node) listener->m_paused = false;
    }
    if (recursive) {
        for (Node* child : node->getChildren()) resumeEventListenersForTarget(child, true);
    }
}

std::size_t EventDispatcher::listenerCount() const {
    // Counts by flag instead of size, so listeners removed during a dispatch drop out at once
    // although they are still in the vector.
    return static_cast<std::size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                                  [](const EventListener* l) { return l->m_registered; }));
}

// Checked again right before a callback, not just when the list is built, because an earlier
// callback may have removed, disabled, paused or hidden a later listener.
bool EventDispatcher::isDeliverable(const EventListener* listener) const {
    if (!listener->m_registered || !listener->m_enabled) return false;
    const Node* node = listener->m_node;
    // Without a node only registration and the enabled flag count; visibility, pause and the
    // running scene play no part.
    if (!node) return true;
    Scene* running = Director::instance().getRunningScene();
    return !listener->m_paused && node->isRunning() && node->isVisibleInTree() && running &&
           node->getScene() == running;
}

// Builds the delivery order in three groups: negative priorities, scene graph, positive
// priorities. Priorities 3, -1, 1 and -5 plus one node listener give -5, -1, node, 1, 3. The
// pointers are not retained, so the dispatch methods wrap them in RefPtr before calling anything.
std::vector<EventListener*> EventDispatcher::ordered(EventListener::Type type, bool keepUndrawn) const {
    std::vector<EventListener*> before, sceneGraph, after;
    for (EventListener* listener : m_listeners) {
        if (listener->m_type != type || !listener->m_registered) continue;
        if (listener->m_node) {
            sceneGraph.push_back(listener);
        } else if (listener->m_fixedPriority < 0) {
            before.push_back(listener);
        } else {
            after.push_back(listener);
        }
    }
    auto byPriority = [](const EventListener* left, const EventListener* right) {
        if (left->m_fixedPriority != right->m_fixedPriority)
            return left->m_fixedPriority < right->m_fixedPriority;
        // std::sort is not stable, so the registration number is needed to keep equal priorities
        // in a fixed order.
        return left->m_sequence < right->m_sequence;
    };
    std::sort(before.begin(), before.end(), byPriority);
    std::sort(after.begin(), after.end(), byPriority);
    if (!sceneGraph.empty()) {
        std::unordered_map<const Node*, unsigned long> order;
        unsigned long next = 0;
        // Numbered afresh for each call, so changes to z order or visibility count from the next
        // event on. Without a running scene the map stays empty and the filter below drops all
        // node listeners.
        if (Scene* scene = Director::instance().getRunningScene()) numberInDrawingOrder(scene, order, next);
        // Listeners of nodes not drawn (hidden or elsewhere) would be skipped by isDeliverable anyway; they
        // are kept, last, only for the claimers of a touch already down.
        if (!keepUndrawn) {
            std::erase_if(sceneGraph,
                          [&](const EventListener* listener) { return !order.count(listener->m_node); });
        }
        auto rank = [&](const EventListener* listener) {
            auto it = order.find(listener->m_node);
            // Drawn nodes are shifted up by one so that 0 is free for undrawn ones. The node
            // numbered 0 gets rank 1 and still sorts ahead of a hidden one.
            return it == order.end() ? 0 : it->second + 1;
        };
        std::sort(sceneGraph.begin(), sceneGraph.end(),
                  [&](const EventListener* left, const EventListener* right) {
                      unsigned long leftRank = rank(left), rightRank = rank(right);
                      if (leftRank != rightRank) return leftRank > rightRank;  // front-most first
                      return left->m_sequence < right->m_sequence;
                  });
    }
    before.insert(before.end(), sceneGraph.begin(), sceneGraph.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!event || !m_enabled) return;
    switch (event->getType()) {
        case Event::Type::Custom: {
            auto* custom = static_cast<EventCustom*>(event);
            // A retained snapshot: a callback may remove listeners without destroying the ones
            // still to be visited, and listeners added meanwhile first hear the next event.
            std::vector<RefPtr<EventListener>> listeners;
            for (EventListener* listener : ordered(EventListener::Type::Custom))
                listeners.emplace_back(listener);
            // A depth, not a flag, because a callback may dispatch again. With a nested dispatch
            // it goes 1, 2, 1, 0, and only the return to 0 purges.
            ++m_dispatching;
            for (const auto& listener : listeners) {
                auto* customListener = static_cast<EventListenerCustom*>(listener.get());
                if (customListener->m_eventName != custom->getEventName() || !isDeliverable(customListener))
                    continue;
                if (!customListener->m_callback) continue;
                event->setCurrentTarget(customListener->m_node);
                customListener->m_callback(custom);
                if (event->isStopped()) break;
            }
            --m_dispatching;
            if (m_dispatching == 0) purgeRemoved();
            break;
        }
        case Event::Type::Keyboard: {
            auto* keyboard = static_cast<EventKeyboard*>(event);
            // Only the key and its state are passed on. Listeners receive a new event object, so
            // stopping it does not mark the one given by the caller.
            dispatchKeyboard(keyboard->getKeyCode(), keyboard->isPressed());
            break;
        }
        case Event::Type::Touch:
            Log::write(LogLevel::Warn,
                       "EventDispatcher: touches arrive through touchBegan/Moved/Ended; event ignored");
            break;
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* userData) {
    // The event lives on the stack, so a listener must not keep its pointer after the callback
    // returns.
    EventCustom event(eventName);
    event.setUserData(userData);
    dispatchEvent(&event);
}

void EventDispatcher::keyPressed(KeyCode key) {
    dispatchKeyboard(key, true);
}
void EventDispatcher::keyReleased(KeyCode key) {
    dispatchKeyboard(key, false);
}

void EventDispatcher::dispatchKeyboard(KeyCode key, bool pressed) {
    if (!m_enabled) return;
    EventKeyboard event(key, pressed);
    std::vector<RefPtr<EventListener>> listeners;
    // Same scheme as for custom events: retained snapshot, raised depth, a check before each
    // callback, then a purge at depth 0.
    for (EventListener* listener : ordered(EventListener::Type::Keyboard)) listeners.emplace_back(listener);
    ++m_dispatching;
    for (const auto& listener : listeners) {
        if (!isDeliverable(listener.get())) continue;
        auto* keyboard = static_cast<EventListenerKeyboard*>(listener.get());
        const auto& callback = pressed ? keyboard->onKeyPressed : keyboard->onKeyReleased;
        if (!callback) continue;
        event.setCurrentTarget(keyboard->m_node);
        callback(key, &event);
        if (event.isStopped()) break;
    }
    --m_dispatching;
    if (m_dispatching == 0) purgeRemoved();
}

void EventDispatcher::touchBegan(int id, const Vec2& location) {
    if (!m_enabled) return;
    if (m_touches.count(id)) {
        Log::writef(LogLevel::Debug, "EventDispatcher: touch %d began twice; ignored", id);
        return;
    }
    TouchState& state = m_touches[id];
    // Current, previous and start location all begin equal, so getDelta() is zero in onTouchBegan.
    state.touch = {id, location, location, location};
    dispatchTouch(EventTouch::Phase::Began, id, location);
}

void EventDispatcher::touchMoved(int id, const Vec2& location) {
    if (m_enabled && m_touches.count(id)) dispatchTouch(EventTouch::Phase::Moved, id, location);
}

void EventDispatcher::touchEnded(int id, const Vec2& location) {
    // Unlike began and moved, ended and cancelled pass even while the dispatcher is disabled.
    // Otherwise the id would stay in m_touches, claims would remain, and the next touch with that
    // id would be ignored as a duplicate.
    if (m_touches.count(id)) dispatchTouch(EventTouch::Phase::Ended, id, location);
}

void EventDispatcher::touchCancelled(int id, const Vec2& location) {
    if (m_touches.count(id)) dispatchTouch(EventTouch::Phase::Cancelled, id, location);
}

std::vector<Node*> EventDispatcher::touchClaimers(int id) const {
    std::vector<Node*> claimers;
    if (!m_touches.count(id)) return claimers;
    // Asks for undrawn listeners too, so a claimer whose node was hidden after the touch began is
    // still reported.
    for (EventListener* listener : ordered(EventListener::Type::TouchOneByOne, true)) {
        const auto& claimed = static_cast<EventListenerTouchOneByOne*>(listener)->m_claimed;
        if (std::find(claimed.begin(), claimed.end(), id) != claimed.end())
            claimers.push_back(listener->m_node);
    }
    return claimers;
}

void EventDispatcher::dispatchTouch(EventTouch::Phase phase, int id, const Vec2& location) {
    // The touch lives in a local copy during delivery: listeners may inject further touches.
    TouchState state = m_touches[id];
    Touch& touch = state.touch;
    if (phase != EventTouch::Phase::Began) {
        // The old location has to be saved before it is overwritten. Moving from (10, 10) to (14,
        // 12) gives a delta of (4, 2).
        touch.previousLocation = touch.location;
        touch.location = location;
    }
    EventTouch event(phase);
    std::vector<RefPtr<EventListener>> oneByOne;
    bool ends = phase == EventTouch::Phase::Ended || phase == EventTouch::Phase::Cancelled;
    for (EventListener* listener :
         ordered(EventListener::Type::TouchOneByOne, phase != EventTouch::Phase::Began)) {
        oneByOne.emplace_back(listener);
    }
    std::vector<RefPtr<EventListener>> allAtOnce;
    for (EventListener* listener : ordered(EventListener::Type::TouchAllAtOnce))
        allAtOnce.emplace_back(listener);

    ++m_dispatching;
    for (const auto& entry : oneByOne) {
        auto* listener = static_cast<EventListenerTouchOneByOne*>(entry.get());
        auto claim = std::find(listener->m_claimed.begin(), listener->m_claimed.end(), id);
        bool claimed = claim != listener->m_claimed.end();
        if (phase == EventTouch::Phase::Began) {
            if (!isDeliverable(listener) || !listener->onTouchBegan) continue;
            event.setCurrentTarget(listener->m_node);
            // The callback may remove its own listener, so registration is tested again
            // afterwards; a removed listener gets no claim even if it returned true.
            if (listener->onTouchBegan(&touch, &event) && listener->m_registered) {
                listener->m_claimed.push_back(id);
                if (listener->m_swallow) {
                    // Stored with the touch, so its later phases also bypass the all-at-once
                    // listeners. Leaving the loop means the one-by-one listeners further back
                    // cannot claim it and hear nothing more of it.
                    state.swallowed = true;
                    break;
                }
            }
        } else {
            // A claiming listener hears the rest of its touch even if its node was hidden meanwhile,
            // so it never stays in a pressed state.
            if (!claimed || !listener->m_registered) continue;
            // Erased before the callback runs: the iterator is still valid here, and
            // touchClaimers() called from the callback no longer lists this listener.
            if (ends) listener->m_claimed.erase(claim);
            const auto& callback = phase == EventTouch::Phase::Moved   ? listener->onTouchMoved
                                   : phase == EventTouch::Phase::Ended ? listener->onTouchEnded
                                                                       : listener->onTouchCancelled;
            event.setCurrentTarget(listener->m_node);
            if (callback) callback(&touch, &event);
        }
        if (event.isStopped()) break;
    }
    if (!state.swallowed && !event.isStopped()) {
        // Each call delivers a single touch, so the vector has exactly one element even when
        // several fingers are down.
        std::vector<Touch*> touches{&touch};
        for (const auto& entry : allAtOnce) {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(entry.get());
            if (!isDeliverable(listener)) continue;
            const auto& callback = phase == EventTouch::Phase::Began   ? listener->onTouchesBegan
                                   : phase == EventTouch::Phase::Moved ? listener->onTouchesMoved
                                   : phase == EventTouch::Phase::Ended ? listener->onTouchesEnded
                                                                       : listener->onTouchesCancelled;
            if (!callback) continue;
            event.setCurrentTarget(listener->m_node);
            callback(touches, &event);
            if (event.isStopped()) break;
        }
    }
    --m_dispatching;
    if (ends) {
        // Forgets the touch only after delivery, so listeners can still query its id while
        // handling the end.
        m_touches.erase(id);
        // Claims of listeners skipped above (removed meanwhile) must not outlive the touch.
        for (EventListener* listener : m_listeners) {
            if (listener->m_type != EventListener::Type::TouchOneByOne) continue;
            auto& claimed = static_cast<EventListenerTouchOneByOne*>(listener)->m_claimed;
            std::erase(claimed, id);
        }
    } else if (m_touches.count(id)) {
        // Writes the new location and the swallowed flag back for the next phase. The count check
        // matters because a callback may have ended this touch itself, and operator[] would then
        // bring it back.
        m_touches[id] = state;
    }
    if (m_dispatching == 0) purgeRemoved();
}

}  // namespace engine
