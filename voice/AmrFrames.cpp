// The frame walk of AMR-NB file images.
#include "voice/AmrFrames.h"

namespace voice {

// Measures an AMR image without decoding it and gives the outcome a text for log lines. The walk
// hops from header to header by the size each header implies, so offset stands on a header or at
// the end. A stop keeps the count of the whole frames before it, which lets a caller use the
// intact beginning.
AmrWalk walkAmrFrames(std::string_view bytes, int frameLimit) {
    AmrWalk walk;
    if (bytes.size() < kAmrMagic.size() || bytes.substr(0, kAmrMagic.size()) != kAmrMagic) return walk;
    const std::string_view frames = bytes.substr(kAmrMagic.size());
    size_t offset = 0;
    while (offset < frames.size()) {
        // Tested only while bytes remain, so a file of exactly frameLimit frames still ends as
        // Complete.
        if (walk.frames >= frameLimit) {
            walk.result = AmrWalkResult::OverFrameLimit;
            return walk;
        }
        const size_t size = amrFrameBytes(static_cast<uint8_t>(frames[offset]));
        // Compared with what is left: a header of type 2 needs 16 bytes, so with 10 left the frame
        // is not counted.
        if (size > frames.size() - offset) {
            walk.result = AmrWalkResult::Truncated;
            return walk;
        }
        offset += size;
        walk.frameBytes = offset;
        ++walk.frames;
    }
    walk.result = AmrWalkResult::Complete;
    return walk;
}

const char* describe(AmrWalkResult result) {
    switch (result) {
        case AmrWalkResult::Complete:
            return "complete";
        case AmrWalkResult::BadMagic:
            return "no AMR magic";
        case AmrWalkResult::Truncated:
            return "a truncated frame";
        case AmrWalkResult::OverFrameLimit:
            return "more frames than the limit";
    }
    return "unknown";
}

}  // namespace voice
