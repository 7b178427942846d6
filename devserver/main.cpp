// mahjong-devserver: the bundled login server and game servers, on loopback by default.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devserver/CommandLine.h"
#include "devserver/DevServer.h"
#include "devserver/RoomCardsCommand.h"
#include "devserver/SelfPlayCommand.h"
#include "engine/Log.h"

int main(int argc, char** argv) {
    // Everything the server creates (the database with its log and index, the client values) is private.
    ::umask(077);
    const devserver::CommandLine command =
        devserver::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (command.action == devserver::CommandLine::Action::Help) {
        std::fputs(devserver::usageText().c_str(), stdout);
        return 0;
    }
    if (command.action == devserver::CommandLine::Action::Fail) {
        std::fprintf(stderr, "mahjong-devserver: %s\n%s", command.error.c_str(),
                     devserver::usageText().c_str());
        return 2;
    }
    engine::Log::setLevel(command.logLevel);
    if (command.selfPlayHands > 0) return devserver::runSelfPlay(command);
    if (!command.roomCardsAccount.empty()) return devserver::runAddRoomCards(command, stdout, stderr);

    devserver::DevServer server;
    std::string error;
    if (!server.start(command.options, error)) {
        std::fprintf(stderr, "mahjong-devserver: %s\n", error.c_str());
        return 1;
    }
    server.loop()->stopOnSignals();
    for (const devserver::ListeningSocket& socket : server.listening()) {
        // An IPv6 address is bracketed so that the port after the last colon stays unambiguous.
        const bool ipv6 = socket.address.find(':') != std::string::npos;
        std::printf("%s listening on %s%s%s:%u\n", socket.name.c_str(), ipv6 ? "[" : "",
                    socket.address.c_str(), ipv6 ? "]" : "", socket.port);
    }
    std::fflush(stdout);
    server.run();
    engine::Log::write(engine::LogLevel::Info, "mahjong-devserver stopped");
    return 0;
}
