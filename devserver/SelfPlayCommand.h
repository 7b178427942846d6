// mahjong-devserver --self-play N: hands of four bots printed one line each, then a summary; no servers.
#pragma once

#include "devserver/CommandLine.h"

namespace devserver {

// Returns the process status: 0 when every hand ended, 1 when the settings or the deal file fail.
int runSelfPlay(const CommandLine& command);

}  // namespace devserver
