// The frame scheduler: per-frame updates and interval callbacks keyed by (target, key), run by the director
// once per frame on the main thread. Targets are not retained: a target unschedules itself before it dies.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

using SchedulerCallback = std::function<void(float dt)>;

// Promises:
// - a (target, key) pair is scheduled at most once; scheduling it again replaces its callback, interval,
//   repeat and delay (the elapsed time restarts);
// - callbacks may schedule and unschedule anything, themselves included, during update(); an addition
//   made during update() first runs on the next update();
// - per-frame updates run first, ordered by priority (lower first, ties in order of scheduling), then
//   interval callbacks in order of scheduling;
// - a paused target's callbacks do not run and their time does not advance.
class Scheduler {
public:
    static constexpr unsigned RepeatForever = UINT_MAX;
    // The key under which scheduleUpdate() registers a target's per-frame update.
    static constexpr std::string_view UpdateKey = "update";

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Calls callback every interval seconds (0 = every frame) once delay seconds have passed: the first
    // call when delay (or, without delay, interval) has elapsed, then repeat more calls, so repeat = 0 is a
    // single call and RepeatForever never ends. dt is the time since the previous call (or since scheduling).
    void schedule(const void* target, std::string_view key, SchedulerCallback callback, float interval = 0,
                  unsigned repeat = RepeatForever, float delay = 0);
    // One call after delay seconds.
    void scheduleOnce(const void* target, std::string_view key, SchedulerCallback callback, float delay);
    // A per-frame update under UpdateKey, called with the frame's dt; priority orders updates.
    void scheduleUpdate(const void* target, SchedulerCallback callback, int priority = 0);

    void unschedule(const void* target, std::string_view key);
    void unscheduleUpdate(const void* target) { unschedule(target, UpdateKey); }
    // Removes every callback of target and forgets its pause state.
    void unscheduleAllForTarget(const void* target);
    void unscheduleAll();

    bool isScheduled(const void* target, std::string_view key) const;

    // Pause state belongs to the target and survives scheduling and unscheduling of single keys.
    void pauseTarget(const void* target);
    void resumeTarget(const void* target);
    bool isTargetPaused(const void* target) const;

    // Runs one frame of callbacks.
    void update(float dt);

    // Number of live callbacks, pending additions included.
    std::size_t size() const;

private:
    struct Entry;
    struct TargetState;

    Entry* find(const void* target, std::string_view key) const;
    Entry* add(const void* target, std::string_view key, SchedulerCallback callback, bool isUpdate);
    void remove(Entry* entry);
    void run(Entry& entry, float dt);
    void mergePending();
    void purgeDead();
    void forgetTargetIfIdle(const void* target);

    std::vector<std::unique_ptr<Entry>> m_updates;
    std::vector<std::unique_ptr<Entry>> m_timers;
    std::vector<std::unique_ptr<Entry>> m_pending;
    std::unordered_map<const void*, TargetState> m_targets;
    std::size_t m_liveCount = 0;
    bool m_updating = false;
    bool m_hasDead = false;
    bool m_updatesUnsorted = false;
    unsigned long m_sequence = 0;
    unsigned long m_updateSerial = 0;
};

}  // namespace engine
