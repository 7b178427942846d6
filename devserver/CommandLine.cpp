// Options of mahjong-devserver.
#include "devserver/CommandLine.h"

#include <charconv>

namespace devserver {

// Turns the argument list into a CommandLine and supplies the help text that describes the same
// options. Parsing is one left-to-right pass: each argument is split at its equals sign where it
// has one, flags and the two-argument option are handled first, and the remaining names go through
// one table and one chain of branches. The first error or help request ends the pass, so later
// arguments are not looked at. Nothing is printed or opened here; the outcome travels in the
// result's action and error. The help text is a plain literal, so its defaults and limits must be
// changed by hand together with the parser.
std::string usageText() {
    return "Usage: mahjong-devserver [options]\n"
           "Runs the bundled login server and game servers for local play and tests.\n"
           "\n"
           "  --help                 show this text\n"
           "  --config PATH          server settings (default: devserver/devserver.conf of the source tree)\n"
           "  --deployment PATH      cipher settings shared with the client (default: $MJ_DEPLOYMENT or\n"
           "                         assets/config/deployment.conf)\n"
           "  --db PATH              database file (default: $XDG_DATA_HOME/mahjong-devserver/devserver.db)\n"
           "  --log-level LEVEL      debug, info, warn, error or off (default: info)\n"
           "  --listen ADDRESS       numeric address to listen on (default: listen_address, 127.0.0.1)\n"
           "  --login-port PORT      login server port; 0 picks a free one (default: login_port, 8600)\n"
           "  --free-ports           every server (login and game) binds a free port; the lists carry them\n"
           "  --client-values FILE   once listening, write the client's script values \"address\" and\n"
           "                         \"Port\" of the login server to FILE (mode 0600, replaced atomically)\n"
           "  --seed N               shuffle hand n of every room from N and n (overrides game_seed)\n"
           "  --deal FILE            the walls of the hands, one line each (tests)\n"
           "  --table-trace FILE     each person's view of his table after every message he is sent, in\n"
           "                         FILE.<user id>, in the client's table-trace form (tests)\n"
           "  --self-play N          play N hands of four bots without think time, print them and stop\n"
           "  --add-room-cards ACCOUNT N\n"
           "                         add N (1 to 1000000) room cards to ACCOUNT in the database and stop\n"
           "  --http-fault PATH=KIND[,count=N]\n"
           "                         spoil the first N (default all) HTTPS replies of PATH (tests):\n"
           "                         errcode:N, missing:MEMBER, invalid-json, array, number, empty,\n"
           "                         status:CODE, delay:MS, close, not-image, stall\n"
           "\n"
           "Prints one line per listening socket; SIGINT or SIGTERM stops it.\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    // Works on the captured result and returns a copy, so an error can be reported with one return
    // statement; options accepted before the error stay filled in.
    const auto fail = [&result](std::string error) {
        result.action = CommandLine::Action::Fail;
        result.error = std::move(error);
        return result;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        // Only the first equals sign splits, so "--http-fault=/a=close" gives the value
        // "/a=close". Arguments without the leading dashes are left whole and end up in the
        // unknown option message as typed.
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // Order matters: "--help --bogus" shows the help, while "--bogus --help" fails at the
        // first argument.
        if (name == "--help" || name == "-h") {
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (name == "--free-ports") {
            if (hasValue) return fail("option --free-ports takes no value");
            result.options.freePorts = true;
            continue;
        }
        if (name == "--add-room-cards") {
            // Both following arguments must exist before the index moves: with the option at index
            // 0, at least three arguments are needed. The equals form is refused because it could
            // carry only one of the two.
            if (hasValue || i + 2 >= arguments.size())
                return fail("--add-room-cards needs an account and a count");
            const std::string& account = arguments[++i];
            const std::string& count = arguments[++i];
            long long number = 0;
            const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), number);
            if (account.empty()) return fail("--add-room-cards needs an account name");
            // from_chars stops at the first character that is no digit, so "12x" parses as 12 and
            // only the end pointer shows the rest. A number too large for the type comes back as
            // an error code.
            if (error != std::errc() || end != count.data() + count.size() || count.empty() || number < 1 ||
                number > 1000000)
                return fail("--add-room-cards needs a count from 1 to 1000000");
            result.roomCardsAccount = account;
            result.roomCards = number;
            continue;
        }
        // Must match the branches below: a name missing here is refused as unknown before its
        // branch is reached, and a name without a branch would be accepted and its value dropped.
        static const char* const kValued[] = {
            "--config",        "--deployment", "--db",   "--log-level", "--listen",     "--login-port",
            "--client-values", "--seed",       "--deal", "--self-play", "--http-fault", "--table-trace"};
        bool known = false;
        for (const char* option : kValued) known = known || name == option;
        // Checked before a value is fetched, so a mistyped last option is reported as unknown
        // rather than as lacking a value.
        if (!known) return fail("unknown option " + name);
        if (!hasValue) {
            if (i + 1 >= arguments.size()) return fail("option " + name + " needs a value");
            // Advancing the index consumes the value, so the loop does not read it as an option.
            // It is taken whole, equals signs included.
            value = arguments[++i];
        }
        if (name == "--config")
            result.options.configPath = value;
        else if (name == "--deployment")
            result.options.deploymentPath = value;
        else if (name == "--db")
            result.options.databasePath = value;
        else if (name == "--listen")
            result.options.listenAddress = value;
        else if (name == "--client-values") {
            if (value.empty()) return fail("--client-values needs a file name");
            result.options.clientValuesPath = value;
        } else if (name == "--http-fault") {
            HttpFault fault;
            std::string reason;
            if (!parseHttpFault(value, fault, reason)) return fail("--http-fault: " + reason);
            // Faults accumulate in command-line order, whereas repeating another valued option
            // replaces its earlier value.
            result.options.httpFaults.push_back(std::move(fault));
        } else if (name == "--deal") {
            if (value.empty()) return fail("--deal needs a file name");
            result.options.dealPath = value;
        } else if (name == "--table-trace") {
            if (value.empty()) return fail("--table-trace needs a file name");
            result.options.tableTracePath = value;
        } else if (name == "--seed" || name == "--self-play") {
            unsigned long long number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            const unsigned long long highest = name == "--seed" ? 0xFFFFFFFFull : 1000000ull;
            // Zero is a valid seed, but not a hand count: selfPlayHands is 0 when the option was
            // not given.
            const unsigned long long lowest = name == "--seed" ? 0 : 1;
            if (error != std::errc() || end != value.data() + value.size() || value.empty() ||
                number < lowest || number > highest)
                return fail(name + " needs a number from " + std::to_string(lowest) + " to " +
                            std::to_string(highest));
            if (name == "--seed")
                result.options.seed = static_cast<int64_t>(number);
            else
                result.selfPlayHands = static_cast<uint32_t>(number);
        } else if (name == "--log-level") {
            if (!engine::Log::parseLevel(value, result.logLevel)) return fail("unknown log level " + value);
        } else if (name == "--login-port") {
            unsigned port = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            // The range is tested on the wider type before narrowing; 70000 cast straight to 16
            // bits would become port 4464.
            if (error != std::errc() || end != value.data() + value.size() || value.empty() || port > 65535)
                return fail("--login-port needs a port number from 0 to 65535");
            result.options.loginPort = static_cast<uint16_t>(port);
        }
    }
    // The action is still Run here, also for self-play and the room card grant; those show only in
    // selfPlayHands, roomCardsAccount and roomCards.
    return result;
}

}  // namespace devserver
