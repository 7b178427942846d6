// Audio engine: ids, states and finish callbacks through the null backend on a test-owned scheduler and task
// queue, and a real SDL2_mixer run on SDL's dummy driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/HeadlessRunner.h"
#include "engine/Scheduler.h"
#include "engine/TaskQueue.h"
#include "engine/audio/AudioEngine.h"
#include "tests/support/AudioFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60.0f;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct Finished {
    int id;
    std::string path;
};

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_directory = fs::temp_directory_path() / ("mj-audio-" + std::to_string(::getpid()));
        fs::create_directories(m_directory);
        halfSecond = (m_directory / "half.wav").string();
        writeFile(halfSecond, audiotest::wavBytes(8000, 4000));
        quarterMp3 = (m_directory / "quarter.mp3").string();
        writeFile(quarterMp3, audiotest::mp3Bytes(10));  // 0.261 s
        notSound = (m_directory / "notes.txt").string();
        writeFile(notSound, "plain text, no sound here");
    }
    void TearDown() override { fs::remove_all(m_directory); }

    // One frame as the director runs it: queued tasks first, then the scheduler.
    void frame(float dt = kFrame) {
        queue.runPending();
        scheduler.update(dt);
    }
    // Frames until the count of finishes reaches wanted; returns the frames run.
    int framesUntilFinished(size_t wanted, int limit = 600) {
        for (int frames = 1; frames <= limit; ++frames) {
            frame();
            if (finished.size() >= wanted) return frames;
        }
        return -1;
    }
    engine::AudioEngine::FinishCallback recorder() {
        return [this](int id, const std::string& path) { finished.push_back({id, path}); };
    }

    fs::path m_directory;
    std::string halfSecond, quarterMp3, notSound;
    engine::Scheduler scheduler;
    engine::TaskQueue queue;
    std::vector<Finished> finished;
};

TEST_F(AudioEngineTest, NullBackendFinishesAPlayAfterTheFileDurationOnTheQueue) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    EXPECT_STREQ(audio.backendName(), "null");
    int wav = audio.playEffect(halfSecond, false, 1.0f, recorder());
    int mp3 = audio.play(quarterMp3, engine::AudioKind::Music, false, 0.5f, recorder());
    ASSERT_GE(wav, 0);
    ASSERT_GE(mp3, 0);
    EXPECT_NE(wav, mp3);
    EXPECT_EQ(audio.state(wav), engine::AudioState::Playing);
    EXPECT_EQ(audio.playingCount(), 2u);

    // 0.261 s is 15.7 frames: noticed in frame 16, called from the queue in frame 17.
    EXPECT_EQ(framesUntilFinished(1), 17);
    EXPECT_EQ(finished[0].id, mp3);
    EXPECT_EQ(finished[0].path, quarterMp3);
    EXPECT_EQ(audio.state(mp3), engine::AudioState::Invalid);
    // 0.5 s is 30 frames (within float rounding of the frame sum), the callback one frame later.
    int more = framesUntilFinished(2);
    EXPECT_GE(17 + more, 31);
    EXPECT_LE(17 + more, 32);
    EXPECT_EQ(finished[1].id, wav);
    EXPECT_EQ(finished[1].path, halfSecond);
    EXPECT_EQ(audio.playingCount(), 0u);
}

TEST_F(AudioEngineTest, FilesThatCannotPlayGiveInvalidIds) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    EXPECT_EQ(audio.playEffect((m_directory / "missing.wav").string()), engine::AudioEngine::InvalidId);
    EXPECT_EQ(audio.playEffect(notSound), engine::AudioEngine::InvalidId);
    EXPECT_EQ(audio.playMusic(m_directory.string()), engine::AudioEngine::InvalidId);
    EXPECT_EQ(audio.playingCount(), 0u);
}

TEST_F(AudioEngineTest, LoopedPlaysNeverFinishAndStoppedPlaysNeverCallBack) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    int looped = audio.playEffect(halfSecond, true, 1.0f, recorder());
    int stopped = audio.playEffect(halfSecond, false, 1.0f, recorder());
    for (int i = 0; i < 10; ++i) frame();
    audio.stop(stopped);
    EXPECT_EQ(audio.state(stopped), engine::AudioState::Invalid);
    for (int i = 0; i < 180; ++i) frame();
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(audio.state(looped), engine::AudioState::Playing);
    audio.stop(looped);
    audio.stop(looped);  // a second stop of the same id does nothing
    audio.stop(12345);
    EXPECT_EQ(audio.playingCount(), 0u);
}

TEST_F(AudioEngineTest, PausedTimeDoesNotCount) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    int id = audio.playEffect(halfSecond, false, 1.0f, recorder());
    for (int i = 0; i < 15; ++i) frame();
    audio.pause(id);
    EXPECT_EQ(audio.state(id), engine::AudioState::Paused);
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_TRUE(finished.empty());
    audio.resume(id);
    EXPECT_EQ(audio.state(id), engine::AudioState::Playing);
    int frames = framesUntilFinished(1);
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 17);
}

TEST_F(AudioEngineTest, PauseAllResumeAllStopAll) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    int music = audio.playMusic(quarterMp3, true);
    int first = audio.playEffect(halfSecond, false, 1.0f, recorder());
    int second = audio.playEffect(halfSecond, false, 1.0f, recorder());
    audio.pause(second);
    audio.pauseAll();
    for (int id : {music, first, second}) EXPECT_EQ(audio.state(id), engine::AudioState::Paused);
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_TRUE(finished.empty());
    audio.resumeAll();
    for (int id : {music, first, second}) EXPECT_EQ(audio.state(id), engine::AudioState::Playing);
    audio.stopAll();
    for (int id : {music, first, second}) EXPECT_EQ(audio.state(id), engine::AudioState::Invalid);
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_TRUE(finished.empty());
}

