// The logon's script strings, kept in the script-value store where every screen looks them up.
#include "plaza/ServerScriptStrings.h"

#include "ui/ScriptData.h"

namespace plaza {

void setScriptString(const std::string& key, const std::string& value) {
    ScriptDataManager::setValue<std::string>(key, value);
}

std::string scriptString(const std::string& key) {
    return utility::getScriptString(key);
}

void clearScriptStrings() {
    auto& strings = ScriptDataManager::S_LIST<std::string>();
    strings.erase(kBuyTipKey);
    strings.erase(kSysTipKey);
}

}  // namespace plaza
