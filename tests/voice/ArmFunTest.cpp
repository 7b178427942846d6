// The conversions against the bare codec and against sox: the same frames as the library's own, each side
// decoding the other's files with the expected length, tones keeping their pitch through the resampler, the
// frame limits and the table of AMR inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VoiceTestSupport.h"
#include "voice/AmrFrames.h"
#include "voice/ArmFun.h"
#include "voice/WavFile.h"

namespace {

using voice::ArmFun;
using voicetest::LogCapture;
using voicetest::WritableDirectory;

// The count handed on is the number of int16 values of all channels together, so two-channel
// samples must already be interleaved.
void writeWav(const WritableDirectory& directory, const std::string& name, uint32_t rate,
              const std::vector<int16_t>& samples, uint16_t channels = 1) {
    directory.write(name, voice::wavFileBytes(rate, channels, samples.data(), samples.size()));
}

// A bad file is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value; the caller's own check on the size then fails as well. The rate is written only when the
// caller asks for it.
std::vector<int16_t> readSamples(const WritableDirectory& directory, const std::string& name,
                                 uint32_t* rate = nullptr) {
    const std::string bytes = directory.read(name);
    voice::WavImage image;
    EXPECT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok) << name;
    if (rate) *rate = image.format.sampleRate;
    return voice::firstChannel(image);
}

TEST(ArmFunTest, FramesEqualTheBareLibrarysForTheSameSamples) {
    WritableDirectory directory;
    // About 16104 samples: 100 blocks of 160 and a rest of about 104 that must not become a frame.
    const auto samples = voicetest::speechLike(8000, 2.013);  // a partial last block
    writeWav(directory, "in.wav", 8000, samples);
    // The input is a full path and the output a bare name, which lands in the test's directory, as
    // the read below shows.
    const auto result = ArmFun::WavToArm(directory.file("in.wav"), "out.amr", ArmFun::kNoFrameLimit);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.frames, static_cast<int>(samples.size() / 160));
    const std::string ours = directory.read("out.amr");
    EXPECT_EQ(ours, voicetest::bareEncode(samples));
    // Guards the index below: the magic takes bytes 0 to 5, so the first frame header is byte 6.
    ASSERT_GT(ours.size(), 6u);
    // 0x14 is (2 << 3) | 0x04, type 2 with the quality bit.
    EXPECT_EQ(static_cast<unsigned char>(ours[6]), 0x14) << "mode 2, quality bit set";
}

TEST(ArmFunTest, StereoEncodesItsFirstChannel) {
    WritableDirectory directory;
    const auto left = voicetest::speechLike(8000, 1.0);
    std::vector<int16_t> stereo;
    for (int16_t sample : left) {
        stereo.push_back(sample);
        // The right channel is the left one inverted at half level, so a mix of both could not
        // pass: 1000 and -500 average to 250. The division is done in int, so even -32768 gives
        // 16384, which fits.
        stereo.push_back(static_cast<int16_t>(-sample / 2));
    }
    writeWav(directory, "in.wav", 8000, stereo, 2);
    ASSERT_TRUE(ArmFun::WavToArm(directory.file("in.wav"), "out.amr", 300).ok);
    EXPECT_EQ(directory.read("out.amr"), voicetest::bareEncode(left));
}

TEST(ArmFunTest, SoxDecodesOursWithTheExpectedLength) {
    WritableDirectory directory;
    writeWav(directory, "in.wav", 8000, voicetest::speechLike(8000, 1.5));
    const auto result = ArmFun::WavToArm(directory.file("in.wav"), directory.file("ours.amr"), 300);
    // A frame is 160 samples or 20 ms at 8000 Hz, so 1.5 s gives 12000 / 160 = 75.
    ASSERT_EQ(result.frames, 75);
    ASSERT_EQ(voicetest::runSox({"-t", "amr-nb", directory.file("ours.amr"), directory.file("sox.wav")}), 0);
    uint32_t rate = 0;
    const auto decoded = readSamples(directory, "sox.wav", &rate);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(decoded.size(), 75u * 160);
}

