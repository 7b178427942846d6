// The shared utilities: value parsers and their defaults, attribute accessors, run-time values, strings,
// GB18030 conversion (including bounded fields and invalid input), the formatted log and geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/FileUtils.h"
#include "engine/xml/SaxParser.h"
#include "tests/support/LogCapture.h"
#include "ui/Utility.h"

namespace {

using engine::Vec2;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Value parsers ---------------------------------------------------------------------------------------------

TEST(ParseValue, IntAcceptsDecimalWithLeadingWhiteSpaceAndTrailingBlanks) {
    // White space before the number may include a newline, but only blanks and tabs may follow it:
    // "\n-3 \t " reads as -3, while the refusal test below has "4\n" giving 0. 2147483647 is the
    // largest int and must still pass.
    const std::pair<const char*, int> cases[] = {
        {"42", 42}, {"  \t7", 7}, {"\n-3 \t ", -3}, {"+5", 5}, {"2147483647", 2147483647}, {"0", 0}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(utility::parseValue<int>(text), expected) << text;
}

// A refused text and a genuine "0" give the same result, so a caller cannot tell them apart from
// the value alone.
TEST(ParseValue, IntRefusesEverythingElseWithZero) {
    // Nothing is parsed in part or clamped: "4x" is 0 and not 4, and 2147483648, one above the
    // largest int, is 0 and not the maximum. A sign needs digits after it, and only one sign is
    // taken.
    const char* cases[] = {"", " ", "abc", "4x", "4 x", "5.0", "4\n", "0x10", "2147483648", "--1", "+", "-"};
    for (const char* text : cases) EXPECT_EQ(utility::parseValue<int>(text), 0) << text;
}

TEST(ParseValue, FloatAcceptsDecimalNumbers) {
    // Leading and trailing blanks are accepted as for int, and so are a missing integer part
    // (".5") and an exponent ("1e2" is 100).
    const std::pair<const char*, float> cases[] = {{"1.5", 1.5f}, {" 2.25\t", 2.25f}, {"-0.5", -0.5f},
                                                   {".5", 0.5f},  {"1e2", 100.0f},    {"+3", 3.0f}};
    for (const auto& [text, expected] : cases)
        EXPECT_FLOAT_EQ(utility::parseValue<float>(text), expected) << text;
}

TEST(ParseValue, FloatRefusesEverythingElseWithZero) {
    // Several of these are forms the C library's strtof would take: "inf", "nan" and the
    // hexadecimal "0x1p3", which is 8. The parser must refuse them, so no infinity or NaN reaches
    // a layout through a text. "1e40" is above the float range of about 3.4e38 and gives 0 instead
    // of infinity.
    const char* cases[] = {"", "inf", "nan", "-inf", "1.5f", "0x1p3", "1e40", "1,5", "1.5 2", "e5"};
    for (const char* text : cases) EXPECT_EQ(utility::parseValue<float>(text), 0.0f) << text;
}

TEST(ParseValue, BoolIsTrueOnlyForTheThreeSpellings) {
    for (const char* text : {"True", "true", "1"}) EXPECT_TRUE(utility::parseValue<bool>(text)) << text;
    // Unlike the number parsers, this one trims nothing, so " 1" and "1 " are false. It is no
    // numeric test either: "2" is false although it is not zero.
    for (const char* text : {"TRUE", "yes", "2", " 1", "1 ", "", "false"})
        EXPECT_FALSE(utility::parseValue<bool>(text)) << text;
}

// Parts are separated by one blank and each goes through the float rules, so fractions and signs
// are allowed. 45.5 and 3.5 are exact in binary, which lets the results be compared directly.
TEST(ParseGeometry, ValidPointsSizesAndRectangles) {
    EXPECT_EQ(utility::parsePoint("120 45.5"), Vec2(120, 45.5f));
    EXPECT_EQ(utility::parsePoint("-1 0"), Vec2(-1, 0));
    EXPECT_EQ(utility::parseSize("640 480"), engine::Size(640, 480));
    EXPECT_EQ(utility::parseRect("1 2 3.5 4"), engine::Rect(1, 2, 3.5f, 4));
}

TEST(ParseGeometry, WrongPartCountsGiveZero) {
    // A double space makes an empty middle part, hence three parts.
    for (const char* text : {"5", "1 2 3", "1  2", "", "1 2 "}) {
        // The count is checked before any part is used: "1 2 3" gives (0, 0) and not (1, 2). A
        // blank at the end counts too, as "1 2 " has an empty third part.
        EXPECT_EQ(utility::parsePoint(text), Vec2()) << text;
        EXPECT_EQ(utility::parseSize(text), engine::Size()) << text;
    }
    // "1 2  3 4" holds four numbers but five parts, because the double blank adds an empty one, so
    // the whole rectangle is zero.
    for (const char* text : {"1 2 3", "1 2 3 4 5", "1 2  3 4"})
        EXPECT_EQ(utility::parseRect(text), engine::Rect()) << text;
    // A bad number inside the right number of parts is just 0.
    EXPECT_EQ(utility::parsePoint("x 7"), Vec2(0, 7));
}

// The fraction is dropped and the rest taken modulo 256: 300 becomes 300 - 256 = 44, -1 becomes
// 255 and 255.9 becomes 255. 1e30, far outside the int range, must give 0, as must the unreadable
// "x".
TEST(ParseColour, ComponentsAreTruncatedAndWrappedNotClamped) {
    EXPECT_EQ(utility::parseColour("10 20 30"), (engine::Color3B{10, 20, 30}));
    EXPECT_EQ(utility::parseColour("300 -1 255.9"), (engine::Color3B{44, 255, 255}));
    EXPECT_EQ(utility::parseColour("1e30 x 7"), (engine::Color3B{0, 0, 7}));
    EXPECT_EQ(utility::parseColour4("1 2 3 4"), engine::Color4B(1, 2, 3, 4));
}

// The same text gives different colours in the two parsers: "300 -1 255.9" is (255, 0, 255) here
// and (44, 255, 255) with parseColour. Swapping one for the other changes every out-of-range
// component.
TEST(ParseColour, TheUisColoursAreClampedNotWrapped) {
    struct Case {
        const char* text;
        engine::Color3B colour;
    };
    // Clamping still truncates within the range, so 254.5 is 254 and 0.9 is 0. Huge values go to
    // the nearer end, 1e30 to 255 and -1e30 to 0.
    const Case cases[] = {
        {"10 20 30", {10, 20, 30}},    {"300 -1 255.9", {255, 0, 255}}, {"256 255 254.5", {255, 255, 254}},
        {"1e30 x -1e30", {255, 0, 0}}, {"0 0.9 1", {0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(utility::parseClampedColour(c.text), c.colour) << c.text;
    // The capture starts after the table, so it sees just the one failing call below. That call
    // must log the same wording as parseColour does.
    uitest::LogCapture log(engine::LogLevel::Debug);
    EXPECT_EQ(utility::parseClampedColour("1 2"), engine::Color3B::white());
    EXPECT_EQ(log.count("1 2 parseColour Error"), 1u);
}

// A wrong part count falls back to opaque white, not to zero as points and sizes do, so a mistyped
// colour stays visible. The log line starts with the rejected text, which is how the faulty
// attribute can be found.
TEST(ParseColour, WrongPartCountGivesWhiteAndReportsTheInput) {
    uitest::LogCapture log(engine::LogLevel::Debug);
    EXPECT_EQ(utility::parseColour("1 2"), engine::Color3B::white());
    EXPECT_EQ(utility::parseColour4("1 2 3"), engine::Color4B(255, 255, 255, 255));
    // Each count stays at 1 because neither search text occurs in the other message: the second
    // one has a "3" between "1 2 " and "parseColour".
    EXPECT_EQ(log.count("1 2 parseColour Error"), 1u);
    EXPECT_EQ(log.count("1 2 3 parseColour Error"), 1u);
}

TEST(ParseRandom, RandFloatForms) {
    struct Case {
        const char* text;
        std::string key;
        float lower, upper;
    };
    // One number fills both ends, and two parts are the lower and upper end unless the first is
    // exactly "Key", in which case the second names a user value. "key:speed" is therefore a range
    // of two unreadable numbers, 0 to 0. "1:" has an empty second part and becomes the reversed
    // range 1 to 0. Three parts give zeros.
    const Case cases[] = {{"2.5", "", 2.5f, 2.5f}, {"1:3", "", 1, 3}, {"Key:speed", "speed", 0, 0},
                          {"a:b:c", "", 0, 0},     {"", "", 0, 0},    {"Key", "", 0, 0},
                          {"key:speed", "", 0, 0}, {"1:", "", 1, 0}};
    for (const Case& c : cases) {
        RandFloat value = utility::parseRandFloat(c.text);
        EXPECT_EQ(value.key, c.key) << c.text;
        EXPECT_EQ(value.lower, c.lower) << c.text;
        EXPECT_EQ(value.upper, c.upper) << c.text;
    }
}

TEST(ParseRandom, RandPosForms) {
    struct Case {
        const char* text;
        std::string key;
        float x1, x2, y1, y2;
    };
    // The colon separates two points, not two axes: "1 2:3 4" runs from (1, 2) to (3, 4), so x
    // spans 1 to 3 and y spans 2 to 4. A single point fills both ends of each axis, and a point
    // with the wrong part count is (0, 0).
    const Case cases[] = {{"1 2", "", 1, 1, 2, 2},        {"1 2:3 4", "", 1, 3, 2, 4},
                          {"Key:pos", "pos", 0, 0, 0, 0}, {"1 2 3", "", 0, 0, 0, 0},
                          {"1:2:3", "", 0, 0, 0, 0},      {"", "", 0, 0, 0, 0}};
    for (const Case& c : cases) {
        RandPos value = utility::parseRandPos(c.text);
        EXPECT_EQ(value.key, c.key) << c.text;
        EXPECT_EQ(value.x.lower, c.x1) << c.text;
        EXPECT_EQ(value.x.upper, c.x2) << c.text;
        EXPECT_EQ(value.y.lower, c.y1) << c.text;
        EXPECT_EQ(value.y.upper, c.y2) << c.text;
    }
}

TEST(ParseRandom, UserStringForms) {
    struct Case {
        const char* text;
        std::string key, value;
    };
    // A text without a colon is the literal value, and "Key:" in front makes it a reference. "a:b"
    // is neither, and it is dropped entirely instead of being kept as a literal, so a displayed
    // text with a colon in it is lost here.
    const Case cases[] = {
        {"Key:name", "name", ""}, {"hello world", "", "hello world"}, {"a:b", "", ""}, {"", "", ""}};
    for (const Case& c : cases) {
        UserString value = utility::parseUserString(c.text);
        EXPECT_EQ(value.key, c.key) << c.text;
        EXPECT_EQ(value.value, c.value) << c.text;
    }
}

// Attribute accessors ---------------------------------------------------------------------------------------

TEST(AttributeDict, RepeatedNameKeepsItsFirstValueAndAbsentReadsEmpty) {
    std::vector<engine::SaxAttribute> parsed = {{"Key", "first"}, {"Value", "12"}, {"Key", "second"}};
    utility::AttributeDict fromParser = utility::createAttributeDict(engine::SaxAttributes(parsed));
    utility::AttributeDict fromPairs =
        utility::createAttributeDict(Pairs{{"Key", "first"}, {"Value", "12"}, {"Key", "x"}});
    // Both overloads, from parser attributes and from plain pairs, must build the same dictionary,
    // so the same checks run on each.
    for (const auto& dict : {fromParser, fromPairs}) {
        EXPECT_EQ(utility::valueForKey("Key", dict), "first");
        EXPECT_EQ(utility::valueForInt("Value", dict), 12);
        // An absent name reads as the empty text, and the typed accessors pass that on to the
        // parsers, which is why a missing number is 0 and a missing flag is false. Absent and
        // empty attributes look alike to callers.
        EXPECT_EQ(utility::valueForKey("Missing", dict), "");
        EXPECT_EQ(utility::valueForInt("Missing", dict), 0);
        EXPECT_FALSE(utility::valueForBool("Missing", dict));
    }
}

TEST(AttributeDict, TypedAccessorsApplyTheParsers) {
    utility::AttributeDict dict = utility::createAttributeDict(Pairs{{"Pos", "3 4"},
                                                                     {"Size", "5 6"},
                                                                     {"Rect", "1 2 3 4"},
                                                                     {"Scale", "0.5"},
                                                                     {"Visible", "true"},
                                                                     {"Speed", "Key:speed"},
                                                                     {"Move", "1 2:3 4"},
                                                                     {"Text", "Key:label"}});
    EXPECT_EQ(utility::valueForPoint("Pos", dict), Vec2(3, 4));
    EXPECT_EQ(utility::valueForSize("Size", dict), engine::Size(5, 6));
    EXPECT_EQ(utility::valueForRect("Rect", dict), engine::Rect(1, 2, 3, 4));
    EXPECT_EQ(utility::valueForFloat("Scale", dict), 0.5f);
    EXPECT_TRUE(utility::valueForBool("Visible", dict));
    EXPECT_EQ(utility::valueForRandFloat("Speed", dict).key, "speed");
    // The second point of "1 2:3 4" holds the upper ends, so y.upper is its second number, 4.
    EXPECT_EQ(utility::valueForRandPos("Move", dict).y.upper, 4);
    EXPECT_EQ(utility::valueForUserString("Text", dict).key, "label");
}

TEST(AttributeDict, Int4RepeatsTheLastGivenValue) {
    struct Case {
        const char* text;
        std::array<int, 4> expected;
    };
    // The parts are separated by colons, and missing ones copy the last part given: "5:6" becomes
    // 5, 6, 6, 6. An empty part in the middle counts as given and is 0, so "5::6" is 5, 0, 6, 6. A
    // fifth part is ignored.
    const Case cases[] = {{"5:6", {5, 6, 6, 6}},       {"", {0, 0, 0, 0}},     {"7", {7, 7, 7, 7}},
                          {"1:2:3:4:5", {1, 2, 3, 4}}, {"5::6", {5, 0, 6, 6}}, {"1.5:2", {0, 2, 2, 2}}};
    for (const Case& c : cases) {
        utility::AttributeDict dict = utility::createAttributeDict(Pairs{{"V", c.text}});
        EXPECT_EQ(utility::valueForInt4("V", dict), c.expected) << c.text;
        // The float form is expected to hold the integer results converted to float. For "1.5:2"
        // it therefore starts with 0 and not 1.5, because the int parser refuses "1.5".
        std::array<float, 4> floats = utility::valueForFloat4("V", dict);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(floats[i], static_cast<float>(c.expected[i])) << c.text;
    }
}

// Run-time values -------------------------------------------------------------------------------------------

TEST(RunTimeValues, KeyReadsTheUserInformation) {
    // The reader answers unknown keys with an empty text, which the parsers below turn into 0.
    utility::UserInfoReader userInfo = [](const std::string& key) {
        if (key == "speed") return std::string("2.5");
        if (key == "pos") return std::string("7 8");
        if (key == "label") return std::string("Seat 3");
        return std::string();
    };
    EXPECT_EQ(utility::getRandFloat(utility::parseRandFloat("Key:speed"), userInfo), 2.5f);
    EXPECT_EQ(utility::getRandFloat(utility::parseRandFloat("Key:missing"), userInfo), 0.0f);
    // A key without any reader must also give 0 instead of calling an empty function.
    EXPECT_EQ(utility::getRandFloat(utility::parseRandFloat("Key:speed")), 0.0f);
    // The text found under the key is itself read as a point, so "7 8" sets both axes at once.
    EXPECT_EQ(utility::getRandPos(utility::parseRandPos("Key:pos"), userInfo), Vec2(7, 8));
    EXPECT_EQ(utility::getUserString(utility::parseUserString("Key:label"), userInfo), "Seat 3");
    EXPECT_EQ(utility::getUserString(utility::parseUserString("literal"), userInfo), "literal");
}

TEST(RunTimeValues, RangeNarrowerThanATenthIsItsLowerValue) {
    // The width is 0.05, below the step of 0.1, so there is nothing to draw from. Repeating the
    // call 50 times would expose a result that still varies.
    RandFloat value{"", 1.0f, 1.05f};
    for (int i = 0; i < 50; ++i) EXPECT_EQ(utility::getRandFloat(value), 1.0f);
    EXPECT_EQ(utility::getRandPos(utility::parseRandPos("3 4")), Vec2(3, 4));
}

TEST(RunTimeValues, ReversedRangeStepsInTenthsFromTheSmallerEndAndNeverReachesTheOther) {
    // A fixed seed for the C library's drand48 family makes the numbers drawn from it repeat from
    // run to run, so a failure can be reproduced.
    srand48(12345);
    RandFloat value{"", 2.0f, 1.0f};
    std::set<int> tenths;
    for (int i = 0; i < 2000; ++i) {
        float drawn = utility::getRandFloat(value);
        ASSERT_GE(drawn, 1.0f);
        // The highest value allowed is 1.9. The limit of 1.95 leaves room for float rounding and
        // still rejects 2.0, the end that must not be reached.
        ASSERT_LT(drawn, 1.95f);
        float scaled = (drawn - 1.0f) * 10;
        ASSERT_NEAR(scaled, std::round(scaled), 1e-4);
        // Rounding is needed here: a drawn 1.9 may scale to 8.99999, and a plain cast would count
        // it as step 8.
        tenths.insert(static_cast<int>(std::lround(scaled)));
    }
    EXPECT_EQ(tenths.size(), 10u);  // 1.0 to 1.9
}

// Strings ---------------------------------------------------------------------------------------------------

TEST(Strings, Split) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    };
    // An empty text has no parts at all, whereas a lone separator has two empty ones. The other
    // parsers depend on this when they count parts. An empty separator leaves the text whole.
    const Case cases[] = {{"a::b", ":", {"a", "", "b"}}, {"", ":", {}},
                          {"a:", ":", {"a", ""}},        {":", ":", {"", ""}},
                          {"abc", ":", {"abc"}},         {"1 2 3", " ", {"1", "2", "3"}},
                          {"a--b", "--", {"a", "b"}},    {"ab", "", {"ab"}}};
    for (const Case& c : cases) EXPECT_EQ(utility::split(c.text, c.separator), c.parts) << c.text;
}

// The last argument selects between replacing the first match only and replacing all of them.
TEST(Strings, StringReplace) {
    EXPECT_EQ(utility::StringReplace("#/#", "#", "1", false), "1/#");
    EXPECT_EQ(utility::StringReplace("#/#", "#", "1", true), "1/1");
    // The search continues after the inserted text, so a replacement containing from cannot loop.
    EXPECT_EQ(utility::StringReplace("aXa", "a", "aa", true), "aaXaa");
    // An empty search text matches nothing, so the input comes back as it was.
    EXPECT_EQ(utility::StringReplace("abc", "", "x", true), "abc");
    EXPECT_EQ(utility::StringReplace("abc", "z", "x", true), "abc");
}

TEST(Strings, ToStringConcatenatesStreamForms) {
    // The arguments are joined with nothing between them.
    EXPECT_EQ(utility::toString("Seat", 2), "Seat2");
    EXPECT_EQ(utility::toString("P", -1, '_', 3.5, std::string("x")), "P-1_3.5x");
}

TEST(Strings, PaseIntMatchesPrintfZeroPadding) {
    // The smallest int is written as a difference because 2147483648 does not fit an int. The rows
    // cover a sign counted in the width (-5 in 3 is "-05"), a number longer than its width, which
    // is not cut, and a negative width, which printf takes as left alignment: 9 in -3 is "9" and
    // two blanks.
    const std::pair<int, int> cases[] = {
        {42, 6}, {-5, 3}, {1234567, 6}, {7, 0}, {0, 1}, {-2147483647 - 1, 12}, {9, -3}};
    for (const auto& [value, width] : cases) {
        char expected[64];
        // printf itself supplies the expected text, so paseInt has to follow it in each of these
        // cases, including the odd widths.
        std::snprintf(expected, sizeof expected, "%0*d", width, value);
        EXPECT_EQ(utility::paseInt(value, width), expected) << value << " " << width;
    }
    EXPECT_EQ(utility::paseInt(1234, 6), "001234");
}

// Text encoding ---------------------------------------------------------------------------------------------

TEST(TextEncoding, ConvertsGb18030ToUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xc4\xe3\xba\xc3", "\xe4\xbd\xa0\xe5\xa5\xbd"},  // two ideographs
        {"Room 12", "Room 12"},
        {"\x81\x30\x81\x30", "\xc2\x80"},          // a four-byte sequence
        {"\x90\x30\x81\x30", "\xf0\x90\x80\x80"},  // beyond the basic plane
        {"", ""}};
    // GB18030 uses one, two or four bytes for a character, and the cases cover all three lengths.
    // Plain ASCII passes through unchanged.
    for (const auto& [input, expected] : cases) EXPECT_EQ(utility::a_u8(input), expected);
}

TEST(TextEncoding, InvalidInputIsReturnedUnchanged) {
    // The cases are an impossible first byte, a first byte with nothing after it, a second byte
    // outside the allowed range, and a four-byte sequence cut after three. One bad sequence makes
    // the whole input come back, so the valid "ab" is not returned on its own.
    const std::string cases[] = {"\xff\xfe", "ab\x81", "\x81\x20", std::string("\x81\x30\x81", 3)};
    for (const std::string& input : cases) EXPECT_EQ(utility::a_u8(input), input);
}

TEST(TextEncoding, ConvertedTextEndsAtItsFirstZeroByte) {
    // The explicit length 5 keeps the zero byte and "cd" inside the string. Without it the
    // constructor would stop at "ab" and the case would test nothing.
    EXPECT_EQ(utility::a_u8(std::string("ab\0cd", 5)), "ab");
}

TEST(TextEncoding, BoundedFieldStopsAtItsCapacityWithoutTerminator) {
    // A record whose name field the sender filled to the end; the next field follows at once.
    struct Record {
        char name[4];
        // This field directly follows the full name, so a conversion that looked for a terminator
        // would run on and add "XYZ" to the result.
        char next[4];
    } record{{'\xc4', '\xe3', '\xba', '\xc3'}, {'X', 'Y', 'Z', '\0'}};
    // Passing the array alone has to give the same bound as the explicit size in the next check.
    EXPECT_EQ(utility::a_u8(record.name), "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(utility::a_u8(record.name, sizeof record.name), "\xe4\xbd\xa0\xe5\xa5\xbd");
    char terminated[8] = {'a', 'b', '\0', 'c'};
    // Capacity is only an upper limit: a zero byte before it ends the text, so the "c" behind it
    // is not converted.
    EXPECT_EQ(utility::a_u8(terminated), "ab");
    EXPECT_EQ(utility::a_u8(terminated, 0), "");
    // A null pointer gives an empty text even with a capacity that is not zero.
    EXPECT_EQ(utility::a_u8(nullptr, 8), "");
}

TEST(TextEncoding, CodeConvertFailures) {
    char out[8];
    // Filling the buffer with a visible character makes the next checks meaningful: after the
    // failed call all eight bytes must be zero, so the function has to clear the output even when
    // it cannot convert.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(utility::code_convert("no-such-charset", "utf-8", "ab", 2, out, sizeof out), -1);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));
    // Two ideographs need six output bytes.
    EXPECT_EQ(utility::code_convert("gb18030", "utf-8", "\xc4\xe3\xba\xc3", 4, out, 5), -1);
    // Six bytes are exactly enough, so success does not require room for a terminator. The result
    // is therefore compared by its length of 6 and not as a C string.
    EXPECT_EQ(utility::code_convert("gb18030", "utf-8", "\xc4\xe3\xba\xc3", 4, out, 6), 0);
    EXPECT_EQ(std::string(out, 6), "\xe4\xbd\xa0\xe5\xa5\xbd");
}

// Files and logging
// ---------------------------------------------------------------------------------------------------

TEST(UtilityFiles, FullPathLooksUpTheSearchPaths) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("mj-ui-paths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "Script");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the lookup needs it.
    std::ofstream(directory / "Script" / "Values.xml") << "<Values/>";
    engine::FileUtils& files = engine::FileUtils::instance();
    // FileUtils is one shared instance, so its search paths are saved here and put back below.
    // Otherwise later tests in this process would search a deleted folder. The checks in between
    // are EXPECT, not ASSERT, so the restoring lines run even when one fails.
    std::vector<std::string> previous = files.searchPaths();
    files.setSearchPaths({directory.string()});
    EXPECT_EQ(utility::FullPath("Script/Values.xml"), (directory / "Script" / "Values.xml").string());
    EXPECT_EQ(utility::FullPath("Script/Missing.xml"), "");
    files.setSearchPaths(previous);
    std::filesystem::remove_all(directory);
}

TEST(UtilityLog, WritesOneFormattedLineCutAt1021Characters) {
    uitest::LogCapture log;
    utility::log("REV- --main command---- %d -- Sub Command ----%d---\n", 3, 7);
    // 3000 characters are well past the limit, so the second line shows the cut, while the first
    // shows that the format's own newline does not end up in the captured line.
    std::string longText(3000, 'x');
    utility::log("%s", longText.c_str());
    std::vector<std::string> lines = log.lines();
    // This stops the test on a wrong count, since the next lines index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "REV- --main command---- 3 -- Sub Command ----7---");
    EXPECT_EQ(lines[1], std::string(1021, 'x'));
}

// Geometry --------------------------------------------------------------------------------------------------

TEST(Geometry, AbsMinMax) {
    EXPECT_EQ(utility::fAbs(-2.5f), 2.5f);
    EXPECT_EQ(utility::fMin(1, -1), -1);
    EXPECT_EQ(utility::fMax(1, -1), 1);
}

TEST(Geometry, MoveTo) {
    struct Case {
        Vec2 from, to;
        float step;
        bool arrived;
        Vec2 out;
    };
    // Each step moves along the straight line to the target: from (0, 0) to (3, 4) the distance is
    // 5, so a step of 2.5 goes half way, to (1.5, 2). The last row has a step of 0 and still
    // arrives, because a distance as small as 0.00005 counts as being there.
    const Case cases[] = {{{0, 0}, {10, 0}, 4, false, {4, 0}},
                          {{0, 0}, {3, 4}, 2.5f, false, {1.5f, 2}},
                          {{0, 0}, {3, 4}, 6, true, {3, 4}},  // a step beyond the target lands on it
                          {{0, 0}, {3, 4}, 5, true, {3, 4}},  // a step of exactly the distance arrives
                          {{1, 1}, {1, 1}, 1, true, {1, 1}},  // no distance
                          {{0, 0}, {0.00005f, 0}, 0, true, {0.00005f, 0}}};
    for (const Case& c : cases) {
        Vec2 out;
        EXPECT_EQ(utility::MoveTo(c.from, c.to, out, c.step), c.arrived);
        EXPECT_FLOAT_EQ(out.x, c.out.x);
        EXPECT_FLOAT_EQ(out.y, c.out.y);
    }
}

TEST(Geometry, AnglePosRotatesClockwiseAboutTheCenter) {
    // The point lies one unit to the right of the center (1, 1). A quarter turn takes it to (1,
    // 0), below the center when y points up. The angle is in radians.
    Vec2 rotated = utility::getAnglePos({1, 1}, {2, 1}, static_cast<float>(M_PI / 2));
    // The float quarter turn is not exact, so a small remainder has to be allowed here.
    EXPECT_NEAR(rotated.x, 1, 1e-5);
    EXPECT_NEAR(rotated.y, 0, 1e-5);
    EXPECT_EQ(utility::getAnglePos({1, 1}, {1, 1}, 1.0f), Vec2(1, 1));
}

TEST(Geometry, RotationUses314ForPi) {
    // Dividing by 3.14 instead of pi makes a quarter turn about -90.05 degrees, enough for the
    // float comparison to reject -90. The sign is negative for a target straight above.
    EXPECT_FLOAT_EQ(utility::getRotation({0, 0}, {0, 1}), static_cast<float>(-(M_PI / 2) * 180 / 3.14));
    EXPECT_FLOAT_EQ(utility::getRotation({0, 0}, {1, 0}), 0.0f);
}

}  // namespace
