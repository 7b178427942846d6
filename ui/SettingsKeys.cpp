// Typed reads and writes of the client's settings keys on the engine's settings store.
#include "ui/SettingsKeys.h"

#include <algorithm>
#include <cmath>

#include "engine/Settings.h"

namespace utility::settings {

// Passes each typed key to the engine's shared settings store by name, with bool and float keys
// supplying the default and float keys also the range applied on reads and writes alike.
bool get(const BoolKey& key) {
    return engine::Settings::instance().getBool(key.name, key.defaultValue);
}

float get(const FloatKey& key) {
    float value = engine::Settings::instance().getFloat(key.name, key.defaultValue);
    // NaN compares false with both bounds, so the clamp below would let it through.
    if (std::isnan(value)) return key.defaultValue;
    return std::clamp(value, key.minimum, key.maximum);
}

std::string get(const StringKey& key) {
    return engine::Settings::instance().getString(key.name);
}

void set(const BoolKey& key, bool value) {
    engine::Settings::instance().setBool(key.name, value);
}

void set(const FloatKey& key, float value) {
    if (std::isnan(value)) value = key.defaultValue;
    // A volume of 1.5 is stored as 1.
    engine::Settings::instance().setFloat(key.name, std::clamp(value, key.minimum, key.maximum));
}

void set(const StringKey& key, std::string_view value) {
    engine::Settings::instance().setString(key.name, value);
}

}  // namespace utility::settings
