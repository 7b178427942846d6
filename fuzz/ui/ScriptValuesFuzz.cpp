// Feeds arbitrary documents to the script-value reader and checks that every stored value obeys the
// store's rules: keys are unique per map (by construction) and lookups of every stored key return it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "ui/ScriptData.h"

namespace {
void check(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Log::setLevel(engine::LogLevel::Off), true);
    (void)quiet;
    ScriptDataManager::clear();
    ScriptXMLparse reader;
    reader.parseBuffer(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    for (const auto& [key, value] : ScriptDataManager::S_LIST<int>())
        check(ScriptData<int>(key).Value() == value);
    for (const auto& [key, value] : ScriptDataManager::S_LIST<std::string>()) {
        check(utility::getScriptString(key) == value);
        std::string filled = utility::getScriptReplaceValueStr(key, "#a#", "", "b");
        check(filled.size() >= value.size());
    }
    return 0;
}
