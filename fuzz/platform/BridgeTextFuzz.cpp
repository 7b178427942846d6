// Feeds arbitrary bytes to the conversions every string crossing the platform bridge goes through, as
// UTF-8 and as UTF-16 units, and checks what must hold: the result is valid UTF-8 (converting it again
// changes nothing), a UTF-16 round trip gives the same text, and each input byte or unit yields at most
// one replacement-sized character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/JniFun.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string valid = platform::validUtf8(bytes);
    check(valid.size() <= 3 * size);
    check(platform::validUtf8(valid) == valid);
    check(platform::utf16ToUtf8(platform::utf8ToUtf16(bytes)) == valid);

    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units += char16_t(data[i] | (data[i + 1] << 8));
    const std::string fromUnits = platform::utf16ToUtf8(units);
    check(fromUnits.size() <= 3 * units.size());
    check(platform::validUtf8(fromUnits) == fromUnits);
    check(platform::utf16ToUtf8(platform::utf8ToUtf16(fromUnits)) == fromUnits);
    return 0;
}
