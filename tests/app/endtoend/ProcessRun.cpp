// Child processes of the whole-program tests.
#include "tests/app/endtoend/ProcessRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// Starts a program with posix_spawn, polls until it ends or its time is up, then returns its exit
// status and what it wrote. Each run gets its own pair of numbered files in the caller's
// directory, read only once the child has been reaped. Files rather than pipes mean a child that
// writes a lot never blocks on a full pipe while the parent only polls.
extern char** environ;

namespace endtoend {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string ProcessResult::tail(std::size_t lines) const {
    std::vector<std::string> all;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string result;
    // With 100 lines and 40 wanted this starts at 60; a shorter log starts at 0, so the unsigned
    // subtraction cannot wrap.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        result += all[i] + "\n";
    return result;
}

ProcessResult runProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::string& directory,
                         double timeoutSeconds) {
    static std::atomic<int> serial{0};
    std::string stem = directory + "/run" + std::to_string(++serial);
    std::vector<std::string> variables;
    for (char** at = environ; *at; ++at) {
        std::string entry = *at;
        // A variable the caller names is left out of the inherited ones, so the child never sees
        // it twice; if its value is empty the next loop does not add it back.
        if (!environment.count(entry.substr(0, entry.find('=')))) variables.push_back(entry);
    }
    for (const auto& [key, value] : environment) {
        if (!value.empty()) variables.push_back(key + "=" + value);
    }
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // These pointers refer into the strings of variables, which must not grow from here on.
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (stem + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (stem + ".log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid its group id, which is what kill(-pid) below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ProcessResult run;
    // posix_spawn returns an error number on failure; status then keeps its default of -1.
    if (spawned != 0) {
        run.log = "cannot start " + arguments[0];
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        // With WNOHANG, waitpid returns 0 while the child still runs.
        ended = done == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        // Reaps the killed child, so no zombie stays behind.
        waitpid(pid, &status, 0);
    }
    run.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readAll(stem + ".out");
    run.log = readAll(stem + ".log");
    if (!ended) run.log += "\n(killed after " + std::to_string(timeoutSeconds) + " s)\n";
    return run;
}

}  // namespace endtoend
