// The timer service: due times on its own clock, one-shot and repeating calls, removal by id, target,
// function and tag, removals and destructions from inside a tick, and the per-frame tick of the director.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "tests/support/LogCapture.h"
#include "ui/TimeManager.h"

namespace {

// A timer target that records when it was called and can run an action from inside the call.
class Probe : public TimeNode {
public:
    // The time is recorded before the action runs, so the call counts even when the action removes
    // the registration. The test for an empty onTick matters because calling an empty
    // std::function throws.
    void tick() {
        calls.push_back(TimeManager::Instance().getPastTime());
        if (onTick) onTick();
    }
    void other() { ++otherCalls; }
    void withValue(int value) { values.push_back(value); }

    std::vector<float> calls;
    std::function<void()> onTick;
    int otherCalls = 0;
    std::vector<int> values;
};

// A target whose call destroys it.
class SelfDestroyingProbe : public TimeNode {
public:
    explicit SelfDestroyingProbe(int* calls) : m_calls(calls) {}
    void tick() {
        // Counted through a pointer to the test's own variable, and before the delete, since no
        // member may be touched after it. Objects of this class must therefore come from new.
        ++*m_calls;
        delete this;
    }

private:
    int* m_calls;
};

// A registration that reports its own deletion, to see when the service frees it.
class TracedCall : public Time_CBInfo {
public:
    explicit TracedCall(bool* deleted) : m_deleted(deleted) {}
    // The flag lives outside the object, so it can still be read once the registration is freed.
    ~TracedCall() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

class TimeManagerTest : public ::testing::Test {
protected:
    // Every test starts with a fresh service: clock 0, first id 1.
    void SetUp() override {
        // The service goes first so that it leaves the director's scheduler before the director
        // restarts.
        FvSingleton<TimeManager>::DestroyInstance();
        engine::Director::instance().restart();
    }
    // Local targets of the test body are already destroyed by now, so they took their
    // registrations out while the service was still alive.
    void TearDown() override { FvSingleton<TimeManager>::DestroyInstance(); }

