// The AMR-NB storage format of voice notes (single channel, RFC 4867 section 5): the magic, the payload size
// of each frame type and a bounded walk over the frames of a file image. No codec: the bundled server checks
// relayed notes with it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace voice {

inline constexpr std::string_view kAmrMagic{"#!AMR\n", 6};
// Payload bytes after the one-byte frame header, by frame type (header bits 3..6).
inline constexpr uint8_t kAmrPayloadSizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
// 20 ms of speech per frame; a voice note holds at most 300 frames (6 s).
inline constexpr int kAmrFrameMilliseconds = 20;
inline constexpr int kNoteFrameLimit = 300;

inline int amrFrameType(uint8_t header) {
    return (header >> 3) & 0x0F;
}
// The whole frame, header included.
inline size_t amrFrameBytes(uint8_t header) {
    return 1u + kAmrPayloadSizes[amrFrameType(header)];
}

enum class AmrWalkResult {
    Complete,       // the frames end exactly at the end of the bytes
    BadMagic,       // fewer than 6 bytes, or not "#!AMR\n"
    Truncated,      // the last frame's payload is cut short
    OverFrameLimit  // more frames follow the limit
};

struct AmrWalk {
    AmrWalkResult result = AmrWalkResult::BadMagic;
    int frames = 0;         // complete frames up to the stop (at most the limit)
    size_t frameBytes = 0;  // bytes after the magic taken by those frames
};

// Walks the frames of a whole AMR file image, stopping at the first fault or once frameLimit frames have been
// counted and another byte follows. Never reads past bytes.
AmrWalk walkAmrFrames(std::string_view bytes, int frameLimit);

const char* describe(AmrWalkResult result);

}  // namespace voice
