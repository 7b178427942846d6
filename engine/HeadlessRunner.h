// Runs the director's frames with no window: a fixed number of frames with a fixed dt, or frames until a
// condition holds. Used by tests and by the program's headless mode.
#pragma once

#include <functional>

namespace engine {

class HeadlessRunner {
public:
    using Predicate = std::function<bool()>;

    explicit HeadlessRunner(float fixedDeltaTime = 1.0f / 60.0f) : m_fixedDeltaTime(fixedDeltaTime) {}

    // Runs count frames of the fixed dt (fewer when the director ends). Returns the frames run.
    unsigned runFrames(unsigned count);
    // Runs frames of the fixed dt until predicate is true (checked before each frame) or maxFrames ran.
    // Returns whether the predicate became true.
    bool runFramesUntil(const Predicate& predicate, unsigned maxFrames);
    // Runs frames in real time (about 1 ms apart, dt measured on the steady clock) until predicate is true
    // or timeoutSeconds passed; for tests whose frames must follow real time (sockets, time-outs).
    bool runUntil(const Predicate& predicate, double timeoutSeconds);
    // Runs frames in real time for the given seconds.
    void runFor(double seconds);

    float fixedDeltaTime() const { return m_fixedDeltaTime; }
    unsigned long framesRun() const { return m_framesRun; }

private:
    float m_fixedDeltaTime;
    unsigned long m_framesRun = 0;
};

}  // namespace engine
