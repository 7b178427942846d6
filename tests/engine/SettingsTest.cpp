// The settings store on real files: typed round trip, defaults, file mode, corrupt files refused and set
// aside without logging their content.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "tests/support/TempDirectory.h"

namespace {

using engine::Settings;

// Exercises the settings store against real files in a temporary directory, from typed values
// through flush and reload to files it must refuse. The store is one shared instance, so each test
// points it at its own file first and moves it off that file in TearDown, which runs before the
// directory member is destroyed. Setting the path again stands in for a restart of the program:
// values that were not flushed are gone.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { settings.setFilePath(dir.file("settings.dat")); }
    void TearDown() override { settings.setFilePath(""); }
    // Drops the values in memory so the next access reads the file again.
    void reload() { settings.setFilePath(dir.file("settings.dat")); }

    enginetest::TempDirectory dir;
    Settings& settings = Settings::instance();
};

TEST_F(SettingsTest, TypedValuesSurviveAFlushAndReload) {
    settings.setBool("m_musicValuems", true);
    // Tabs separate the fields and newlines end the records in the file, so this value survives
    // only if both, and the backslash itself, are escaped.
    settings.setString("kNickNamems", "guest\tname\nwith \\ escapes");
    settings.setString("access_token", "");
    settings.setFloat("Sound", 0.35f);
    settings.setInt("count", -42);
    settings.setString("", "empty key");
    ASSERT_TRUE(settings.flush());
    reload();
    EXPECT_TRUE(settings.getBool("m_musicValuems"));
    EXPECT_EQ(settings.getString("kNickNamems"), "guest\tname\nwith \\ escapes");
    // Presence is a separate question from the value: a key that was stored is reported, and the
    // default given to the getter is ignored.
    EXPECT_TRUE(settings.has("access_token"));
    EXPECT_EQ(settings.getString("access_token", "default"), "");
    // Compared exactly, so the text written for a float must carry enough digits to read back as
    // the same value.
    EXPECT_EQ(settings.getFloat("Sound", 1.0f), 0.35f);
    EXPECT_EQ(settings.getInt("count"), -42);
    EXPECT_EQ(settings.getString(""), "empty key");
}

TEST_F(SettingsTest, AbsentKeysAndOtherTypesGiveTheDefault) {
    settings.setInt("number", 3);
    EXPECT_EQ(settings.getFloat("Effect", 1.0f), 1.0f);
    EXPECT_FALSE(settings.getBool("Mute"));
    // A value stored as an int is not converted for another type's getter: 3 is neither returned
    // as text nor taken as true, and the caller's default comes back.
    EXPECT_EQ(settings.getString("number", "fallback"), "fallback");
    EXPECT_FALSE(settings.getBool("number", false));
    settings.remove("number");
    EXPECT_FALSE(settings.has("number"));
}

TEST_F(SettingsTest, FileIsWrittenWithMode0600AndOnlyWhenChanged) {
    settings.setString("refresh_token", "value");
    ASSERT_TRUE(settings.flush());
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("settings.dat").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, which must be read and write
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // With the file gone, a write by the next flush would be visible as a new file; nothing has
    // changed since the last flush, so it reports success without writing.
    std::filesystem::remove(dir.file("settings.dat"));
    EXPECT_TRUE(settings.flush());
    EXPECT_FALSE(std::filesystem::exists(dir.file("settings.dat")));
}

TEST_F(SettingsTest, FlushIntoAMissingDirectoryFailsAndKeepsTheValues) {
    settings.setFilePath(dir.file("absent/settings.dat"));
    settings.setInt("kept", 7);
    EXPECT_FALSE(settings.flush());
    EXPECT_EQ(settings.getInt("kept"), 7);
    std::filesystem::create_directory(dir.file("absent"));
    // The failed flush kept the value in memory, so a retry needs no new set call once the
    // directory exists.
    EXPECT_TRUE(settings.flush());
}

TEST_F(SettingsTest, ValidFilesParse) {
    Settings::Values values;
    EXPECT_TRUE(Settings::parse("settings 1\n", values));
    EXPECT_TRUE(values.empty());
    // A record is a type letter, a key and a value split by tabs. The last value holds a backslash
    // and a letter t, which parsing turns into one tab character.
    ASSERT_TRUE(Settings::parse("settings 1\nb\tMute\t1\nf\tSound\t0.5\ni\tn\t-3\ns\tkey\ta\\tb\n", values));
    EXPECT_EQ(values.size(), 4u);
    EXPECT_EQ(std::get<std::string>(values["key"]), "a\tb");
}

TEST_F(SettingsTest, MalformedFilesAreRefusedSetAsideAndNotLogged) {
    // Several rows pair a bad record with a well-formed token record, so one bad line must cause
    // the whole file to be refused, not just that line. The marker text in the values is what the
    // log is searched for at the end.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"wrong header", "settings 2\ns\taccess_token\tSECRETVALUE\n"},
        {"cut last line", "settings 1\ns\taccess_token\tSECRETVALUE"},
        {"unknown type", "settings 1\nx\taccess_token\tSECRETVALUE\n"},
        {"missing value field", "settings 1\ns\taccess_token\n"},
        {"bad escape", "settings 1\ns\taccess_token\tSECRET\\qVALUE\n"},
        {"dangling escape", "settings 1\ns\taccess_token\tSECRETVALUE\\\n"},
        {"bool not 0 or 1", "settings 1\nb\tMute\t2\ns\taccess_token\tSECRETVALUE\n"},
        {"int overflow", "settings 1\ni\tn\t99999999999\ns\taccess_token\tSECRETVALUE\n"},
        {"int with junk", "settings 1\ni\tn\t12ab\ns\taccess_token\tSECRETVALUE\n"},
        {"float not finite", "settings 1\nf\tSound\tinf\ns\taccess_token\tSECRETVALUE\n"},
        {"binary garbage", std::string("\x00\xff\x10settings", 11)},
    };
    std::string logPath = dir.file("log.txt");
    ASSERT_TRUE(engine::Log::setFile(logPath));
    for (const auto& [name, content] : cases) {
        dir.write("settings.dat", content);
        reload();
        // This access is what makes the store read the file, so it has to come before the checks
        // that the file was moved aside.
        EXPECT_FALSE(settings.has("access_token")) << name;
        EXPECT_TRUE(std::filesystem::exists(dir.file("settings.dat.corrupt"))) << name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("settings.dat"))) << name;
        // The store works on afterwards.
        settings.setInt("after", 1);
        EXPECT_TRUE(settings.flush()) << name;
        // Without this removal the next row could pass on the file left behind by this one.
        std::filesystem::remove(dir.file("settings.dat.corrupt"));
    }
    engine::Log::setFile("");
    std::string log = dir.read("log.txt");
    // Proves that the refusals were logged at all; otherwise an empty log would satisfy the next
    // check.
    EXPECT_NE(log.find("malformed"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
}

}  // namespace
