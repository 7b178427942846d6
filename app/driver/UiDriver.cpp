// The driver's frame step: selectors against the running scene, states, and each command's progress.
#include "app/driver/UiDriver.h"

#include <cstdio>
#include <fstream>
#include <unordered_set>

#include "engine/Director.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/scene/Application.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Menu.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/TextInput.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"

namespace driver {
namespace {

// Plays a parsed script against the running scene, one engine frame at a time. Once installed, the
// Director's injection hook calls the frame step, which hands the current command to run and moves
// on when it answers Done, stops the script when it answers Failed, and comes back next frame when
// it answers Pending. Commands that span frames keep their progress in members that are reset as
// each command starts. Selectors are turned into nodes first and states are judged on those nodes,
// while log lines are gathered under a mutex for the log waits. Success, failure, the time limit
// and exit all go through finish, which ends the Director.
constexpr std::size_t kLogWindow = 20000;

// Null both when the node carries no such record and when the record's name is empty, so callers
// treat the two alike. The pointer leads into the record itself and lasts no longer than that name
// does.
const std::string* recordName(const engine::Node* node) {
    auto* info = dynamic_cast<WidgetUserInfo*>(node->getUserObject());
    return info && !info->name.empty() ? &info->name : nullptr;
}

// The name shown in reasons and listings: the record's name, the node's, or a plain mark.
std::string displayName(const engine::Node* node) {
    if (const std::string* name = recordName(node)) return *name;
    if (!node->getName().empty()) return node->getName();
    return "(unnamed)";
}

bool isNamed(const engine::Node* node) {
    return recordName(node) || !node->getName().empty();
}

// The named ancestors and the node itself joined as a selector ("KXHomeScence:HomeID").
std::string pathOf(const engine::Node* node) {
    std::string path;
    // Stops below the Scene, whose own name is left out. That fits the lookup, which starts from
    // the scene's children.
    for (const engine::Node* at = node; at && !dynamic_cast<const engine::Scene*>(at); at = at->getParent()) {
        // Unnamed nodes can be skipped without spoiling the selector, because each step of a
        // lookup searches to any depth.
        if (!isNamed(at)) continue;
        path = path.empty() ? displayName(at) : displayName(at) + ":" + path;
    }
    // Empty when neither the node nor an ancestor below the scene has a name; the claim message in
    // runTap then falls back to displayName.
    return path;
}

// Depth-first, parents before children, and the base node itself is not tested. The search goes on
// below a match, so nested nodes of one name are both found. Hidden nodes are collected too;
// visibility is judged later.
void collect(engine::Node* node, std::string_view name, std::vector<engine::Node*>& out,
             std::unordered_set<engine::Node*>& seen) {
    for (engine::Node* child : node->getChildren()) {
        if (nodeHasName(child, name) && seen.insert(child).second) out.push_back(child);
        collect(child, name, out, seen);
    }
}

// Why a node does not count as visible: itself hidden, or the nearest hidden ancestor.
std::string hiddenReason(const engine::Node* node) {
    if (!node->isVisible()) return displayName(node) + " hidden";
    for (const engine::Node* at = node->getParent(); at; at = at->getParent()) {
        if (!at->isVisible()) return "ancestor " + displayName(at) + " hidden";
    }
    // Reached when neither the node nor an ancestor has its own visible flag off, so the cause
    // lies elsewhere than in a hidden node.
    return "not in the running scene";
}

// Keeps a reason on one line and its end recognisable: a quote or backslash gets a backslash
// before it, and a line break becomes the two characters \n. Other control characters pass through
// unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A button is judged by the renderer it displays at this moment, so the answer can change with its
// state. Nodes of other kinds, and those without a texture, give an empty string, which sameImage
// does not match with anything.
std::string imageOf(engine::Node* node) {
    engine::Texture2D* texture = nullptr;
    if (auto* button = dynamic_cast<engine::Button*>(node)) {
        if (engine::Scale9Sprite* shown = button->getDisplayedRenderer()) texture = shown->getTexture();
    } else if (auto* sprite = dynamic_cast<engine::Sprite*>(node)) {
        texture = sprite->getTexture();
    } else if (auto* slice = dynamic_cast<engine::Scale9Sprite*>(node)) {
        texture = slice->getTexture();
    }
    return texture ? texture->sourcePath() : std::string();
}

// A file named by the script names the texture's file when it is its full path or a tail of it at a
// folder boundary ("Head/Head0.png" names ".../assets/Head/Head0.png").
bool sameImage(const std::string& path, const std::string& wanted) {
    // The length test also protects the subtractions below, which are unsigned and would wrap
    // round if the wanted name were longer than the path.
    if (wanted.empty() || path.size() < wanted.size()) return false;
    if (path.compare(path.size() - wanted.size(), wanted.size(), wanted) != 0) return false;
    // Wanted "Head0.png" matches "a/Head0.png", where the character before the tail is '/', but
    // not "a/BigHead0.png", where it is 'g'. Equal lengths are tested first because there is then
    // no character before the tail to read.
    return path.size() == wanted.size() || path[path.size() - wanted.size() - 1] == '/';
}

// Leaves value as it was when the key is missing, so callers must look at the result before using
// it.
bool lookUpString(const std::string& key, std::string& value) {
    auto& strings = ScriptDataManager::S_LIST<std::string>();
    auto found = strings.find(key);
    if (found == strings.end()) return false;
    value = found->second;
    return true;
}

// A node counts as its own ancestor here. runTap relies on that to accept a touch claimed by the
// target itself.
bool isAncestor(const engine::Node* ancestor, const engine::Node* node) {
    for (const engine::Node* at = node; at; at = at->getParent()) {
        if (at == ancestor) return true;
    }
    return false;
}

void collectVisibleNamed(engine::Node* node, std::vector<std::string>& out, std::size_t& total) {
    for (engine::Node* child : node->getChildren()) {
        // A hidden child takes its whole subtree out of the listing, whatever the flags of the
        // nodes below it.
        if (!child->isVisible()) continue;
        if (isNamed(child)) {
            // Counted even once the list is full, so the log can tell how many there are beyond
            // those it names.
            ++total;
            if (out.size() < UiDriver::kListedWidgets) out.push_back(pathOf(child));
        }
        collectVisibleNamed(child, out, total);
    }
}

}  // namespace

// A node with both a record name and a node name answers to either, although listings show the
// record's name first.
bool nodeHasName(const engine::Node* node, std::string_view name) {
    if (const std::string* record = recordName(node); record && *record == name) return true;
    return node->getName() == name;
}

// Narrows step by step: for A:B it gathers the nodes named A at any depth below root, then the
// nodes named B at any depth below those. Root itself is not a match. A null root, as when no
// scene is running, gives an empty list rather than an error.
std::vector<engine::Node*> findMatches(engine::Node* root, const Selector& selector) {
    std::vector<engine::Node*> current;
    if (!root || selector.steps.empty()) return current;
    current.push_back(root);
    for (const std::string& step : selector.steps) {
        std::vector<engine::Node*> next;
        // Shared by all bases of one step. If one A lies inside another, a B below the inner one
        // is reached from both, and this set keeps it from being listed twice and failing the
        // one-match rule.
        std::unordered_set<engine::Node*> seen;
        for (engine::Node* base : current) collect(base, step, next, seen);
        current = std::move(next);
        if (current.empty()) return current;
    }
    // The filter applies to the nodes of the last step only, not to the ancestors named before it.
    // A node without a record or without the key is dropped.
    if (selector.hasFilter) {
        std::erase_if(current, [&](engine::Node* node) {
            WidgetUserInfo* info = WidgetFun::getUserInfo(node);
            const std::string* value = info ? info->find(selector.filterKey) : nullptr;
            return !value || *value != selector.filterValue;
        });
    }
    return current;
}

// Visibility asks whether at least one match is visible; the other states need exactly one visible
// match to look at. The reason is filled for a state that does not hold, so that waits and
// expectations can report it.
Evaluation evaluateState(const std::vector<engine::Node*>& matches, const State& state) {
    Evaluation result;
    std::vector<engine::Node*> visible;
    for (engine::Node* node : matches) {
        if (node->isVisibleInTree()) visible.push_back(node);
    }
    if (state.kind == StateKind::Visible) {
        bool any = !visible.empty();
        // With two visible matches, any is true: plain "visible" holds, and the negated form does
        // not.
        result.holds = any != state.negated;
        if (result.holds) return result;
        if (state.negated) {
            result.reason =
                visible.size() == 1 ? "visible" : std::to_string(visible.size()) + " matches visible";
        } else if (matches.empty()) {
            result.reason = "no node matches";
        } else if (matches.size() == 1) {
            result.reason = hiddenReason(matches[0]);
        } else {
            result.reason = std::to_string(matches.size()) +
                            " matches, none visible (first: " + hiddenReason(matches[0]) + ")";
        }
        return result;
    }
    // This comes before negation is considered, so a negated state such as "not enabled" is not
    // met by a widget that is missing or hidden.
    if (visible.size() != 1) {
        if (visible.empty()) {
            result.reason =
                matches.empty() ? "no node matches" : "no visible match (" + hiddenReason(matches[0]) + ")";
        } else {
            result.reason = std::to_string(visible.size()) + " visible matches, one needed";
        }
        return result;
    }
    engine::Node* node = visible[0];
    std::string wanted;
    if (state.kind != StateKind::Enabled && state.kind != StateKind::Checked) {
        wanted = state.argument.value;
        // Leaves before the negation at the end, so a missing string is reported as such and is
        // not taken for a text that differs.
        if (state.argument.scriptKey && !lookUpString(state.argument.value, wanted)) {
            result.reason = "no script string " + state.argument.value;
            return result;
        }
    }
    bool property = false;
    std::string actual;
    switch (state.kind) {
        // Not reached, since visibility was answered above.
        case StateKind::Visible:
            break;
        case StateKind::Enabled:
            property = WidgetFun::isEnabled(node);
            actual = property ? "enabled" : "not enabled";
            break;
        case StateKind::Checked:
            property = WidgetFun::isChecked(node);
            actual = property ? "checked" : "not checked";
            break;
        case StateKind::Text:
        case StateKind::Contains:
        case StateKind::Matches: {
            std::string text = WidgetFun::getTextStr(node);
            if (state.kind == StateKind::Text) {
                property = text == wanted;
            } else if (state.kind == StateKind::Contains) {
                property = text.find(wanted) != std::string::npos;
            } else {
                // A pattern already held by the state is used as it is. Otherwise it is compiled
                // from the wanted text, which for a script key is known only after the lookup
                // above. That result is not stored, so a wait compiles it again on each check.
                std::shared_ptr<const std::regex> pattern = state.pattern;
                if (!pattern && !compilePattern(wanted, pattern, result.reason)) return result;
                // A search, not a full match: the pattern may hit anywhere in the text and must
                // anchor itself if it means the whole.
                property = std::regex_search(text, *pattern);
            }
            actual = "text is " + quoted(text);
            break;
        }
        case StateKind::Image: {
            std::string image = imageOf(node);
            property = sameImage(image, wanted);
            actual = image.empty() ? "no image file" : "image is " + quoted(image);
            break;
        }
    }
    // A property that is true with negated set gives false, and the reason then says what was
    // really found, for instance "enabled" for a failed "not enabled".
    result.holds = property != state.negated;
    if (!result.holds) result.reason = actual;
    return result;
}

UiDriver::UiDriver(Script script) : m_script(std::move(script)) {}

// The hook captures this object and the log holds a pointer to it, so both must be released before
// it goes.
UiDriver::~UiDriver() {
    uninstall();
}

// Calling it twice does no harm. The object must stay at the same address while installed, as the
// hook and the observer refer to it directly.
void UiDriver::install() {
    if (m_installed) return;
    m_installed = true;
    engine::Log::setObserver(this);
    engine::Director::instance().setInjectionHook([this](float dt) { step(dt); });
}

void UiDriver::uninstall() {
    // A driver that was not installed must not clear an observer or hook that someone else has
    // set.
    if (!m_installed) return;
    m_installed = false;
    engine::Log::setObserver(nullptr);
    engine::Director::instance().setInjectionHook(nullptr);
}

// Takes the same lock as runWaitLog, so lines can arrive from another thread while the list is
// being searched.
void UiDriver::onLogLine(engine::LogLevel, std::string_view text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_logLines.emplace_back(text);
    // The oldest line goes first, so a log wait can look back over at most the last 20000 lines
    // not yet consumed.
    if (m_logLines.size() > kLogWindow) m_logLines.pop_front();
}

// Does nothing after finish, so a result already reached is kept. It does not call the Director's
// end, because the program is already stopping. The failure line names the command that was
// current, or only the script when the index is past the last one.
void UiDriver::programEnded() {
    if (m_finished) return;
    const Command* command = m_index < m_script.commands.size() ? &m_script.commands[m_index] : nullptr;
    m_status = kProgramEnded;
    m_finished = true;
    if (command) {
        m_failureLine = m_script.fileName + ":" + std::to_string(command->line) + ": " + command->source +
                        ": the program ended first";
    } else {
        m_failureLine = m_script.fileName + ": the program ended first";
    }
}

void UiDriver::finish(int status) {
    // Set before the Director is told to end, so a step or programEnded that still follows returns
    // at once and leaves the status alone.
    m_finished = true;
    m_status = status;
    engine::Director::instance().end();
}

void UiDriver::logVisibleWidgets() {
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    std::vector<std::string> names;
    std::size_t total = 0;
    // The scene's own flag needs its own test, since the collector looks only at children. Without
    // a visible scene the log reports zero widgets.
    if (scene && scene->isVisible()) collectVisibleNamed(scene, names, total);
    engine::Log::writef(engine::LogLevel::Info, "driver: %zu visible named widgets%s", total,
                        total > names.size() ? " (the first 100)" : "");
    for (const std::string& name : names)
        engine::Log::writef(engine::LogLevel::Info, "driver: visible %s", name.c_str());
}

void UiDriver::fail(const Command& command, const std::string& reason) {
    // The widgets are listed while the scene is still as the failed command saw it, before finish
    // ends the Director.
    logVisibleWidgets();
    m_failureLine =
        m_script.fileName + ":" + std::to_string(command.line) + ": " + command.source + ": " + reason;
    finish(kFailed);
}

// Gives each command a clean start. Clearing the reason matters to Report, which signals failure
// by a non-empty reason, and dropping the capture cuts off a callback that comes late.
void UiDriver::startCommand() {
    m_commandStarted = true;
    m_commandStart = Clock::now();
    m_commandFrames = 0;
    m_slept = 0;
    m_phase = 0;
    m_reason.clear();
    m_capture.reset();
}

// Literal text is taken as it is, and a script key is looked up in the script strings. On false
// the reason is already set, so callers just return Failed.
bool UiDriver::resolve(const Text& text, std::string& value) {
    if (!text.scriptKey) {
        value = text.value;
        return true;
    }
    if (lookUpString(text.value, value)) return true;
    m_reason = "no script string " + text.value;
    return false;
}

void UiDriver::step(float dt) {
    if (m_finished) return;
    Clock::time_point now = Clock::now();
    // The script's clock starts with the first frame step, not with install, so loading before
    // that counts neither towards the limit nor in a report's wall time.
    if (!m_started) {
        m_started = true;
        m_scriptStart = now;
    }
    // Checked once per frame, before any command runs. A limit set by the script therefore takes
    // effect at the next frame's check.
    if (std::chrono::duration<double>(now - m_scriptStart).count() > m_limitSeconds) {
        const Command* command = m_index < m_script.commands.size() ? &m_script.commands[m_index] : nullptr;
        logVisibleWidgets();
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.1f", m_limitSeconds);
        m_failureLine = m_script.fileName + ":" + std::to_string(command ? command->line : 0) + ": " +
                        (command ? command->source : std::string("script")) + ": limit of " + limit +
                        " s passed";
        finish(kLimitPassed);
        return;
    }
    // Commands that finish at once follow each other within one frame, up to this cap, so a long
    // run of them cannot hold the frame for ever. The rest continue next frame.
    for (std::size_t done = 0; done < kCommandsPerFrame; ++done) {
        if (m_index >= m_script.commands.size()) {
            finish(kEnded);
            return;
        }
        const Command& command = m_script.commands[m_index];
        // On its first call a command sees zero frames and a dt of zero, because this frame's time
        // passed before it began. A sleep of 2 frames begun in frame 10 thus counts 0, 1, 2 and
        // ends in frame 12, where the next command may start at once.
        bool fresh = !m_commandStarted;
        if (fresh)
            startCommand();
        else
            ++m_commandFrames;
        Progress progress = run(command, fresh ? 0.0f : dt);
        if (progress == Progress::Failed) {
            fail(command, m_reason);
            return;
        }
        // Exit has already set its status. Going on would run the next command, or reach the end
        // of the script and overwrite that status with kEnded.
        if (m_finished) return;  // exit
        // The started mark stays set, so the next frame resumes this command instead of resetting
        // its phase and clock.
        if (progress == Progress::Pending) return;
        m_commandStarted = false;
        ++m_index;
    }
}

// Frame limits use the command's frame count, while second limits use the real clock and so ignore
// any scaling of dt. With a limit of 3 frames the state is checked at counts 0, 1, 2 and 3, and
// the wait fails only after the last. The seconds value serves the message alone.
bool UiDriver::waitTimedOut(const Command& command, double& seconds) const {
    if (command.hasDuration && command.duration.inFrames) {
        seconds = 0;
        return m_commandFrames >= command.duration.frames;
    }
    double limit = command.hasDuration ? command.duration.seconds : kDefaultWaitSeconds;
    seconds = limit;
    return std::chrono::duration<double>(Clock::now() - m_commandStart).count() >= limit;
}

UiDriver::Progress UiDriver::run(const Command& command, float dt) {
    engine::Director& director = engine::Director::instance();
    switch (command.kind) {
        case CommandKind::Wait:
            return runWait(command);
        // Judged once, with no retry: a state that would hold a frame later still fails. Wait is
        // the form that gives it time.
        case CommandKind::Expect: {
            Evaluation evaluation =
                evaluateState(findMatches(director.getRunningScene(), command.selector), command.state);
            if (evaluation.holds) return Progress::Done;
            m_reason = evaluation.reason;
            return Progress::Failed;
        }
        case CommandKind::Press:
        case CommandKind::Type:
            return runTap(command);
        case CommandKind::Key:
            // Press and release reach the dispatcher in the same frame, so the key is not held
            // over any frame.
            director.eventDispatcher().keyPressed(command.key);
            director.eventDispatcher().keyReleased(command.key);
            return Progress::Done;
        case CommandKind::Sleep:
            if (command.duration.inFrames)
                return m_commandFrames >= command.duration.frames ? Progress::Done : Progress::Pending;
            // Adds up frame time rather than reading the real clock. With frames of 0.25 s a sleep
            // of 0.5 s sees 0, 0.25 and 0.5, and is done on the third call.
            m_slept += dt;
            return m_slept >= command.duration.seconds ? Progress::Done : Progress::Pending;
        case CommandKind::WaitLog:
            return runWaitLog(command);
        case CommandKind::Screenshot:
            return runScreenshot(command);
        case CommandKind::App: {
            engine::Application* application = engine::Application::getInstance();
            if (!application) {
                m_reason = "no application";
                return Progress::Failed;
            }
            if (command.background)
                application->enterBackground();
            else
                application->enterForeground();
            return Progress::Done;
        }
        case CommandKind::Report:
            // report returns nothing, so its failure is read from the reason, which startCommand
            // emptied.
            report(command);
            return m_reason.empty() ? Progress::Done : Progress::Failed;
        case CommandKind::Print: {
            // The text of the one visible match, for a test to read from the output.
            std::vector<engine::Node*> visible;
            for (engine::Node* node : findMatches(director.getRunningScene(), command.selector))
                if (node->isVisibleInTree()) visible.push_back(node);
            if (visible.size() != 1) {
                m_reason = std::to_string(visible.size()) + " visible matches, one needed";
                return Progress::Failed;
            }
            std::printf("print %s %s\n", command.selector.source.c_str(),
                        WidgetFun::getTextStr(visible[0]).c_str());
            std::fflush(stdout);
            return Progress::Done;
        }
        case CommandKind::Limit:
            // Counted from the start of the script, not from this command; a value below the time
            // already spent stops the script at the next frame.
            m_limitSeconds = command.duration.seconds;
            return Progress::Done;
        case CommandKind::Exit:
            finish(command.exitStatus);
            return Progress::Done;
        case CommandKind::Tap:
        case CommandKind::Drag:
        case CommandKind::Hold:
        case CommandKind::Autoplay:
        case CommandKind::DropConnection:
        case CommandKind::TapCard:
            return runTableCommand(command, dt);
    }
    return Progress::Done;
}

UiDriver::Progress UiDriver::runWait(const Command& command) {
    Evaluation evaluation = evaluateState(
        findMatches(engine::Director::instance().getRunningScene(), command.selector), command.state);
    // The state is tested before the time, so one that comes true on the very last check still
    // passes.
    if (evaluation.holds) return Progress::Done;
    double seconds = 0;
    if (!waitTimedOut(command, seconds)) return Progress::Pending;
    char after[64];
    if (command.hasDuration && command.duration.inFrames)
        std::snprintf(after, sizeof after, "timed out after %u frames", command.duration.frames);
    else
        std::snprintf(after, sizeof after, "timed out after %.1f s", seconds);
    m_reason = std::string(after) + ", " + evaluation.reason;
    return Progress::Failed;
}

// Spans two frames: the first call picks the widget, puts the finger down and checks who claimed
// it, and the second lifts it. Type then injects its text and presses Enter after the release.
UiDriver::Progress UiDriver::runTap(const Command& command) {
    engine::EventDispatcher& dispatcher = engine::Director::instance().eventDispatcher();
    if (m_phase == 1) {
        // Uses the point stored in the first frame, so the finger lifts where it went down even if
        // the widget has since moved or gone.
        dispatcher.touchEnded(kTouchId, m_tapPoint);
        if (command.kind == CommandKind::Type) {
            engine::TextInput::inject(m_text);
            dispatcher.keyPressed(engine::KeyCode::Enter);
            dispatcher.keyReleased(engine::KeyCode::Enter);
        }
        return Progress::Done;
    }
    // Resolved before any touch is sent, so a missing string fails without leaving a finger down.
    if (command.kind == CommandKind::Type && !resolve(command.text, m_text)) return Progress::Failed;
    std::vector<engine::Node*> matches =
        findMatches(engine::Director::instance().getRunningScene(), command.selector);
    std::vector<engine::Node*> candidates;
    for (engine::Node* node : matches) {
        if (node->isVisibleInTree() && WidgetFun::isEnabled(node)) candidates.push_back(node);
    }
    if (candidates.size() != 1) {
        if (!candidates.empty()) {
            m_reason = std::to_string(candidates.size()) + " visible, enabled matches, one needed";
        } else if (matches.empty()) {
            m_reason = "no node matches";
        } else {
            // The reason should speak of a match the user could see: the first visible one is
            // blamed for not being enabled, and only when none is visible does the first match
            // explain why it is hidden.
            engine::Node* first = matches[0];
            for (engine::Node* node : matches) {
                if (node->isVisibleInTree()) {
                    first = node;
                    break;
                }
            }
            m_reason = first->isVisibleInTree() ? displayName(first) + " not enabled" : hiddenReason(first);
        }
        return Progress::Failed;
    }
    engine::Node* target = candidates[0];
    const engine::Size& size = target->getContentSize();
    // The centre in the node's own space, turned into world space: a 100 by 40 widget is touched
    // at its local (50, 20), wherever its parents place it.
    m_tapPoint = target->convertToWorldSpace({size.width / 2, size.height / 2});
    dispatcher.touchBegan(kTouchId, m_tapPoint);
    // Read straight after the touch begins, to prove that the touch reached the target and not
    // something lying over it.
    std::vector<engine::Node*> claimers = dispatcher.touchClaimers(kTouchId);
    bool taken = false;
    for (engine::Node* claimer : claimers) {
        // A menu claims for its items; any other node counts only if it is the target or inside it.
        if (claimer && (isAncestor(target, claimer) ||
                        (dynamic_cast<engine::Menu*>(claimer) && isAncestor(claimer, target)))) {
            taken = true;
        }
    }
    // The finger is already down, so it is cancelled rather than ended: the touch must not stay
    // open, and the wrong node should not receive a completed tap.
    if (!taken) {
        dispatcher.touchCancelled(kTouchId, m_tapPoint);
        char where[64];
        std::snprintf(where, sizeof where, " at (%.0f, %.0f)", m_tapPoint.x, m_tapPoint.y);
        if (claimers.empty()) {
            m_reason = "no node took the touch" + std::string(where);
        } else {
            // Names only the first claimer, by its path if it has one. A null claimer stands for a
            // listener without a node.
            m_reason =
                "the touch" + std::string(where) + " was claimed by " +
                (claimers[0] ? pathOf(claimers[0]).empty() ? displayName(claimers[0]) : pathOf(claimers[0])
                             : std::string("a fixed-priority listener"));
        }
        return Progress::Failed;
    }
    m_phase = 1;
    return Progress::Pending;
}

UiDriver::Progress UiDriver::runWaitLog(const Command& command) {
    // The text is looked up once, and the search below already runs in this same call, so a line
    // logged earlier can satisfy the wait at once.
    if (m_phase == 0) {
        if (!resolve(command.text, m_text)) return Progress::Failed;
        m_phase = 1;
    }
    {
        // The mutex is not recursive and onLogLine takes it too, so nothing should be logged
        // inside this block.
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (std::size_t i = 0; i < m_logLines.size(); ++i) {
            if (m_logLines[i].find(m_text) == std::string::npos) continue;
            // Consumes the match and everything before it, so the next wait needs a later line.
            // With A, B, A in the list, a first wait for A leaves B, A; a second one empties it.
            // Lines that do not match stay for later waits.
            m_logLines.erase(m_logLines.begin(), m_logLines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return Progress::Done;
        }
    }
    double seconds = 0;
    if (!waitTimedOut(command, seconds)) return Progress::Pending;
    char after[64];
    if (command.hasDuration && command.duration.inFrames)
        std::snprintf(after, sizeof after, "timed out after %u frames", command.duration.frames);
    else
        std::snprintf(after, sizeof after, "timed out after %.1f s", seconds);
    m_reason = std::string(after) + ", no log line contains " + quoted(m_text);
    return Progress::Failed;
}

UiDriver::Progress UiDriver::runScreenshot(const Command& command) {
    if (m_phase == 0) {
        if (!resolve(command.text, m_text)) return Progress::Failed;
        // Without a window there is nothing to capture. The command counts as done, so the same
        // script can run headless.
        if (!engine::GLRenderer::instance().hasContext()) {
            engine::Log::writef(engine::LogLevel::Info, "driver: screenshot %s skipped (no window)",
                                m_text.c_str());
            return Progress::Done;
        }
        m_capture = std::make_shared<Capture>();
        // The callback holds only a weak reference. If the driver has dropped the capture by the
        // time it fires, the lock fails and nothing is written.
        std::weak_ptr<Capture> capture = m_capture;
        engine::GLRenderer::instance().captureScreen(m_text, [capture](bool saved, const std::string&) {
            if (auto state = capture.lock()) {
                state->done = true;
                state->saved = saved;
            }
        });
        m_phase = 1;
        return Progress::Pending;
    }
    // Has no timeout of its own; if the callback does not come, the script's overall limit ends
    // the wait.
    if (!m_capture->done) return Progress::Pending;
    if (m_capture->saved) return Progress::Done;
    m_reason = "capture to " + m_text + " failed";
    return Progress::Failed;
}

void UiDriver::report(const Command& command) {
    std::string label;
    if (!resolve(command.text, label)) return;
    // A value of -1 is printed when the status file, or the line wanted from it, cannot be read.
    long rss = -1, peak = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Skips the six characters of the label, and atol passes over the blanks and stops at the
        // unit: "VmRSS:   5120 kB" gives 5120. VmHWM is the peak of the same measure.
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    }
    long wall =
        static_cast<long>(std::chrono::duration<double, std::milli>(Clock::now() - m_scriptStart).count());
    std::printf("report %s frame=%lu wall_ms=%ld rss_kb=%ld peak_kb=%ld\n", label.c_str(),
                engine::Director::instance().frameCount(), wall, rss, peak);
    // Flushed at once, so a reader on a pipe gets the line while the script is still running.
    std::fflush(stdout);
}

}  // namespace driver
