// Command line of mahjong-devserver.
#pragma once

#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "engine/Log.h"

namespace devserver {

struct CommandLine {
    enum class Action { Run, Help, Fail };
    Action action = Action::Run;
    DevServerOptions options;
    engine::LogLevel logLevel = engine::LogLevel::Info;
    uint32_t selfPlayHands = 0;  // --self-play N: N hands of four bots, no servers
    // --add-room-cards ACCOUNT N: N room cards (1..1000000) added to the account in the database, no servers.
    std::string roomCardsAccount;
    int64_t roomCards = 0;
    std::string error;
};

// Parses "--name value" and "--name=value" options (arguments without the program name).
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The --help text.
std::string usageText();

}  // namespace devserver
