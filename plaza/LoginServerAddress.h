// Where the login server is: the script values "address" and "Port". Every mission owner reads them
// through these two functions, so that the script-value store can answer them in one place.
#pragma once

#include <string>

namespace plaza {

inline constexpr const char* kLoginAddressKey = "address";
inline constexpr const char* kLoginPortKey = "Port";
// Overrides for tests and local runs.
inline constexpr const char* kLoginAddressVariable = "MJ_LOGIN_ADDRESS";
inline constexpr const char* kLoginPortVariable = "MJ_LOGIN_PORT";

// FIXME: the script-value store does not exist yet; until it does, these answer $MJ_LOGIN_ADDRESS /
// $MJ_LOGIN_PORT, else the bundled login server on this machine (127.0.0.1, LOGON_SERVER_DEFAULT_PORT).
std::string loginServerAddress();
// A port variable that is not a number in 1..65535 is logged and ignored.
int loginServerPort();

}  // namespace plaza
