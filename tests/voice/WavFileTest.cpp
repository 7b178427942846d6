// WAV headers through WavToArm: each refusal with its line, the warnings, the chunk walk with pad bytes, the
// size limit, and the writer read back by the reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VoiceTestSupport.h"
#include "engine/ByteOrder.h"
#include "voice/ArmFun.h"
#include "voice/WavFile.h"

namespace {

using voicetest::LogCapture;
using voicetest::WritableDirectory;

// Appends the low bytes of value, least significant first, as RIFF stores its numbers: put(out,
// 8000, 4) adds 40 1F 00 00. Shifting keeps the result independent of the host's byte order.
void put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The defaults describe a valid file, 16-bit mono PCM at 8000 Hz, so a test changes just the field
// it is about. samples counts per channel: 1600 is 0.2 seconds whatever the channel count.
struct Header {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t formatSize = 16;  // bytes of the "fmt " body
    bool withFormat = true;
    bool withData = true;
    std::string before;          // chunks before "fmt "
    uint32_t dataSizeExtra = 0;  // added to the data chunk's size field
    uint32_t samples = 1600;
};

// Builds the body first, because the RIFF size in front of it covers everything after that field.
// With the defaults the body is 4 + 24 + 8 + 3200 = 3236 bytes and the file 3244.
std::string wav(const Header& header) {
    std::string body = "WAVE";
    body += header.before;
    if (header.withFormat) {
        body += "fmt ";
        put(body, header.formatSize, 4);
        std::string format;
        put(format, header.format, 2);
        put(format, header.channels, 2);
        put(format, header.rate, 4);
        // Byte rate and block size assume two bytes per sample even when bits says 8 or 24, so
        // those cases differ from a good file in the depth field alone.
        put(format, header.rate * header.channels * 2, 4);
        put(format, header.channels * 2u, 2);
        put(format, header.bits, 2);
        // Cuts or zero-fills the body to the declared size, so the chunk's length stays true: 15
        // drops the high byte of the depth. No pad byte follows an odd size.
        format.resize(header.formatSize, '\0');
        body += format;
    }
    if (header.withData) {
        const uint32_t bytes = header.samples * header.channels * 2;
        body += "data";
        // The extra goes into the size field while the samples stay as they are: with 1, the chunk
        // claims 3201 bytes and 3200 follow.
        put(body, bytes + header.dataSizeExtra, 4);
        // A repeating ramp of non-negative samples, 0, 37, 74 and so on, masked to stay at or
        // below 16383.
        for (uint32_t i = 0; i < header.samples * header.channels; ++i) put(body, (i * 37) & 0x3FFF, 2);
    }
    std::string riff = "RIFF";
    put(riff, static_cast<uint32_t>(body.size()), 4);
    return riff + body;
}

struct RefusalCase {
    const char* name;
    Header header;
    const char* line;
};

TEST(WavFileTest, RefusedHeadersWriteTheirLineAndNoOutput) {
    // Starts from a fresh default header for each case, so one case's change can't leak into the
    // next. The rates 7999 and 48001 lie one step outside the range whose ends, 8000 and 48000,
    // convert in the warnings test.
    auto with = [](auto change) {
        Header header;
        change(header);
        return header;
    };
    const RefusalCase cases[] = {
        {"zero channels", with([](Header& h) { h.channels = 0; }), "Bad wav file"},
        {"rate 0", with([](Header& h) { h.rate = 0; }), "Bad wav file"},
        {"rate 7999", with([](Header& h) { h.rate = 7999; }), "Bad wav file"},
        {"rate 48001", with([](Header& h) { h.rate = 48001; }), "Bad wav file"},
        {"fmt of 15 bytes", with([](Header& h) { h.formatSize = 15; }), "Bad wav file"},
        {"no fmt", with([](Header& h) { h.withFormat = false; }), "Bad wav file"},
        {"no data", with([](Header& h) { h.withData = false; }), "Bad wav file"},
        {"data beyond the file", with([](Header& h) { h.dataSizeExtra = 1; }), "Bad wav file"},
        {"float format", with([](Header& h) { h.format = 3; }), "Unsupported WAV format"},
        {"8 bits", with([](Header& h) { h.bits = 8; }), "Unsupported WAV sample depth"},
        {"24 bits", with([](Header& h) { h.bits = 24; }), "Unsupported WAV sample depth"},
    };
    // Shared by the cases, so an output file left by one of them would also fail those after it.
    WritableDirectory directory;
    for (const RefusalCase& test : cases) {
        SCOPED_TRACE(test.name);
        directory.write("in.wav", wav(test.header));
        // Created inside the loop: the new log file makes the count of one line below apply to
        // this case alone.
        LogCapture log;
        const auto result = voice::ArmFun::WavToArm(directory.file("in.wav"), "out.amr", 300);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(log.contains(std::string(test.line) + " " + directory.file("in.wav"))) << log.text();
        EXPECT_EQ(log.lineCount(), 1u) << log.text();
        EXPECT_FALSE(directory.exists("out.amr"));
    }
}

TEST(WavFileTest, NotAWaveFileAndMissingFiles) {
    WritableDirectory directory;
    // Thirty bytes end inside the "fmt " body: 12 for the RIFF header, 8 for the chunk header and
    // 10 of the 16 body bytes. The RIFF size still promises 3236.
    const std::string truncatedRiff = wav(Header{}).substr(0, 30);
    // A RIFF size below the "WAVE" tag it must cover.
    std::string riffTooSmall = wav(Header{});
    // The size field is bytes 4 to 7, low byte first, so these writes turn 3236 into 3, one less
    // than the four bytes of the tag.
    riffTooSmall[4] = 3;
    riffTooSmall[5] = riffTooSmall[6] = riffTooSmall[7] = 0;
    for (const std::string& bytes :
         {std::string(), std::string("RIFF"), std::string("RIFX0000WAVE"), truncatedRiff, riffTooSmall}) {
        directory.write("in.wav", bytes);
        LogCapture log;
        EXPECT_FALSE(voice::ArmFun::WavToArm(directory.file("in.wav"), "out.amr", 300).ok);
        EXPECT_TRUE(log.contains("Bad wav file")) << bytes.size();
    }
    // A path that can't be opened has its own message, unlike the empty file above, which opens
    // and is then refused as bad.
    for (const std::string& path : {std::string(), directory.file("missing.wav")}) {
        LogCapture log;
        EXPECT_FALSE(voice::ArmFun::WavToArm(path, "out.amr", 300).ok);
        EXPECT_TRUE(log.contains("Unable to open wav file " + path)) << log.text();
    }
    EXPECT_FALSE(directory.exists("out.amr"));
}

TEST(WavFileTest, FilesAboveSixteenMebibytesAreRefusedUnread) {
    WritableDirectory directory;
    Header header;
    // That is 8388587 samples, or 16777174 data bytes. With the header the file has 16777218
    // bytes, two over 16777216.
    header.samples = (16u << 20) / 2 - 22 + 1;  // 44-byte header: one sample beyond the limit
    const std::string big = wav(header);
    ASSERT_GT(big.size(), voice::kWavFileLimit);
    directory.write("big.wav", big);
    LogCapture log;
    EXPECT_FALSE(voice::ArmFun::WavToArm(directory.file("big.wav"), "out.amr", 300).ok);
    EXPECT_TRUE(log.contains("Bad wav file")) << log.text();
    // One sample fewer makes the file exactly as long as the limit, which must still be accepted.
    header.samples -= 1;
    directory.write("big.wav", wav(header));
    EXPECT_EQ(wav(header).size(), voice::kWavFileLimit);
    EXPECT_TRUE(voice::ArmFun::WavToArm(directory.file("big.wav"), "out.amr", 10).ok);
}

TEST(WavFileTest, WarningsForChannelsAndRatesAndTheConversionGoesOn) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        bool channelWarning;
        bool rateWarning;
    };
    // Mono at 8000 Hz is the one row without a warning, and stereo at 44100 Hz the one with both,
    // which shows that neither warning suppresses the other.
    const Case cases[] = {{1, 8000, false, false}, {2, 8000, true, false},  {1, 11025, false, true},
                          {1, 16000, false, true}, {1, 22050, false, true}, {2, 44100, true, true},
                          {1, 48000, false, true}};
    WritableDirectory directory;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.channels) + " channels at " + std::to_string(test.rate));
        Header header;
        header.channels = test.channels;
        header.rate = test.rate;
        // Samples are per channel, so this is one second for stereo too. An AMR-NB frame covers
        // 160 samples at 8000 Hz, hence 8000 / 160 = 50 frames; counting both channels of a stereo
        // file as one stream would double that.
        header.samples = test.rate;  // one second
        directory.write("in.wav", wav(header));
        LogCapture log;
        const auto result = voice::ArmFun::WavToArm(directory.file("in.wav"), "out.amr", 300);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.frames, 50) << "one second is 50 frames at any rate";
        // Comparing with the flag also checks that the warning is absent where it isn't due.
        EXPECT_EQ(log.contains("Warning, only compressing one audio channel"), test.channelWarning);
        EXPECT_EQ(log.contains("Warning, AMR-NB uses 8000 Hz sample rate (WAV file has " +
                               std::to_string(test.rate) + " Hz)"),
                  test.rateWarning);
    }
}

