// mahjong-client: the client program. Runs the application object in the window loop, or headless in
// a paced null-backend run, optionally under a UI script. Exit statuses: 0 a normal end (window closed,
// the game exited, the frames ran, the script ended); 2 bad flags or a script that cannot be read or
// parsed; 3 a deployment, values or data folder that fails; 6 a screenshot that could not be captured;
// 77 a screenshot without GL; with --script the driver's status (1 a command failed, 4 its limit passed,
// 5 the program ended first, or exit N).
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppDelegate.h"
#include "app/LaunchOptions.h"
#include "app/driver/Script.h"
#include "app/driver/TableCommands.h"
#include "app/driver/UiDriver.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/scene/NullBackend.h"
#include "game/mj/KXMJGameScence.h"
#include "net/DeploymentConfig.h"
#include "server/GameManagerBase.h"
#include "server/ServerItem.h"
#include "voice/SoundRecorder.h"

namespace {

// The driver's table commands reach the table and the session through these.
class TableHooks : public driver::IGameHooks {
public:
    // Returns false when no table exists, so an autoplay command given outside a table is reported
    // back and not lost.
    bool setAutoplay(const std::string& mode) override {
        KXMJGameScence* table = KXMJGameScence::InstanceIfExists();
        if (!table) return false;
        // "take" and "pass" are matched exactly; any other text, "off" included, ends up as Off.
        table->setAutoPlay(mode == "take"   ? KXMJGameScence::AutoPlay::Take
                           : mode == "pass" ? KXMJGameScence::AutoPlay::Pass
                                            : KXMJGameScence::AutoPlay::Off);
        return true;
    }
    bool dropConnection() override {
        IServerItem* session = IServerItem::get();
        GameManagerBase* manager = GameManagerBase::InstanceBase();
        // A reconnect needs a session in service and a manager to run it; without either the hook
        // starts nothing and reports false.
        if (!session || !manager || !session->IsService()) return false;
        // What the game manager does when its connection falls silent: drop it and connect again.
        manager->StartGameReconnect();
        return true;
    }
    bool handCardPoint(uint8_t card, engine::Vec2& point) override {
        KXMJGameScence* table = KXMJGameScence::InstanceIfExists();
        return table && table->localCardPoint(card, point);
    }
};

// Shares 2 with driver::kUnparsable, as bad flags and a bad script exit alike. The values 3, 6 and
// 77 below are not in driver::Status (0, 1, 2, 4 and 5), so a new status must avoid both sets.
constexpr int kBadFlags = 2;
constexpr int kBadFiles = 3;
constexpr int kCaptureFailed = 6;
constexpr int kNoGl = 77;

constexpr const char* kUsage =
    "usage: mahjong-client [options]\n"
    "  --headless          no window, no GL, no sound device; frames paced in real time\n"
    "  --frames N          end after N frames\n"
    "  --screenshot FILE   at exit capture one more frame to FILE (.png or .jpg); needs a window\n"
    "  --script FILE       run the UI script FILE; the exit status is the script's\n"
    "  --data-dir DIR      the writable folder (settings, head images, voice notes), mode 0700\n"
    "  --values FILE       script values read after the shipped ones, replacing theirs (repeatable)\n"
    "  --time-scale X      each frame's dt times X (0.1 to 100); network and script time-outs stay "
    "wall-clock\n"
    "  --assets DIR        the assets folder (default: the source tree's)\n"
    "  --log-level L       debug, info, warn, error or off (stderr)\n"
    "  --table-trace FILE  the table's state after every game message and command, a line each\n"
    "  --replay-trace FILE the replay's seats after every applied step, a line each\n"
    "  --help              this text\n";

struct Options {
    app::LaunchOptions launch;
    // 0 stands for no --frames given; the parser refuses 0 as a value, so the two cannot be
    // confused.
    unsigned frames = 0;
    std::string screenshot;
    std::string script;
    bool help = false;
};

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test has to come first: for text "png" and tail ".png" the subtraction 3 - 4 would
    // wrap and substr would throw. Case counts, so "a.PNG" does not end with ".png".
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Returns an error text, or nothing when the flags are good.
std::optional<std::string> parseArguments(int argc, char** argv, Options& options) {
    // Set before the loop so that --assets can replace it. File names are joined to it by plain
    // concatenation, so it has to end with '/'.
    options.launch.assetsDir = MJ_DEFAULT_ASSETS_DIR;
    for (int index = 1; index < argc; ++index) {
        std::string_view flag = argv[index];
        if (flag == "--help") {
            options.help = true;
            continue;
        }
        if (flag == "--headless") {
            options.launch.headless = true;
            continue;
        }
        // The name is looked up before a value is fetched, so a misspelt last flag is reported as
        // unknown and not as lacking its value.
        static constexpr std::string_view withValue[] = {
            "--frames",     "--screenshot", "--script",    "--data-dir",    "--values",
            "--time-scale", "--assets",     "--log-level", "--table-trace", "--replay-trace"};
        bool known = false;
        for (std::string_view name : withValue) known = known || name == flag;
        if (!known) return "unknown flag " + std::string(flag);
        if (index + 1 >= argc) return std::string(flag) + " needs a value";
        // Takes the next argument whatever it looks like and moves index past it, so the loop does
        // not read a value as a flag. A flag given twice keeps its last value, except --values,
        // which collects.
        std::string value = argv[++index];
        if (flag == "--frames") {
            unsigned long frames = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), frames);
            // The number must reach the end of the text, or "12x" would pass as 12; a sign, an
            // empty text and 0 are refused too. The upper bound lets the cast below fit a 32-bit
            // unsigned.
            if (error != std::errc() || end != value.data() + value.size() || frames == 0 ||
                frames > 100000000)
                return "--frames needs a whole number from 1";
            options.frames = static_cast<unsigned>(frames);
        } else if (flag == "--screenshot") {
            if (!endsWith(value, ".png") && !endsWith(value, ".jpg") && !endsWith(value, ".jpeg"))
                return "--screenshot needs a .png or .jpg file";
            options.screenshot = value;
        } else if (flag == "--script") {
            options.script = value;
        } else if (flag == "--data-dir") {
            if (value.empty()) return "--data-dir needs a folder";
            options.launch.dataDir = value.back() == '/' ? value : value + "/";
        } else if (flag == "--values") {
            if (value.empty()) return "--values needs a file";
            options.launch.valuesFiles.push_back(value);
        } else if (flag == "--time-scale") {
            double scale = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
            // from_chars also accepts "nan" and "inf". NaN would slip past both range tests, since
            // comparisons with it are false, so isfinite is needed.
            if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(scale) ||
                scale < 0.1 || scale > 100)
                return "--time-scale needs a number from 0.1 to 100";
            options.launch.timeScale = scale;
        } else if (flag == "--assets") {
            std::error_code ignored;
            // An empty value is not a directory and returns here, which is what makes value.back()
            // below valid. The error_code overload keeps a failed lookup from throwing.
            if (!std::filesystem::is_directory(value, ignored))
                return "--assets " + value + " is not a folder";
            options.launch.assetsDir = value.back() == '/' ? value : value + "/";
        } else if (flag == "--table-trace") {
            if (value.empty()) return "--table-trace needs a file";
            options.launch.tableTrace = value;
        } else if (flag == "--replay-trace") {
            if (value.empty()) return "--replay-trace needs a file";
            options.launch.replayTrace = value;
        } else if (flag == "--log-level") {
            if (!engine::Log::parseLevel(value, options.launch.logLevel))
                return "--log-level needs debug, info, warn, error or off";
        }
    }
    // Tested after the loop, so the two flags clash in either order.
    if (options.launch.headless && !options.screenshot.empty())
        return "--screenshot needs a window and is refused with --headless";
    return std::nullopt;
}

