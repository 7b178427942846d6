// Received and outgoing voice notes: the checks of a received payload as a table, the note files and their
// counter, and the file roads of sending and receiving (nothing stale sent or played, nothing kept).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VoiceTestSupport.h"
#include "engine/ByteOrder.h"
#include "voice/AmrFrames.h"
#include "voice/TalkNote.h"
#include "voice/VoiceNotes.h"
#include "voice/WavFile.h"

namespace {

using voicetest::LogCapture;
using voicetest::WritableDirectory;

// The AMR file of t seconds of speech-like sound.
std::string amrOf(double seconds) {
    return voicetest::bareEncode(voicetest::speechLike(8000, seconds));
}

// Builds the wire form of a note: the chair in byte 0, the file's length as a little-endian uint32
// in bytes 1 to 4, then the file. lengthDelta falsifies only the stated length and leaves the
// bytes as they are. The sum is made in signed int so that -1 works.
std::vector<unsigned char> payload(uint8_t chair, const std::string& file, int lengthDelta = 0) {
    std::vector<unsigned char> bytes(5 + file.size());
    bytes[0] = chair;
    engine::storeLE<uint32_t>(bytes.data() + 1,
                              static_cast<uint32_t>(static_cast<int>(file.size()) + lengthDelta));
    std::copy(file.begin(), file.end(), bytes.begin() + 5);
    return bytes;
}

// Stands in for the table's seats: the only empty chair is 2.
bool seatedExceptTwo(unsigned chair) {
    return chair != 2;
}

TEST(TalkNoteTest, ReceivedPayloadsAreCheckedAsATable) {
    const std::string note = amrOf(0.5);
    std::string tooLong(voice::kAmrMagic);
    // Each 0x7C is a complete frame without payload, so 307 bytes are enough to pass the limit of
    // 300 frames by one.
    for (int i = 0; i < 301; ++i) tooLong += '\x7C';
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool accepted;
        const char* line;
    };
    std::vector<Case> cases;
    for (int size = 0; size <= 4; ++size)
        cases.push_back({"short", std::vector<unsigned char>(static_cast<size_t>(size), 0), false,
                         "below the 5-byte head"});
    // The stated length must match the bytes that follow the head exactly; one too few is refused
    // just like one too many.
    cases.push_back({"length one short", payload(1, note, -1), false, "does not match"});
    cases.push_back({"length one long", payload(1, note, +1), false, "does not match"});
    cases.push_back({"chair 4", payload(4, note), false, "chair 4"});
    cases.push_back({"chair 255", payload(255, note), false, "chair 255"});
    cases.push_back({"an empty chair", payload(2, note), false, "nobody seated at chair 2"});
    // With the 11-byte row further down this marks the size boundary: 10 bytes are refused, 11
    // accepted.
    cases.push_back({"a 10-byte file", payload(1, note.substr(0, 10)), false, "a file of 10 bytes"});
    cases.push_back({"an empty file", payload(1, ""), false, "a file of 0 bytes"});
    cases.push_back({"a bad magic", payload(1, "#!AMX\n" + note.substr(6)), false, "no AMR magic"});
    cases.push_back({"301 frames", payload(1, tooLong), false, "more than 300 frames"});
    cases.push_back({"a valid note", payload(3, note), true, nullptr});
    // The magic and 5 bytes of a 16-byte frame. The check passes it although no frame is complete;
    // that shows only when the note is decoded.
    cases.push_back({"an 11-byte file", payload(0, note.substr(0, 11)), true, nullptr});
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " of " + std::to_string(test.bytes.size()) + " bytes");
        LogCapture log;
        const auto parsed =
            voice::parseReceivedNote(test.bytes.data(), static_cast<int>(test.bytes.size()), seatedExceptTwo);
        EXPECT_EQ(parsed.has_value(), test.accepted);
        if (test.accepted) {
            EXPECT_EQ(parsed->chair, test.bytes[0]);
            EXPECT_EQ(parsed->amr.size(), test.bytes.size() - 5);
            // The parsed file points into the payload and is no copy, so the payload must outlive
            // it.
            EXPECT_EQ(parsed->amr.data(), reinterpret_cast<const char*>(test.bytes.data()) + 5);
            EXPECT_EQ(log.lineCount(), 0u);
        } else {
            // One line for each refusal: the first failed check ends the parsing.
            EXPECT_EQ(log.lineCount(), 1u) << log.text();
            EXPECT_TRUE(log.contains("RevTalkFile dropped: ")) << log.text();
            EXPECT_TRUE(log.contains(test.line)) << log.text();
        }
    }
    LogCapture log;
    // A null pointer with a positive size must be caught before the head is read. The empty
    // function given for the seats asks for no seat check.
    EXPECT_FALSE(voice::parseReceivedNote(nullptr, 20, {}).has_value()) << "no data with a size";
    EXPECT_TRUE(log.contains("no bytes behind a size of 20")) << log.text();
}

