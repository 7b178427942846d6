// Where the login server is: the script values "address" and "Port". Every mission owner reads them
// through these two functions, so that the script-value store is consulted in one place.
#pragma once

#include <string>

namespace plaza {

inline constexpr const char* kLoginAddressKey = "address";
inline constexpr const char* kLoginPortKey = "Port";
// Overrides for tests and local runs.
inline constexpr const char* kLoginAddressVariable = "MJ_LOGIN_ADDRESS";
inline constexpr const char* kLoginPortVariable = "MJ_LOGIN_PORT";

// $MJ_LOGIN_ADDRESS when set, else the string script value "address", else (logged) the bundled login
// server on this machine, 127.0.0.1.
std::string loginServerAddress();
// $MJ_LOGIN_PORT when set, else the int script value "Port", else LOGON_SERVER_DEFAULT_PORT. A value
// that is not a port number in 1..65535 is logged and ignored.
int loginServerPort();

}  // namespace plaza
