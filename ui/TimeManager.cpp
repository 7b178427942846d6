// The timer service: registration list, due list of one tick, and removals that are safe inside a tick.
#include "ui/TimeManager.h"

#include <algorithm>
#include <string>

#include "engine/Director.h"
#include "engine/Log.h"

// Runs timed calls on TimeNode objects from one tick per frame. addCall() and addCallInt() build a
// registration and addCBList() puts it in m_registrations; update() advances the clock, lists the
// due ones in m_due and calls them in order of registration. Removals go through removeWhere() to
// deleteCBInfo(), which takes the registration out of the list, blanks its due entry and, inside a
// tick, parks it in m_dead until the calls are done.
TimeNode::~TimeNode() {
    // The flag is not cleared when registrations are removed, so it means "had a timer at some
    // time"; objects that never had one skip the search.
    if (!m_used) return;
    // During teardown the service may already be gone; creating one here would schedule a tick for an
    // object nobody will destroy.
    if (TimeManager* manager = TimeManager::InstanceIfExists()) manager->removeByPoint(this);
}

bool Time_CBInfo::callFun() {
    // Copied to locals so that nothing from here on depends on this registration, which the
    // function may remove.
    bool repeat = m_repeat;
    TimeNode* target = m_target;
    Function function = m_function;
    if (target && function) function(target);
    return repeat;
}

bool Time_CBInfoInt::callFun() {
    bool repeat = m_repeat;
    TimeNode* target = m_target;
    Function function = m_function;
    int value = m_value;
    if (target && function) function(target, value);
    return repeat;
}

TimeManager::TimeManager() {
    engine::Director::instance().scheduler().scheduleUpdate(this, [this](float dt) { update(dt); });
}

TimeManager::~TimeManager() {
    // The scheduled lambda captures this, so it must be gone before the object is.
    engine::Director::instance().scheduler().unscheduleUpdate(this);
    // A registration is in one of these two lists, never both, so each is deleted once; m_due only
    // borrows its pointers.
    for (Time_CBInfoBase* registration : m_registrations) delete registration;
    for (Time_CBInfoBase* registration : m_dead) delete registration;
}

namespace {

// A registration of either kind with its common fields but the id filled; null (logged) without target or
// function, so that a refusal uses no id.
template <typename Registration>
Registration* newRegistration(typename Registration::Function function, TimeNode* target, float seconds,
                              bool repeat, double clock) {
    if (!function || !target) {
        NetLog::Log("Time CB refused: no target or function");
        return nullptr;
    }
    auto* registration = new Registration();
    registration->m_interval = seconds;
    // With the clock at 12.5 and seconds 2, the call is due on the first tick whose clock reaches
    // 14.5.
    registration->m_nextTime = clock + seconds;
    registration->m_target = target;
    registration->m_repeat = repeat;
    registration->m_function = function;
    return registration;
}

}  // namespace

Time_CBInfo* TimeManager::addCall(Time_CBInfo::Function function, TimeNode* target, float seconds,
                                  bool repeat) {
    auto* registration = newRegistration<Time_CBInfo>(function, target, seconds, repeat, m_clock);
    if (!registration) return nullptr;
    registration->m_id = nextID();
    addCBList(registration);
    return registration;
}

Time_CBInfoInt* TimeManager::addCallInt(Time_CBInfoInt::Function function, TimeNode* target, float seconds,
                                        bool repeat, int value) {
    auto* registration = newRegistration<Time_CBInfoInt>(function, target, seconds, repeat, m_clock);
    if (!registration) return nullptr;
    registration->m_id = nextID();
    registration->m_value = value;
    addCBList(registration);
    return registration;
}

void TimeManager::addCBList(Time_CBInfoBase* registration) {
    if (!registration) return;
    // The list already owns this pointer, so it is refused but not deleted; a second entry would
    // lead to a double delete.
    if (std::find(m_registrations.begin(), m_registrations.end(), registration) != m_registrations.end()) {
        NetLog::Log("Time CB refused: already registered " + std::to_string(registration->m_id));
        return;
    }
    if (!registration->m_target) {
        NetLog::Log("Time CB refused: no target " + std::to_string(registration->m_id));
        delete registration;
        return;
    }
    // Without the mark, the target's destructor would skip removal and leave a dangling m_target
    // here.
    registration->m_target->useTimeNode();
    m_registrations.push_back(registration);
}

