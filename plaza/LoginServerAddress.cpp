// The login server's address and port until the script-value store answers them.
#include "plaza/LoginServerAddress.h"

#include <cstdlib>
#include <string_view>

#include "engine/Log.h"
#include "plaza/CMD_LogonServer.h"

namespace plaza {

std::string loginServerAddress() {
    const char* value = std::getenv(kLoginAddressVariable);
    if (value != nullptr && *value != '\0') return value;
    return "127.0.0.1";
}

int loginServerPort() {
    const char* value = std::getenv(kLoginPortVariable);
    if (value == nullptr || *value == '\0') return LOGON_SERVER_DEFAULT_PORT;
    long port = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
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
