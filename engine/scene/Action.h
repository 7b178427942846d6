// Action base classes: an action changes its target over time, stepped once per frame by the action
// manager. ActionInterval is the base for the client's own timed actions (override startWithTarget and
// update(t), or step(dt) for frame-time physics); ActionInstant for one-shot effects.
#pragma once

#include "engine/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
public:
    static constexpr int InvalidTag = -1;

    // A fresh copy that can run on another target; nullptr when the action cannot be copied.
    virtual Action* clone() const = 0;
    // The opposite action (autoreleased); nullptr (logged) when the kind has none.
    virtual Action* reverse() const;

    // Called when the action starts on target (runAction, or reached inside a sequence).
    virtual void startWithTarget(Node* target);
    // Called when the action ends or is stopped; after it getTarget() is nullptr.
    virtual void stop();
    virtual bool isDone() const = 0;
    // One frame of dt seconds.
    virtual void step(float dt) = 0;
    // Progress t from 0 to 1 (1 = the end state).
    virtual void update(float t);

    Node* getTarget() const { return m_target; }
    Node* getOriginalTarget() const { return m_originalTarget; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

protected:
    Action() = default;

    Node* m_target = nullptr;
    Node* m_originalTarget = nullptr;
    int m_tag = InvalidTag;
};

// An action with a duration in seconds (0 for instant ones).
class FiniteTimeAction : public Action {
public:
    float getDuration() const { return m_duration; }
    void setDuration(float duration) { m_duration = duration > 0 ? duration : 0; }
    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override;

protected:
    FiniteTimeAction() = default;

    float m_duration = 0;
};

// A timed action: step(dt) adds dt to the elapsed time and calls update(elapsed / duration) clamped to
// [0, 1]; it is done once the elapsed time reaches the duration (a zero duration ends on the first step
// with update(1)).
class ActionInterval : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return m_elapsed >= m_duration && m_started; }
    float getElapsed() const { return m_elapsed; }
    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override;

protected:
    explicit ActionInterval(float duration) { setDuration(duration); }

    float m_elapsed = 0;
    bool m_started = false;
};

// An action without duration: its effect happens in update(1) on its first step (or when a sequence
// reaches it), never inside startWithTarget.
class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return m_done; }
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override;

protected:
    ActionInstant() = default;

    bool m_done = false;
};

}  // namespace engine
