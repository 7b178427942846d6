// Start-up of the client as a whole process: 30 alternating runs of mahjong-client --headless --frames 1
// (every screen made, one frame) and of empty_engine_start (the same engine set-up, an empty scene).
// Reported as counters: the median and 90th percentile of each, in milliseconds of wall clock from the
// spawn to the exit; the benchmark's manual time is the client's median.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 30;

// Runs the program with output to /dev/null; returns the wall time in ms, or a negative value when it did
// not start or did not exit with status 0.
double runOnce(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void StartupClientBesideEmptyEngine(benchmark::State& state) {
    for (const char* program : {MJ_CLIENT_BINARY, MJ_EMPTY_ENGINE_BINARY}) {
        if (!std::filesystem::exists(program)) {
            state.SkipWithError((std::string("missing ") + program).c_str());
            return;
        }
    }
    char pattern[] = "/tmp/mj-startup-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string data = pattern;
    const std::vector<std::string> client = {MJ_CLIENT_BINARY, "--headless", "--frames",   "1",
                                             "--log-level",    "warn",       "--data-dir", data + "/client"};
    const std::vector<std::string> empty = {MJ_EMPTY_ENGINE_BINARY, "--headless",   "--frames", "1",
                                            "--data-dir",           data + "/empty"};
    for (auto _ : state) {
        std::vector<double> clientTimes, emptyTimes;
        for (int run = 0; run < kRuns; ++run) {
            double clientMs = runOnce(client);
            double emptyMs = runOnce(empty);
            if (clientMs < 0 || emptyMs < 0) {
                state.SkipWithError(clientMs < 0 ? "mahjong-client --headless --frames 1 failed"
                                                 : "empty_engine_start failed");
                break;
            }
            clientTimes.push_back(clientMs);
            emptyTimes.push_back(emptyMs);
        }
        if (clientTimes.size() != kRuns) break;
        state.SetIterationTime(percentile(clientTimes, 0.5) / 1000.0);
        state.counters["client_median_ms"] = percentile(clientTimes, 0.5);
        state.counters["client_p90_ms"] = percentile(clientTimes, 0.9);
        state.counters["empty_median_ms"] = percentile(emptyTimes, 0.5);
        state.counters["empty_p90_ms"] = percentile(emptyTimes, 0.9);
    }
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
}

BENCHMARK(StartupClientBesideEmptyEngine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
