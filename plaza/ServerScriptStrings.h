// Script strings that the login server delivers at logon ("BuyTip_Server", "SysTip_Server"), added to the
// script values the way the value files add theirs: the first value of a key wins.
#pragma once

#include <string>

namespace plaza {

inline constexpr const char* kBuyTipKey = "BuyTip_Server";
inline constexpr const char* kSysTipKey = "SysTip_Server";

// FIXME: the script-value store does not exist yet; until it does, the strings are kept in a plaza-local
// map with the store's rules (first value wins, "have already Value %s" logged), and the store takes over
// these two functions.
void addScriptString(const std::string& key, const std::string& value);
// The value of key, empty when none was added.
std::string scriptString(const std::string& key);
// Forgets every value (tests).
void clearScriptStrings();

}  // namespace plaza
