// Script strings that the login server delivers at logon ("BuyTip_Server", "SysTip_Server"). They go into
// the script-value store with the replacing setter: each logon brings the texts of the server now reached,
// so a second logon must not keep the first one's.
#pragma once

#include <string>

namespace plaza {

inline constexpr const char* kBuyTipKey = "BuyTip_Server";
inline constexpr const char* kSysTipKey = "SysTip_Server";

// ScriptDataManager::setValue: the value replaces any earlier one of key.
void setScriptString(const std::string& key, const std::string& value);
// The store's string value of key, empty when none was added.
std::string scriptString(const std::string& key);
// Removes the two logon keys from the store (tests and benchmarks start each logon afresh).
void clearScriptStrings();

}  // namespace plaza
