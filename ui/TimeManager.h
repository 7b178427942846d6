// The timer service: delayed and repeating calls of member functions on TimeNode objects, ticked once per
// frame by the engine's frame scheduler on its own clock. Main thread only, no lock.
//
// Promises: a registration removed (or whose target is destroyed) is never called afterwards, even when
// the removal happens inside another call of the same tick; a call may remove its own registration or
// destroy its own target; a registration added during a tick runs on the next tick at the earliest.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/Ref.h"
#include "ui/FvSingleton.h"

// The base of every object that owns timer calls. Its destructor removes the object's registrations, so
// none of them can reach it later. Copies start with no registrations of their own.
class TimeNode {
public:
    TimeNode() = default;
    TimeNode(const TimeNode&) {}
    TimeNode& operator=(const TimeNode&) { return *this; }
    virtual ~TimeNode();

    // Set when a call is registered on this object.
    void useTimeNode() { m_used = true; }
    bool isTimeNodeUsed() const { return m_used; }

private:
    bool m_used = false;
};

// One registration, owned by the service from the moment it is added.
class Time_CBInfoBase {
public:
    Time_CBInfoBase() = default;
    Time_CBInfoBase(const Time_CBInfoBase&) = delete;
    Time_CBInfoBase& operator=(const Time_CBInfoBase&) = delete;
    virtual ~Time_CBInfoBase() = default;

    // Performs the call and returns the repeat flag, read before the call: the call may remove this
    // registration, and then the flag must not be read from it afterwards.
    virtual bool callFun() = 0;

    int m_id = 0;
    int m_tag = 0;
    double m_nextTime = 0;
    double m_interval = 0;
    TimeNode* m_target = nullptr;
    bool m_repeat = false;
};

// A member function of a class derived from TimeNode, taking Args, kept together with its class: the call
// converts the target back to that class first, so it reaches the right object whatever the base layout
// (TimeNode need not be the first base). Two functions are equal when they name the same member of the
// same class.
template <class... Args>
class TimeFunction {
public:
    TimeFunction() = default;
    TimeFunction(std::nullptr_t) {}
    template <class T>
    TimeFunction(void (T::*function)(Args...)) {
        static_assert(std::is_base_of_v<TimeNode, T>, "timer calls go to classes derived from TimeNode");
        static_assert(sizeof function <= sizeof m_storage);
        if (!function) return;
        std::memcpy(m_storage, &function, sizeof function);
        m_invoke = &invokeAs<T>;
        m_equals = &equalsAs<T>;
    }

    explicit operator bool() const { return m_invoke != nullptr; }
    // target must be an object of the function's class.
    void operator()(TimeNode* target, Args... args) const { m_invoke(target, m_storage, args...); }
    bool operator==(const TimeFunction& other) const {
        return m_invoke == other.m_invoke && (!m_invoke || m_equals(m_storage, other.m_storage));
    }

private:
    using Storage = unsigned char[2 * sizeof(void*)];

    template <class T>
    static void invokeAs(TimeNode* target, const Storage& storage, Args... args) {
        void (T::*function)(Args...);
        std::memcpy(&function, storage, sizeof function);
        (static_cast<T*>(target)->*function)(args...);
    }
    template <class T>
    static bool equalsAs(const Storage& first, const Storage& second) {
        void (T::*firstFunction)(Args...);
        void (T::*secondFunction)(Args...);
        std::memcpy(&firstFunction, first, sizeof firstFunction);
        std::memcpy(&secondFunction, second, sizeof secondFunction);
        return firstFunction == secondFunction;
    }

    alignas(void*) Storage m_storage = {};
    void (*m_invoke)(TimeNode*, const Storage&, Args...) = nullptr;
    bool (*m_equals)(const Storage&, const Storage&) = nullptr;
};

// A call of a member function with no arguments.
class Time_CBInfo : public Time_CBInfoBase {
public:
    using Function = TimeFunction<>;

    bool callFun() override;

    Function m_function;
};

// A call of a member function taking one int, passed the value stored at registration.
class Time_CBInfoInt : public Time_CBInfoBase {
public:
    using Function = TimeFunction<int>;

    bool callFun() override;

    Function m_function;
    int m_value = 0;
};

class TimeManager : public engine::Ref, public FvSingleton<TimeManager> {
public:
    // Schedules the per-frame tick on the director's scheduler (every frame, no delay, not paused).
    TimeManager();

    // Registers function on target, due in seconds (also the period when repeat). Returns the
    // registration (the caller reads its id); null, logged, when target or function is null.
    template <class T>
    Time_CBInfo* addCerterTimeCB(void (T::*function)(), std::type_identity_t<T>* target, float seconds,
                                 bool repeat) {
        return addCall(function, target, seconds, repeat);
    }
    // The same for a member function taking an int; value is what the call passes.
    template <class T>
    Time_CBInfoInt* addCerterTimeCBInt(void (T::*function)(int), std::type_identity_t<T>* target,
                                       float seconds, bool repeat, int value) {
        return addCallInt(function, target, seconds, repeat, value);
    }
    // Takes ownership of a registration the caller filled itself (id from nextID(), next time = clock +
    // seconds, interval = seconds), marks its target used and appends it. Null, a null target or a
    // registration already in the list is refused (logged; a refused new registration is deleted).
    void addCBList(Time_CBInfoBase* registration);
    // The id the next registration gets (advances the counter; the first id is 1).
    int nextID() { return ++m_idCounter; }

    void removeByID(int id);
    void removeByPoint(const TimeNode* target);
    // Removes the registrations of target whose function is function (as registered: same member of the
    // same class).
    template <class T>
    void removeByFun(void (T::*function)(), const std::type_identity_t<T>* target) {
        removeCalls(function, target);
    }
    template <class T>
    void removeByFunInt(void (T::*function)(int), const std::type_identity_t<T>* target) {
        removeCallsInt(function, target);
    }
    void removeByPointAndTag(const TimeNode* target, int tag);
    // Removes that registration if it is registered; null or an unknown pointer does nothing.
    void removeByTime_CBInfo(const Time_CBInfoBase* registration);

    bool isUseRef(const TimeNode* target) const;
    // The service clock in seconds.
    float getPastTime() const { return static_cast<float>(m_clock); }
    size_t registrationCount() const { return m_registrations.size(); }

    // The per-frame tick: advance the clock, collect what is due, call it, remove the finished one-shots.
    // A tick started from inside a call of a tick is refused (logged).
    void update(float dt);

protected:
    // Unschedules the tick and deletes the remaining registrations.
    ~TimeManager() override;

private:
    Time_CBInfo* addCall(Time_CBInfo::Function function, TimeNode* target, float seconds, bool repeat);
    Time_CBInfoInt* addCallInt(Time_CBInfoInt::Function function, TimeNode* target, float seconds,
                               bool repeat, int value);
    void removeCalls(const Time_CBInfo::Function& function, const TimeNode* target);
    void removeCallsInt(const Time_CBInfoInt::Function& function, const TimeNode* target);
    template <class Predicate>
    void removeWhere(Predicate predicate);
    // Erases from the list, logs, nulls its due entry and deletes it (after the tick when inside one).
    void deleteCBInfo(Time_CBInfoBase* registration);

    int m_idCounter = 0;
    double m_clock = 0;
    std::vector<Time_CBInfoBase*> m_registrations;
    std::vector<Time_CBInfoBase*> m_due;
    // Removed during the running tick; deleted once its calls are done.
    std::vector<Time_CBInfoBase*> m_dead;
    bool m_ticking = false;
};
