// The shared free functions: iconv conversion, value parsers, attribute accessors, strings, log, geometry.
#include "ui/Utility.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/xml/SaxParser.h"

namespace utility {

// Strings -------------------------------------------------------------------------------------------------

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    // Without this return the loop would find no separator and push one empty part, yet the
    // parsers that count parts rely on empty text giving none.
    if (text.empty()) return parts;
    // An empty needle matches at start itself and has length 0, so start would not advance and the
    // loop would not end.
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    size_t start = 0;
    while (true) {
        // Adjacent separators leave an empty part between them: "1  2" split on one space gives
        // "1", "" and "2", three parts, so parsePoint rejects it.
        size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            // After a trailing separator start equals text.size(), where substr is still valid and
            // gives the empty last part.
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string StringReplace(std::string text, std::string_view from, std::string_view to, bool all) {
    // An empty from would match at each position, and with all set the loop would go on without
    // end.
    if (from.empty()) return text;
    size_t position = text.find(from);
    while (position != std::string::npos) {
        text.replace(position, from.size(), to);
        if (!all) break;
        // Resuming behind the inserted text keeps a to that contains from from being replaced
        // again: "a" to "aa" in "aba" gives "aabaa" and stops.
        position = text.find(from, position + to.size());
    }
    return text;
}

std::string paseInt(int value, int width) {
    std::string digits = std::to_string(value);
    // printf "%0*d": the sign comes before the zeros; a negative width pads with spaces on the right.
    long long wanted = width;
    if (wanted < 0) {
        // The width was widened to long long first, so negating the smallest int does not
        // overflow.
        wanted = -wanted;
        if (static_cast<long long>(digits.size()) < wanted)
            digits.append(static_cast<size_t>(wanted) - digits.size(), ' ');
        return digits;
    }
    // The sign counts towards the width, and a number that is already longer is not cut.
    if (static_cast<long long>(digits.size()) >= wanted) return digits;
    size_t signLength = value < 0 ? 1 : 0;
    // Inserting behind the sign turns -5 at width 4 into "-005", not "00-5".
    digits.insert(signLength, static_cast<size_t>(wanted) - digits.size(), '0');
    return digits;
}

// Value parsers -------------------------------------------------------------------------------------------

namespace {

bool isLeadingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Strips leading white space and trailing spaces and tabs; the number must then use the whole rest.
std::string_view numberBody(std::string_view text) {
    while (!text.empty() && isLeadingSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// from_chars accepts no leading '+'; the stream syntax of the files does.
std::string_view withoutPlus(std::string_view body) {
    // The second sign test keeps "+-5" and "++5" whole, so that parseNumber rejects them at their
    // first character; without it "+-5" would be read as -5.
    if (body.size() > 1 && body.front() == '+' && body[1] != '-' && body[1] != '+') body.remove_prefix(1);
    return body;
}

// Common core of the int and float forms of parseValue. Failure and a genuine zero both come back
// as 0, so a caller cannot tell them apart.
template <class T>
T parseNumber(std::string_view text) {
    // Blanks go before the plus, so " +5" is read as 5, while "+ 5" is left with a leading blank
    // and gives 0.
    std::string_view body = withoutPlus(numberBody(text));
    if (body.empty()) return 0;
    // Only decimal digits may start the number (after its sign), so "inf", "nan" and hexadecimal stay out.
    size_t first = body.front() == '-' ? 1 : 0;
    // A lone "-" has no character behind the sign, and body[first] would read past the end.
    if (first >= body.size()) return 0;
    char lead = body[first];
    // A leading point is accepted for floats only: ".5" is 0.5 as a float and 0 as an int.
    if (!(lead >= '0' && lead <= '9') && !(std::is_floating_point_v<T> && lead == '.')) return 0;
    T value{};
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // The number must use the whole body. "12px" gives 0, not 12, and "1.5" read as an int also
    // gives 0, because parsing stops at the point.
    if (error != std::errc() || end != body.data() + body.size()) return 0;
    return value;
}

// Float to byte without undefined behaviour: truncate, then wrap modulo 256 (components are not clamped).
uint8_t colourComponent(std::string_view text) {
    float value = parseValue<float>(text);
    // The bounds of 2^31 on either side keep the cast to int64_t defined. Within them negatives
    // wrap too: -1 becomes 255.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(value) & 0xFF);
}

// Float to byte for the UI's colours: clamped to 0..255, then truncated (a non-number gives 0).
uint8_t clampedColourComponent(std::string_view text) {
    const float value = parseValue<float>(text);
    if (!(value > 0.0f)) return 0;
    // The upper test comes before the cast, because converting a float of 256 or more to uint8_t
    // is undefined.
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

void reportColourError(std::string_view text) {
    // Called for a wrong number of parts only; a component that is not a number becomes 0 without
    // a log line.
    engine::Log::write(engine::LogLevel::Debug, std::string(text) + " parseColour Error");
}

}  // namespace

template <>
int parseValue<int>(std::string_view text) {
    return parseNumber<int>(text);
}

template <>
float parseValue<float>(std::string_view text) {
    return parseNumber<float>(text);
}

template <>
bool parseValue<bool>(std::string_view text) {
    // An exact comparison without trimming, unlike the number forms: " true" and "TRUE" are false.
    return text == "True" || text == "true" || text == "1";
}

engine::Vec2 parsePoint(std::string_view text) {
    std::vector<std::string> parts = split(text, " ");
    // The part count decides whether the whole text is rejected; a bad component zeroes its own
    // axis only, so "10 x" gives (10, 0).
    if (parts.size() != 2) return {};
    return {parseValue<float>(parts[0]), parseValue<float>(parts[1])};
}

engine::Size parseSize(std::string_view text) {
    std::vector<std::string> parts = split(text, " ");
    // A blank at either end adds an empty part, so " 10 20" gives a zero size although parseValue
    // itself would skip the blank.
    if (parts.size() != 2) return {};
    return {parseValue<float>(parts[0]), parseValue<float>(parts[1])};
}

engine::Rect parseRect(std::string_view text) {
    std::vector<std::string> parts = split(text, " ");
    if (parts.size() != 4) return {};
    return {parseValue<float>(parts[0]), parseValue<float>(parts[1]), parseValue<float>(parts[2]),
            parseValue<float>(parts[3])};
}

engine::Color3B parseColour(std::string_view text) {
    std::vector<std::string> parts = split(text, " ");
    // An absent attribute arrives here as empty text with no parts, so it is also logged and comes
    // out white.
    if (parts.size() != 3) {
        reportColourError(text);
        return engine::Color3B::white();
    }
    return {colourComponent(parts[0]), colourComponent(parts[1]), colourComponent(parts[2])};
}

engine::Color3B parseClampedColour(std::string_view text) {
    std::vector<std::string> parts = split(text, " ");
    if (parts.size() != 3) {
        reportColourError(text);
        return engine::Color3B::white();
    }
    // "300 -1 128" gives 255, 0, 128 here, where parseColour gives 44, 255, 128.
    return {clampedColourComponent(parts[0]), clampedColourComponent(parts[1]),
            clampedColourComponent(parts[2])};
}

engine::Color4B parseColour4(std::string_view text) {
    std::vector<std::string> parts = split(text, " ");
    // Three parts are not completed with a default alpha; they take the fallback like any other
    // wrong count.
    if (parts.size() != 4) {
        reportColourError(text);
        return {};
    }
    return {colourComponent(parts[0]), colourComponent(parts[1]), colourComponent(parts[2]),
            colourComponent(parts[3])};
}

RandFloat parseRandFloat(std::string_view text) {
    std::vector<std::string> parts = split(text, ":");
    RandFloat result;
    // Tested before the range, since "Key:name" also has two parts. Parts after the name are
    // ignored.
    if (parts.size() >= 2 && parts[0] == "Key") {
        result.key = parts[1];
    } else if (parts.size() == 1) {
        // Equal bounds make getRandFloat return the value itself, so a fixed 1.25 keeps its
        // hundredths.
        result.lower = result.upper = parseValue<float>(parts[0]);
    } else if (parts.size() == 2) {
        // The bounds stay in the order given; getRandFloat copes with a reversed pair such as
        // "5:2".
        result.lower = parseValue<float>(parts[0]);
        result.upper = parseValue<float>(parts[1]);
    }
    return result;
}

RandPos parseRandPos(std::string_view text) {
    std::vector<std::string> parts = split(text, ":");
    RandPos result;
    if (parts.size() >= 2 && parts[0] == "Key") {
        // The key is set on the point, not on x and y, so getRandPos reads one "x y" text for both
        // coordinates.
        result.key = parts[1];
    } else if (parts.size() == 1) {
        engine::Vec2 point = parsePoint(parts[0]);
        result.x.lower = result.x.upper = point.x;
        result.y.lower = result.y.upper = point.y;
    } else if (parts.size() == 2) {
        // Colons split first and blanks second: "0 10:5 20" gives x from 0 to 5 and y from 10 to
        // 20.
        engine::Vec2 first = parsePoint(parts[0]);
        engine::Vec2 second = parsePoint(parts[1]);
        result.x.lower = first.x;
        result.x.upper = second.x;
        result.y.lower = first.y;
        result.y.upper = second.y;
    }
    return result;
}

UserString parseUserString(std::string_view text) {
    std::vector<std::string> parts = split(text, ":");
    UserString result;
    // A literal with a colon, such as "12:30", matches neither branch and leaves both fields
    // empty.
    if (parts.size() >= 2 && parts[0] == "Key")
        result.key = parts[1];
    else if (parts.size() == 1)
        result.value = parts[0];
    return result;
}

// Attribute accessors -------------------------------------------------------------------------------------

AttributeDict createAttributeDict(const engine::SaxAttributes& attributes) {
    AttributeDict dict;
    for (const engine::SaxAttribute& attribute : attributes)
        dict.emplace(std::string(attribute.name), std::string(attribute.value));
    return dict;
}

AttributeDict createAttributeDict(const std::vector<std::pair<std::string, std::string>>& attributes) {
    AttributeDict dict;
    for (const auto& [name, value] : attributes) dict.emplace(name, value);
    return dict;
}

std::string valueForKey(std::string_view key, const AttributeDict& dict) {
    // The dictionary's std::less<> comparator lets find take the string_view without building a
    // std::string.
    auto found = dict.find(key);
    return found == dict.end() ? std::string() : found->second;
}

int valueForInt(std::string_view key, const AttributeDict& dict) {
    // The temporary string lives until the parser returns, so the view handed to it stays valid;
    // the other typed accessors rely on this too.
    return parseValue<int>(valueForKey(key, dict));
}

float valueForFloat(std::string_view key, const AttributeDict& dict) {
    return parseValue<float>(valueForKey(key, dict));
}

bool valueForBool(std::string_view key, const AttributeDict& dict) {
    return parseValue<bool>(valueForKey(key, dict));
}

engine::Vec2 valueForPoint(std::string_view key, const AttributeDict& dict) {
    return parsePoint(valueForKey(key, dict));
}

engine::Size valueForSize(std::string_view key, const AttributeDict& dict) {
    return parseSize(valueForKey(key, dict));
}

engine::Rect valueForRect(std::string_view key, const AttributeDict& dict) {
    return parseRect(valueForKey(key, dict));
}

RandFloat valueForRandFloat(std::string_view key, const AttributeDict& dict) {
    return parseRandFloat(valueForKey(key, dict));
}

RandPos valueForRandPos(std::string_view key, const AttributeDict& dict) {
    return parseRandPos(valueForKey(key, dict));
}

UserString valueForUserString(std::string_view key, const AttributeDict& dict) {
    return parseUserString(valueForKey(key, dict));
}

std::array<int, 4> valueForInt4(std::string_view key, const AttributeDict& dict) {
    std::vector<std::string> parts = split(valueForKey(key, dict), ":");
    std::array<int, 4> values{};
    int last = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // "5:10" gives 5, 10, 10, 10. An empty or malformed part counts as a given 0 and is
        // repeated: "5:" gives 5, 0, 0, 0.
        if (i < parts.size()) last = parseValue<int>(parts[i]);
        values[i] = last;
    }
    return values;
}

std::array<float, 4> valueForFloat4(std::string_view key, const AttributeDict& dict) {
    // The parts pass through the int parser, so "1.5:2" gives 0, 2, 2, 2.
    std::array<int, 4> integers = valueForInt4(key, dict);
    std::array<float, 4> values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(integers[i]);
    return values;
}

// Run-time values -----------------------------------------------------------------------------------------

namespace {

std::string readUserInfo(const UserInfoReader& userInfo, const std::string& key) {
    // Calling an empty std::function would throw, hence the test.
    return userInfo ? userInfo(key) : std::string();
}

}  // namespace

float getRandFloat(const RandFloat& value, const UserInfoReader& userInfo) {
    if (!value.key.empty()) return parseValue<float>(readUserInfo(userInfo, value.key));
    float a = value.lower;
    float b = value.upper;
    float tenths = (b - a) * 10;
    // A range too wide for an int (or not finite) cannot be stepped in tenths; it stays at its lower value.
    if (!(tenths > -2147483648.0f && tenths < 2147483648.0f)) return a;
    // The strict lower bound above keeps the smallest int out, so labs fits even where long has 32
    // bits.
    long range = std::labs(static_cast<long>(static_cast<int>(tenths)));
    // A span below 0.1 truncates to 0, and the modulo below must not divide by zero.
    if (range == 0) return a;
    // For "1:2" the range is 10 and the result runs from 1.0 to 1.9; for "5:2" it is 30, from 2.0
    // to 4.9.
    return std::min(a, b) + static_cast<float>(lrand48() % range) / 10;
}

engine::Vec2 getRandPos(const RandPos& value, const UserInfoReader& userInfo) {
    if (!value.key.empty()) return parsePoint(readUserInfo(userInfo, value.key));
    return {getRandFloat(value.x, userInfo), getRandFloat(value.y, userInfo)};
}

std::string getUserString(const UserString& value, const UserInfoReader& userInfo) {
    if (!value.key.empty()) return readUserInfo(userInfo, value.key);
    return value.value;
}

// Files and logging ---------------------------------------------------------------------------------------

std::string FullPath(std::string_view name) {
    return engine::FileUtils::instance().fullPathForFilename(name);
}

void log(const char* format, ...) {
    if (!format) return;
    // 1021 characters, the line feed and the terminator fit the 1024-byte buffer.
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // The size 1022 includes the terminator. The returned length is that of the untruncated text,
    // so it is limited before it serves as an index.
    int length = std::vsnprintf(buffer, 1022, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    size_t kept = std::min<size_t>(static_cast<size_t>(length), 1021);
    buffer[kept] = '\n';
    buffer[kept + 1] = '\0';
    engine::Log::write(engine::LogLevel::Info, std::string_view(buffer, kept + 1));
}

// Geometry ------------------------------------------------------------------------------------------------

float fAbs(float value) {
    return std::fabs(value);
}

float fMin(float first, float second) {
    // With a NaN the comparison is false and second is returned, so the argument order matters,
    // unlike with std::fmin.
    return first < second ? first : second;
}

float fMax(float first, float second) {
    return first > second ? first : second;
}

bool MoveTo(engine::Vec2 from, engine::Vec2 to, engine::Vec2& out, float step) {
    float distance = from.distance(to);
    // The distance is tested first, so the division never sees zero. From (0, 0) to (10, 0) with
    // step 4, successive calls give (4, 0), (8, 0) and then the target itself with true.
    if (distance >= 0.0001f && step / distance < 1) {
        out = from + (to - from) * (step / distance);
        return false;
    }
    out = to;
    return true;
}

engine::Vec2 getAnglePos(engine::Vec2 center, engine::Vec2 point, float angle) {
    if (point == center) return center;
    engine::Vec2 offset = point - center;
    float distance = offset.length();
    // Subtracting the angle turns the opposite way to growing atan2 values: (1, 0) about the
    // origin by a quarter turn lands near (0, -1).
    float polar = std::atan2(offset.y, offset.x) - angle;
    return {center.x + distance * std::cos(polar), center.y + distance * std::sin(polar)};
}

float getRotation(engine::Vec2 from, engine::Vec2 to) {
    // Dividing by 3.14 gives slightly more than true degrees: a target straight along +y yields
    // about -90.05, so results should not be compared with exact angles.
    return -std::atan2(to.y - from.y, to.x - from.x) * 180 / 3.14f;
}

}  // namespace utility
