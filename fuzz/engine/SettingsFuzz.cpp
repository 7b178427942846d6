// Fuzz harness for the settings file reader: parse, and when that works, the serialized form parses back
// to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view content(reinterpret_cast<const char*>(data), size);
    engine::Settings::Values values;
    if (!engine::Settings::parse(content, values)) return 0;
    engine::Settings::Values again;
    if (!engine::Settings::parse(engine::Settings::serialize(values), again) || again != values) std::abort();
    return 0;
}
