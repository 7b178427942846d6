// The recorder in file mode on a scheduler of the test's own: hold times by the frame clock give the sample's
// first seconds up to the 6-s cap, with its rate and channels; other files pass as they are; a stop without
// a start and a cancel leave nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VoiceTestSupport.h"
#include "engine/Scheduler.h"
#include "voice/SoundRecorder.h"
#include "voice/WavFile.h"

namespace {

using voice::SoundRecorder;
using voicetest::WritableDirectory;

constexpr float kFrame = 0.25f;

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
        for (int frame = 0; frame < static_cast<int>(seconds / kFrame + 0.5); ++frame)
            scheduler.update(kFrame);
        const std::string path = recorder.stop();
        EXPECT_EQ(path, directory.file("record.wav"));
        return directory.read("record.wav");
    }

    WritableDirectory directory;
    engine::Scheduler scheduler;
    SoundRecorder recorder{scheduler};
    std::vector<int16_t> sample;
};

TEST_F(SoundRecorderTest, HoldTimesGiveTheSamplesFirstSecondsUpToTheCap) {
    const std::pair<double, double> holds[] = {{0.5, 0.5}, {2.0, 2.0}, {7.0, 6.0}};
    for (const auto& [held, expected] : holds) {
        SCOPED_TRACE(held);
        const std::string bytes = hold(held);
        voice::WavImage image;
        ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
        EXPECT_EQ(image.format.sampleRate, 8000u);
        const auto samples = voice::firstChannel(image);
        ASSERT_EQ(samples.size(), static_cast<size_t>(expected * 8000));
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), sample.begin())) << "the file's first seconds";
        EXPECT_FALSE(recorder.isRecording());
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
    EXPECT_EQ(image.data.size(), 22050u * 2 * 2);
}

TEST_F(SoundRecorderTest, AFileThatIsNotSixteenBitPcmIsPassedOnAsItIs) {
    std::string eightBit = voice::wavFileBytes(8000, 1, sample.data(), 800);
    eightBit[34] = 8;  // bits per sample
    directory.write("eight.wav", eightBit);
    recorder.setSampleFile(directory.file("eight.wav"));
    EXPECT_EQ(hold(2.0), eightBit);
}

TEST_F(SoundRecorderTest, AStopWithoutAStartAndACancelLeaveNothing) {
    EXPECT_EQ(recorder.stop(), "");
    recorder.start();
    scheduler.update(kFrame);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), 0.25);
    recorder.cancel();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(scheduler.isScheduled(&recorder, engine::Scheduler::UpdateKey));
    EXPECT_EQ(recorder.stop(), "");
    EXPECT_FALSE(directory.exists("record.wav"));
}

TEST_F(SoundRecorderTest, AMissingSampleGivesNoPath) {
    recorder.setSampleFile(directory.file("missing.wav"));
    recorder.start();
    scheduler.update(kFrame);
    EXPECT_EQ(recorder.stop(), "");
    EXPECT_FALSE(directory.exists("record.wav"));
}

}  // namespace
