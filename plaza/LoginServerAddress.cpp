// The login server's address and port from the script values, with environment overrides.
#include "plaza/LoginServerAddress.h"

#include <cstdlib>
#include <string_view>

#include "engine/Log.h"
#include "plaza/CMD_LogonServer.h"
#include "ui/ScriptData.h"

namespace plaza {

// Chooses the login server's host and port independently: a non-empty environment variable comes
// first, then the script value, then a built-in default with a logged warning. Nothing is kept
// between calls, so each call reads the current values. The host text is returned unchecked, while
// a port must lie in 1..65535.
std::string loginServerAddress() {
    const char* value = std::getenv(kLoginAddressVariable);
    if (value != nullptr && *value != '\0') return value;
    const auto& strings = ScriptDataManager::S_LIST<std::string>();
    auto found = strings.find(kLoginAddressKey);
    if (found != strings.end() && !found->second.empty()) return found->second;
    engine::Log::writef(engine::LogLevel::Warn, "script value %s is missing; using 127.0.0.1",
                        kLoginAddressKey);
    return "127.0.0.1";
}

// The script value is consulted only when the variable is unset or empty; a malformed variable
// leads straight to the default port.
int loginServerPort() {
    const char* value = std::getenv(kLoginPortVariable);
    if (value == nullptr || *value == '\0') {
        const auto& ints = ScriptDataManager::S_LIST<int>();
        auto found = ints.find(kLoginPortKey);
        if (found != ints.end() && found->second >= 1 && found->second <= 65535) return found->second;
        engine::Log::writef(engine::LogLevel::Warn, "script value %s is missing or not a port; using %d",
                            kLoginPortKey, LOGON_SERVER_DEFAULT_PORT);
        return LOGON_SERVER_DEFAULT_PORT;
    }
    long port = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        // Testing port before the multiplication keeps it at 655359 or less, so a long digit
        // string cannot overflow. "80a" resets it to 0, and "70000" passes the loop but fails the
        // range check below.
        if (*digit < '0' || *digit > '9' || port > 65535) {
            port = 0;
            break;
        }
        port = port * 10 + (*digit - '0');
    }
    if (port < 1 || port > 65535) {
        engine::Log::writef(engine::LogLevel::Warn, "%s is not a port number; using %d", kLoginPortVariable,
                            LOGON_SERVER_DEFAULT_PORT);
        return LOGON_SERVER_DEFAULT_PORT;
    }
    return int(port);
}

}  // namespace plaza
