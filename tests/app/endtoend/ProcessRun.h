// Runs a program as a child process for the whole-program tests: extra environment, output and log to
// files, a time-out after which its process group is killed.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace endtoend {

struct ProcessResult {
    int status = -1;  // the exit status, -1 when killed at the time-out or by a signal
    std::string output;
    std::string log;

    // The end of the log, for failure messages.
    std::string tail(std::size_t lines = 40) const;
};

// Runs a program with extra environment variables (an empty value removes one), stdout and stderr to
// files in directory; killed (its process group) when it outlives timeoutSeconds.
ProcessResult runProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::string& directory,
                         double timeoutSeconds);

}  // namespace endtoend
