// Memory of the client at home after the guest road: a devserver is spawned on free ports (minimum password
// cost, a temporary database), and tests/app/guest.ui runs twice, headless and in a window (when a display
// is there), each on a fresh data folder. The script's report "home" line gives the resident and peak
// sizes; they are reported as counters side by side (KiB), the manual time is the headless run's wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/ProcessSpawn.h"

namespace {

using benchprocess::readAll;
using benchprocess::spawn;

const std::string kSource = MJ_BENCH_SOURCE_TREE;

// The shipped settings with the minimum password cost and free game-server ports.
std::string serverConfig() {
    // Keys are dropped by line prefix and replaced by the lines appended below: a shipped
    // "server.3 = ..." goes, while "# server.3" stays. An unreadable file counts as empty and
    // leaves just the appended lines.
    std::istringstream shipped(readAll(kSource + "/devserver/devserver.conf"));
    std::string result;
    for (std::string line; std::getline(shipped, line);) {
        if (line.rfind("password_strength", 0) == 0 || line.rfind("server.", 0) == 0) continue;
        result += line + "\n";
    }
    return result +
           "password_strength = minimum\nserver.1 = 310, 8, 0, 1, room one\nserver.2 = 310, 8, 0, 2, room "
           "two\n";
}

// The figures mean something only when ok is set, which happens once the report line has been
// matched.
struct Home {
    bool ok = false;
    double wallMs = 0;
    double rssKb = 0;
    double peakKb = 0;
};

// Runs the client to its end and reads the figures from its captured standard output. The name
// picks the data folder and the .out and .log files, so runs that need a fresh folder must not
// share one.
Home guestRoad(const std::string& directory, const std::string& name, bool headless) {
    std::vector<std::string> arguments = {MJ_CLIENT_BINARY,
                                          "--data-dir",
                                          directory + "/" + name,
                                          "--values",
                                          directory + "/server.xml",
                                          "--values",
                                          directory + "/play.xml",
                                          "--script",
                                          kSource + "/tests/app/guest.ui",
                                          "--log-level",
                                          "warn"};
    // Position 0 has to remain the program path that spawn starts, so the option goes in after it.
    if (headless) arguments.insert(arguments.begin() + 1, "--headless");
    std::string out = directory + "/" + name + ".out";
    pid_t pid = spawn(arguments, out, directory + "/" + name + ".log", {"SDL_AUDIODRIVER=dummy"});
    Home home;
    int status = 0;
    // The order of the tests matters: a failed spawn gives -1, and waitpid on -1 would wait for
    // any child, the running devserver included. A client ended by a signal or with a non-zero
    // status counts as failed.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return home;
    std::smatch match;
    std::string text = readAll(out);
    // The match points into text, so that string must stay unchanged until the numbers are
    // converted. For example "report home frame=200 wall_ms=3500 rss_kb=81000 peak_kb=90000" gives
    // 3500, 81000 and 90000.
    if (!std::regex_search(text, match,
                           std::regex("report home frame=[0-9]+ wall_ms=([0-9]+) rss_kb=([0-9]+) "
                                      "peak_kb=([0-9]+)")))
        return home;
    home.ok = true;
    home.wallMs = std::stod(match[1]);
    home.rssKb = std::stod(match[2]);
    home.peakKb = std::stod(match[3]);
    return home;
}

void MemoryAtHomeAfterTheGuestRoad(benchmark::State& state) {
    for (const char* program : {MJ_CLIENT_BINARY, MJ_DEVSERVER_BINARY}) {
        if (!std::filesystem::exists(program)) {
            state.SkipWithError((std::string("missing ") + program).c_str());
            return;
        }
    }
    char pattern[] = "/tmp/mj-memory-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string directory = pattern;
    std::ofstream(directory + "/devserver.conf") << serverConfig();
    std::ofstream(directory + "/play.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScriptValue>\n"
           "\t<ScriptValueInt Key=\"FreeLogon\" Value=\"1\"/>\n</ScriptValue>\n";
    pid_t server =
        spawn({MJ_DEVSERVER_BINARY, "--config", directory + "/devserver.conf", "--db",
               directory + "/devserver.db", "--free-ports", "--client-values", directory + "/server.xml"},
              directory + "/server.out", directory + "/server.log");
    // The values file doubles as the sign that the server is up; 200 polls of 50 ms give it about
    // 10 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(directory + "/server.xml"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (server < 0 || !std::filesystem::exists(directory + "/server.xml")) {
        state.SkipWithError("the devserver did not start");
    } else {
        const char* display = std::getenv("DISPLAY");
        // With DISPLAY unset or empty, the window counters are left out rather than reported as
        // zero.
        bool windowed = display && *display;
        for (auto _ : state) {
            Home headless = guestRoad(directory, "headless", true);
            if (!headless.ok) {
                state.SkipWithError("the headless guest road failed");
                break;
            }
            // The library expects seconds: 3500 ms becomes 3.5.
            state.SetIterationTime(headless.wallMs / 1000.0);
            state.counters["headless_rss_kb"] = headless.rssKb;
            state.counters["headless_peak_kb"] = headless.peakKb;
            if (!windowed) continue;
            Home window = guestRoad(directory, "window", false);
            if (!window.ok) {
                state.SkipWithError("the windowed guest road failed");
                break;
            }
            state.counters["window_rss_kb"] = window.rssKb;
            state.counters["window_peak_kb"] = window.peakKb;
        }
    }
    // After a failed spawn, kill on -1 would signal every process this user may signal. Waiting
    // for the exit keeps the server from still using its database while the folder is removed.
    if (server > 0) {
        ::kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

// One iteration only: a second would find the "headless" and "window" data folders already used.
BENCHMARK(MemoryAtHomeAfterTheGuestRoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
