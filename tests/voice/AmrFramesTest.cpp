// The AMR frame walk: the magic, every frame type's size at its exact boundary, zero frames and the cap.
#include <gtest/gtest.h>

#include <string>

#include "voice/AmrFrames.h"

namespace {

using voice::AmrWalkResult;
using voice::walkAmrFrames;

// A frame of the type with its payload, one byte short or long of it when delta says so.
std::string frame(int type, int delta = 0) {
    std::string bytes(1, static_cast<char>((type << 3) | 0x04));
    bytes.append(static_cast<size_t>(voice::kAmrPayloadSizes[type] + delta), '\x55');
    return bytes;
}

TEST(AmrFramesTest, MagicMustOpenTheFile) {
    const std::string cases[] = {"", "#!AMR", "#!AMR\r", "#!AMR-WB\n", std::string("\0\0\0\0\0\0", 6)};
    for (const std::string& bytes : cases) {
        const auto walk = walkAmrFrames(bytes, 300);
        EXPECT_EQ(walk.result, AmrWalkResult::BadMagic) << bytes.size();
        EXPECT_EQ(walk.frames, 0);
    }
}

TEST(AmrFramesTest, TheMagicAloneIsZeroFramesComplete) {
    const auto walk = walkAmrFrames(voice::kAmrMagic, 300);
    EXPECT_EQ(walk.result, AmrWalkResult::Complete);
    EXPECT_EQ(walk.frames, 0);
}

TEST(AmrFramesTest, EachFrameTypeExactlyShortAndLong) {
    for (int type = 0; type < 16; ++type) {
        SCOPED_TRACE(type);
        const std::string magic(voice::kAmrMagic);
        const auto exact = walkAmrFrames(magic + frame(type), 300);
        EXPECT_EQ(exact.result, AmrWalkResult::Complete);
        EXPECT_EQ(exact.frames, 1);
        EXPECT_EQ(exact.frameBytes, 1u + voice::kAmrPayloadSizes[type]);
        if (voice::kAmrPayloadSizes[type] > 0) {
            const auto shortFrame = walkAmrFrames(magic + frame(type, -1), 300);
            EXPECT_EQ(shortFrame.result, AmrWalkResult::Truncated);
            EXPECT_EQ(shortFrame.frames, 0);
        }
        // One byte more is the header of a second frame that is cut short unless it has no payload.
        const auto longFrame = walkAmrFrames(magic + frame(type, 1), 300);
        EXPECT_EQ(longFrame.frames, 1);
    }
    // The payload sizes of the storage format.
    const int sizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    for (int type = 0; type < 16; ++type) EXPECT_EQ(voice::kAmrPayloadSizes[type], sizes[type]) << type;
}

TEST(AmrFramesTest, TheFrameCapCountsCompleteFrames) {
    std::string bytes(voice::kAmrMagic);
    for (int i = 0; i < 300; ++i) bytes += frame(2);
    const auto atCap = walkAmrFrames(bytes, 300);
    EXPECT_EQ(atCap.result, AmrWalkResult::Complete);
    EXPECT_EQ(atCap.frames, 300);
    bytes += frame(15);
    const auto over = walkAmrFrames(bytes, 300);
    EXPECT_EQ(over.result, AmrWalkResult::OverFrameLimit);
    EXPECT_EQ(over.frames, 300);
    EXPECT_EQ(over.frameBytes, 300u * 16);
}

}  // namespace
