// The action manager: per-target lists of running actions, stepped once per frame by the director.
// Targets and actions are retained while listed. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/Ref.h"

namespace engine {

class Action;
class Node;

// Promises: an action added during update() first steps on the next update(); an action, or its target,
// may stop or remove anything (itself, its target) during its step: the target and the action stay alive
// until the step returns; a paused target's actions neither step nor advance.
class ActionManager {
public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Starts action on target (startWithTarget now, first step at the next update). paused is the
    // target's state when it has no actions yet. An action already running is refused (logged).
    void addAction(Action* action, Node* target, bool paused);

    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();

    Action* getActionByTag(int tag, const Node* target) const;
    std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    std::size_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;

    void update(float dt);

private:
    struct Slot;
    struct Element;

    Element* find(const Node* target) const;
    void removeAt(Element& element, std::size_t index);
    void removeElement(Element* element);
    void purge();

    std::vector<std::unique_ptr<Element>> m_elements;
    std::unordered_map<const Node*, Element*> m_byTarget;
    unsigned long m_updateSerial = 0;
    bool m_updating = false;
    bool m_hasDead = false;
};

}  // namespace engine
