// The script-value store and its file reader on fixture files: value syntaxes, first-wins duplicates,
// independent maps, malformed and missing files, placeholders, and the readers of the store.
#include <gtest/gtest.h>

#include <string>

#include "ScriptFixtures.h"
#include "engine/render/Texture.h"
#include "tests/support/LogCapture.h"
#include "ui/ScriptData.h"
#include "ui/ScriptFloat.h"
#include "ui/Utility.h"
#include "ui/WindowInfo.h"

namespace {

using uitest::ScriptFilesTest;

// The tests read fixture files into the typed maps of ScriptDataManager and check what comes back
// through ScriptData, the utility functions and WindowInfo. A ScriptXMLparse given a file name
// parses it on construction, while a default one waits for parseFile, whose result tells success
// from failure. The values land in a store shared by the whole process, not in the reader, which
// keeps only its last error and the unknown elements. The base fixture empties that store around
// each test, so the tests do not depend on their order.
class ScriptValuesTest : public ScriptFilesTest {};

TEST_F(ScriptValuesTest, IntegersFollowTheStrictSyntax) {
    ScriptXMLparse reader("values.xml");
    struct Case {
        const char* key;
        int expected;
    };
    // Text that is no number gives 0, not its leading digits, and a number too large for an int
    // gives 0 instead of the nearest limit.
    for (const Case& c : {Case{"IntGarbage", 0}, Case{"IntSpaced", 12}, Case{"IntNegative", -40},
                          Case{"IntOutOfRange", 0}, Case{"IntAbsent", 0}}) {
        // A missing key also reads as 0, so the key is first shown to be in the map. Only then
        // does the 0 below speak for the parsed text.
        ASSERT_EQ(ScriptDataManager::S_LIST<int>().count(c.key), 1u) << c.key;
        EXPECT_EQ(ScriptData<int>(c.key).Value(), c.expected) << c.key;
    }
}

TEST_F(ScriptValuesTest, FloatsPointsAndSizes) {
    ScriptXMLparse reader("values.xml");
    EXPECT_FLOAT_EQ(ScriptData<float>("FloatPlain").Value(), 2.5f);
    EXPECT_FLOAT_EQ(ScriptData<float>("FloatGarbage").Value(), 0.0f);
    EXPECT_EQ(ScriptData<engine::Vec2>("PointTwo").Value(), engine::Vec2(120, 45.5f));
    // A point needs exactly two numbers. With one or three the whole value becomes the zero point,
    // and no part of it is kept.
    EXPECT_EQ(ScriptData<engine::Vec2>("PointOne").Value(), engine::Vec2());
    EXPECT_EQ(ScriptData<engine::Vec2>("PointThree").Value(), engine::Vec2());
    EXPECT_EQ(ScriptData<engine::Size>("SizeTwo").Value(), engine::Size(300, 200));
}

TEST_F(ScriptValuesTest, FirstDefinitionWinsAndTheRepeatIsLogged) {
    // The capture must exist before the reader, which logs the repeats while it is being
    // constructed.
    uitest::LogCapture log;
    ScriptXMLparse reader("values.xml");
    EXPECT_EQ(utility::getScriptString("Dup"), "first");
    EXPECT_EQ(log.count("have already Value Dup"), 1u);
    EXPECT_EQ(log.count("have already Value SizeTwo"), 1u);
}

TEST_F(ScriptValuesTest, MapsAreIndependentAndElementsCountWhereverTheyStand) {
    ScriptXMLparse reader("values.xml");
    EXPECT_EQ(utility::getScriptString("Shared"), "text & \"more\"");
    // The same key holds a text in one map and a number in another. The type asked for picks the
    // map, so neither counts as a repeat of the other.
    EXPECT_EQ(ScriptData<int>("Shared").Value(), 7);
    EXPECT_EQ(utility::getScriptString("Nested"), "found anywhere");
    // Element names are matched with their case: scriptvalueint is reported as unknown below, and
    // no value is stored for WrongCase.
    EXPECT_EQ(ScriptDataManager::S_LIST<int>().count("WrongCase"), 0u);
    EXPECT_EQ(reader.unknownElements(), (std::vector<std::string>{"Group", "scriptvalueint"}));
}

TEST_F(ScriptValuesTest, LoadPicWarmsTheTextureCacheAndEmptyNamesAreSkipped) {
    uitest::LogCapture log;
    ScriptXMLparse reader("values.xml");
    // Looked up by key only, which loads nothing, so a hit means that parsing itself filled the
    // cache.
    EXPECT_NE(engine::TextureCache::instance().getTextureForKey("public/Error.png"), nullptr);
    // Neither the empty LoadPic nor the empty LoadFrames asks a cache for a file.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("W "), std::string::npos) << line;
        EXPECT_EQ(line.find("cannot"), std::string::npos) << line;
    }
}

