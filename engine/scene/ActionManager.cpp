// The action manager. During update() nothing is freed: removed actions leave an empty slot and removed
// targets a dead element, compacted after the frame.
#include "engine/scene/ActionManager.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"

namespace engine {

// Runs actions grouped by target node: a vector of elements keeps the stepping order and a map
// finds the element of a node. Adding an action retains it, starts it at once and retains the node
// once per element. The update loop steps the slots that are due and passes finished actions to
// removeAt, which retires the element together with its last action. Removal settles the lists
// first and calls stop on the action afterwards.
struct ActionManager::Slot {
    RefPtr<Action> action;
    unsigned long firstUpdate = 0;
};

struct ActionManager::Element {
    Node* target = nullptr;  // retained while the element is alive
    std::vector<Slot> slots;
    // Counts the slots that still hold an action. During an update it can be lower than
    // slots.size(), because emptied slots stay in place.
    std::size_t liveCount = 0;
    bool paused = false;
    bool dead = false;
};

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    removeAllActions();
}

ActionManager::Element* ActionManager::find(const Node* target) const {
    auto it = m_byTarget.find(target);
    return it == m_byTarget.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) {
        Log::write(LogLevel::Warn, "ActionManager::addAction: null action or target refused");
        return;
    }
    // A target is set from startWithTarget until stop, so a non-null one marks an action that is
    // in use.
    if (action->getTarget()) {
        Log::write(LogLevel::Warn, "ActionManager::addAction: the action is already running; refused");
        return;
    }
    Element* element = find(target);
    if (!element) {
        auto created = std::make_unique<Element>();
        created->target = target;
        created->paused = paused;
        target->retain();
        element = created.get();
        m_elements.push_back(std::move(created));
        m_byTarget[target] = element;
    }
    // An action added while update number 7 runs gets 8 and is skipped until the next frame, even
    // though the loop still reaches its slot. Outside an update, 0 makes it due at once.
    element->slots.push_back({RefPtr<Action>(action), m_updating ? m_updateSerial + 1 : 0});
    ++element->liveCount;
    action->startWithTarget(target);
}

void ActionManager::removeAt(Element& element, std::size_t index) {
    // The local reference keeps the action alive for the stop call below, after its slot has given
    // it up.
    RefPtr<Action> action = std::move(element.slots[index].action);
    element.slots[index].action.reset();
    if (!action) return;
    if (m_updating) {
        m_hasDead = true;
    } else {
        element.slots.erase(element.slots.begin() + static_cast<std::ptrdiff_t>(index));
    }
    --element.liveCount;
    // Read into a local because, outside an update, removeElement destroys the element and the
    // reference must not be used after that.
    bool last = element.liveCount == 0;
    // stop() may call back into the manager; the element is settled first.
    if (last) removeElement(&element);
    action->stop();
}

void ActionManager::removeElement(Element* element) {
    if (element->dead) return;
    element->dead = true;
    m_hasDead = true;
    // Erased while element->target still holds the key. With the entry gone, an action added to
    // the same node during this update gets a fresh element instead of joining the dead one.
    m_byTarget.erase(element->target);
    Node* target = std::exchange(element->target, nullptr);
    if (!m_updating) purge();
    target->release();
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Element* element = find(action->getOriginalTarget());
    if (!element) return;
    for (std::size_t i = 0; i < element->slots.size(); ++i) {
        if (element->slots[i].action == action) {
            removeAt(*element, i);
            return;
        }
    }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* element = find(target);
    if (!element) return;
    for (std::size_t i = 0; i < element->slots.size(); ++i) {
        if (element->slots[i].action && element->slots[i].action->getTag() == tag) {
            removeAt(*element, i);
            return;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    std::vector<Action*> matching;
    if (Element* element = find(target)) {
        for (const Slot& slot : element->slots) {
            if (slot.action && slot.action->getTag() == tag) matching.push_back(slot.action.get());
        }
    }
    for (Action* action : matching) removeAction(action);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* element = find(target);
    if (!element) return;
    std::vector<RefPtr<Action>> actions;
    for (Slot& slot : element->slots) {
        if (slot.action) actions.push_back(std::move(slot.action));
        slot.action.reset();
    }
    element->liveCount = 0;
    // The element's own reference is released in removeElement, but the stop calls below may still
    // use the node, as Blink does to restore its visibility.
    RefPtr<Node> keep(target);
    removeElement(element);
    for (const RefPtr<Action>& action : actions) action->stop();
}

void ActionManager::removeAllActions() {
    std::vector<Node*> targets;
    for (const auto& element : m_elements) {
        if (!element->dead) targets.push_back(element->target);
    }
    for (Node* target : targets) removeAllActionsFromTarget(target);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    if (const Element* element = find(target)) {
        for (const Slot& slot : element->slots) {
            if (slot.action && slot.action->getTag() == tag) return slot.action.get();
        }
    }
    return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    const Element* element = find(target);
    return element ? element->liveCount : 0;
}

std::size_t ActionManager::getNumberOfRunningActions() const {
    std::size_t count = 0;
    for (const auto& element : m_elements) {
        if (!element->dead) count += element->liveCount;
    }
    return count;
}

void ActionManager::pauseTarget(Node* target) {
    if (Element* element = find(target)) element->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* element = find(target)) element->paused = false;
}

bool ActionManager::isTargetPaused(const Node* target) const {
    const Element* element = find(target);
    return element && element->paused;
}

// Removes empty slots and dead elements in one pass. It must not run inside the update loop, whose
// indexes and element pointer rely on nothing being erased.
void ActionManager::purge() {
    if (!m_hasDead) return;
    for (const auto& element : m_elements) {
        std::erase_if(element->slots, [](const Slot& slot) { return !slot.action; });
    }
    std::erase_if(m_elements, [](const std::unique_ptr<Element>& element) { return element->dead; });
    m_hasDead = false;
}

void ActionManager::update(float dt) {
    // A nested call would clear m_updating and purge at its end, while the outer loop is still
    // walking the lists.
    if (m_updating) {
        Log::write(LogLevel::Error, "ActionManager::update called from inside an action; ignored");
        return;
    }
    m_updating = true;
    ++m_updateSerial;
    // Index loops: elements and slots are only appended during the frame, never erased.
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        // The pointer stays valid when a step adds targets: the vector may reallocate, but the
        // elements it owns do not move.
        Element* element = m_elements[i].get();
        if (element->dead || element->paused) continue;
        RefPtr<Node> keepTarget(element->target);
        for (std::size_t j = 0; j < element->slots.size() && !element->dead; ++j) {
            if (!element->slots[j].action || element->slots[j].firstUpdate > m_updateSerial) continue;
            RefPtr<Action> action = element->slots[j].action;
            action->step(dt);
            // The step may have removed this action or its whole element. The slot is indexed
            // again because an action added during the step may have reallocated the slots.
            if (element->dead || element->slots[j].action != action) continue;
            if (action->isDone()) removeAt(*element, j);
        }
    }
    m_updating = false;
    purge();
}

}  // namespace engine
