// Reference counting and the frame's autorelease pool.
#include "engine/Ref.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine {

Ref::~Ref() = default;

void Ref::retain() {
    ++m_referenceCount;
}

void Ref::release() {
    if (m_referenceCount == 0) {
        Log::write(LogLevel::Error, "Ref::release on an object without references; ignored");
        return;
    }
    if (--m_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::instance().add(this);
    return this;
}

AutoreleasePool& AutoreleasePool::instance() {
    // Never destroyed, like the director: objects released during static destruction may still use it.
    static AutoreleasePool* pool = new AutoreleasePool;
    return *pool;
}

void AutoreleasePool::add(Ref* object) {
    if (object) m_objects.push_back(object);
}

void AutoreleasePool::drain() {
    // Releasing may destroy objects whose destructors autorelease more; keep going until empty.
    while (!m_objects.empty()) {
        std::vector<Ref*> objects;
        objects.swap(m_objects);
        for (Ref* object : objects) object->release();
    }
}

bool AutoreleasePool::contains(const Ref* object) const {
    return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

}  // namespace engine