TEST_F(ScriptValuesTest, MalformedFileIsLoggedWithPositionAndKeepsEarlierValues) {
    uitest::LogCapture log;
    ScriptXMLparse reader;
    EXPECT_FALSE(reader.parseFile("values_malformed.xml"));
    EXPECT_EQ(reader.lastError().line, 5u);
    EXPECT_GT(reader.lastError().column, 0u);
    EXPECT_EQ(
        log.countStartingWith("XML error in " + uitest::fixtureDir() + "/values_malformed.xml at line 5"),
        1u);
    // A syntax error does not roll anything back: what was read before it stays in the store, and
    // what follows is never reached.
    EXPECT_EQ(ScriptData<int>("BeforeError").Value(), 1);
    EXPECT_EQ(ScriptDataManager::S_LIST<int>().count("AfterError"), 0u);
}

TEST_F(ScriptValuesTest, MissingFileAddsNothing) {
    ScriptXMLparse reader;
    EXPECT_FALSE(reader.parseFile("no_such_values.xml"));
    EXPECT_TRUE(ScriptDataManager::S_LIST<int>().empty());
    EXPECT_TRUE(ScriptDataManager::S_LIST<std::string>().empty());
}

TEST_F(ScriptValuesTest, MissingKeyGivesTheZeroValueAndLogsOnlyAtDebugLevel) {
    {
        // The inner block ends this capture before the one at debug level begins, so each sees
        // only its own lookups.
        uitest::LogCapture log(engine::LogLevel::Info);
        EXPECT_EQ(utility::getScriptString("NoSuchKey"), "");
        EXPECT_EQ(ScriptData<int>("NoSuchKey").Value(), 0);
        EXPECT_EQ(ScriptData<engine::Size>("NoSuchKey").Value(), engine::Size());
        EXPECT_TRUE(log.lines().empty());
    }
    uitest::LogCapture debug(engine::LogLevel::Debug);
    EXPECT_EQ(utility::getScriptString("NoSuchKey"), "");
    EXPECT_EQ(debug.count("NoSuchKey Can't Find ScriptConstValue"), 1u);
}

TEST_F(ScriptValuesTest, PlaceholdersAreFilledOnePerValueAfterThePreviousInsertion) {
    struct Case {
        const char* pattern;
        const char* a;
        const char* b;
        const char* c;
        const char* expected;
    };
    // Each value that is not empty takes the next mark, and an empty one takes none: "#-#" with ""
    // and "x" puts x in the first mark and leaves the second, giving "x-#". The search goes on
    // after the inserted text, so the mark inside "a#b" is not filled by "yes".
    const Case cases[] = {
        {"#/#", "1", "8", "", "1/8"},
        {"#-#", "", "x", "", "x-#"},
        {"# agrees #", "a#b", "yes", "", "a#b agrees yes"},
        {"#", "##", "more", "", "##"},
        {"no marks", "a", "b", "c", "no marks"},
        {"#:#:#", "1", "", "3", "1:3:#"},
        {"", "a", "", "", ""},
    };
    for (const Case& c : cases) {
        // setValue is needed here, since addValue would keep the first pattern for every later
        // row.
        ScriptDataManager::setValue<std::string>("Pattern", c.pattern);
        EXPECT_EQ(utility::getScriptReplaceValueStr("Pattern", c.a, c.b, c.c), c.expected) << c.pattern;
    }
    EXPECT_EQ(utility::getScriptReplaceValueStr("NoSuchKey", "a"), "");
}

