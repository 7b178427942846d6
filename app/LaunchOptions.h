// What the command line of mahjong-client hands to the application object: where the assets and the
// writable data live, the extra script value files, the log level and how frames are run.
#pragma once

#include <string>
#include <vector>

#include "engine/Log.h"

namespace app {

struct LaunchOptions {
    // The read-only assets (the folder holding Script/, config/, sound/ ...), with a trailing '/'.
    std::string assetsDir;
    // The writable folder (settings, head images, voice notes), created with mode 0700; empty: the
    // platform's default writable folder.
    std::string dataDir;
    // Script value files read after the two shipped ones, in order; each replaces the values it names.
    std::vector<std::string> valuesFiles;
    engine::LogLevel logLevel = engine::LogLevel::Info;
    // The null backend: no window, no GL, no sound device.
    bool headless = false;
    // Each frame's dt is multiplied by this (0.1 to 100); network and driver time-outs stay wall-clock.
    double timeScale = 1.0;
    // When set, the table writes a line per game message and command into this file (test support).
    std::string tableTrace;
    // When set, the replay player writes a line per applied step into this file (test support).
    std::string replayTrace;
};

}  // namespace app
