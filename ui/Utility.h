// Free functions the whole client shares: GB18030 to UTF-8 conversion (from ui/TextEncoding.h), the value
// syntaxes of the XML files (numbers, points, sizes, rectangles, colours, random ranges, user-info
// references), attribute accessors, string helpers, the formatted log and 2D geometry. Parsers never fail: a
// malformed text gives the documented default. Main thread, except the pure functions, which keep no state
// (the random source aside).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "ui/TextEncoding.h"

namespace engine {
class Node;
class SaxAttributes;
}  // namespace engine

// A number that is fixed, random in [lower, upper) in steps of 0.1, or read from a widget's user
// information under key at run time.
struct RandFloat {
    std::string key;
    float lower = 0;
    float upper = 0;
};

// A point made of two RandFloat coordinates, or read from a widget's user information under key.
struct RandPos {
    std::string key;
    RandFloat x;
    RandFloat y;
};

// A literal text, or one read from a widget's user information under key.
struct UserString {
    std::string key;
    std::string value;
};

namespace utility {

// Strings -------------------------------------------------------------------------------------------------

// The parts between occurrences of separator, in order: empty text gives no parts, adjacent separators an
// empty part, a trailing separator an empty last part. An empty separator gives the whole text as one part.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// Replaces the first occurrence of from by to; with all, continues after the inserted text and replaces
// every further occurrence. An empty from leaves the text unchanged.
std::string StringReplace(std::string text, std::string_view from, std::string_view to, bool all);

// The stream forms of all arguments concatenated (numbers in plain decimal), e.g. toString("Seat", 2).
template <class... Args>
std::string toString(const Args&... args) {
    std::ostringstream stream;
    (stream << ... << args);
    return stream.str();
}

// value in decimal, zero-padded on the left to width digits (printf "%0*d").
std::string paseInt(int value, int width);

// Value parsers -------------------------------------------------------------------------------------------

// int and float: a decimal number, leading white space allowed, only spaces or tabs after it; anything
// else (empty text, other characters, out of range, hexadecimal, inf, nan) gives 0.
// bool: true exactly for "True", "true" and "1".
template <class T>
T parseValue(std::string_view text);
template <>
int parseValue<int>(std::string_view text);
template <>
float parseValue<float>(std::string_view text);
template <>
bool parseValue<bool>(std::string_view text);

// "x y": exactly two numbers separated by one space, else (0, 0).
engine::Vec2 parsePoint(std::string_view text);
// "w h": exactly two numbers separated by one space, else (0, 0).
engine::Size parseSize(std::string_view text);
// "x y w h": exactly four space-separated numbers, else all zero.
engine::Rect parseRect(std::string_view text);
// "r g b" (and "r g b a"): each component truncated to an integer and wrapped to a byte, not clamped
// (300 gives 44); a component beyond the int range gives 0. A wrong number of parts gives (opaque)
// white and logs the input followed by " parseColour Error" at debug level.
engine::Color3B parseColour(std::string_view text);
engine::Color4B parseColour4(std::string_view text);
// "r g b" as the UI reads a colour outside its properties (panel colours, coloured-text markup): each
// component clamped to 0..255 and truncated (300 gives 255, -1 gives 0); the part rule as parseColour.
engine::Color3B parseClampedColour(std::string_view text);
// "v" (range [v, v]), "a:b" (range [a, b]) or "Key:name" (user-info key name); otherwise all zero.
RandFloat parseRandFloat(std::string_view text);
// "x y" (fixed point), "x1 y1:x2 y2" (x in [x1, x2], y in [y1, y2]) or "Key:name"; otherwise all zero.
RandPos parseRandPos(std::string_view text);
// "Key:name" (user-info key) or a literal without a colon; otherwise empty.
UserString parseUserString(std::string_view text);

// Attribute accessors -------------------------------------------------------------------------------------

// An element's attributes by name; a repeated name keeps its first value.
using AttributeDict = std::map<std::string, std::string, std::less<>>;

AttributeDict createAttributeDict(const engine::SaxAttributes& attributes);
AttributeDict createAttributeDict(const std::vector<std::pair<std::string, std::string>>& attributes);

// The attribute's text, empty when absent; the typed forms apply the parsers above to it.
std::string valueForKey(std::string_view key, const AttributeDict& dict);
int valueForInt(std::string_view key, const AttributeDict& dict);
float valueForFloat(std::string_view key, const AttributeDict& dict);
bool valueForBool(std::string_view key, const AttributeDict& dict);
engine::Vec2 valueForPoint(std::string_view key, const AttributeDict& dict);
engine::Size valueForSize(std::string_view key, const AttributeDict& dict);
engine::Rect valueForRect(std::string_view key, const AttributeDict& dict);
RandFloat valueForRandFloat(std::string_view key, const AttributeDict& dict);
RandPos valueForRandPos(std::string_view key, const AttributeDict& dict);
UserString valueForUserString(std::string_view key, const AttributeDict& dict);
// Up to four ":"-separated integers; positions after the last given value repeat it (0 when none given).
std::array<int, 4> valueForInt4(std::string_view key, const AttributeDict& dict);
// valueForInt4 converted to float (so never with fractions).
std::array<float, 4> valueForFloat4(std::string_view key, const AttributeDict& dict);

// Run-time values -----------------------------------------------------------------------------------------

// Reads a user-information text by key (the widget helpers pass one that reads a node's user information).
using UserInfoReader = std::function<std::string(const std::string& key)>;

// With a key: the float parse of the user information of that key (0 without a reader). Otherwise with
// a = lower, b = upper: r = (int)((b - a) * 10); a when r is 0, else min(a, b) + (lrand48() % |r|) / 10.
float getRandFloat(const RandFloat& value, const UserInfoReader& userInfo = {});
// With a key: the point parse of that user information; otherwise (getRandFloat(x), getRandFloat(y)).
engine::Vec2 getRandPos(const RandPos& value, const UserInfoReader& userInfo = {});
// The literal value, or the user information of the key (empty without a reader).
std::string getUserString(const UserString& value, const UserInfoReader& userInfo = {});

// Files and logging ---------------------------------------------------------------------------------------

// The full path of name through the engine's search paths, or "" when no such file exists.
std::string FullPath(std::string_view name);

// printf-style into a 1024-byte buffer (at most 1021 characters are kept), one line to the platform log.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Geometry ------------------------------------------------------------------------------------------------

float fAbs(float value);
float fMin(float first, float second);
float fMax(float first, float second);

// One step of constant-speed movement from from towards to. Returns false with out = from + (to - from)
// * (step / d) while the step is shorter than the distance d (and d >= 0.0001); otherwise out = to, true.
bool MoveTo(engine::Vec2 from, engine::Vec2 to, engine::Vec2& out, float step);
// point rotated about center by -angle radians; center itself when point equals center.
engine::Vec2 getAnglePos(engine::Vec2 center, engine::Vec2 point, float angle);
// -atan2(to.y - from.y, to.x - from.x) * 180 / 3.14: the display rotation in degrees pointing from from to
// to.
float getRotation(engine::Vec2 from, engine::Vec2 to);

// Nodes (each accepts a null node) -------------------------------------------------------------------------

// offset (in node space) in the parent's space; offset itself for a null node.
engine::Vec2 getOffectParentPos(const engine::Node* node, engine::Vec2 offset);
// Whether a world point lies in the node's content rectangle; false for a null node.
bool IsSpriteInTouch(engine::Vec2 point, const engine::Node* sprite);
// Scales the node so that its content shows at size; nothing for a null node or a zero content side.
void setSpriteScaleBySize(engine::Node* node, engine::Size size);
// The node and every ancestor visible; false for a null node.
bool isAllVisible(const engine::Node* node);

// The run-time values read from a node's user information (WidgetFun::getWidgetUserInfo, which gives
// "Not Find" for a missing node or key): the forms above with that reader.
float getRandFloat(const RandFloat& value, engine::Node* node);
engine::Vec2 getRandPos(const RandPos& value, engine::Node* node);
std::string getUserString(const UserString& value, engine::Node* node);

}  // namespace utility
