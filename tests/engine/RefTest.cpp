// Reference counts, the autorelease pool and the owning handle.
#include <gtest/gtest.h>

#include "engine/Ref.h"

namespace {

// Checks reference counting through destructor side effects: each object carries a pointer to a
// counter in the test body and bumps it when deleted, so deletion can be observed without touching
// the dead object. An object begins with one reference, which the test either releases by hand or
// leaves to the autorelease pool, which gives it up at the drain. The pool is shared by the tests,
// so those that use it drain it while their counters are still in scope.
struct Counted : engine::Ref {
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }
    int* m_destroyed;
};

TEST(Ref, ReleaseOfTheLastReferenceDeletes) {
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(object->referenceCount(), 1u);
    object->retain();
    object->release();
    EXPECT_EQ(destroyed, 0);
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Ref, AutoreleasedObjectLivesUntilTheDrainUnlessRetained) {
    int destroyed = 0;
    auto* kept = engine::makeAutoreleased<Counted>(&destroyed);
    auto* dropped = engine::makeAutoreleased<Counted>(&destroyed);
    EXPECT_TRUE(engine::AutoreleasePool::instance().contains(kept));
    kept->retain();
    engine::AutoreleasePool::instance().drain();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->referenceCount(), 1u);
    EXPECT_FALSE(engine::AutoreleasePool::instance().contains(dropped));
    kept->release();
    EXPECT_EQ(destroyed, 2);
}

TEST(Ref, ObjectsAutoreleasedDuringTheDrainAreReleasedInIt) {
    struct Chain : engine::Ref {
        explicit Chain(int* destroyed) : m_destroyed(destroyed) {}
        ~Chain() override {
            ++*m_destroyed;
            // Joins the pool while that pool is being drained; the count of 2 below is reached
            // only if the same drain releases this object too.
            engine::makeAutoreleased<Counted>(m_destroyed);
        }
        int* m_destroyed;
    };
    int destroyed = 0;
    engine::makeAutoreleased<Chain>(&destroyed);
    engine::AutoreleasePool::instance().drain();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(engine::AutoreleasePool::instance().size(), 0u);
}

TEST(Ref, RefPtrRetainsWhileHeld) {
    int destroyed = 0;
    engine::RefPtr<Counted> first(engine::makeAutoreleased<Counted>(&destroyed));
    engine::AutoreleasePool::instance().drain();
    ASSERT_EQ(destroyed, 0);
    engine::RefPtr<Counted> second = first;
    EXPECT_EQ(first->referenceCount(), 2u);
    first.reset();
    engine::RefPtr<Counted> moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(moved->referenceCount(), 1u);
    moved = nullptr;
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