TEST(TalkNoteTest, OutgoingMessagesStayWithinThePayloadLimit) {
    // The head takes 5 bytes of the limit, so this is the longest file that can still be sent.
    const std::string fits(voice::kTalkPayloadLimit - 5, 'a');
    const auto message = voice::buildTalkMessage(2, fits);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->size(), voice::kTalkPayloadLimit);
    EXPECT_EQ((*message)[0], 2);
    // The length field counts the file alone, without the head.
    EXPECT_EQ(engine::loadLE<uint32_t>(message->data() + 1), fits.size());
    LogCapture log;
    // One byte more is refused as a whole and not cut to fit.
    EXPECT_FALSE(voice::buildTalkMessage(2, fits + "a").has_value());
    EXPECT_TRUE(log.contains("a note of 16373 bytes exceeds")) << log.text();
}

TEST(TalkNoteTest, TheTwentiethNoteReusesTheFirstNumberAndStaleFilesGoFirst) {
    WritableDirectory directory;
    voice::IncomingNoteFiles files;
    std::vector<int> numbers;
    // Numbers run from 1 to 19 and then start again at 1, so the twentieth call gives 1.
    for (int i = 0; i < 20; ++i) numbers.push_back(files.next().number);
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers[18], 19);
    EXPECT_EQ(numbers[19], 1);
    const auto first = voice::noteFiles(1);
    EXPECT_EQ(first.armPath, directory.file("TableTalk1.arm"));
    EXPECT_EQ(first.wavPath, directory.file("TableTalk1.wav"));
    // The stale files of the next number are gone before it is used.
    directory.write("TableTalk2.arm", "old");
    directory.write("TableTalk2.wav", "old");
    // next() itself deletes both files of the number it hands out, before the caller writes
    // anything.
    EXPECT_EQ(files.next().number, 2);
    EXPECT_FALSE(directory.exists("TableTalk2.arm"));
    EXPECT_FALSE(directory.exists("TableTalk2.wav"));
}

