// The UI driver: runs a parsed UI script inside the program, one step each frame in the director's
// injection phase (right after the platform's input), injecting touches and keys through the director's
// event dispatcher, so a script acts alike headless and in a window. It ends the director when the script
// ends, fails or passes its limit; the program's exit status is then status().
//
// Waits, "within" and the limit are wall clock; "sleep" follows the frame clock (time-scaled dt). At most
// kCommandsPerFrame commands that do not wait run in one frame. A failure logs the visible named widgets
// (at most 100) and keeps one line, FILE:LINE: COMMAND: REASON, which the program writes last on stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver/Script.h"
#include "engine/Geometry.h"
#include "engine/Log.h"
#include "engine/Ref.h"

namespace engine {
class Node;
}

namespace driver {

enum Status : int {
    kEnded = 0,
    kFailed = 1,
    kUnparsable = 2,
    kLimitPassed = 4,
    kProgramEnded = 5,
};

// The widgets a selector denotes, and why a state does not hold.
struct Evaluation {
    bool holds = false;
    std::string reason;
};

// All nodes under root the selector denotes, in walk order, each once.
std::vector<engine::Node*> findMatches(engine::Node* root, const Selector& selector);
// The name a selector step matches: the widget record's name, else the node's own name.
bool nodeHasName(const engine::Node* node, std::string_view name);
// Whether state holds for the matches (visible: any match visible; the rest: exactly one visible match).
// text resolves @KEY arguments; a script key that is missing makes the state fail with a reason.
Evaluation evaluateState(const std::vector<engine::Node*>& matches, const State& state);

class UiDriver : public engine::LogObserver {
public:
    static constexpr std::size_t kCommandsPerFrame = 64;
    static constexpr std::size_t kListedWidgets = 100;
    // The touch id the driver taps with, clear of the mouse (0) and the first real fingers.
    static constexpr int kTouchId = 10;

    explicit UiDriver(Script script);
    ~UiDriver() override;
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // Becomes the director's injection hook and the log's observer; uninstall undoes both (the destructor
    // too).
    void install();
    void uninstall();

    // One frame's work (the injection hook calls it with the frame's dt).
    void step(float dt);
    // The program's loop ended: a script still running ends with kProgramEnded.
    void programEnded();

    bool finished() const { return m_finished; }
    int status() const { return m_status; }
    // The failure line; empty unless the script failed, passed its limit or the program ended first.
    const std::string& failureLine() const { return m_failureLine; }
    std::size_t nextCommand() const { return m_index; }

    void onLogLine(engine::LogLevel level, std::string_view text) override;

private:
    using Clock = std::chrono::steady_clock;
    enum class Progress { Done, Pending, Failed };

    Progress run(const Command& command, float dt);
    Progress runWait(const Command& command);
    Progress runTap(const Command& command);
    // tap, drag, hold, autoplay and drop-connection (TableCommands.cpp).
    Progress runTableCommand(const Command& command, float dt);
    Progress runHold(const Command& command, float dt);
    engine::Vec2 offWidgetPoint(engine::Node* target) const;
    Progress runWaitLog(const Command& command);
    Progress runScreenshot(const Command& command);
    void report(const Command& command);
    bool waitTimedOut(const Command& command, double& seconds) const;
    bool resolve(const Text& text, std::string& value);
    void fail(const Command& command, const std::string& reason);
    void finish(int status);
    void logVisibleWidgets();
    void startCommand();

    Script m_script;
    std::size_t m_index = 0;
    bool m_installed = false;
    bool m_started = false;
    bool m_finished = false;
    int m_status = kEnded;
    std::string m_failureLine;
    std::string m_reason;  // set by a command part that fails
    Clock::time_point m_scriptStart;
    double m_limitSeconds = kDefaultLimitSeconds;

    // The command in progress.
    bool m_commandStarted = false;
    Clock::time_point m_commandStart;
    unsigned m_commandFrames = 0;
    double m_slept = 0;
    int m_phase = 0;
    engine::Vec2 m_tapPoint;
    engine::Vec2 m_offPoint;
    std::string m_text;
    // Shared with the renderer's capture callback, which may outlive a driver that ended meanwhile.
    struct Capture {
        bool done = false;
        bool saved = false;
    };
    std::shared_ptr<Capture> m_capture;

    // Log lines since the last "wait log" match (a bounded window; older lines are dropped).
    std::mutex m_logMutex;
    std::deque<std::string> m_logLines;
};

}  // namespace driver