TEST(WavFileTest, ChunksAreWalkedWithTheirPadByte) {
    Header header;
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    // The literal is split before "abc" because those letters are hex digits and would be taken
    // into the \x00 escape.
    header.before = std::string(
        "LIST\x03\x00\x00\x00"
        "abc"
        "\x00",
        12);  // an odd chunk and its pad byte
    voice::WavImage image;
    const std::string bytes = wav(header);
    // The odd chunk starts at offset 12, its three body bytes are 20 to 22 and the pad byte is 23,
    // so "fmt " begins at the even offset 24.
    ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
    EXPECT_EQ(image.format.sampleRate, 8000u);
    EXPECT_EQ(image.data.size(), 3200u);
    // Without the pad byte the "fmt " chunk is not found where it is looked for.
    header.before = std::string(
        "LIST\x03\x00\x00\x00"
        "abc",
        11);
    // Now "fmt " begins at 23, while a reader that skips the pad byte looks at 24.
    EXPECT_EQ(voice::parseWav(wav(header), image), voice::WavReadResult::Bad);
}

TEST(WavFileTest, TheWriterIsReadBackSampleForSample) {
    // Interleaved stereo pairs, including both ends of the 16-bit range, where a sign or
    // byte-order slip would show.
    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 7};
    // The last argument counts values over both channels: 8 values give 16 data bytes after the
    // 44-byte header.
    const std::string bytes = voice::wavFileBytes(16000, 2, samples.data(), samples.size());
    EXPECT_EQ(bytes.size(), 44u + 16);
    voice::WavImage image;
    ASSERT_EQ(voice::parseWav(bytes, image), voice::WavReadResult::Ok);
    EXPECT_EQ(image.format.channels, 2);
    EXPECT_EQ(image.format.sampleRate, 16000u);
    // The even positions of the input are the first channel; 1, 32767, 1234 and 7 belong to the
    // second.
    EXPECT_EQ(voice::firstChannel(image), (std::vector<int16_t>{0, -1, -32768, -4321}))
        << "stereo gives its first channel";
}

}  // namespace
