// The frame scheduler. Entries are never freed while update() runs: removal marks them dead and the
// lists are compacted after the frame, so a callback may remove anything, itself included.
#include "engine/Scheduler.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"

namespace engine {

// Keeps callbacks per target and key and runs the due ones once per update(). The three vectors
// own the entries; m_targets only indexes them through raw pointers and holds each target's pause
// flag. New entries go through add(), straight into their vector or, during update(), into
// m_pending, which the next update() merges. remove() takes an entry out of the index at once but
// leaves the object, marked dead, for purgeDead(). run() decides whether an entry is due, and
// m_updateSerial numbers the passes so that it can skip registrations changed in the current one.
struct Scheduler::TargetState {
    bool paused = false;
    std::vector<Entry*> entries;
};

// Lives in one of the owning vectors until purged, while state points into m_targets;
// unordered_map keeps its elements in place on a rehash, so the pointer holds until remove()
// clears it.
struct Scheduler::Entry {
    const void* target = nullptr;
    std::string key;
    SchedulerCallback callback;
    TargetState* state = nullptr;
    float interval = 0;
    float delay = 0;
    bool useDelay = false;
    bool forever = true;
    unsigned remainingCalls = 0;
    float phase = 0;
    float sinceLastCall = 0;
    int priority = 0;
    unsigned long sequence = 0;
    unsigned long firstUpdate = 0;
    unsigned generation = 0;
    bool isUpdate = false;
    bool dead = false;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

Scheduler::Entry* Scheduler::find(const void* target, std::string_view key) const {
    auto it = m_targets.find(target);
    if (it == m_targets.end()) return nullptr;
    for (Entry* entry : it->second.entries) {
        if (entry->key == key) return entry;
    }
    return nullptr;
}

Scheduler::Entry* Scheduler::add(const void* target, std::string_view key, SchedulerCallback callback,
                                 bool isUpdate) {
    auto entry = std::make_unique<Entry>();
    entry->target = target;
    entry->key = std::string(key);
    entry->callback = std::move(callback);
    entry->isUpdate = isUpdate;
    entry->sequence = ++m_sequence;
    TargetState& state = m_targets[target];
    entry->state = &state;
    state.entries.push_back(entry.get());
    Entry* raw = entry.get();
    if (m_updating) {
        m_pending.push_back(std::move(entry));
    } else if (isUpdate) {
        m_updates.push_back(std::move(entry));
        m_updatesUnsorted = true;
    } else {
        m_timers.push_back(std::move(entry));
    }
    ++m_liveCount;
    return raw;
}

void Scheduler::remove(Entry* entry) {
    if (entry->dead) return;
    entry->dead = true;
    m_hasDead = true;
    --m_liveCount;
    auto& entries = entry->state->entries;
    entries.erase(std::find(entries.begin(), entries.end(), entry));
    const void* target = entry->target;
    entry->state = nullptr;
    // A callback that is running has been moved out of its entry (see run()), so this never destroys the
    // closure whose code is executing; it frees captures of idle entries at once.
    entry->callback = nullptr;
    forgetTargetIfIdle(target);
}

void Scheduler::forgetTargetIfIdle(const void* target) {
    auto it = m_targets.find(target);
    if (it != m_targets.end() && it->second.entries.empty() && !it->second.paused) m_targets.erase(it);
}

void Scheduler::schedule(const void* target, std::string_view key, SchedulerCallback callback, float interval,
                         unsigned repeat, float delay) {
    if (!callback) return;
    Entry* entry = find(target, key);
    // A per-frame update sits in m_updates and a timer in m_timers, so a change of kind cannot be
    // made in place: the old entry is removed and a new one added, with a new place in the order.
    if (entry && entry->isUpdate) {
        remove(entry);
        entry = nullptr;
    }
    if (entry) {
        entry->callback = std::move(callback);
        ++entry->generation;
        // A changed registration behaves like a new one: it first runs on the next update.
        entry->firstUpdate = m_updating ? m_updateSerial + 1 : 0;
    } else {
        entry = add(target, key, std::move(callback), false);
    }
    entry->interval = std::max(0.0f, interval);
    entry->delay = std::max(0.0f, delay);
    entry->useDelay = delay > 0;
    entry->forever = repeat == RepeatForever;
    // Counts the calls including the first: repeat = 2 gives 3. RepeatForever is tested before, as
    // adding 1 to UINT_MAX would wrap to 0.
    entry->remainingCalls = entry->forever ? 0 : repeat + 1;
    entry->phase = 0;
    entry->sinceLastCall = 0;
}

void Scheduler::scheduleOnce(const void* target, std::string_view key, SchedulerCallback callback,
                             float delay) {
    schedule(target, key, std::move(callback), 0, 0, delay);
}

void Scheduler::scheduleUpdate(const void* target, SchedulerCallback callback, int priority) {
    if (!callback) return;
    Entry* entry = find(target, UpdateKey);
    if (entry && !entry->isUpdate) {
        remove(entry);
        entry = nullptr;
    }
    if (entry) {
        entry->callback = std::move(callback);
        ++entry->generation;
        entry->firstUpdate = m_updating ? m_updateSerial + 1 : 0;
        if (entry->priority != priority) m_updatesUnsorted = true;
    } else {
        entry = add(target, UpdateKey, std::move(callback), true);
    }
    entry->priority = priority;
    entry->sinceLastCall = 0;
}

void Scheduler::unschedule(const void* target, std::string_view key) {
    if (Entry* entry = find(target, key)) remove(entry);
}

void Scheduler::unscheduleAllForTarget(const void* target) {
    auto it = m_targets.find(target);
    if (it == m_targets.end()) return;
    // Cleared first so that remove() lets the state go with the last entry. That invalidates the
    // iterator, so last is read before the call and the loop ends without touching it again.
    it->second.paused = false;
    while (!it->second.entries.empty()) {
        Entry* entry = it->second.entries.back();
        bool last = it->second.entries.size() == 1;
        remove(entry);  // erases the target state after the last entry
        if (last) break;
    }
    // Needed for a target that was paused without having entries, where the loop did nothing.
    m_targets.erase(target);
}

void Scheduler::unscheduleAll() {
    // Each call below erases from m_targets, which would break a loop over the map itself, so the
    // keys are copied first.
    std::vector<const void*> targets;
    targets.reserve(m_targets.size());
    for (const auto& [target, state] : m_targets) targets.push_back(target);
    for (const void* target : targets) unscheduleAllForTarget(target);
}

bool Scheduler::isScheduled(const void* target, std::string_view key) const {
    return find(target, key) != nullptr;
}

void Scheduler::pauseTarget(const void* target) {
    m_targets[target].paused = true;
}

void Scheduler::resumeTarget(const void* target) {
    auto it = m_targets.find(target);
    if (it == m_targets.end()) return;
    it->second.paused = false;
    forgetTargetIfIdle(target);
}

bool Scheduler::isTargetPaused(const void* target) const {
    auto it = m_targets.find(target);
    return it != m_targets.end() && it->second.paused;
}

std::size_t Scheduler::size() const {
    return m_liveCount;
}

void Scheduler::run(Entry& entry, float dt) {
    // dead is tested first because remove() has set state to null. Returning before any time is
    // added is what freezes the clock of a paused entry.
    if (entry.dead || entry.state->paused || entry.firstUpdate > m_updateSerial) return;
    entry.sinceLastCall += dt;
    if (!entry.isUpdate) {
        entry.phase += dt;
        float threshold = entry.useDelay ? entry.delay : entry.interval;
        if (entry.phase < threshold) return;
        // From a fresh start with interval 0.5 and dt 1.3, the phase is 1.3, then 0.8 after this
        // line and 0.3 after fmod: one call, which is told 1.3 seconds passed, and the next is due
        // 0.2 seconds later.
        entry.phase -= threshold;
        entry.useDelay = false;
        // One call per frame at most: a long frame does not turn into a burst of calls.
        if (entry.interval > 0 && entry.phase >= entry.interval)
            entry.phase = std::fmod(entry.phase, entry.interval);
        if (entry.interval == 0) entry.phase = 0;
    }
    float passed = entry.isUpdate ? dt : entry.sinceLastCall;
    entry.sinceLastCall = 0;
    unsigned generation = entry.generation;
    // The closure is moved out for the call so that unscheduling or rescheduling this entry from inside
    // it never destroys the code that is running.
    SchedulerCallback callback = std::move(entry.callback);
    callback(passed);
    // If the callback removed or rescheduled its own entry, the old closure must not go back: it
    // would overwrite the new one or keep captures alive in a dead entry.
    if (entry.dead || entry.generation != generation) return;
    entry.callback = std::move(callback);
    if (!entry.forever && --entry.remainingCalls == 0) remove(&entry);
}

void Scheduler::mergePending() {
    for (auto& entry : m_pending) {
        if (entry->dead) continue;
        if (entry->isUpdate) {
            m_updates.push_back(std::move(entry));
            m_updatesUnsorted = true;
        } else {
            m_timers.push_back(std::move(entry));
        }
    }
    m_pending.clear();
}

void Scheduler::purgeDead() {
    if (!m_hasDead) return;
    auto isDead = [](const std::unique_ptr<Entry>& entry) { return entry->dead; };
    std::erase_if(m_updates, isDead);
    std::erase_if(m_timers, isDead);
    std::erase_if(m_pending, isDead);
    m_hasDead = false;
}

void Scheduler::update(float dt) {
    // A nested pass could free the entry that the outer run() still refers to.
    if (m_updating) {
        Log::write(LogLevel::Error, "Scheduler::update called from inside a scheduled callback; ignored");
        return;
    }
    m_updating = true;
    ++m_updateSerial;
    // Merging comes before purging: it moves entries out of m_pending and clears the null pointers
    // left behind, which purgeDead() would otherwise dereference.
    mergePending();
    purgeDead();
    if (m_updatesUnsorted) {
        std::stable_sort(m_updates.begin(), m_updates.end(), [](const auto& left, const auto& right) {
            if (left->priority != right->priority) return left->priority < right->priority;
            return left->sequence < right->sequence;
        });
        m_updatesUnsorted = false;
    }
    // Index loops: entries are only appended to m_pending during the frame, so these sizes are stable.
    for (std::size_t i = 0; i < m_updates.size(); ++i) run(*m_updates[i], dt);
    for (std::size_t i = 0; i < m_timers.size(); ++i) run(*m_timers[i], dt);
    m_updating = false;
    purgeDead();
}

}  // namespace engine
