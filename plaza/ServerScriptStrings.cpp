// The plaza's script strings until the script-value store answers them.
#include "plaza/ServerScriptStrings.h"

#include <map>

#include "engine/Log.h"

namespace plaza {
namespace {
std::map<std::string, std::string>& strings() {
    static std::map<std::string, std::string> values;
    return values;
}
}  // namespace

void addScriptString(const std::string& key, const std::string& value) {
    if (!strings().emplace(key, value).second) {
        engine::Log::writef(engine::LogLevel::Info, "have already Value %s", key.c_str());
    }
}

std::string scriptString(const std::string& key) {
    auto found = strings().find(key);
    return found == strings().end() ? std::string() : found->second;
}

void clearScriptStrings() { strings().clear(); }

}  // namespace plaza
