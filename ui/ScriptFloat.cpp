// Float script-value lookup for the screen-scaling object.
#include "ui/ScriptFloat.h"

#include "ui/ScriptData.h"

namespace utility {

std::optional<float> findScriptFloat(std::string_view key) {
    const auto& floats = ScriptDataManager::S_LIST<float>();
    auto found = floats.find(key);
    if (found == floats.end()) return std::nullopt;
    return found->second;
}

}  // namespace utility
