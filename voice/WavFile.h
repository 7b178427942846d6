// The RIFF/WAVE container of voice notes: a bounded reader of a whole file image (chunks walked with their
// pad byte, every size checked against the file) and a writer of 16-bit PCM files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voice {

// Files above this size are refused before they are read.
inline constexpr size_t kWavFileLimit = 16u << 20;
inline constexpr uint32_t kWavLowestRate = 8000;
inline constexpr uint32_t kWavHighestRate = 48000;

struct WavFormat {
    uint16_t format = 0;  // 1: PCM
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
};

enum class WavReadResult {
    Ok,
    Bad,                // not RIFF/WAVE, no or short "fmt ", no "data", a chunk beyond the file, 0 channels,
                        // a rate of 0 or outside 8000..48000
    UnsupportedFormat,  // not PCM
    UnsupportedDepth,   // not 16 bits
};

struct WavImage {
    WavFormat format;
    std::string_view data;  // the data chunk's bytes, inside the image given to parseWav
};

// Reads the header of a whole file image. On Ok, image holds the format and the data chunk; on
// UnsupportedFormat or UnsupportedDepth the format is filled in as well. Writes no log line.
WavReadResult parseWav(std::string_view bytes, WavImage& image);

// The first channel of the 16-bit samples of a PCM image (a trailing partial sample frame is dropped).
std::vector<int16_t> firstChannel(const WavImage& image);

// The 44-byte header and the samples of a 16-bit PCM file.
std::string wavFileBytes(uint32_t sampleRate, uint16_t channels, const int16_t* samples, size_t sampleCount);

// Reads a whole file of at most limit bytes; nullopt when it cannot be opened or read (errno kept), and
// tooLarge set when it is larger than limit.
std::optional<std::string> readWholeFile(const std::string& path, size_t limit, bool* tooLarge = nullptr);
// Writes bytes to path (created or truncated); false when it cannot be opened or written (errno kept).
bool writeWholeFile(const std::string& path, std::string_view bytes);

}  // namespace voice
