// The driver's table commands: touches of the first finger, the autoplay switch and the dropped connection.
#include "app/driver/TableCommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/driver/UiDriver.h"
#include "engine/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace driver {

namespace {

// Borrowed, never deleted here, and null until setGameHooks is called. The registered object must
// stay alive while commands may run.
IGameHooks* s_hooks = nullptr;

// Accepts a signed decimal number from -10000 to 10000 that fills the whole text. value is
// unchanged on failure.
bool parseNumber(const std::string& text, float& value) {
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
        std::fabs(number) > 10000)
        return false;
    value = float(number);
    return true;
}

}  // namespace

// Replaces the earlier hooks. With null, autoplay, drop-connection and tap-card fail with a
// reason, while tap, drag and hold still work.
void setGameHooks(IGameHooks* hooks) {
    s_hooks = hooks;
}
IGameHooks* gameHooks() {
    return s_hooks;
}

// Has to agree with parseTableCommand, whose last branch takes any verb it does not recognise for
// a drag. A verb added here needs its own branch there.
bool isTableCommand(std::string_view verb) {
    return verb == "tap" || verb == "drag" || verb == "hold" || verb == "autoplay" ||
           verb == "drop-connection" || verb == "tap-card";
}

// arguments holds the words after the verb, all of them unquoted. Every branch checks the count
// before it reads an element, because parseCommand does no further check on them.
bool parseTableCommand(std::string_view verb, const std::vector<std::string>& arguments, Command& command,
                       std::string& reason) {
    auto count = [&](size_t wanted) {
        if (arguments.size() == wanted) return true;
        // With too many arguments, arguments[wanted] is the first surplus one.
        reason = arguments.size() < wanted ? "missing argument" : "unexpected " + arguments[wanted];
        return false;
    };
    if (verb == "drop-connection") {
        command.kind = CommandKind::DropConnection;
        return count(0);
    }
    if (verb == "tap-card") {
        command.kind = CommandKind::TapCard;
        // Either the card alone or the card with "within D", as in tap-card 1a within 5s; two
        // arguments are never valid.
        if (arguments.size() != 1 && arguments.size() != 3) {
            reason = arguments.empty() ? "missing argument" : "tap-card HEX [within D] expected";
            return false;
        }
        const std::string& hex = arguments[0];
        unsigned value = 0;
        auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        // Exactly two digits are required, so 5 must be written 05, and the value is at most 255,
        // which fits the uint8_t below. 00 is refused.
        if (hex.size() != 2 || error != std::errc() || end != hex.data() + hex.size() || value == 0) {
            reason = "a card byte of two hexadecimal digits (01 to ff) expected";
            return false;
        }
        command.card = uint8_t(value);
        if (arguments.size() == 3) {
            if (arguments[1] != "within" || !parseDuration(arguments[2], command.duration)) {
                reason = "only \"within D\" may follow";
                return false;
            }
            command.hasDuration = true;
        }
        return true;
    }
    if (verb == "autoplay") {
        command.kind = CommandKind::Autoplay;
        if (!count(1)) return false;
        if (arguments[0] != "take" && arguments[0] != "pass" && arguments[0] != "off") {
            reason = "autoplay take, pass or off expected";
            return false;
        }
        command.mode = arguments[0];
        return true;
    }
    if (verb == "hold") {
        command.kind = CommandKind::Hold;
        if (arguments.size() < 2 || arguments.size() > 3) {
            reason = arguments.size() < 2 ? "missing argument" : "unexpected " + arguments[3];
            return false;
        }
        if (!parseDuration(arguments[1], command.duration)) {
            reason = "bad duration " + arguments[1];
            return false;
        }
        command.hasDuration = true;
        if (arguments.size() == 3) {
            // The optional third word makes the finger slide off the widget before it is lifted;
            // runHold acts on holdOff.
            if (arguments[2] != "off") {
                reason = "only off may follow the duration";
                return false;
            }
            command.holdOff = true;
        }
    } else {
        command.kind = verb == "tap" ? CommandKind::Tap : CommandKind::Drag;
        // tap takes a selector, drag a selector and two distances.
        if (!count(verb == "tap" ? 1 : 3)) return false;
    }
    std::string path = arguments[0];
    // Shared by tap, drag and hold. The number follows the whole selector, filter included:
    // A[k=v]#2 is split into A[k=v] and 2. It must be cut off before parseSelector, which wants
    // ']' as the last character. Without a '#', matchIndex stays 0, the first visible match.
    const size_t hash = path.rfind('#');
    if (hash != std::string::npos) {
        const std::string number = path.substr(hash + 1);
        int index = -1;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
        if (error != std::errc() || end != number.data() + number.size() || index < 0 || index > 999) {
            reason = "a match number 0 to 999 expected after #";
            return false;
        }
        command.matchIndex = index;
        path = path.substr(0, hash);
    }
    if (!parseSelector(path, command.selector, reason)) return false;
    if (command.kind == CommandKind::Drag &&
        (!parseNumber(arguments[1], command.dragBy.x) || !parseNumber(arguments[2], command.dragBy.y))) {
        reason = "drag needs two numbers (-10000 to 10000)";
        return false;
    }
    return true;
}

