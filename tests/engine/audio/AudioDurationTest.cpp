// Header walkers: WAV length from the format and data chunks, MP3 length from frame headers, and the
// refusals of files that are neither.
#include <gtest/gtest.h>

#include "engine/audio/AudioDuration.h"
#include "tests/support/AudioFiles.h"

namespace {

using audiotest::appendLittle;
using audiotest::kMp3FrameSeconds;
using audiotest::mp3Bytes;
using audiotest::mp3Frame;
using audiotest::wavBytes;

// Feeds byte strings built in memory to the duration functions and checks either the length in
// seconds or that no length is given. Valid samples go through the walker for their format and
// then through the general function, which must reach the same result from the bytes alone. Most
// broken WAV samples are a valid file with one field changed or the end cut off, so each refusal
// can be tied to one rule.
TEST(AudioDuration, ValidWavFiles) {
    std::string listChunk = "LIST";
    // The size field says 3 although 4 bytes follow, because the pad byte is not counted. A walker
    // that advanced by the size alone would land one byte early and miss the data chunk.
    appendLittle(listChunk, 3, 4);
    listChunk += std::string("abc") + '\0';  // odd size, padded to even
    std::string truncated = wavBytes(8000, 8000);
    // The length comes from the bytes present: 12000 at 16000 bytes per second is 0.75 s, not the
    // full second the chunk claims.
    truncated.resize(truncated.size() - 4000);  // the data chunk claims 16000 bytes, 12000 are present
    struct Case {
        const char* name;
        std::string bytes;
        double seconds;
    };
    const Case cases[] = {
        {"half a second", wavBytes(8000, 4000), 0.5},
        {"chunk before data", wavBytes(22050, 22050 * 2, listChunk), 2.0},
        {"empty data", wavBytes(8000, 0), 0.0},
        {"truncated data", truncated, 0.75},
    };
    for (const Case& c : cases) {
        std::optional<double> seconds = engine::wavDurationSeconds(c.bytes);
        ASSERT_TRUE(seconds.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.name;
        EXPECT_EQ(engine::audioDurationSeconds(c.bytes), seconds) << c.name;
    }
}

TEST(AudioDuration, InvalidWavFiles) {
    std::string valid = wavBytes(8000, 100);
    // Works on a copy and replaces as many bytes as it inserts, so the offsets of later fields
    // stay valid.
    auto patched = [&](size_t offset, std::string bytes) {
        return std::string(valid).replace(offset, bytes.size(), bytes);
    };
    // Offsets: 12 "fmt ", 16 its size, 22 channels, 28 byte rate, 36 "data".
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A cut at 36 keeps the whole format chunk and nothing after it, while a cut at 30 ends inside
    // its body. The patched size 0x0E is 14, below the 16 bytes the format fields need. The byte
    // rate divides the data size, so zero has to be refused before the division.
    const Case cases[] = {
        {"empty", ""},
        {"header one byte short", valid.substr(0, 11)},
        {"not RIFF", patched(0, "RIFX")},
        {"not WAVE", patched(8, "AVI ")},
        {"no data chunk", valid.substr(0, 36)},
        {"format chunk cut short", valid.substr(0, 30)},
        {"format chunk too small", patched(16, std::string("\x0E\0\0\0", 4))},
        {"no channels", patched(22, std::string("\0\0", 2))},
        {"zero byte rate", patched(28, std::string("\0\0\0\0", 4))},
        {"data before format", patched(12, "data")},
        {"chunk beyond the file", patched(16, std::string("\xFF\xFF\xFF\x7F", 4))},
    };
    for (const Case& c : cases) EXPECT_FALSE(engine::wavDurationSeconds(c.bytes).has_value()) << c.name;
}

TEST(AudioDuration, ValidMp3Files) {
    std::string id3 = "ID3";
    id3 += std::string("\x03\x00\x00", 3);
    id3 += std::string("\x00\x00\x01\x00", 4);      // 128 bytes of tag body (7-bit size bytes)
    id3 += std::string(128, '\xFF');                // tag bytes that look like frame syncs must be skipped
    // The frame size follows from the header: 72 * 64000 / 22050 = 208.98, rounded down to 208. A
    // wrong size would make the walker miss the second of two adjoining frames.
    std::string mpeg2Frame("\xFF\xF3\x80\x00", 4);  // MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes
    mpeg2Frame.resize(208, '\0');
    // Here the factor is 144: 144 * 160000 / 44100 = 522.4, rounded down to 522 bytes for 1152
    // samples.
    std::string layer2Frame("\xFF\xFD\x90\x00", 4);  // MPEG-1 layer II, 160 kbit/s, 44.1 kHz: 522 bytes
    layer2Frame.resize(522, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        double seconds;
    };
    // Only whole frames count: three frames of 417 bytes less one byte leave two. Bytes between or
    // after frames are passed over until the next valid header and add no time.
    const Case cases[] = {
        {"one frame", mp3Frame(), kMp3FrameSeconds},
        {"forty frames", mp3Bytes(40), 40 * kMp3FrameSeconds},
        {"behind an ID3v2 tag", id3 + mp3Bytes(3), 3 * kMp3FrameSeconds},
        {"junk between frames", mp3Frame() + "junk" + mp3Frame() + "TAG", 2 * kMp3FrameSeconds},
        {"cut-off last frame", mp3Bytes(3).substr(0, 3 * 417 - 1), 2 * kMp3FrameSeconds},
        {"MPEG-2 layer III", mpeg2Frame + mpeg2Frame, 2 * 576.0 / 22050.0},
        {"MPEG-1 layer II", layer2Frame, 1152.0 / 44100.0},
    };
    for (const Case& c : cases) {
        std::optional<double> seconds = engine::mp3DurationSeconds(c.bytes);
        ASSERT_TRUE(seconds.has_value()) << c.name;
        // The tolerance absorbs floating-point rounding yet is far below one frame, about 0.026 s,
        // so a miscounted frame still fails.
        EXPECT_NEAR(*seconds, c.seconds, 1e-9) << c.name;
        EXPECT_EQ(engine::audioDurationSeconds(c.bytes), seconds) << c.name;
    }
}

TEST(AudioDuration, InvalidMp3Files) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The three bad headers are followed by 600 bytes so that the refusal comes from the header
    // field and not from a lack of data. The tag in the last row declares 16 bytes, which is all
    // that follows it, so no audio remains once it is skipped.
    const Case cases[] = {
        {"empty", ""},
        {"text", "this is not a sound file at all"},
        {"header only", mp3Frame().substr(0, 4)},
        {"free-format bitrate", std::string("\xFF\xFB\x00\x00", 4) + std::string(600, '\0')},
        {"reserved sample rate", std::string("\xFF\xFB\x9C\x00", 4) + std::string(600, '\0')},
        {"reserved layer", std::string("\xFF\xF9\x90\x00", 4) + std::string(600, '\0')},
        {"ID3v2 tag alone", std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + std::string(16, '\0')},
    };
    for (const Case& c : cases) EXPECT_FALSE(engine::mp3DurationSeconds(c.bytes).has_value()) << c.name;
}

}  // namespace
