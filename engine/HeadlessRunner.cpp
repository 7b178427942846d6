// Headless frame driving: fixed-dt frames for logic tests, real-time frames for network tests.
#include "engine/HeadlessRunner.h"

#include <chrono>
#include <thread>

#include "engine/Director.h"

namespace engine {

// Drives the director without a window, either through a bounded number of fixed-dt frames or in
// real time until a condition or a deadline is met. The loops stop once the director has ended,
// and m_framesRun adds up frames across calls.
unsigned HeadlessRunner::runFrames(unsigned count) {
    Director& director = Director::instance();
    unsigned run = 0;
    while (run < count && !director.isEnded()) {
        director.mainLoop(m_fixedDeltaTime);
        ++run;
        ++m_framesRun;
    }
    return run;
}

bool HeadlessRunner::runFramesUntil(const Predicate& predicate, unsigned maxFrames) {
    Director& director = Director::instance();
    for (unsigned run = 0; run < maxFrames; ++run) {
        if (predicate()) return true;
        if (director.isEnded()) return false;
        director.mainLoop(m_fixedDeltaTime);
        ++m_framesRun;
    }
    // Sees the effect of the last frame; with maxFrames 0 it is the only test.
    return predicate();
}

bool HeadlessRunner::runUntil(const Predicate& predicate, double timeoutSeconds) {
    Director& director = Director::instance();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        // Tested before the deadline, so a timeout of 0 still gets one test.
        if (predicate()) return true;
        if (director.isEnded() || std::chrono::steady_clock::now() >= deadline) return false;
        director.mainLoop();
        ++m_framesRun;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HeadlessRunner::runFor(double seconds) {
    // The predicate stays false, leaving the deadline or the director's end to stop the loop.
    runUntil([] { return false; }, seconds);
}

}  // namespace engine