    // Creates the service on the first call after SetUp. After a DestroyInstance inside a test,
    // calling this would quietly make a new one.
    TimeManager& timers() { return TimeManager::Instance(); }
};

// Edge cases of the service -----------------------------------------------------------------------------

TEST_F(TimeManagerTest, IdsStartAtOneAndNeverRepeatWhateverWasRemoved) {
    Probe probe;
    EXPECT_EQ(timers().addCerterTimeCB(&Probe::tick, &probe, 1, false)->m_id, 1);
    timers().removeByID(1);
    // Id 1 is free again and the list is empty, yet the next id is 2; a stale id held by a caller
    // thus cannot hit a newer registration.
    EXPECT_EQ(timers().addCerterTimeCB(&Probe::tick, &probe, 1, false)->m_id, 2);
    timers().removeByPoint(&probe);
    EXPECT_EQ(timers().addCerterTimeCB(&Probe::other, &probe, 1, true)->m_id, 3);
}

TEST_F(TimeManagerTest, ZeroSecondOneShotRunsOnceOnTheNextTick) {
    Probe probe;
    // Due at once, but registering never calls the target; the call waits for update().
    timers().addCerterTimeCB(&Probe::tick, &probe, 0, false);
    EXPECT_TRUE(probe.calls.empty());
    timers().update(0.1f);
    EXPECT_EQ(probe.calls.size(), 1u);
    EXPECT_FALSE(timers().isUseRef(&probe));
    timers().update(0.1f);
    EXPECT_EQ(probe.calls.size(), 1u);
}

TEST_F(TimeManagerTest, ZeroSecondOneShotAddedInsideACallWaitsForTheNextTick) {
    Probe first, second;
    // The second call is added while update() is running. If it ran in that same tick, a
    // zero-second call that keeps re-adding itself could stop the tick from ending.
    first.onTick = [&] { timers().addCerterTimeCB(&Probe::tick, &second, 0, false); };
    timers().addCerterTimeCB(&Probe::tick, &first, 0, false);
    timers().update(0.1f);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    timers().update(0.1f);
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST_F(TimeManagerTest, CallRemovingALaterDueCallByIdPreventsIt) {
    uitest::LogCapture log;
    Probe first, second;
    int secondId = 0;
    // Captured by reference because the id is not known until the second registration is made
    // below.
    first.onTick = [&] { timers().removeByID(secondId); };
    timers().addCerterTimeCB(&Probe::tick, &first, 0.5f, false);
    secondId = timers().addCerterTimeCB(&Probe::tick, &second, 0.5f, false)->m_id;
    timers().update(1.0f);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    // One line each: id 2 is removed by the first call, id 1 ends as a finished one-shot.
    EXPECT_EQ(log.count("del Time CB 2"), 1u);
    EXPECT_EQ(log.count("del Time CB 1"), 1u);
    EXPECT_EQ(timers().registrationCount(), 0u);
}

TEST_F(TimeManagerTest, RepeatingCallIsRescheduledFromTheTickAtWhichItRan) {
    Probe probe;
    timers().addCerterTimeCB(&Probe::tick, &probe, 1, true);
    // The clock passes 0.4, 0.8 and runs at 1.2, which sets the next due time to 2.2. It then
    // passes 1.6 and 2.0 and runs at 2.4. Counting from the original due time of 1.0 would have
    // made the second call due at 2.0 instead.
    for (int i = 0; i < 7; ++i) timers().update(0.4f);
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_NEAR(probe.calls[0], 1.2f, 1e-5);
    EXPECT_NEAR(probe.calls[1], 2.4f, 1e-5);
}

TEST_F(TimeManagerTest, LateTickCausesNoCatchUpCalls) {
    Probe probe;
    timers().addCerterTimeCB(&Probe::tick, &probe, 1, true);
    // Five intervals pass in one tick but give one call. The next is due at 5 + 1 = 6, so the tick
    // to 5.5 stays quiet and the tick to 6.0 runs it.
    timers().update(5);
    EXPECT_EQ(probe.calls.size(), 1u);
    timers().update(0.5f);
    EXPECT_EQ(probe.calls.size(), 1u);
    timers().update(0.5f);
    EXPECT_EQ(probe.calls.size(), 2u);
}

TEST_F(TimeManagerTest, RepeatingCallWithZeroIntervalRunsOnEveryTick) {
    Probe probe;
    timers().addCerterTimeCB(&Probe::tick, &probe, 0, true);
    for (int i = 0; i < 5; ++i) timers().update(0.01f);
    EXPECT_EQ(probe.calls.size(), 5u);
}

TEST_F(TimeManagerTest, DestroyingATargetRemovesAllItsRegistrations) {
    Probe witness;
    auto doomed = std::make_unique<Probe>();
    timers().addCerterTimeCB(&Probe::tick, doomed.get(), 0.5f, false);
    timers().addCerterTimeCB(&Probe::tick, doomed.get(), 1, true);
    // The int variant has to go with the target too, or it would be called on freed memory.
    timers().addCerterTimeCBInt(&Probe::withValue, doomed.get(), 0, true, 3);
    timers().addCerterTimeCB(&Probe::tick, &witness, 2, false);
    // The target's destructor takes out its three registrations, leaving the witness alone.
    doomed.reset();
    EXPECT_EQ(timers().registrationCount(), 1u);
    for (int i = 0; i < 5; ++i) timers().update(1);
    // Due at clock 2, so the second of the five ticks calls it and, being a one-shot, removes it.
    EXPECT_EQ(witness.calls.size(), 1u);
    EXPECT_EQ(timers().registrationCount(), 0u);
}

TEST_F(TimeManagerTest, RemovalsSelectByFunctionTagAndRegistration) {
    uitest::LogCapture log;
    Probe probe, other;
    timers().addCerterTimeCB(&Probe::tick, &probe, 1, true);
    timers().addCerterTimeCB(&Probe::other, &probe, 1, true);
    timers().addCerterTimeCB(&Probe::tick, &other, 1, true);
    timers().addCerterTimeCBInt(&Probe::withValue, &probe, 1, true, 1);
    // Ids run from 1 to 5 in the order of these calls, which the log checks below rely on. The tag
    // is set after registering, through the returned pointer, so removal must compare the tag's
    // current value.
    timers().addCerterTimeCB(&Probe::other, &other, 1, true)->m_tag = 9;

    // Both function and target must match: id 2 shares only the target and id 3 only the function,
    // so both stay.
    timers().removeByFun(&Probe::tick, &probe);
    EXPECT_EQ(log.count("del Time CB 1"), 1u);
    EXPECT_EQ(timers().registrationCount(), 4u);
    timers().removeByFunInt(&Probe::withValue, &probe);
    EXPECT_EQ(log.count("del Time CB 4"), 1u);
    timers().removeByPointAndTag(&other, 9);
    EXPECT_EQ(log.count("del Time CB 5"), 1u);
    EXPECT_TRUE(timers().isUseRef(&other));

    // Nothing registered under these: no removal, no log line.
    size_t linesBefore = log.lines().size();
    // Each of these misses for a different reason: an unknown id, a target without that tag, a
    // function registered for another target, and a null registration.
    timers().removeByID(99);
    timers().removeByPointAndTag(&probe, 9);
    timers().removeByFunInt(&Probe::withValue, &other);
    timers().removeByTime_CBInfo(nullptr);
    EXPECT_EQ(log.lines().size(), linesBefore);
    EXPECT_EQ(timers().registrationCount(), 2u);

    // Ids 2 and 3 are what is left, both due at 1.
    timers().update(1);
    EXPECT_EQ(probe.otherCalls, 1);
    EXPECT_EQ(other.calls.size(), 1u);
}

// Mended faults -------------------------------------------------------------------------------------------

TEST_F(TimeManagerTest, RepeatingCallRemovingItselfIsNotReadAfterwards) {
    uitest::LogCapture log;
    Probe probe;
    // With a zero interval the second tick would call it again if the removal had not held.
    int id = timers().addCerterTimeCB(&Probe::tick, &probe, 0, true)->m_id;
    probe.onTick = [&] { timers().removeByID(id); };
    timers().update(0.1f);
    timers().update(0.1f);
    EXPECT_EQ(probe.calls.size(), 1u);
    EXPECT_EQ(log.count("del Time CB 1"), 1u);
    EXPECT_FALSE(timers().isUseRef(&probe));
}

// The flag is read before the call, so what the call does to its registration cannot change how this tick
// ends: a one-shot that marks itself repeating still ends, a repeating call that clears it runs once more.
TEST_F(TimeManagerTest, TheRepeatFlagCountsAsItWasWhenTheCallBegan) {
    struct Case {
        const char* name;
        bool repeat;
        size_t calls;
    };
    for (const Case& c :
         {Case{"one-shot marked repeating", false, 1}, Case{"repeating marked one-shot", true, 2}}) {
        SCOPED_TRACE(c.name);
        Probe probe;
        Time_CBInfo* registration = timers().addCerterTimeCB(&Probe::tick, &probe, 0, c.repeat);
        // The pointer stays valid here because the action runs only from a call of this very
        // registration. One-shot: false is read, then set to true, and it still ends after 1 call.
        // Repeating: true is read, then cleared, so it is rescheduled; the second tick reads false
        // and ends it after 2 calls.
        probe.onTick = [&, flipped = !c.repeat] { registration->m_repeat = flipped; };
        // Four ticks are more than either expected count, so an extra call would show.
        for (int tick = 0; tick < 4; ++tick) timers().update(0.1f);
        EXPECT_EQ(probe.calls.size(), c.calls);
        EXPECT_FALSE(timers().isUseRef(&probe));
    }
}

TEST_F(TimeManagerTest, OneShotCallDestroyingItsOwnTargetIsRemovedOnce) {
    uitest::LogCapture log;
    Probe witness;
    int doomedCalls = 0;
    // Not held by a smart pointer, because its tick deletes it.
    auto* doomed = new SelfDestroyingProbe(&doomedCalls);
    timers().addCerterTimeCB(&SelfDestroyingProbe::tick, doomed, 0, false);
    timers().addCerterTimeCB(&Probe::tick, &witness, 0, false);
    timers().update(0.1f);
    EXPECT_EQ(doomedCalls, 1);
    // Two paths lead to this removal, the dying target and the end of the one-shot; a single log
    // line shows that only one of them took effect.
    EXPECT_EQ(log.count("del Time CB 1"), 1u);
    // The witness comes later in the same tick, so a target vanishing mid-tick must not disturb
    // the calls still to be made.
    EXPECT_EQ(witness.calls.size(), 1u);
    EXPECT_EQ(timers().registrationCount(), 0u);
}

TEST_F(TimeManagerTest, RemovalInsideATickDeletesTheRegistrationAfterTheCalls) {
    Probe first, second;
    timers().addCerterTimeCB(&Probe::tick, &first, 0, false);
    bool deleted = false;
    auto* traced = new TracedCall(&deleted);
    // Filled in by hand because addCerterTimeCB would create its own registration type, not the
    // traced one.
    traced->m_id = timers().nextID();
    traced->m_target = &second;
    traced->m_function = &Probe::tick;
    // Repeating, so it would not end by itself; its deletion can come only from the removal in the
    // call.
    traced->m_repeat = true;
    // The service owns the registration from here on and frees it; the test must not delete it.
    timers().addCBList(traced);
    // Starts as true so that the check below fails if the action never runs.
    bool deletedDuringTheCall = true;
    first.onTick = [&] {
        timers().removeByTime_CBInfo(traced);
        deletedDuringTheCall = deleted;
    };
    timers().update(0.1f);
    EXPECT_EQ(first.calls.size(), 1u);
    // Due in the same tick, but removed before its turn came: never called, freed only after the calls.
    EXPECT_TRUE(second.calls.empty());
    EXPECT_FALSE(deletedDuringTheCall);
    EXPECT_TRUE(deleted);
}

TEST_F(TimeManagerTest, TargetDestroyedAfterTheServiceDoesNotCreateOne) {
    auto probe = std::make_unique<Probe>();
    timers().addCerterTimeCB(&Probe::tick, probe.get(), 1, false);
    FvSingleton<TimeManager>::DestroyInstance();
    // The target still believes it is registered, so its destructor will look for the service. It
    // must use a lookup that does not create one.
    ASSERT_TRUE(probe->isTimeNodeUsed());
    probe.reset();
    EXPECT_EQ(TimeManager::InstanceIfExists(), nullptr);
}

TEST_F(TimeManagerTest, IntCallPassesTheValueItStores) {
    Probe probe;
    timers().addCerterTimeCBInt(&Probe::withValue, &probe, 0, false, 7);
    auto* manual = new Time_CBInfoInt();
    manual->m_id = timers().nextID();
    manual->m_interval = 0.5;
    // An absolute time on the service's clock, not a delay, hence the current time is added.
    manual->m_nextTime = timers().getPastTime() + 0.5;
    manual->m_target = &probe;
    manual->m_function = &Probe::withValue;
    manual->m_value = -12;
    timers().addCBList(manual);
    EXPECT_TRUE(probe.isTimeNodeUsed());
    // One tick of 1 second reaches both: 7 is due at 0 and -12 at 0.5.
    timers().update(1);
    EXPECT_EQ(probe.values, (std::vector<int>{7, -12}));
}

// A screen-like class where TimeNode is not the first base, with a call inherited from its base.
class Layer {
public:
    virtual ~Layer() = default;
    long padding[4] = {};
};
// TimeNode sits behind Layer, so its address differs from the Scene's. A stored TimeNode pointer
// has to be converted back before onTimer is called, or fired would be written at the wrong place.
class Scene : public Layer, public TimeNode {
public:
    void onTimer() { ++fired; }
    int fired = 0;
};
class DerivedScene : public Scene {};

TEST_F(TimeManagerTest, CallsReachTheRightObjectThroughAnyBaseLayout) {
    DerivedScene scene;
    // An inherited member named this way still has the type of a Scene member, while the target is
    // a DerivedScene, so registering has to accept the two different classes.
    timers().addCerterTimeCB(&DerivedScene::onTimer, &scene, 0, true);
    timers().update(0.1f);
    EXPECT_EQ(scene.fired, 1);
    // The same member named through the derived class is the same function.
    timers().removeByFun(&Scene::onTimer, &scene);
    EXPECT_FALSE(timers().isUseRef(&scene));
    Time_CBInfo::Function named = &Scene::onTimer;
    EXPECT_TRUE(named == Time_CBInfo::Function(&DerivedScene::onTimer));
    EXPECT_FALSE(named == Time_CBInfo::Function(&Probe::tick));
    // An empty function must not match a real one, or a removal by function could hit the wrong
    // registration.
    EXPECT_FALSE(named == Time_CBInfo::Function());
}

// Refusals and the frame loop ------------------------------------------------------------------------------

TEST_F(TimeManagerTest, RegistrationsWithoutTargetOrTwiceAreRefused) {
    uitest::LogCapture log;
    Probe probe;
    EXPECT_EQ(timers().addCerterTimeCB(&Probe::tick, static_cast<Probe*>(nullptr), 0, false), nullptr);
    EXPECT_EQ(timers().addCerterTimeCB(static_cast<void (Probe::*)()>(nullptr), &probe, 0, false), nullptr);
    auto* orphan = new Time_CBInfo();  // deleted by the refusal (the leak checker of the asan build sees it)
    timers().addCBList(orphan);
    Time_CBInfo* registration = timers().addCerterTimeCB(&Probe::tick, &probe, 0, false);
    // The second add must be refused without deleting the registration, which is still owned by
    // the service and is called by the tick below.
    timers().addCBList(registration);
    timers().addCBList(nullptr);
    EXPECT_EQ(timers().registrationCount(), 1u);
    // Five attempts are turned away above, but only four of them log a line.
    EXPECT_EQ(log.countStartingWith("Time CB refused"), 4u);
    timers().update(0.1f);
    EXPECT_EQ(probe.calls.size(), 1u);
}

TEST_F(TimeManagerTest, TickStartedInsideATickIsRefused) {
    Probe probe;
    // If accepted, this would move the clock to 100.5 and call the zero-interval probe again from
    // inside itself, without end.
    probe.onTick = [&] { timers().update(100); };
    timers().addCerterTimeCB(&Probe::tick, &probe, 0, true);
    timers().update(0.5f);
    EXPECT_FLOAT_EQ(timers().getPastTime(), 0.5f);
    EXPECT_EQ(probe.calls.size(), 1u);
}

TEST_F(TimeManagerTest, DirectorTicksTheServiceOncePerFrameUntilItIsDestroyed) {
    Probe probe;
    // Kept because the address is needed as the scheduler's key after the service is gone; by then
    // timers() would create a new service. It is only compared, not dereferenced.
    TimeManager* service = &timers();
    EXPECT_TRUE(engine::Director::instance().scheduler().isScheduled(service, engine::Scheduler::UpdateKey));
    timers().addCerterTimeCB(&Probe::tick, &probe, 0.5f, true);
    engine::HeadlessRunner runner(0.25f);
    // Four frames of 0.25 bring the clock to exactly 1.0, with calls at 0.5 and 1.0.
    runner.runFrames(4);
    EXPECT_FLOAT_EQ(timers().getPastTime(), 1.0f);
    EXPECT_EQ(probe.calls.size(), 2u);
    FvSingleton<TimeManager>::DestroyInstance();
    EXPECT_FALSE(engine::Director::instance().scheduler().isScheduled(service, engine::Scheduler::UpdateKey));
    // The probe outlives the service, so a scheduler entry left behind would show up here as
    // further calls.
    runner.runFrames(4);
    EXPECT_EQ(probe.calls.size(), 2u);
}

}  // namespace