// A point beside the widget's box on the side of the screen's middle, so that it lies off the widget and
// on the screen.
engine::Vec2 UiDriver::offWidgetPoint(engine::Node* target) const {
    const engine::Size& size = target->getContentSize();
    // Two opposite corners of the box in world space. Either may be the left one, for instance
    // when the node is mirrored, hence the min and max below.
    const engine::Vec2 low = target->convertToWorldSpace({0, 0});
    const engine::Vec2 high = target->convertToWorldSpace({size.width, size.height});
    const float middle = engine::Director::instance().winSize().width / 2;
    constexpr float kMargin = 20;
    // With a middle of 640, a tap at 1000 and a box from 950 to 1050, x is 950 - 20 = 930. A tap
    // left of the middle goes past the right edge instead.
    const float x =
        m_tapPoint.x > middle ? std::min(low.x, high.x) - kMargin : std::max(low.x, high.x) + kMargin;
    return {x, m_tapPoint.y};
}

// Continues a hold whose touch has already begun. Phase 1 waits for the time to pass; phase 2,
// reached only with holdOff, lifts the finger beside the widget.
UiDriver::Progress UiDriver::runHold(const Command& command, float dt) {
    constexpr int kFirstFinger = 0;
    engine::EventDispatcher& dispatcher = engine::Director::instance().eventDispatcher();
    if (m_phase == 2) {
        dispatcher.touchEnded(kFirstFinger, m_offPoint);
        return Progress::Done;
    }
    // Adds up the frame times for durations in seconds. Durations in frames are compared with
    // m_commandFrames instead.
    m_slept += dt;
    const bool held = command.duration.inFrames ? m_commandFrames >= command.duration.frames
                                                : m_slept >= command.duration.seconds;
    if (!held) return Progress::Pending;
    if (!command.holdOff) {
        dispatcher.touchEnded(kFirstFinger, m_tapPoint);
        return Progress::Done;
    }
    // The slide and the release happen in separate calls, so the move is delivered a step before
    // the touch ends.
    dispatcher.touchMoved(kFirstFinger, m_offPoint);
    m_phase = 2;
    return Progress::Pending;
}

