// The recorder in file mode on a scheduler of the test's own: hold times by the frame clock give the sample's
// first seconds up to the 6-s cap, with its rate and channels; other files pass as they are; a stop without
// a start and a cancel leave nothing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VoiceTestSupport.h"
#include "engine/Scheduler.h"
#include "voice/AmrFrames.h"
#include "voice/SoundRecorder.h"
#include "voice/VoiceNotes.h"
#include "voice/WavFile.h"

namespace {

using voice::SoundRecorder;
using voicetest::WritableDirectory;

// A quarter of a second is exact in binary, so sums of frames carry no rounding error and can be
// compared with the times directly.
constexpr float kFrame = 0.25f;

// Runs the recorder without a microphone: the setup names a 7-s sample file, and the test's own
// scheduler is the only clock. hold() starts, runs the frames, stops and reads back record.wav,
// which each recording uses again. The sample is longer than the 6-s cap, so in the longest hold
// the cap ends the recording and not the end of the file.
class SoundRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.setHeadless(true);
        sample = voicetest::speechLike(8000, 7.0);
        directory.write("sample.wav", voice::wavFileBytes(8000, 1, sample.data(), sample.size()));
        recorder.setSampleFile(directory.file("sample.wav"));
    }

    // Records for seconds of frame clock and returns the recorded file's image.
    std::string hold(double seconds) {
        EXPECT_EQ(recorder.start(), SoundRecorder::Mode::File);
        // Adding 0.5 rounds to the nearest whole frame: 2.0 s gives 8 updates and 7.0 s gives 28.
        for (int frame = 0; frame < static_cast<int>(seconds / kFrame + 0.5); ++frame)
            scheduler.update(kFrame);
        const std::string path = recorder.stop();
        EXPECT_EQ(path, directory.file("record.wav"));
        return directory.read("record.wav");
    }

    WritableDirectory directory;
    engine::Scheduler scheduler;
    // Declared after the scheduler it refers to, so it is destroyed first, while the scheduler
    // still exists.
    SoundRecorder recorder{scheduler};
    std::vector<int16_t> sample;
};

TEST_F(SoundRecorderTest, HoldTimesGiveTheSamplesFirstSecondsUpToTheCap) {
    // Pairs of held and expected seconds. One recorder serves all three, so a stop must also leave
    // it ready for the next start.
    const std::pair<double, double> holds[] = {{0.5, 0.5}, {2.0, 2.0}, {7.0, 6.0}};
    for (const auto& [held, expected] : holds) {
        SCOPED_TRACE(held);
        const std::string bytes = hold(held);
        voice::WavImage image;
        ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
        EXPECT_EQ(image.format.sampleRate, 8000u);
        const auto samples = voice::firstChannel(image);
        // An ASSERT, because the comparison below reads as many values from the sample as were
        // recorded; at most 48000 of its 56000.
        ASSERT_EQ(samples.size(), static_cast<size_t>(expected * 8000));
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), sample.begin())) << "the file's first seconds";
        EXPECT_FALSE(recorder.isRecording());
        // A stop must take the recorder off the scheduler, or its update would go on being called.
        EXPECT_FALSE(scheduler.isScheduled(&recorder, engine::Scheduler::UpdateKey));
    }
}

TEST_F(SoundRecorderTest, TheSampleKeepsItsRateAndChannels) {
    const auto stereo = voicetest::tone(440, 22050, 3.0, 2);
    directory.write("stereo.wav", voice::wavFileBytes(22050, 2, stereo.data(), stereo.size()));
    recorder.setSampleFile(directory.file("stereo.wav"));
    voice::WavImage image;
    const std::string bytes = hold(1.0);
    ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
    EXPECT_EQ(image.format.sampleRate, 22050u);
    EXPECT_EQ(image.format.channels, 2);
    // One second of 22050 sample frames, 2 channels and 2 bytes each: 88200 bytes.
    EXPECT_EQ(image.data.size(), 22050u * 2 * 2);
}

TEST_F(SoundRecorderTest, AFileThatIsNotSixteenBitPcmIsPassedOnAsItIs) {
    std::string eightBit = voice::wavFileBytes(8000, 1, sample.data(), 800);
    // Offset 34 is the bits-per-sample field of the 44-byte WAV header. Only the header changes;
    // the data stays 1600 bytes.
    eightBit[34] = 8;  // bits per sample
    directory.write("eight.wav", eightBit);
    recorder.setSampleFile(directory.file("eight.wav"));
    // Equal byte for byte: the recorder does not try to cut a format it does not handle.
    EXPECT_EQ(hold(2.0), eightBit);
}

TEST_F(SoundRecorderTest, AStopWithoutAStartAndACancelLeaveNothing) {
    // An empty path is how stop() says that there is no recording.
    EXPECT_EQ(recorder.stop(), "");
    recorder.start();
    scheduler.update(kFrame);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), 0.25);
    recorder.cancel();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(scheduler.isScheduled(&recorder, engine::Scheduler::UpdateKey));
    // A stop after a cancel behaves like one without a start: the quarter second already counted
    // must not turn into a file.
    EXPECT_EQ(recorder.stop(), "");
    EXPECT_FALSE(directory.exists("record.wav"));
}

