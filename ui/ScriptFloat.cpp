// Float script-value lookup for the screen-scaling object.
#include "ui/ScriptFloat.h"

namespace utility {

// FIXME: the script-value store is not part of the client yet; until it is, no value is ever found and
// callers take their documented fallback. This body becomes the float-map lookup of that store.
std::optional<float> findScriptFloat(std::string_view /*key*/) {
    return std::nullopt;
}

}  // namespace utility
