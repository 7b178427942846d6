// Script strings that the login server delivers at logon ("BuyTip_Server", "SysTip_Server"). They go into
// the script-value store the way the value files add theirs: the first value of a key wins.
#pragma once

#include <string>

namespace plaza {

inline constexpr const char* kBuyTipKey = "BuyTip_Server";
inline constexpr const char* kSysTipKey = "SysTip_Server";

// ScriptDataManager::addValue: a key already present keeps its value ("have already Value %s" logged).
void addScriptString(const std::string& key, const std::string& value);
// The store's string value of key, empty when none was added.
std::string scriptString(const std::string& key);
// Removes the two logon keys from the store (tests and benchmarks start each logon afresh).
void clearScriptStrings();

}  // namespace plaza