TEST_F(SoundRecorderTest, AMissingSampleGivesNoPath) {
    recorder.setSampleFile(directory.file("missing.wav"));
    recorder.start();
    scheduler.update(kFrame);
    // The missing file shows at the latest in the empty path here; what start() returns is not
    // checked.
    EXPECT_EQ(recorder.stop(), "");
    EXPECT_FALSE(directory.exists("record.wav"));
}

// The shipped sample through the whole sending road: the cap of the recorder shows as a 6-s note.
TEST_F(SoundRecorderTest, TheShippedSampleGivesNotesOfTheHeldLength) {
    const char* source = std::getenv("MJ_SOURCE_DIR");
    // The test needs this variable to find the assets and fails without it instead of skipping.
    ASSERT_NE(source, nullptr);
    recorder.setSampleFile(std::string(source) + "/assets/sound/voice_sample.wav");
    // Held seconds and expected AMR frames at 50 per second: 0.5 s gives 25, and 7.0 s is capped
    // at 6 s, which gives 300.
    const std::pair<double, size_t> holds[] = {{0.5, 25}, {2.0, 100}, {7.0, 300}};
    for (const auto& [held, frames] : holds) {
        SCOPED_TRACE(held);
        hold(held);
        const auto message = voice::prepareOutgoingNote(0, directory.file("record.wav"));
        ASSERT_TRUE(message.has_value());
        // The first 5 bytes are the chair and the length; the AMR file follows them.
        const std::string file(message->begin() + 5, message->end());
        const auto walk = voice::walkAmrFrames(file, voice::kNoteFrameLimit);
        EXPECT_EQ(walk.result, voice::AmrWalkResult::Complete);
        EXPECT_EQ(static_cast<size_t>(walk.frames), frames);
        // Sending consumes the recording, so each round has to make its own.
        EXPECT_FALSE(directory.exists("record.wav"));
    }
}

// The microphone road on SDL's disk driver, which captures from a file of raw samples (at full speed here, so
// the cap is reached at once): the recording is the device's first 6 s, and the device is closed afterwards.
class SoundRecorderDeviceTest : public ::testing::Test {
protected:
    // The capture file holds bare 16-bit samples without a header, 8 s of them, so the cap is
    // reached before the data ends. The variables are set after the recorder was constructed,
    // which works because the audio driver is chosen only in start().
    void SetUp() override {
        captured = voicetest::speechLike(8000, 8.0);
        std::string raw(captured.size() * 2, '\0');
        std::memcpy(raw.data(), captured.data(), raw.size());
        directory.write("capture.raw", raw);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", directory.file("capture.raw").c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    // The environment belongs to the whole process, so the disk driver must not stay selected for
    // later tests.
    void TearDown() override {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILEIN");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }

    WritableDirectory directory;
    engine::Scheduler scheduler;
    SoundRecorder recorder{scheduler};
    std::vector<int16_t> captured;
};

TEST_F(SoundRecorderDeviceTest, TheCaptureDeviceIsDrainedEachFrameAndCappedAtSixSeconds) {
    ASSERT_EQ(recorder.start(), SoundRecorder::Mode::Microphone);
    // A limit in real time, so that a device that delivers nothing ends in a failed check and not
    // in an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.recordedSeconds() < SoundRecorder::kMaxSeconds &&
           std::chrono::steady_clock::now() < deadline)
        scheduler.update(kFrame);
    // More frames keep emptying the device's queue without growing the recording.
    for (int frame = 0; frame < 5; ++frame) scheduler.update(kFrame);
    EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), SoundRecorder::kMaxSeconds);
    EXPECT_EQ(recorder.stop(), directory.file("record.wav"));
    // Zero means that the audio subsystem itself was shut down, not just the device.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the microphone is closed on stop";
    voice::WavImage image;
    const std::string bytes = directory.read("record.wav");
    ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
    EXPECT_EQ(image.format.sampleRate, 8000u);
    EXPECT_EQ(image.format.channels, 1);
    const auto samples = voice::firstChannel(image);
    // 6 s * 8000 = 48000; it must hold before the samples are compared with the 64000 captured
    // ones.
    ASSERT_EQ(samples.size(), 48000u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), captured.begin()));
}

TEST_F(SoundRecorderDeviceTest, ACancelClosesTheDeviceAndKeepsNothing) {
    ASSERT_EQ(recorder.start(), SoundRecorder::Mode::Microphone);
    // One frame lets the recorder run an update first, so the cancel meets a recording in
    // progress.
    scheduler.update(kFrame);
    recorder.cancel();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(recorder.stop(), "");
    EXPECT_FALSE(directory.exists("record.wav"));
}

TEST_F(SoundRecorderDeviceTest, AnAudioSystemThatDoesNotOpenFallsBackToTheFile) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const auto sample = voicetest::speechLike(8000, 2.0);
    directory.write("sample.wav", voice::wavFileBytes(8000, 1, sample.data(), sample.size()));
    recorder.setSampleFile(directory.file("sample.wav"));
    // This recorder was never set headless, so File mode here comes from the driver that failed to
    // open.
    ASSERT_EQ(recorder.start(), SoundRecorder::Mode::File);
    for (int frame = 0; frame < 4; ++frame) scheduler.update(kFrame);
    EXPECT_EQ(recorder.stop(), directory.file("record.wav"));
    voice::WavImage image;
    const std::string bytes = directory.read("record.wav");
    ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
    // Four frames are 1 s: 8000 samples of 2 bytes from the 2-s sample.
    EXPECT_EQ(image.data.size(), 8000u * 2);
}

}  // namespace
