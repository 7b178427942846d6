// The sound facade on the null audio backend with real sound files in a temporary search path: sound names
// and paths, variant draws, volumes, the single background track, mute and the settings keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "engine/Settings.h"
#include "engine/TaskQueue.h"
#include "engine/audio/AudioEngine.h"
#include "game/mj/LSound.h"
#include "tests/support/AudioFiles.h"
#include "ui/SettingsKeys.h"

namespace {

namespace fs = std::filesystem;

// Simulated seconds for each step of frames(): 30 steps make 0.5 s and 120 make 2 s, with no real
// waiting.
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kMale = 0;
// Only 0 selects the man folder in these tests. The rows with 1, 2, 7 and -1 all expect the female
// one.
constexpr int kFemale = 1;

// LSound is used through static calls, so its volumes, mute flag, track and engine pointer outlive
// a single test. The fixture therefore sets them before each test and detaches the engine
// afterwards.
class LSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the name, which is why the directory is wiped first.
        m_directory = fs::temp_directory_path() / ("mj-sound-" + std::to_string(::getpid()));
        fs::remove_all(m_directory);
        fs::create_directories(m_directory);
        // Must be read before addSearchPath, because TearDown puts exactly this list back.
        m_searchPaths = engine::FileUtils::instance().searchPaths();
        engine::FileUtils::instance().addSearchPath(m_directory.string(), true);
        engine::Settings::instance().setFilePath((m_directory / "settings.dat").string());
        // The facade gets a pointer to a fixture member, valid only as long as this fixture lives.
        // The calls below come after it so that they act with this engine attached.
        LSound::setAudioEngine(&audio);
        LSound::setMute(false);
        LSound::setBGMVolume(1.0f);
        LSound::setEffectVolume(1.0f);
        // A fixed seed makes the variant draws the same on every run, so a failure can be
        // repeated.
        LSound::seedRandom(20261223);
    }

    void TearDown() override {
        // Stopping has to come while the engine is still attached. Detaching follows before the
        // fixture's members are destroyed, so the facade never keeps a pointer to a dead engine.
        LSound::stopAll();
        LSound::setAudioEngine(nullptr);
        engine::Settings::instance().setFilePath("");
        engine::FileUtils::instance().setSearchPaths(m_searchPaths);
        // Comes last, once neither the settings nor the search paths refer to the directory any
        // more.
        fs::remove_all(m_directory);
    }

    // A silent MP3 of about 0.1 s under the search path.
    void makeSound(const std::string& relative) {
        fs::path path = m_directory / relative;
        // Names such as sound/man/hu1.mp3 need their folders made first, since opening an ofstream
        // does not create them.
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << audiotest::mp3Bytes(4);
    }

    // Each round runs the queued tasks and then moves the clock, so a task queued during an update
    // waits for the next round, and one from the last round stays queued when this returns.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            queue.runPending();
            scheduler.update(kFrame);
        }
    }

    fs::path m_directory;
    std::vector<std::string> m_searchPaths;
    engine::Scheduler scheduler;
    engine::TaskQueue queue;
    // Declared after the scheduler and the queue because it is built from them. Members are
    // destroyed in reverse order, so the engine also goes before the two it uses.
    engine::AudioEngine audio{scheduler, queue, engine::AudioBackendChoice::Null};
};

