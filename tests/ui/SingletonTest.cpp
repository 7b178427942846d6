// Lazy singletons, singletons reached through a base, and weak references nulled when their object dies.
#include <gtest/gtest.h>

#include "ui/FvReferencePtrList.h"
#include "ui/FvSingleton.h"

namespace {

// The static count outlives every instance while value belongs to one, so together they tell a
// reused object from a new one.
class Counter : public FvSingleton<Counter> {
public:
    Counter() { ++constructed; }
    static inline int constructed = 0;
    int value = 0;
};

TEST(FvSingleton, CreatesOnFirstUseOnlyAndAgainAfterDestruction) {
    // Clears any instance left by an earlier test. The count has to be reset separately, because
    // destroying the instance does not touch it.
    FvSingleton<Counter>::DestroyInstance();
    Counter::constructed = 0;
    EXPECT_EQ(Counter::InstanceIfExists(), nullptr);
    Counter::Instance().value = 5;
    EXPECT_EQ(Counter::Instance().value, 5);
    EXPECT_EQ(Counter::constructed, 1);
    FvSingleton<Counter>::DestroyInstance();
    EXPECT_EQ(Counter::InstanceIfExists(), nullptr);
    // 0 instead of the 5 stored above shows that this is a new object, not the old one brought
    // back.
    EXPECT_EQ(Counter::Instance().value, 0);
    EXPECT_EQ(Counter::constructed, 2);
    FvSingleton<Counter>::DestroyInstance();
}

TEST(FvSingleton, DirectlyConstructedInstanceIsTheOneReturned) {
    FvSingleton<Counter>::DestroyInstance();
    // Construction alone must register the object; otherwise Instance() would create a second
    // Counter at another address.
    auto* made = new Counter();
    EXPECT_EQ(&Counter::Instance(), made);
    // A plain delete must clear the stored pointer just as DestroyInstance does, or the next
    // lookup would return a dangling address.
    delete made;
    EXPECT_EQ(Counter::InstanceIfExists(), nullptr);
}

// A base reached generically, at a non-zero offset inside the concrete class.
class Padding {
public:
    virtual ~Padding() = default;
    long padding[3] = {};
};
class ManagerBase : public FvSingletonBase<ManagerBase> {
public:
    virtual ~ManagerBase() = default;
    virtual int kind() const = 0;
};
// Padding comes first, so the ManagerBase part does not start at the object's own address. Storing
// that address unadjusted would make kind() go through the wrong part of the object.
class ConcreteManager : public Padding, public ManagerBase {
public:
    int kind() const override { return 310; }
};

TEST(FvSingletonBase, ReachesTheConcreteInstanceThroughItsBaseAndNeverCreatesOne) {
    EXPECT_EQ(ManagerBase::InstanceBase(), nullptr);
    {
        ConcreteManager manager;
        // The cast applies the base offset before comparing. It is an ASSERT because the next
        // check dereferences the pointer.
        ASSERT_EQ(ManagerBase::InstanceBase(), static_cast<ManagerBase*>(&manager));
        EXPECT_EQ(ManagerBase::InstanceBase()->kind(), 310);
    }
    EXPECT_EQ(ManagerBase::InstanceBase(), nullptr);
}

struct Target {
    int id = 0;
};

TEST(FvReferencePtrList, ClearNullsEveryReference) {
    Target target;
    FvDoubleLinkNode2<Target> first(&target), second(&target);
    FvReferencePtrList<Target> references;
    // The list links the node itself, which is why clearing the list later shows up in first and
    // second.
    references._AddReference(first);
    references._AddReference(second);
    EXPECT_FALSE(references.empty());
    references._ClearReference();
    EXPECT_TRUE(references.empty());
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_FALSE(first.isLinked());
}

TEST(FvReferencePtrList, DyingListNullsAndHolderDyingFirstUnlinks) {
    Target target;
    FvDoubleLinkNode2<Target> survivor(&target);
    {
        FvReferencePtrList<Target> references;
        references._AddReference(survivor);
        {
            // Dies while the list is still alive, so its destructor has to unlink it. Otherwise
            // the list would later write into a node that no longer exists.
            FvDoubleLinkNode2<Target> shortLived(&target);
            references._AddReference(shortLived);
        }
        references._AddReference(survivor);  // re-adding moves it to the front, still one entry
    }
    EXPECT_EQ(survivor.get(), nullptr);
    EXPECT_FALSE(survivor.isLinked());
}

TEST(FvReferencePtrList, AddingMovesANodeBetweenLists) {
    Target first, second;
    FvDoubleLinkNode2<Target> node(&first);
    FvReferencePtrList<Target> firstList, secondList;
    firstList._AddReference(node);
    // Retargeted while still linked in firstList; the following add has to take it out of there.
    node.set(&second);
    secondList._AddReference(node);
    EXPECT_TRUE(firstList.empty());
    // If firstList still held the node, this would null it even though it now refers to second.
    firstList._ClearReference();
    EXPECT_EQ(node.get(), &second);
    secondList._ClearReference();
    EXPECT_EQ(node.get(), nullptr);
}

}  // namespace
