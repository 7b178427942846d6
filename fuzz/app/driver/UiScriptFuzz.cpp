// Feeds arbitrary bytes to the UI script parser (a script is outside input: a file named on the command
// line) and checks what must hold: a parsed script has its commands in line order, each with its text as
// written; a refusal is one line naming the file and a line of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/driver/Script.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<driver::Script> script = driver::parseScript(input, "f.ui", error);
    std::size_t lines = 1;
    for (char c : input) lines += c == '\n';
    if (script) {
        int previous = 0;
        for (const driver::Command& command : script->commands) {
            check(command.line > previous && static_cast<std::size_t>(command.line) <= lines);
            check(!command.source.empty() && input.find(command.source) != std::string_view::npos);
            check(command.exitStatus >= 0 && command.exitStatus <= 63);
            check(!command.hasDuration || command.duration.inFrames || command.duration.seconds >= 0);
            previous = command.line;
        }
    } else {
        check(error.rfind("f.ui:", 0) == 0 && error.find('\n') == std::string::npos);
    }
    driver::Selector selector;
    std::string reason;
    if (driver::parseSelector(input, selector, reason)) {
        check(!selector.steps.empty());
        for (const std::string& step : selector.steps) check(!step.empty());
    }
    driver::Duration duration;
    if (driver::parseDuration(input, duration))
        check(duration.inFrames || (duration.seconds >= 0 && duration.seconds <= 86400));
    return 0;
}