// Each row's file is the only sound under the search path, so the play succeeds only when the facade built
// exactly that path.
TEST_F(LSoundTest, CardSoundsPlayTheirFiles) {
    struct Row {
        int gender;
        int card;
        const char* path;
    };
    // For suit cards the high hex digit picks the suit and the low one the value: 0x15 is 5wan,
    // 0x27 is 7tiao, 0x01 is 1tong. The winds 0x31, 0x33, 0x37 and 0x39 give feng0 to feng3, with
    // 0x35 left out. Flowers go by parity: 0x41 and 0x43 are hua1, while 0x42, 0x54 and 0x58 are
    // hua0. 0x3A, 0x40 and 0x59 share the sound of 0x55, zhong.
    const Row rows[] = {
        {kFemale, 0x15, "sound/female/5wan.mp3"},  {kMale, 0x27, "sound/man/7tiao.mp3"},
        {kMale, 0x43, "sound/man/hua1.mp3"},       {kMale, 0x41, "sound/man/hua1.mp3"},
        {kFemale, 0x42, "sound/female/hua0.mp3"},  {kFemale, 0x54, "sound/female/hua0.mp3"},
        {kMale, 0x58, "sound/man/hua0.mp3"},       {kMale, 0x01, "sound/man/1tong.mp3"},
        {kFemale, 0x09, "sound/female/9tong.mp3"}, {kMale, 0x11, "sound/man/1wan.mp3"},
        {kMale, 0x21, "sound/man/1tiao.mp3"},      {kFemale, 0x29, "sound/female/9tiao.mp3"},
        {kMale, 0x31, "sound/man/feng0.mp3"},      {kMale, 0x33, "sound/man/feng1.mp3"},
        {kFemale, 0x37, "sound/female/feng2.mp3"}, {kFemale, 0x39, "sound/female/feng3.mp3"},
        {kMale, 0x55, "sound/man/zhong.mp3"},      {kFemale, 0x56, "sound/female/baiban.mp3"},
        {kMale, 0x57, "sound/man/facai.mp3"},      {kMale, 0x3A, "sound/man/zhong.mp3"},
        {kMale, 0x40, "sound/man/zhong.mp3"},      {kFemale, 0x59, "sound/female/zhong.mp3"},
        {-1, 0x12, "sound/female/2wan.mp3"},       {7, 0x23, "sound/female/3tiao.mp3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "gender " << row.gender << " card 0x" << std::hex << row.card);
        std::string name = LSound::cardSoundName(row.card);
        // Checked apart from the play, so a failure shows whether the path or the playback went
        // wrong.
        EXPECT_EQ(LSound::genderSoundPath(row.gender, name), row.path);
        makeSound(row.path);
        EXPECT_GE(LSound::playCardEffectByGender(row.gender, row.card), 0);
        LSound::stopAll();
        // Removing the file keeps a later row from succeeding on a sound left by an earlier one.
        fs::remove(m_directory / row.path);
    }
}

// 0x115 ends in the same byte as 0x15, the 5 wan, so it shows that the whole number counts and not
// just its low eight bits.
TEST_F(LSoundTest, CardsWithoutASoundPlayNothing) {
    // 0x35 is the red dragon that the seat rules never let go; like 0x32..0x38 apart from the winds it has
    // no sound of its own. The suits' rows end at value 9 and begin at 1: 0x00, 0x0A..0x0F and the like are
    // no card.
    for (int card : {0x32, 0x34, 0x35, 0x36, 0x38, -1, 0x100, 0x115, 0x00, 0x0A, 0x0F, 0x10, 0x1A, 0x1F, 0x20,
                     0x2A, 0x2F}) {
        SCOPED_TRACE(card);
        EXPECT_EQ(LSound::cardSoundName(card), "");
        EXPECT_EQ(LSound::playCardEffectByGender(kMale, card), engine::AudioEngine::InvalidId);
    }
    EXPECT_EQ(audio.playingCount(), 0u);
}

// Without a variant count the name is used as it stands, so the digits in new_game_talk_12 belong
// to the name and nothing is appended.
TEST_F(LSoundTest, EventSoundsPlayTheirFiles) {
    struct Row {
        int gender;
        const char* name;
        const char* path;
    };
    const Row rows[] = {
        {kMale, "zimo", "sound/man/zimo.mp3"},
        {kFemale, "zimo", "sound/female/zimo.mp3"},
        {kMale, "new_game_talk_3", "sound/man/new_game_talk_3.mp3"},
        {kFemale, "new_game_talk_12", "sound/female/new_game_talk_12.mp3"},
        {2, "gang", "sound/female/gang.mp3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(LSound::genderSoundPath(row.gender, row.name), row.path);
        makeSound(row.path);
        EXPECT_GE(LSound::playEffectByGender(row.gender, row.name), 0);
        LSound::stopAll();
        fs::remove(m_directory / row.path);
    }
}

// With only name1..nameN present, any variant outside 1..n would fail to play.
TEST_F(LSoundTest, VariantEventsPlayOnlyExistingVariants) {
    struct Row {
        int gender;
        const char* name;
        int variants;
    };
    const Row rows[] = {
        {kMale, "hu", 5},  {kFemale, "zimo", 3}, {kMale, "cha", 4},     {kFemale, "gang", 3},
        {kMale, "chi", 3}, {kFemale, "ting", 4}, {kMale, "huanbao", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string base = LSound::genderSoundPath(row.gender, "");
        base.resize(base.size() - 4);  // "sound/man/" without ".mp3"
        // For the first row this creates sound/man/hu1.mp3 to sound/man/hu5.mp3, and the same
        // count of 5 is then passed to the play.
        for (int variant = 1; variant <= row.variants; ++variant) {
            makeSound(base + row.name + std::to_string(variant) + ".mp3");
        }
        // Enough draws to expose a range that is off by one: if hu drew evenly from six values
        // instead of five, the chance of missing the extra one 200 times is (5/6)^200, far below
        // one in a trillion.
        for (int draw = 0; draw < 200; ++draw) {
            int id = LSound::playEffectByGender(row.gender, row.name, row.variants);
            // An ASSERT, so that a failed id is not handed to stopEffect and one bad range does
            // not report up to 200 failures.
            ASSERT_GE(id, 0) << "draw " << draw;
            LSound::stopEffect(id);
        }
    }
    EXPECT_EQ(audio.playingCount(), 0u);
}

TEST_F(LSoundTest, VariantDrawsCoverOneToNEvenlyAndRepeatWithTheSeed) {
    for (int variants = 1; variants <= 6; ++variants) {
        SCOPED_TRACE(variants);
        // Divisible by every count from 1 to 6, so the integer division below gives exact shares,
        // such as 1500 for four variants.
        constexpr int kDraws = 6000;
        // One slot more than there are variants, so a drawn value is its own index and slot 0
        // stays unused.
        std::vector<int> counts(variants + 1, 0);
        std::vector<int> first;
        // Seeding in each round makes its sequence independent of how many draws the earlier
        // rounds took.
        LSound::seedRandom(7);
        for (int draw = 0; draw < kDraws; ++draw) {
            int value = LSound::randomVariant(variants);
            // Both bounds must be asserted before the value is used as an index, or a bad draw
            // would write outside the vector.
            ASSERT_GE(value, 1);
            ASSERT_LE(value, variants);
            ++counts[value];
            if (draw < 20) first.push_back(value);
        }
        // Each value within 15 % of its share: far outside the spread of a fair draw of this size.
        for (int value = 1; value <= variants; ++value) {
            // With six variants the share is 1000, so counts from 850 to 1150 pass. The standard
            // deviation there is about 29, which puts the limit some five deviations out.
            EXPECT_NEAR(counts[value], kDraws / variants, kDraws / variants * 0.15) << "value " << value;
        }
        // The same seed must replay the sequence from its start, so the first 20 values have to
        // come back in order.
        LSound::seedRandom(7);
        for (int expected : first) EXPECT_EQ(LSound::randomVariant(variants), expected);
    }
}

// Only hu.mp3 exists, so a play that appended any number to the name would fail.
TEST_F(LSoundTest, VariantCountBelowOnePlaysTheBareName) {
    makeSound("sound/man/hu.mp3");
    LogCapture log;
    EXPECT_GE(LSound::playEffectByGender(kMale, "hu", 0), 0);
    EXPECT_GE(LSound::playEffectByGender(kMale, "hu", -3), 0);
    // Asked directly, a count below one still yields 1, the lowest valid variant.
    EXPECT_EQ(LSound::randomVariant(0), 1);
    int warnings = 0;
    for (const std::string& line : log.lines()) warnings += line.find("hu asked with") != std::string::npos;
    // One warning for each of the two plays, with 0 and with -3. The direct randomVariant(0) call
    // must not add a third.
    EXPECT_EQ(warnings, 2);
}

TEST_F(LSoundTest, VolumesAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Row {
        float given;
        float kept;
    };
    // NaN needs its own row because every ordered comparison with it is false, so a plain min/max
    // clamp can let it through. It has to come out as 0, that is, silent.
    const Row rows[] = {{1.5f, 1.0f}, {-0.2f, 0.0f},    {0.0f, 0.0f},      {0.25f, 0.25f},
                        {1.0f, 1.0f}, {infinity, 1.0f}, {-infinity, 0.0f}, {nan, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        LSound::setBGMVolume(row.given);
        EXPECT_EQ(LSound::getBGMVolume(), row.kept);
        LSound::setEffectVolume(row.given);
        EXPECT_EQ(LSound::getEffectVolume(), row.kept);
    }
}

TEST_F(LSoundTest, BackgroundVolumeReachesThePlayingTrackAndEffectVolumeLaterEffects) {
    makeSound("sound/bg_music2.mp3");
    makeSound("sound/timeup.mp3");
    LSound::setBGMVolume(0.5f);
    LSound::playBGM("sound/bg_music2.mp3");
    int track = LSound::getBGMId();
    ASSERT_GE(track, 0);
    // The engine is asked rather than the facade's getter, to show that the volume set before the
    // start really reached the play.
    EXPECT_FLOAT_EQ(audio.volume(track), 0.5f);
    LSound::setBGMVolume(0.8f);
    EXPECT_FLOAT_EQ(audio.volume(track), 0.8f);

    LSound::setEffectVolume(0.3f);
    int before = LSound::playEffect("sound/timeup.mp3");
    LSound::setEffectVolume(0.6f);
    int after = LSound::playEffect("sound/timeup.mp3");
    // An effect takes its volume when it starts: the first keeps 0.3 although 0.6 was set while it
    // was still playing.
    EXPECT_FLOAT_EQ(audio.volume(before), 0.3f);
    EXPECT_FLOAT_EQ(audio.volume(after), 0.6f);
}

TEST_F(LSoundTest, OneBackgroundTrackAtATime) {
    makeSound("sound/bg_music0.mp3");
    makeSound("sound/bg_music2.mp3");
    LSound::playBGM("sound/bg_music0.mp3");
    int home = LSound::getBGMId();
    LSound::playBGM("sound/bg_music2.mp3");
    int table = LSound::getBGMId();
    ASSERT_GE(home, 0);
    ASSERT_GE(table, 0);
    EXPECT_NE(home, table);
    // Starting the second track ends the first, and its id turns Invalid rather than Paused.
    EXPECT_EQ(audio.state(home), engine::AudioState::Invalid);
    EXPECT_EQ(audio.state(table), engine::AudioState::Playing);
    EXPECT_EQ(audio.playingCount(), 1u);

    // The track loops: long after the file's length it still plays.
    frames(120);
    // 120 frames are 2 s, about twenty times the length of the file.
    EXPECT_EQ(audio.state(table), engine::AudioState::Playing);

    LSound::pauseBGM();
    EXPECT_EQ(audio.state(table), engine::AudioState::Paused);
    LSound::resumeBGM();
    EXPECT_EQ(audio.state(table), engine::AudioState::Playing);

    LSound::stopBGM();
    // Stopping also clears the remembered id, and -1 stands for no track.
    EXPECT_EQ(LSound::getBGMId(), -1);
    EXPECT_EQ(audio.playingCount(), 0u);
}

TEST_F(LSoundTest, StopBackgroundWithoutATrackLeavesEffectsAlone) {
    makeSound("sound/timeup.mp3");
    // Looping, so it cannot end by itself: if it is no longer playing after the calls below, they
    // reached an effect they should have left alone.
    int effect = LSound::playEffect("sound/timeup.mp3", true);
    ASSERT_GE(effect, 0);
    LSound::stopBGM();
    LSound::pauseBGM();
    EXPECT_EQ(LSound::getBGMId(), -1);
    EXPECT_EQ(audio.state(effect), engine::AudioState::Playing);
}

TEST_F(LSoundTest, MissingOrNullBackgroundPlaysNothing) {
    makeSound("sound/bg_music0.mp3");
    LSound::playBGM("sound/bg_music0.mp3");
    LSound::playBGM("sound/absent.mp3");
    // A failed start does not bring the old track back: bg_music0 is stopped as well, and the id
    // reads -1 instead of naming the ended play.
    EXPECT_EQ(LSound::getBGMId(), -1);
    EXPECT_EQ(audio.playingCount(), 0u);
    LSound::playBGM(nullptr);
    EXPECT_EQ(LSound::getBGMId(), -1);
}

TEST_F(LSoundTest, StopAllForgetsTheTrack) {
    makeSound("sound/bg_music0.mp3");
    LSound::playBGM("sound/bg_music0.mp3");
    LSound::stopAll();
    // stopAll works on every play, so the facade must drop its track id too, or callers would go
    // on using the id of an ended play.
    EXPECT_EQ(LSound::getBGMId(), -1);
    EXPECT_EQ(audio.playingCount(), 0u);
}

TEST_F(LSoundTest, PauseAllAndResumeAllReachEveryPlay) {
    makeSound("sound/bg_music0.mp3");
    makeSound("sound/timeup.mp3");
    LSound::playBGM("sound/bg_music0.mp3");
    int effect = LSound::playEffect("sound/timeup.mp3", true);
    LSound::pauseAll();
    // Pausing keeps the track's id, which is why getBGMId can still be used here and after the
    // resume.
    EXPECT_EQ(audio.state(LSound::getBGMId()), engine::AudioState::Paused);
    EXPECT_EQ(audio.state(effect), engine::AudioState::Paused);
    LSound::resumeAll();
    EXPECT_EQ(audio.state(LSound::getBGMId()), engine::AudioState::Playing);
    EXPECT_EQ(audio.state(effect), engine::AudioState::Playing);
}

TEST_F(LSoundTest, SettlementNamesAreLookedUpInTheSoundFolderAndFinishOnTime) {
    makeSound("sound/win.mp3");
    makeSound("sound/loss.mp3");
    std::vector<std::pair<int, std::string>> finished;
    // Holds finished by reference. Both callbacks fire inside frames() below, while the vector is
    // still alive.
    auto recorder = [&finished](int id, const std::string& path) { finished.emplace_back(id, path); };
    int win = LSound::playEffect("win", false, recorder);
    int loss = LSound::playEffect("loss", false, recorder);
    ASSERT_GE(win, 0);
    ASSERT_GE(loss, 0);
    EXPECT_EQ(LSound::effectResource("win"), "sound/win.mp3");
    // Only a bare name gets the folder and the extension. A name that already has a path or an
    // extension, like voice.amr, passes through unchanged.
    EXPECT_EQ(LSound::effectResource("sound/timeup.mp3"), "sound/timeup.mp3");
    EXPECT_EQ(LSound::effectResource("voice.amr"), "voice.amr");
    frames(30);  // 0.5 s, well past the 0.1 s files
    ASSERT_EQ(finished.size(), 2u);
    // The callback receives the resolved path, not the name given to playEffect. The files are
    // equally long, so the finishes are expected in the order of the starts.
    EXPECT_EQ(finished[0], std::make_pair(win, std::string("sound/win.mp3")));
    EXPECT_EQ(finished[1], std::make_pair(loss, std::string("sound/loss.mp3")));
}

TEST_F(LSoundTest, UncacheOfABareNameStopsItsPlays) {
    makeSound("sound/win.mp3");
    int win = LSound::playEffect("win", true);
    ASSERT_GE(win, 0);
    // uncache has to resolve the name as playEffect does, since the play runs under sound/win.mp3.
    // The effect loops, so only this call can have ended it.
    LSound::uncache("win");
    EXPECT_EQ(audio.state(win), engine::AudioState::Invalid);
}

TEST_F(LSoundTest, MuteSilencesEverythingButKeepsVolumesAndTiming) {
    makeSound("sound/bg_music2.mp3");
    makeSound("sound/timeup.mp3");
    makeSound("sound/female/hu2.mp3");
    // The two volumes differ, so a mix-up between track and effects would show when the sound is
    // restored.
    LSound::setBGMVolume(0.7f);
    LSound::setEffectVolume(0.4f);
    LSound::playBGM("sound/bg_music2.mp3");
    int track = LSound::getBGMId();
    int looping = LSound::playEffect("sound/timeup.mp3", true);

    LSound::setMute(true);
    EXPECT_TRUE(LSound::isMute());
    EXPECT_EQ(audio.volume(track), 0.0f);
    EXPECT_EQ(audio.volume(looping), 0.0f);
    // Mute sets the volume in the engine to 0, while the getters go on reporting the chosen
    // values, which unmuting needs.
    EXPECT_FLOAT_EQ(LSound::getBGMVolume(), 0.7f);
    EXPECT_FLOAT_EQ(LSound::getEffectVolume(), 0.4f);

    // Started and changed while muted: still silent, and a finish callback still fires after the file.
    bool finished = false;
    int muted = LSound::playEffect("sound/timeup.mp3", false,
                                   [&finished](int, const std::string&) { finished = true; });
    ASSERT_GE(muted, 0);
    EXPECT_EQ(audio.volume(muted), 0.0f);
    // Stored but not applied while muted. It comes into effect at the unmute below.
    LSound::setBGMVolume(0.9f);
    EXPECT_EQ(audio.volume(track), 0.0f);
    LSound::playBGM("sound/bg_music2.mp3");
    // The replay is a new play with its own id, so the old one must not be used from here on.
    track = LSound::getBGMId();
    EXPECT_EQ(audio.volume(track), 0.0f);
    frames(30);
    // Muted effects are really played at volume 0 instead of being skipped, so code that waits for
    // the finish callback still goes on.
    EXPECT_TRUE(finished);

    LSound::setMute(false);
    // 0.9 is the value set during the mute, not the 0.7 from before it.
    EXPECT_FLOAT_EQ(audio.volume(track), 0.9f);
    // Unmuting reaches running effects as well, unlike a change of the effect volume, which
    // applies to later plays.
    EXPECT_FLOAT_EQ(audio.volume(looping), 0.4f);
    EXPECT_EQ(audio.state(muted), engine::AudioState::Invalid);
}

TEST_F(LSoundTest, SettingsKeysCarryVolumesAndMute) {
    // Absent keys: full volume, not muted.
    LSound::setBGMVolume(0.2f);
    // The values are moved away from the defaults first, so the checks pass only if loadSettings
    // sets them itself when the keys are absent.
    LSound::setEffectVolume(0.2f);
    LSound::setMute(true);
    LSound::loadSettings();
    EXPECT_EQ(LSound::getBGMVolume(), 1.0f);
    EXPECT_EQ(LSound::getEffectVolume(), 1.0f);
    EXPECT_FALSE(LSound::isMute());

    LSound::setBGMVolume(0.35f);
    LSound::setEffectVolume(0.65f);
    LSound::setMute(true);
    ASSERT_TRUE(LSound::saveSettings());

    // Drop the memory copy so the values come back from the file.
    engine::Settings::instance().setFilePath((m_directory / "settings.dat").string());
    // Sound holds the background volume and Effect the effect volume. Reading the keys directly
    // pins the stored names, which a save and load through the facade alone would not.
    EXPECT_FLOAT_EQ(engine::Settings::instance().getFloat("Sound"), 0.35f);
    EXPECT_FLOAT_EQ(engine::Settings::instance().getFloat("Effect"), 0.65f);
    EXPECT_TRUE(engine::Settings::instance().getBool("Mute"));
    // Sets the facade to other values, so that what is read afterwards can only have come from
    // loadSettings.
    LSound::setBGMVolume(1.0f);
    LSound::setEffectVolume(1.0f);
    LSound::setMute(false);
    LSound::loadSettings();
    EXPECT_FLOAT_EQ(LSound::getBGMVolume(), 0.35f);
    EXPECT_FLOAT_EQ(LSound::getEffectVolume(), 0.65f);
    EXPECT_TRUE(LSound::isMute());
}

TEST_F(LSoundTest, StoredVolumesOutOfRangeAreClampedOnLoad) {
    // Written straight into the settings, past the facade's setters and their clamping, so the
    // load itself has to bring 3.0 down to 1.0 and -1.0 up to 0.0.
    engine::Settings::instance().setFloat("Sound", 3.0f);
    engine::Settings::instance().setFloat("Effect", -1.0f);
    LSound::loadSettings();
    EXPECT_EQ(LSound::getBGMVolume(), 1.0f);
    EXPECT_EQ(LSound::getEffectVolume(), 0.0f);
}

}  // namespace