TEST_F(ScriptValuesTest, StringReplaceWithEmptyFromLeavesTheText) {
    // An empty search text matches at every position, so it has to be refused or the replacing
    // would not end.
    EXPECT_EQ(utility::StringReplace("abc", "", "x", true), "abc");
    EXPECT_EQ(utility::StringReplace("a-b-c", "-", "+", false), "a+b-c");
    // The replacement contains the text searched for. The search must move past each insertion, or
    // it would find its own output again.
    EXPECT_EQ(utility::StringReplace("a-b-c", "-", "--", true), "a--b--c");
}

TEST_F(ScriptValuesTest, SetValueReplacesWhereAddValueKeepsTheFirst) {
    EXPECT_TRUE(ScriptDataManager::addValue<std::string>("BuyTip_Server", "first logon"));
    // The result tells the caller whether the value was stored: false means that the key existed
    // and kept its old value.
    EXPECT_FALSE(ScriptDataManager::addValue<std::string>("BuyTip_Server", "second logon"));
    EXPECT_EQ(utility::getScriptString("BuyTip_Server"), "first logon");
    ScriptDataManager::setValue<std::string>("BuyTip_Server", "second logon");
    EXPECT_EQ(utility::getScriptString("BuyTip_Server"), "second logon");
}

TEST_F(ScriptValuesTest, ReloadClearsTheStoreButNotValuesAlreadyCopied) {
    ScriptDataManager::addValue("Timeout", 5);
    // A ScriptData copies its value when constructed, so this one holds 5 whatever happens to the
    // store afterwards.
    static const ScriptData<int> timeout("Timeout");
    ScriptDataManager::clear();
    EXPECT_TRUE(ScriptDataManager::S_LIST<int>().empty());
    // addValue succeeds for the same key because clear() has removed it.
    ScriptDataManager::addValue("Timeout", 9);
    EXPECT_EQ(timeout.Value(), 5);
    EXPECT_EQ(ScriptData<int>("Timeout").Value(), 9);
}

TEST_F(ScriptValuesTest, ShippedValueFilesGiveTheUseSizeAndTheLoginServer) {
    ScriptXMLparse first("Script/KXScriptValue.xml");
    ScriptXMLparse second("Script/KXScriptValueStr.xml");
    EXPECT_EQ(utility::findScriptFloat("UseWidth"), 1280.0f);
    EXPECT_EQ(utility::findScriptFloat("UseHeight"), 720.0f);
    // An absent key gives no value here, so a caller can tell it from a stored 0, which ScriptData
    // cannot show.
    EXPECT_EQ(utility::findScriptFloat("NoSuchKey"), std::nullopt);
    EXPECT_EQ(utility::getScriptString("address"), "127.0.0.1");
    EXPECT_EQ(ScriptData<int>("Port").Value(), 8600);
}

TEST_F(ScriptValuesTest, WindowInfoReadsTheUseSizeFromTheStore) {
    // The f suffix matters: the argument's type picks the map, and a plain 1600 would be stored
    // among the integers.
    ScriptDataManager::addValue("UseWidth", 1600.0f);
    ScriptDataManager::addValue("UseHeight", 900.0f);
    // WindowInfo is a singleton that may have been created earlier with another size, so it is
    // dropped to make it read the store again.
    FvSingleton<WindowInfo>::DestroyInstance();
    uitest::LogCapture log;
    EXPECT_EQ(WindowInfo::Instance().getUseSize(), engine::Size(1600, 900));
    EXPECT_EQ(log.countStartingWith("WindowInfo:"), 0u);
    // Dropped again, so that 1600 by 900 does not stay behind for later tests.
    FvSingleton<WindowInfo>::DestroyInstance();
}

}  // namespace
