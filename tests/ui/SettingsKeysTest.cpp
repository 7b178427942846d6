// The client's settings keys on the real settings store: names, absent defaults, clamped volumes, and
// values surviving a flush to a real file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine/Settings.h"
#include "ui/SettingsKeys.h"

namespace {

namespace keys = utility::settings;

// Gives each test the process-wide Settings store backed by a scratch file of its own, and
// detaches and deletes that file afterwards, so values written by one test do not reach the next.
// The tests read and write through the typed keys, and go straight to the store only to plant a
// value outside a key's range.
class SettingsKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from sharing one file.
        m_path = (std::filesystem::temp_directory_path() / ("mj-ui-settings-" + std::to_string(::getpid())))
                     .string();
        // A leftover file would feed values to the test of absent keys. Removing a file that does
        // not exist is not an error.
        std::filesystem::remove(m_path);
        engine::Settings::instance().setFilePath(m_path);
    }
    void TearDown() override {
        // The store lets go of the path before the file is deleted.
        engine::Settings::instance().setFilePath("");
        std::filesystem::remove(m_path);
    }
    std::string m_path;
};

TEST_F(SettingsKeysTest, KeysAreThePlainNames) {
    // These strings are what is stored, so renaming one would leave values saved under the old
    // name unread.
    const std::pair<std::string_view, std::string_view> names[] = {{keys::GuestExists.name, "m_musicValuems"},
                                                                   {keys::GuestNickName.name, "kNickNamems"},
                                                                   {keys::AccessToken.name, "access_token"},
                                                                   {keys::RefreshToken.name, "refresh_token"},
                                                                   {keys::OpenId.name, "openid"},
                                                                   {keys::UnionId.name, "unionid"},
                                                                   {keys::SoundVolume.name, "Sound"},
                                                                   {keys::EffectVolume.name, "Effect"},
                                                                   {keys::Mute.name, "Mute"}};
    for (const auto& [actual, expected] : names) EXPECT_EQ(actual, expected);
}

TEST_F(SettingsKeysTest, AbsentKeysReadTheirDefaults) {
    EXPECT_FALSE(keys::get(keys::GuestExists));
    EXPECT_FALSE(keys::get(keys::Mute));
    EXPECT_EQ(keys::get(keys::SoundVolume), 1.0f);
    EXPECT_EQ(keys::get(keys::EffectVolume), 1.0f);
    EXPECT_EQ(keys::get(keys::AccessToken), "");
    EXPECT_EQ(keys::get(keys::GuestNickName), "");
}

TEST_F(SettingsKeysTest, ValuesSurviveAFlushAndVolumesStayInRange) {
    keys::set(keys::GuestExists, true);
    keys::set(keys::GuestNickName, "guest-7");
    keys::set(keys::SoundVolume, 0.25f);
    // Above the range on purpose: 3.0 must come back as 1.0 after the reload below.
    keys::set(keys::EffectVolume, 3.0f);
    ASSERT_TRUE(engine::Settings::instance().flush());
    engine::Settings::instance().setFilePath(m_path);  // drops memory: the next read loads the file
    EXPECT_TRUE(keys::get(keys::GuestExists));
    EXPECT_EQ(keys::get(keys::GuestNickName), "guest-7");
    // 0.25 is exact in binary, so plain equality needs no tolerance.
    EXPECT_EQ(keys::get(keys::SoundVolume), 0.25f);
    EXPECT_EQ(keys::get(keys::EffectVolume), 1.0f);
    // A value stored outside the range by someone else reads clamped; a non-number reads as the default.
    engine::Settings::instance().setFloat("Sound", -2.0f);
    EXPECT_EQ(keys::get(keys::SoundVolume), 0.0f);
    // NaN compares false with every number, so a clamp built on comparisons alone cannot be relied
    // on to catch it.
    engine::Settings::instance().setFloat("Effect", std::nanf(""));
    EXPECT_EQ(keys::get(keys::EffectVolume), 1.0f);
}

}  // namespace
