// Process-wide singletons: FvSingleton<T> creates its one T lazily on Instance(); FvSingletonBase<B> lets
// generic code reach the one instance of a concrete class through its base B and never creates one.
// Main thread only.
#pragma once

#include <type_traits>

#include "engine/Ref.h"

// T derives from FvSingleton<T>. Constructing a T (by Instance() or directly) registers it; its
// destruction clears the registration, so the next Instance() creates a fresh one.
template <class T>
class FvSingleton {
public:
    FvSingleton(const FvSingleton&) = delete;
    FvSingleton& operator=(const FvSingleton&) = delete;

    // The instance, created with T's default constructor on first use.
    static T& Instance() {
        if (!ms_pkInstance) new T();
        return *static_cast<T*>(ms_pkInstance);
    }
    // The instance if one exists, else null; never creates one (for teardown paths).
    static T* InstanceIfExists() { return ms_pkInstance ? static_cast<T*>(ms_pkInstance) : nullptr; }
    // Destroys the instance if there is one (engine objects drop their creation reference instead).
    static void DestroyInstance() {
        T* instance = InstanceIfExists();
        if (!instance) return;
        if constexpr (std::is_base_of_v<engine::Ref, T>)
            instance->release();
        else
            delete instance;
    }

protected:
    // The pointer is kept as the base and converted when read, because converting this to T inside the
    // base constructor would name a T that does not exist yet.
    FvSingleton() { ms_pkInstance = this; }
    ~FvSingleton() {
        if (ms_pkInstance == this) ms_pkInstance = nullptr;
    }

private:
    static inline FvSingleton* ms_pkInstance = nullptr;
};

// B derives from FvSingletonBase<B>; the last B constructed is the one reached, until it is destroyed.
template <class B>
class FvSingletonBase {
public:
    FvSingletonBase(const FvSingletonBase&) = delete;
    FvSingletonBase& operator=(const FvSingletonBase&) = delete;

    // The concrete instance through its base, or null when none exists.
    static B* InstanceBase() { return ms_pkInstanceBase ? static_cast<B*>(ms_pkInstanceBase) : nullptr; }

protected:
    FvSingletonBase() { ms_pkInstanceBase = this; }
    ~FvSingletonBase() {
        if (ms_pkInstanceBase == this) ms_pkInstanceBase = nullptr;
    }

private:
    static inline FvSingletonBase* ms_pkInstanceBase = nullptr;
};
