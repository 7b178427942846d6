// Intrusive reference counting for engine objects, and the autorelease pool the director drains after
// every frame. Main thread only: counts are not atomic.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace engine {

// A new object starts with one reference, owned by its creator. release() deletes it when the count
// reaches zero; autorelease() hands that reference to the pool, which releases it at the end of the frame
// (so an object created with create() lives at least until then unless someone retains it).
class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void retain();
    // Deletes the object when the last reference goes. Releasing an object whose count is already zero is
    // a programming error: it is logged and ignored rather than freeing twice.
    void release();
    // Queues one release for the end of the current frame; returns this for chaining.
    Ref* autorelease();
    unsigned referenceCount() const { return m_referenceCount; }

protected:
    Ref() = default;
    virtual ~Ref();

private:
    unsigned m_referenceCount = 1;
};

// The pool of deferred releases. The director drains it at the end of each frame; tests may drain it
// themselves. An object autoreleased twice is released twice (each call hands over one reference).
class AutoreleasePool {
public:
    static AutoreleasePool& instance();

    void add(Ref* object);
    // Releases every queued reference. Objects autoreleased while draining (from destructors) are
    // released in the same drain.
    void drain();
    std::size_t size() const { return m_objects.size(); }
    bool contains(const Ref* object) const;

private:
    std::vector<Ref*> m_objects;
};

// An owning handle: retains what it holds, releases it when reset or destroyed.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) : m_object(object) {  // NOLINT: implicit on purpose, like a raw pointer
        if (m_object) m_object->retain();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
    RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& other) {
        RefPtr copy(other);
        std::swap(m_object, copy.m_object);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    void reset() {
        if (T* object = std::exchange(m_object, nullptr)) object->release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const RefPtr& other) const { return m_object == other.m_object; }
    bool operator==(const T* other) const { return m_object == other; }

private:
    T* m_object = nullptr;
};

// Creates an object whose creation reference is already handed to the pool (the usual create() pattern).
template <class T, class... Args>
T* makeAutoreleased(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    object->autorelease();
    return object;
}

}  // namespace engine
