// The shipped sounds against the names LSound builds: every name it can ask for is a file found through the
// asset search path and accepted by the audio engine's header reader with a plausible length, and no file of
// assets/sound/ is left without a name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/FileUtils.h"
#include "engine/audio/AudioDuration.h"
#include "game/mj/LSound.h"

namespace {

namespace fs = std::filesystem;

// Checks names and files against each other in both directions. spokenResources() gathers the
// names by asking LSound for each card byte and adding the events, phrases and effects; seconds()
// takes a name through search path, file read and header reader to its length. The last test walks
// the sound directory the other way and looks for files outside that set. The fixture points the
// shared search path at the assets and puts the old one back afterwards.
std::string assetsDirectory() {
    // Without the variable the assets are looked for below the current directory, so the tests
    // must then start from the source root.
    const char* source = std::getenv("MJ_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/assets/";
}

class SoundAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FileUtils is a singleton, so a path left changed would reach the tests that run later in
        // the same process.
        m_searchPaths = engine::FileUtils::instance().searchPaths();
        engine::FileUtils::instance().setSearchPaths({assetsDirectory()});
    }
    void TearDown() override { engine::FileUtils::instance().setSearchPaths(m_searchPaths); }

    // Seconds of the resource found through the search path, or a negative value (with a failure) when it is
    // missing or unreadable.
    static double seconds(const std::string& resource) {
        const std::string path = engine::FileUtils::instance().fullPathForFilename(resource);
        if (path.empty()) {
            // ASSERT macros need a function returning void, so the failure is recorded here and -1
            // returned, which also misses the callers' lower bounds.
            ADD_FAILURE() << resource << " is not found through the search path";
            return -1;
        }
        const auto bytes = engine::FileUtils::instance().readFile(path);
        if (!bytes) {
            ADD_FAILURE() << resource << " cannot be read";
            return -1;
        }
        const auto duration = engine::audioDurationSeconds(*bytes);
        if (!duration) {
            ADD_FAILURE() << resource << " is refused by the header reader";
            return -1;
        }
        return *duration;
    }

    std::vector<std::string> m_searchPaths;
};

std::set<std::string> spokenResources() {
    std::set<std::string> names;
    for (int gender : {0, 1}) {
        // Runs over all 256 byte values and lets LSound decide which have a name; an empty name
        // means none.
        for (int card = 0x00; card <= 0xFF; ++card) {
            const std::string name = LSound::cardSoundName(card);
            if (!name.empty()) names.insert(LSound::genderSoundPath(gender, name));
        }
        // The number is the count of recorded variants, so hu with 5 stands for hu1 to hu5.
        // Together they make 25 names for each gender.
        const std::pair<const char*, int> events[] = {{"hu", 5},  {"zimo", 3}, {"cha", 4},    {"gang", 3},
                                                      {"chi", 3}, {"ting", 4}, {"huanbao", 3}};
        for (const auto& [event, variants] : events) {
            for (int variant = 1; variant <= variants; ++variant)
                names.insert(LSound::genderSoundPath(gender, event + std::to_string(variant)));
        }
        // The plain name is asked for as well as zimo1 to zimo3.
        names.insert(LSound::genderSoundPath(gender, "zimo"));
        for (int phrase = 1; phrase <= 9; ++phrase)
            names.insert(LSound::genderSoundPath(gender, "new_game_talk_" + std::to_string(phrase)));
    }
    names.insert(LSound::effectResource("win"));
    names.insert(LSound::effectResource("loss"));
    names.insert("sound/timeup.mp3");
    return names;
}

TEST_F(SoundAssetsTest, EveryCardByteWithANameHasItsSound) {
    // A set, so that bytes sharing a sound count once: 27 + 4 + 2 + 3 = 36 names.
    std::set<std::string> cardNames;
    for (int card = 0x00; card <= 0xFF; ++card) {
        const std::string name = LSound::cardSoundName(card);
        if (name.empty()) continue;
        cardNames.insert(name);
    }
    for (const std::string& name : cardNames)
        for (int gender : {0, 1}) EXPECT_GT(seconds(LSound::genderSoundPath(gender, name)), 0.0) << name;
    // 27 suit cards, four winds, two flowers and the three dragons.
    EXPECT_EQ(cardNames.size(), 36u);
}

TEST_F(SoundAssetsTest, EverySpokenNameIsAFileOfAFifthOfASecondToFourSeconds) {
    const auto names = spokenResources();
    // For each gender 36 cards, 25 event variants, the plain zimo and 9 phrases make 71; win, loss
    // and timeup are shared, giving 145.
    EXPECT_EQ(names.size(), 2u * 71 + 3);
    for (const std::string& name : names) {
        const double length = seconds(name);
        EXPECT_GE(length, 0.2) << name;
        EXPECT_LE(length, 4.0) << name;
    }
}

TEST_F(SoundAssetsTest, TheMusicLoopsLastAtLeastTwentySeconds) {
    EXPECT_GE(seconds("sound/bg_music2.mp3"), 20.0);
    EXPECT_GE(seconds("sound/bg_music0.mp3"), 20.0);
}

TEST_F(SoundAssetsTest, TheRecorderSampleIsLongerThanANote) {
    const double length = seconds("sound/voice_sample.wav");
    EXPECT_GT(length, 6.0) << "longer than the recorder's cap, so the cap shows";
    EXPECT_LT(length, 8.0);
}

TEST_F(SoundAssetsTest, NoSoundFileIsLeftWithoutAName) {
    auto names = spokenResources();
    names.insert("sound/bg_music2.mp3");
    // The lobby's music comes with the client program's music script.
    names.insert("sound/bg_music0.mp3");
    const fs::path root = assetsDirectory();
    for (const auto& entry : fs::recursive_directory_iterator(root / "sound")) {
        if (!entry.is_regular_file()) continue;
        // Taken relative to the assets root and with forward slashes, to match the form of the
        // names in the set.
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        // Neither belongs to the spoken names: the first is no sound, and the second has its own
        // test above.
        if (relative == "sound/MANIFEST" || relative == "sound/voice_sample.wav") continue;
        EXPECT_TRUE(names.count(relative)) << relative << " is a sound no code asks for";
    }
}

}  // namespace