TEST_F(AudioEngineTest, NewMusicReplacesTheOldWithoutItsCallback) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    int effect = audio.playEffect(halfSecond, true);
    int first = audio.play(quarterMp3, engine::AudioKind::Music, false, 1.0f, recorder());
    int second = audio.play(halfSecond, engine::AudioKind::Music, false, 1.0f, recorder());
    EXPECT_EQ(audio.state(first), engine::AudioState::Invalid);
    EXPECT_EQ(audio.state(second), engine::AudioState::Playing);
    EXPECT_EQ(audio.state(effect), engine::AudioState::Playing);
    framesUntilFinished(1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].id, second);
}

TEST_F(AudioEngineTest, VolumeIsKeptPerIdAndClamped) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    int loud = audio.playEffect(halfSecond, true, 1.5f);
    int quiet = audio.playEffect(halfSecond, true, 0.25f);
    EXPECT_FLOAT_EQ(audio.volume(loud), 1.0f);
    EXPECT_FLOAT_EQ(audio.volume(quiet), 0.25f);
    audio.setVolume(quiet, -0.2f);
    EXPECT_FLOAT_EQ(audio.volume(quiet), 0.0f);
    EXPECT_FLOAT_EQ(audio.volume(loud), 1.0f);
    EXPECT_FLOAT_EQ(audio.volume(777), 0.0f);
}

TEST_F(AudioEngineTest, UncacheStopsThePlaysOfTheFileAndRereadsItNextTime) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    int first = audio.playEffect(halfSecond, false, 1.0f, recorder());
    int other = audio.playEffect(quarterMp3, true);
    audio.uncache(halfSecond);
    EXPECT_EQ(audio.state(first), engine::AudioState::Invalid);
    EXPECT_EQ(audio.state(other), engine::AudioState::Playing);
    // The file now lasts 2 s; a cached length would end the play after 0.5 s.
    writeFile(halfSecond, audiotest::wavBytes(8000, 16000));
    audio.playEffect(halfSecond, false, 1.0f, recorder());
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_TRUE(finished.empty());
    int frames = framesUntilFinished(1);
    EXPECT_GE(60 + frames, 120);
    EXPECT_LE(60 + frames, 122);
}

TEST_F(AudioEngineTest, ReplacedCallbackIsTheOneCalled) {
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
    bool firstCalled = false;
    int id = audio.playEffect(quarterMp3, false, 1.0f, [&](int, const std::string&) { firstCalled = true; });
    audio.setFinishCallback(id, recorder());
    framesUntilFinished(1);
    EXPECT_FALSE(firstCalled);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].id, id);
}

TEST_F(AudioEngineTest, NoCallbackRunsAfterTheEngineIsDestroyed) {
    {
        engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Null);
        audio.playEffect(quarterMp3, false, 1.0f, recorder());
        // Run until the end is noticed and the callback waits in the queue.
        for (int i = 0; i < 100 && queue.pendingCount() == 0; ++i) scheduler.update(kFrame);
        ASSERT_EQ(queue.pendingCount(), 1u);
    }
    frame();
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(scheduler.size(), 0u);
}

// The process-wide engine runs on the director's frames, like the rest of the program.
TEST_F(AudioEngineTest, InstanceFinishesThroughTheDirectorsFrames) {
    engine::AudioEngine::setInstanceBackend(engine::AudioBackendChoice::Null);
    engine::AudioEngine& audio = engine::AudioEngine::instance();
    EXPECT_STREQ(audio.backendName(), "null");
    int id = audio.playEffect(quarterMp3, false, 1.0f, recorder());
    ASSERT_GE(id, 0);
    engine::HeadlessRunner runner;
    EXPECT_TRUE(runner.runFramesUntil([&] { return !finished.empty(); }, 60));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].id, id);
}

// SDL2_mixer on SDL's dummy driver mixes in real time without a device; skipped where SDL audio cannot open.
TEST_F(AudioEngineTest, SdlMixerOnTheDummyDriverPlaysWavAndMp3ToTheirEnd) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::AudioEngine audio(scheduler, queue, engine::AudioBackendChoice::Sdl);
    if (std::string(audio.backendName()) != "sdl") GTEST_SKIP() << "SDL audio cannot open here";
    EXPECT_EQ(audio.playEffect(notSound), engine::AudioEngine::InvalidId);
    int effect = audio.playEffect(halfSecond, false, 0.5f, recorder());
    int music = audio.play(quarterMp3, engine::AudioKind::Music, false, 0.5f, recorder());
    int stopped = audio.playEffect(halfSecond, false, 1.0f, recorder());
    ASSERT_GE(effect, 0);
    ASSERT_GE(music, 0);
    ASSERT_GE(stopped, 0);
    audio.stop(stopped);
    auto start = std::chrono::steady_clock::now();
    while (finished.size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame(0.005f);
    }
    for (int i = 0; i < 20; ++i) frame();
    // The dummy driver mixes in bursts on a loaded machine, so both ends may be seen in one frame: the order
    // of the two reports is not part of the contract, only that each natural end is reported once.
    ASSERT_EQ(finished.size(), 2u);
    std::vector<int> ids{finished[0].id, finished[1].id};
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre(music, effect));
    EXPECT_EQ(audio.playingCount(), 0u);
}

}  // namespace
