// The float script values that code outside the widget layer reads before the layouts exist (the design
// size of the screens). One function, so that the script-value store is reached from one place.
#pragma once

#include <optional>
#include <string_view>

namespace utility {

// The float script value of key, or nothing when the store holds no such value.
std::optional<float> findScriptFloat(std::string_view key);

}  // namespace utility
