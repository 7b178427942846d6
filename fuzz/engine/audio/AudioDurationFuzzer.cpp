// Fuzz harness for the WAV and MP3 header walkers: any bytes give a finite, non-negative length or none.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/audio/AudioDuration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto seconds : {engine::wavDurationSeconds(bytes), engine::mp3DurationSeconds(bytes),
                         engine::audioDurationSeconds(bytes)}) {
        if (seconds && (!std::isfinite(*seconds) || *seconds < 0)) __builtin_trap();
    }
    return 0;
}