template <class Predicate>
void TimeManager::removeWhere(Predicate predicate) {
    // Collected first: deleteCBInfo erases from the list being searched.
    std::vector<Time_CBInfoBase*> matches;
    for (Time_CBInfoBase* registration : m_registrations)
        if (predicate(*registration)) matches.push_back(registration);
    for (Time_CBInfoBase* registration : matches) deleteCBInfo(registration);
}

void TimeManager::removeByID(int id) {
    removeWhere([id](const Time_CBInfoBase& registration) { return registration.m_id == id; });
}

void TimeManager::removeByPoint(const TimeNode* target) {
    removeWhere([target](const Time_CBInfoBase& registration) { return registration.m_target == target; });
}

void TimeManager::removeCalls(const Time_CBInfo::Function& function, const TimeNode* target) {
    removeWhere([&function, target](const Time_CBInfoBase& registration) {
        // The cast tells the two kinds apart, so a registration that takes an int never matches
        // here.
        auto* call = dynamic_cast<const Time_CBInfo*>(&registration);
        return call && call->m_target == target && call->m_function == function;
    });
}

void TimeManager::removeCallsInt(const Time_CBInfoInt::Function& function, const TimeNode* target) {
    removeWhere([&function, target](const Time_CBInfoBase& registration) {
        auto* call = dynamic_cast<const Time_CBInfoInt*>(&registration);
        return call && call->m_target == target && call->m_function == function;
    });
}

void TimeManager::removeByPointAndTag(const TimeNode* target, int tag) {
    removeWhere([target, tag](const Time_CBInfoBase& registration) {
        return registration.m_target == target && registration.m_tag == tag;
    });
}

void TimeManager::removeByTime_CBInfo(const Time_CBInfoBase* registration) {
    if (!registration) return;
    // Only addresses are compared, so the given pointer is never dereferenced.
    removeWhere([registration](const Time_CBInfoBase& candidate) { return &candidate == registration; });
}

bool TimeManager::isUseRef(const TimeNode* target) const {
    return std::any_of(
        m_registrations.begin(), m_registrations.end(),
        [target](const Time_CBInfoBase* registration) { return registration->m_target == target; });
}

void TimeManager::deleteCBInfo(Time_CBInfoBase* registration) {
    auto found = std::find(m_registrations.begin(), m_registrations.end(), registration);
    if (found == m_registrations.end()) return;
    m_registrations.erase(found);
    NetLog::Log("del Time CB " + std::to_string(registration->m_id));
    // Nulled, not erased, so the indexes of the loop in update() stay valid.
    std::replace(m_due.begin(), m_due.end(), registration, static_cast<Time_CBInfoBase*>(nullptr));
    // During a tick this may be the registration whose callFun() is still running, so its deletion
    // has to wait.
    if (m_ticking)
        m_dead.push_back(registration);
    else
        delete registration;
}

void TimeManager::update(float dt) {
    // A nested tick would add to and clear the m_due that the outer loop is still walking.
    if (m_ticking) {
        NetLog::Log("Time tick refused: already inside a tick");
        return;
    }
    m_ticking = true;
    m_clock += static_cast<double>(dt);
    // Nothing is called in this loop, so the list cannot change under it. Calls made below may add
    // registrations freely: those are not in m_due and wait for a later tick.
    for (Time_CBInfoBase* registration : m_registrations) {
        if (registration->m_nextTime > m_clock) continue;
        // Counted from the current clock, not from the missed due time: with interval 1, a call
        // due at 5.0 but ticked at 5.3 is next due at 6.3. A long frame therefore gives one call,
        // not several to catch up.
        registration->m_nextTime = m_clock + registration->m_interval;
        m_due.push_back(registration);
    }
    for (size_t i = 0; i < m_due.size(); ++i) {
        Time_CBInfoBase* registration = m_due[i];
        if (!registration) continue;
        bool repeat = registration->callFun();
        // The entry is read again because the call may have removed its own registration, which
        // nulls it.
        if (!repeat && m_due[i]) removeByTime_CBInfo(m_due[i]);
    }
    m_due.clear();
    m_ticking = false;
    for (Time_CBInfoBase* registration : m_dead) delete registration;
    m_dead.clear();
}
