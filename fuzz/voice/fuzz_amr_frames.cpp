// Fuzz harness of the AMR frame walker: the frames it counts lie inside the bytes, within the limit, and a
// complete walk covers them exactly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "voice/AmrFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int limit : {0, 1, 300}) {
        const voice::AmrWalk walk = voice::walkAmrFrames(bytes, limit);
        if (walk.frames > limit) __builtin_trap();
        if (walk.result == voice::AmrWalkResult::BadMagic) continue;
        if (walk.frameBytes > size - voice::kAmrMagic.size()) __builtin_trap();
        if (walk.result == voice::AmrWalkResult::Complete &&
            walk.frameBytes != size - voice::kAmrMagic.size())
            __builtin_trap();
        // Walking again over exactly the counted frames completes with the same count.
        const auto counted =
            voice::walkAmrFrames(bytes.substr(0, voice::kAmrMagic.size() + walk.frameBytes), limit);
        if (counted.result != voice::AmrWalkResult::Complete || counted.frames != walk.frames)
            __builtin_trap();
    }
    return 0;
}
