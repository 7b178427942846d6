// The UI script language of the driver: one command a line (UTF-8), '#' comments outside quotes (a '#'
// that starts a word), arguments split by spaces, texts in double quotes (escapes \" \\ \n) or @KEY (a
// script string value), durations 250ms, 2s or 30f (frames). A script is parsed whole before the first
// frame, so a mistake anywhere is found before the program does anything.
// "print SELECTOR" writes the one visible match's text to standard output as "print SELECTOR TEXT", for a
// test to read what the program showed.
#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Geometry.h"
#include "engine/scene/Event.h"

namespace driver {

// A text argument: a literal, or the key of a script string value looked up when the command runs.
struct Text {
    std::string value;
    bool scriptKey = false;
};

struct Duration {
    double seconds = 0;
    unsigned frames = 0;
    bool inFrames = false;
};

// name(:name)*, optionally [key=value] on the last step. Each step matches named nodes at any depth under
// the previous step's matches (the first under the scene).
struct Selector {
    std::vector<std::string> steps;
    bool hasFilter = false;
    std::string filterKey;
    std::string filterValue;
    std::string source;  // as written
};

enum class StateKind { Visible, Enabled, Checked, Text, Contains, Matches, Image };

struct State {
    StateKind kind = StateKind::Visible;
    bool negated = false;
    Text argument;
    // Compiled when parsed for a literal pattern; a pattern from a script value compiles when it runs.
    std::shared_ptr<const std::regex> pattern;
};

enum class CommandKind {
    Wait,
    Expect,
    Press,
    Type,
    Key,
    Sleep,
    WaitLog,
    Screenshot,
    App,
    Report,
    Print,
    Limit,
    Exit,
    // The table's commands (TableCommands.h).
    Tap,
    Drag,
    Hold,
    Autoplay,
    DropConnection,
    TapCard
};

struct Command {
    CommandKind kind = CommandKind::Wait;
    int line = 0;
    // The command as written (comment and outer spaces removed), for the failure line.
    std::string source;
    Selector selector;
    State state;
    Text text;  // type, wait log, screenshot, report
    // wait's "within", sleep's and limit's duration.
    Duration duration;
    bool hasDuration = false;
    engine::KeyCode key = engine::KeyCode::None;
    bool background = false;  // app background (else foreground)
    int exitStatus = 0;
    // tap, drag and hold: the match (in walk order among the visible ones), drag's movement, whether hold
    // slides off before it releases (its time is duration); autoplay's mode.
    int matchIndex = 0;
    engine::Vec2 dragBy;
    bool holdOff = false;
    std::string mode;
    // tap-card: the card byte of the local hand to touch.
    uint8_t card = 0;
};

struct Script {
    std::string fileName;  // the name failure lines begin with
    std::vector<Command> commands;
};

// The defaults: a wait gives up after 10 s, the whole script after 120 s (both wall clock).
inline constexpr double kDefaultWaitSeconds = 10.0;
inline constexpr double kDefaultLimitSeconds = 120.0;

// Parses a script; on failure returns nullopt and sets error to "FILE:LINE: COMMAND: REASON".
std::optional<Script> parseScript(std::string_view content, const std::string& fileName, std::string& error);
// Reads and parses the file at path (at most 1 MiB); failure lines start with its base name.
std::optional<Script> loadScript(const std::string& path, std::string& error);

// The duration as written: "2s", "250ms", "1.5s", "30f". False for anything else (negative, empty,
// no unit, beyond a day).
bool parseDuration(std::string_view text, Duration& duration);
// Compiles an ECMAScript pattern; false with a reason when it does not compile, is longer than 1000
// bytes, repeats by more than 1000 ("a{5000}") or refers back beyond group 99, which the standard
// library's compiler cannot bound.
bool compilePattern(const std::string& text, std::shared_ptr<const std::regex>& pattern, std::string& reason);
// A selector as written; false with a reason for an empty step, a bad filter or stray brackets.
bool parseSelector(std::string_view text, Selector& selector, std::string& reason);

}  // namespace driver