// Called again for as long as it returns Pending; m_phase remembers how far the gesture has got
// and must be 0 when a command starts. No call sends more than one touch event, so a gesture is
// spread over several steps.
UiDriver::Progress UiDriver::runTableCommand(const Command& command, float dt) {
    if (command.kind == CommandKind::Autoplay || command.kind == CommandKind::DropConnection) {
        if (!s_hooks) {
            m_reason = "the program has no table to drive";
            return Progress::Failed;
        }
        // These two act at once through the hooks and need no phases.
        const bool done = command.kind == CommandKind::Autoplay ? s_hooks->setAutoplay(command.mode)
                                                                : s_hooks->dropConnection();
        if (!done) m_reason = command.kind == CommandKind::Autoplay ? "no table" : "no connection to drop";
        return done ? Progress::Done : Progress::Failed;
    }
    // The table's touch layer takes the first finger only.
    constexpr int kFirstFinger = 0;
    engine::EventDispatcher& dispatcher = engine::Director::instance().eventDispatcher();
    if (command.kind == CommandKind::TapCard) {
        // Second step of a card tap: lifts the finger where it went down, without asking for the
        // card's position again.
        if (m_phase == 1) {
            dispatcher.touchEnded(kFirstFinger, m_tapPoint);
            return Progress::Done;
        }
        if (!s_hooks) {
            m_reason = "the program has no table to drive";
            return Progress::Failed;
        }
        // The hook writes the touch point into m_tapPoint. While it finds no such card the command
        // stays pending and asks again at the next step, until the wait times out.
        if (!s_hooks->handCardPoint(command.card, m_tapPoint)) {
            double seconds = 0;
            if (!waitTimedOut(command, seconds)) return Progress::Pending;
            char after[96];
            if (command.hasDuration && command.duration.inFrames)
                std::snprintf(after, sizeof after,
                              "timed out after %u frames, no selectable %02x in the hand",
                              command.duration.frames, unsigned(command.card));
            else
                std::snprintf(after, sizeof after, "timed out after %.1f s, no selectable %02x in the hand",
                              seconds, unsigned(command.card));
            m_reason = after;
            return Progress::Failed;
        }
        dispatcher.touchBegan(kFirstFinger, m_tapPoint);
        m_phase = 1;
        return Progress::Pending;
    }
    // tap: press, then release in phase 1. drag: press, two moves in phases 1 and 2, release in
    // phase 3.
    const int lastPhase = command.kind == CommandKind::Tap ? 1 : 3;
    // Must come before the general phases, which would treat a hold as a drag.
    if (m_phase > 0 && command.kind == CommandKind::Hold) return runHold(command, dt);
    if (m_phase > 0) {
        if (m_phase == lastPhase) {
            dispatcher.touchEnded(kFirstFinger, m_tapPoint + command.dragBy);
            return Progress::Done;
        }
        // Phase 1 moves half the way and phase 2 all of it: a drag by 100 passes 50, then 100, and
        // is released at 100.
        dispatcher.touchMoved(kFirstFinger, m_tapPoint + command.dragBy * (float(m_phase) / 2.0f));
        ++m_phase;
        return Progress::Pending;
    }
    std::vector<engine::Node*> visible;
    // Hidden matches are left out before counting, so the number after '#' refers to visible nodes
    // only.
    for (engine::Node* node : findMatches(engine::Director::instance().getRunningScene(), command.selector))
        if (node->isVisibleInTree()) visible.push_back(node);
    // Counting starts at 0, so #2 needs three visible matches. Unlike tap-card this fails at once;
    // a script has to wait for the widget beforehand.
    if (size_t(command.matchIndex) >= visible.size()) {
        m_reason = std::to_string(visible.size()) + " visible matches, #" +
                   std::to_string(command.matchIndex) + " needed";
        return Progress::Failed;
    }
    engine::Node* target = visible[size_t(command.matchIndex)];
    const engine::Size& size = target->getContentSize();
    // The centre of the widget in world space. It is stored because later steps use only the saved
    // points, so the node may move or go away after the press.
    m_tapPoint = target->convertToWorldSpace({size.width / 2, size.height / 2});
    // Needs m_tapPoint from the line above, and has to be worked out while target is still at
    // hand.
    if (command.kind == CommandKind::Hold) m_offPoint = offWidgetPoint(target);
    dispatcher.touchBegan(kFirstFinger, m_tapPoint);
    m_phase = 1;
    return Progress::Pending;
}

}  // namespace driver