TEST(ArmFunTest, OursDecodesSoxsWithTheExpectedLength) {
    WritableDirectory directory;
    writeWav(directory, "in.wav", 8000, voicetest::speechLike(8000, 1.5));
    // The -C 2 asks sox for mode 2, the mode our own encoder writes.
    ASSERT_EQ(
        voicetest::runSox({directory.file("in.wav"), "-t", "amr-nb", "-C", "2", directory.file("sox.amr")}),
        0);
    const std::string soxFile = directory.read("sox.amr");
    // The walk counts the frames in sox's file independently of the decoder, so the comparison
    // below holds whether or not sox padded the end.
    const auto walk = voice::walkAmrFrames(soxFile, ArmFun::kNoFrameLimit);
    EXPECT_EQ(walk.result, voice::AmrWalkResult::Complete);
    const auto result = ArmFun::ArmToWav(directory.file("sox.amr"), "ours.wav", ArmFun::kNoFrameLimit);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.frames, walk.frames);
    EXPECT_NEAR(result.frames, 75, 1) << "1.5 s, sox may pad the last frame";
    uint32_t rate = 0;
    EXPECT_EQ(readSamples(directory, "ours.wav", &rate).size(), static_cast<size_t>(result.frames) * 160);
    EXPECT_EQ(rate, 8000u);
}

// A 1 kHz tone at other rates comes back at 1 kHz and with its duration: the resampler neither drops nor
// repeats audio.
TEST(ArmFunTest, AToneAtOtherRatesKeepsItsPitchAndDuration) {
    WritableDirectory directory;
    // The tone must stay below 4 kHz, half the codec's rate of 8000, to survive the conversion
    // from each of these rates.
    for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        writeWav(directory, "tone.wav", rate, voicetest::tone(1000, rate, 2.0));
        // Two seconds are 100 frames, so the limit of 300 plays no part here.
        ASSERT_TRUE(ArmFun::WavToArm(directory.file("tone.wav"), "tone.amr", 300).ok);
        const auto result = ArmFun::ArmToWav("tone.amr", "back.wav", 300);
        ASSERT_TRUE(result.ok);
        const auto back = readSamples(directory, "back.wav");
        const double seconds = static_cast<double>(back.size()) / 8000;
        // The tolerance is one frame, 160 / 8000 = 0.020 s, because a partial last block is lost.
        EXPECT_NEAR(seconds, 2.0, 0.020);
        EXPECT_NEAR(voicetest::measuredFrequency(back, 8000), 1000.0, 20.0);
    }
}

TEST(ArmFunTest, FrameLimitsCutWithALogLine) {
    WritableDirectory directory;
    // 7 s * 50 frames per second = 350 frames, 50 more than the limit.
    writeWav(directory, "long.wav", 8000, voicetest::speechLike(8000, 7.0));
    LogCapture log;
    const auto encoded = ArmFun::WavToArm(directory.file("long.wav"), "long.amr", 300);
    EXPECT_EQ(encoded.frames, 300);
    EXPECT_TRUE(log.contains("350 frames cut to 300")) << log.text();
    // Encoded again without a limit, so that the decoder gets a file of 350 frames and has to make
    // its own cut.
    const auto all = ArmFun::WavToArm(directory.file("long.wav"), "all.amr", ArmFun::kNoFrameLimit);
    EXPECT_EQ(all.frames, 350);
    const auto decoded = ArmFun::ArmToWav("all.amr", "all.wav", 300);
    // A cut is still a success; only the log line and the frame count tell of it.
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.frames, 300);
    EXPECT_TRUE(log.contains("ArmToWav: cut at 300 frames")) << log.text();
    EXPECT_EQ(readSamples(directory, "all.wav").size(), 300u * 160);
}

