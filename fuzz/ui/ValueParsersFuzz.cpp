// Feeds arbitrary text to the value parsers of the XML files and to the GB18030 conversion, walks every
// result and checks what must hold: split parts join back to the input, parsed numbers survive a round
// trip through their decimal form, repeated attribute values follow the last given one.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/Utility.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

float walk(const RandFloat& value) {
    return static_cast<float>(value.key.size()) + value.lower + value.upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    for (const char* separator : {":", " "}) {
        std::vector<std::string> parts = utility::split(text, separator);
        check(parts.empty() == text.empty());
        check(join(parts, separator) == text);
    }

    int integer = utility::parseValue<int>(text);
    check(utility::parseValue<int>(std::to_string(integer)) == integer);
    float number = utility::parseValue<float>(text);
    check(std::isfinite(number));
    char shortest[64];
    auto written = std::to_chars(shortest, shortest + sizeof shortest, number);
    check(utility::parseValue<float>(std::string_view(shortest, written.ptr - shortest)) == number);
    volatile bool flag = utility::parseValue<bool>(text);
    (void)flag;

    engine::Vec2 point = utility::parsePoint(text);
    engine::Size size2 = utility::parseSize(text);
    engine::Rect rect = utility::parseRect(text);
    // Each number on its own: a sum of two values near the float limit would overflow by itself.
    for (float value : {point.x, point.y, size2.width, size2.height, rect.origin.x, rect.origin.y,
                        rect.size.width, rect.size.height})
        check(std::isfinite(value));
    engine::Color3B colour = utility::parseColour(text);
    engine::Color4B colour4 = utility::parseColour4(text);
    volatile int channels = colour.r + colour.g + colour.b + colour4.a;
    (void)channels;

    RandFloat randFloat = utility::parseRandFloat(text);
    RandPos randPos = utility::parseRandPos(text);
    UserString userString = utility::parseUserString(text);
    check(randFloat.key.empty() || (randFloat.lower == 0 && randFloat.upper == 0));
    volatile float sum = walk(randFloat) + walk(randPos.x) + walk(randPos.y);
    (void)sum;
    check(userString.key.empty() || userString.value.empty());
    // Run-time values draw from the random source; a reader echoes the key back as the user information.
    utility::UserInfoReader echo = [](const std::string& key) { return key; };
    check(std::isfinite(utility::getRandFloat(randFloat, echo)));
    engine::Vec2 drawn = utility::getRandPos(randPos, echo);
    check(std::isfinite(drawn.x) && std::isfinite(drawn.y));
    check(utility::getUserString(userString, echo) ==
          (userString.key.empty() ? userString.value : userString.key));

    utility::AttributeDict dict = utility::createAttributeDict(
        std::vector<std::pair<std::string, std::string>>{{"V", text}, {"V", "ignored"}});
    check(utility::valueForKey("V", dict) == text);
    std::array<int, 4> four = utility::valueForInt4("V", dict);
    size_t given = std::min<size_t>(utility::split(text, ":").size(), 4);
    for (size_t i = given; i < 4 && given > 0; ++i) check(four[i] == four[given - 1]);
    if (given == 0) check(four == (std::array<int, 4>{0, 0, 0, 0}));

    std::string converted = utility::a_u8(text);
    check(converted.size() <= 4 * text.size() + 2);
    std::string bounded = utility::a_u8(text.data(), text.size() / 2);
    check(bounded.size() <= 4 * (text.size() / 2) + 2);
    return 0;
}