// The files the program cannot run without; an error text names the one that fails (never a value).
std::optional<std::string> checkFiles(const app::LaunchOptions& launch) {
    const char* named = std::getenv(net::DeploymentConfig::kPathVariable);
    // The environment variable wins over the assets folder; set but empty counts as unset. The
    // path is copied into a string before setenv below, which may invalidate the pointer getenv
    // returned.
    std::string deployment = named && *named ? named : launch.assetsDir + "config/deployment.conf";
    net::DeploymentConfig config;
    std::string error;
    if (!config.load(deployment, error)) return "deployment: " + error;
    // Every later reader (the logon screen) takes the same file.
    ::setenv(net::DeploymentConfig::kPathVariable, deployment.c_str(), 1);
    // Tests only that each file is there and readable; its contents are not looked at yet.
    for (const std::string& file : launch.valuesFiles) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(file, ignored) || ::access(file.c_str(), R_OK) != 0)
            return "values file " + file + " cannot be read";
    }
    if (!launch.dataDir.empty()) {
        // chmod follows because a folder that already exists can have a wider mode. An empty
        // dataDir means the flag was not given, and nothing is made.
        if (!engine::FileUtils::createDirectories(launch.dataDir, 0700) ||
            ::chmod(launch.dataDir.c_str(), 0700) != 0)
            return "data folder " + launch.dataDir + " cannot be made";
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Flag errors win over --help: "--help --bogus" prints the error and exits 2, because parsing
    // goes on after --help is seen.
    if (std::optional<std::string> error = parseArguments(argc, argv, options)) {
        std::fprintf(stderr, "mahjong-client: %s\n%s", error->c_str(), kUsage);
        return kBadFlags;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    engine::Log::setLevel(options.launch.logLevel);

    // Declared ahead of the application so that it is destroyed after it. The script is parsed
    // before checkFiles, so an unreadable script exits 2 even when the deployment is bad as well.
    std::unique_ptr<driver::UiDriver> scriptDriver;
    if (!options.script.empty()) {
        std::string error;
        std::optional<driver::Script> script = driver::loadScript(options.script, error);
        if (!script) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return driver::kUnparsable;
        }
        scriptDriver = std::make_unique<driver::UiDriver>(std::move(*script));
    }
    if (std::optional<std::string> error = checkFiles(options.launch)) {
        engine::Log::writef(engine::LogLevel::Error, "mahjong-client: %s", error->c_str());
        return kBadFiles;
    }

    engine::FileUtils::instance().setApplicationName("mahjong-client");
    if (options.launch.headless) engine::AudioEngine::setInstanceBackend(engine::AudioBackendChoice::Null);
    // Headless runs never open the microphone: the recorder takes the script's sample file.
    voice::SoundRecorder::instance().setHeadless(options.launch.headless);
    engine::Director& director = engine::Director::instance();
    director.setTimeScale(options.launch.timeScale);

    engine::GLView& view = engine::GLView::instance();
    // Stays false both for --headless and when view.init fails; the run then goes on with the null
    // backend, unless a screenshot was asked for, which ends it with 77.
    bool windowed = false;
    if (!options.launch.headless) {
        engine::GLViewOptions viewOptions;
        viewOptions.title = "mahjong-client";
        windowed = view.init(viewOptions);
    }
    if (!windowed && !options.screenshot.empty()) {
        engine::Log::write(engine::LogLevel::Error,
                           "mahjong-client: no GL context to capture a screenshot from");
        return kNoGl;
    }

    AppDelegate application(options.launch);
    TableHooks tableHooks;
    if (scriptDriver) {
        // The hooks are handed over by address, so tableHooks must stay alive as long as the
        // driver steps; uninstall after the run ends that.
        driver::setGameHooks(&tableHooks);
        scriptDriver->install();
    }
    int result = 0;
    if (windowed) {
        result = view.run(application, options.frames);
    } else {
        engine::NullBackend backend;
        result = backend.runPaced(application, options.frames);
    }
    int status = 0;
    if (result != 0) {
        engine::Log::write(engine::LogLevel::Error,
                           "mahjong-client: the launch failed (script values or skin)");
        status = kBadFiles;
    }
    if (scriptDriver) {
        // Comes first after the run, so the capture frame below runs no script command and later
        // log lines no longer reach the driver.
        scriptDriver->uninstall();
        // programEnded turns a script that is still running into status 5, for instance when
        // --frames 60 runs out during a longer wait; a finished script keeps its own status. After
        // a failed launch 3 stands.
        if (status == 0) {
            scriptDriver->programEnded();
            status = scriptDriver->status();
        }
    }
    if (windowed && result == 0 && !options.screenshot.empty()) {
        bool saved = false;
        // The capture is requested here and made by the frame drawn next. The callback writes the
        // local saved by reference, so it has to run inside drawFrame; if it does not run, saved
        // stays false and counts as a failure.
        engine::GLRenderer::instance().captureScreen(
            options.screenshot, [&saved](bool succeeded, const std::string&) { saved = succeeded; });
        view.drawFrame();
        engine::Log::writef(saved ? engine::LogLevel::Info : engine::LogLevel::Error,
                            "mahjong-client: screenshot %s %s", options.screenshot.c_str(),
                            saved ? "saved" : "failed");
        // A status already set is kept: a script that failed with 1 still exits 1 when the capture
        // fails too.
        if (!saved && status == 0) status = kCaptureFailed;
    }
    if (windowed) view.shutdown();
    // Drops queued tasks while the application still exists, since its destructor runs only when
    // main returns.
    director.taskQueue().clear();
    if (scriptDriver && !scriptDriver->failureLine().empty()) {
        // The failure line is the last line on stderr: what the shutdown of the screens and sessions would
        // log after it is not written.
        engine::Log::setLevel(engine::LogLevel::Off);
        std::fprintf(stderr, "%s\n", scriptDriver->failureLine().c_str());
    }
    return status;
}