TEST(TalkNoteTest, AReceivedNoteBecomesAWavAndANoteThatFailsLeavesNothingToPlay) {
    WritableDirectory directory;
    voice::IncomingNoteFiles files;
    const auto good = payload(1, amrOf(1.0));
    const auto played = voice::receiveNote(good.data(), static_cast<int>(good.size()), {}, files);
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(played->chair, 1);
    EXPECT_EQ(played->files.wavPath, directory.file("TableTalk1.wav"));
    voice::WavImage image;
    const std::string wav = directory.read("TableTalk1.wav");
    ASSERT_EQ(voice::parseWav(wav, image), voice::WavReadResult::Ok);
    // 1.0 s is 50 frames of 160 samples with 2 bytes each: 16000 bytes.
    EXPECT_EQ(image.data.size(), 50u * 160 * 2);
    voice::removeNoteFiles(played->files);
    EXPECT_FALSE(directory.exists("TableTalk1.arm"));
    EXPECT_FALSE(directory.exists("TableTalk1.wav"));

    // Nineteen notes later number 2 comes again; its old WAV must not survive a note that fails to decode.
    for (int i = 0; i < 19; ++i) files.next();
    // The first note took number 1. Of the 19 calls, 18 give 2 to 19 and the last gives 1 again,
    // so the next note gets 2.
    ASSERT_EQ(files.counter(), 1);
    // A playable WAV under the number about to be used, so a leftover would really be played.
    directory.write("TableTalk2.wav", wav);
    // Magic and an 11-byte file, but every byte a truncated 12-byte frame: nothing decodes.
    const auto broken = payload(1, std::string(voice::kAmrMagic) + std::string(5, '\x04'));
    // The 11 bytes pass the check on receipt and the failure comes in decoding, after number 2 has
    // been taken.
    EXPECT_FALSE(voice::receiveNote(broken.data(), static_cast<int>(broken.size()), {}, files).has_value());
    EXPECT_FALSE(directory.exists("TableTalk2.wav"));
    EXPECT_FALSE(directory.exists("TableTalk2.arm"));
    // A dropped note uses no number.
    const auto dropped = payload(7, amrOf(0.2));
    EXPECT_FALSE(voice::receiveNote(dropped.data(), static_cast<int>(dropped.size()), {}, files).has_value());
    // Still 2: chair 7 is refused before a number is asked for, while the note that failed to
    // decode did use one.
    EXPECT_EQ(files.counter(), 2);
}

TEST(TalkNoteTest, ARecordingBecomesAPayloadAndBothFilesAreDeleted) {
    WritableDirectory directory;
    const auto samples = voicetest::speechLike(8000, 2.0);
    directory.write("record.wav", voice::wavFileBytes(8000, 1, samples.data(), samples.size()));
    const auto message = voice::prepareOutgoingNote(3, directory.file("record.wav"));
    ASSERT_TRUE(message.has_value());
    const std::string expected = voicetest::bareEncode(samples);
    EXPECT_EQ(message->size(), 5 + expected.size());
    EXPECT_EQ((*message)[0], 3);
    // The file in the message equals the bare codec's output for the same samples, so nothing was
    // lost or added on the way.
    EXPECT_EQ(std::string(message->begin() + 5, message->end()), expected);
    EXPECT_FALSE(directory.exists("record.wav"));
    // talk.arm is the file in between, written by the conversion and read back for the message.
    EXPECT_FALSE(directory.exists("talk.arm"));
}

// A recording that does not convert must not send the previous note again.
TEST(TalkNoteTest, AFailedConversionSendsNothingNotTheLastNote) {
    WritableDirectory directory;
    directory.write("talk.arm", amrOf(1.0));  // the previous note
    struct Case {
        const char* name;
        std::string wav;  // empty: no file at all
    };
    // 0.01 s is 80 samples, half a block of 160, so the WAV is valid but gives no frame.
    const auto tooShort = voicetest::speechLike(8000, 0.01);
    const Case cases[] = {
        {"no recording", ""},
        {"a bad file", "RIFF....WAVE"},
        {"no full frame", voice::wavFileBytes(8000, 1, tooShort.data(), tooShort.size())},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The empty path is what the recorder's stop() returns when there is no recording.
        std::string path = test.wav.empty() ? std::string() : directory.file("record.wav");
        if (!test.wav.empty()) directory.write("record.wav", test.wav);
        EXPECT_FALSE(voice::prepareOutgoingNote(0, path).has_value());
        // The old note goes even when there is no recording to convert, so it cannot be read in
        // place of a new one.
        EXPECT_FALSE(directory.exists("talk.arm"));
        EXPECT_FALSE(directory.exists("record.wav"));
        // Puts the previous note back, since each case must start with a stale file that could be
        // sent by mistake.
        directory.write("talk.arm", amrOf(1.0));
    }
}

}  // namespace
