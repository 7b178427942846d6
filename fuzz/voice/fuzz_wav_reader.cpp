// Fuzz harness of the WAV reader: any bytes are refused or give a data chunk inside them whose first channel
// is read; a 16-bit image rewritten by the writer reads back to the same samples.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "voice/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    voice::WavImage image;
    if (voice::parseWav(bytes, image) != voice::WavReadResult::Ok) return 0;
    if (image.data.data() < bytes.data() ||
        image.data.data() + image.data.size() > bytes.data() + bytes.size())
        __builtin_trap();
    if (image.format.channels == 0 || image.format.bitsPerSample != 16) __builtin_trap();
    const auto samples = voice::firstChannel(image);
    const std::string rewritten =
        voice::wavFileBytes(image.format.sampleRate, 1, samples.data(), samples.size());
    voice::WavImage again;
    if (voice::parseWav(rewritten, again) != voice::WavReadResult::Ok) __builtin_trap();
    if (voice::firstChannel(again) != samples) __builtin_trap();
    return 0;
}