// One-byte NO_DATA frames: without the cap a small hostile file would decode to minutes of sound.
TEST(ArmFunTest, ManyTinyFramesDecodeOnlyUpToTheCap) {
    WritableDirectory directory;
    // 0x7C is (15 << 3) | 0x04, a type without payload, so each byte is a whole frame. All 10000
    // would give 10000 * 160 / 8000 = 200 s; the cap stops at 6 s.
    directory.write("tiny.amr", std::string(voice::kAmrMagic) + std::string(10000, '\x7C'));
    const auto result = ArmFun::ArmToWav(directory.file("tiny.amr"), "tiny.wav", 300);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(readSamples(directory, "tiny.wav").size(), 300u * 160);
}

TEST(ArmFunTest, TableOfAmrInputs) {
    WritableDirectory directory;
    const std::string good =
        voicetest::bareEncode(voicetest::speechLike(8000, 0.2));  // 10 frames of 16 bytes
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        int frames;
        // Text the log must contain, or null where no line is checked.
        const char* line;
    };
    // The full input is 6 + 10 * 16 = 166 bytes. Without its last byte the tenth frame has 15 of
    // 16 bytes and is dropped, which leaves 9 good frames and a success. The first 10 bytes hold
    // the magic and 4 bytes of a frame, so no frame is complete and the conversion fails.
    const Case cases[] = {
        {"bad magic", "#!AMX\n" + good.substr(6), false, 0, "ArmToWav Bad header"},
        {"shorter than the magic", "#!AM", false, 0, "ArmToWav Bad header"},
        {"zero frames", std::string(voice::kAmrMagic), false, 0, "ArmToWav: no frame"},
        {"a truncated last frame", good.substr(0, good.size() - 1), true, 9, "is truncated"},
        {"complete", good, true, 10, nullptr},
        {"only a truncated frame", good.substr(0, 10), false, 0, "ArmToWav: no frame"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        directory.write("in.amr", test.bytes);
        // The output of an earlier row that succeeded would otherwise make a failed row look as if
        // it had written a file.
        std::filesystem::remove(directory.file("out.wav"));
        LogCapture log;
        const auto result = ArmFun::ArmToWav(directory.file("in.amr"), "out.wav", 300);
        EXPECT_EQ(result.ok, test.ok);
        EXPECT_EQ(result.frames, test.frames);
        // A failed conversion must leave no WAV behind, since a caller could play it.
        EXPECT_EQ(directory.exists("out.wav"), test.ok);
        if (test.line) {
            EXPECT_TRUE(log.contains(test.line)) << log.text();
        }
        if (test.ok) {
            EXPECT_EQ(readSamples(directory, "out.wav").size(), static_cast<size_t>(test.frames) * 160);
        }
    }
    LogCapture log;
    EXPECT_FALSE(ArmFun::ArmToWav(directory.file("missing.amr"), "out.wav", 300).ok);
    EXPECT_TRUE(log.contains("ArmToWav Unable to open AMR file " + directory.file("missing.amr")));
    // The last row left a truncated file here. With good input again, the failure below can only
    // come from the output path.
    directory.write("in.amr", good);
    EXPECT_FALSE(ArmFun::ArmToWav(directory.file("in.amr"), directory.file("no/such/dir/out.wav"), 300).ok);
    EXPECT_TRUE(log.contains("ArmToWav Unable to open WAV file")) << log.text();
}

TEST(ArmFunTest, EveryFrameTypeDecodes) {
    WritableDirectory directory;
    std::string bytes(voice::kAmrMagic);
    for (int type = 0; type < 16; ++type) {
        bytes += static_cast<char>((type << 3) | 0x04);
        // Types 12 to 15 have a payload size of 0, so nothing is appended and the header alone is
        // the frame.
        bytes.append(voice::kAmrPayloadSizes[type], '\x5A');
    }
    directory.write("types.amr", bytes);
    const auto result = ArmFun::ArmToWav(directory.file("types.amr"), "types.wav", 300);
    EXPECT_TRUE(result.ok);
    // Each type counts as one frame, whatever its payload size.
    EXPECT_EQ(result.frames, 16);
}

}  // namespace
