// Header walkers for WAV and MP3 files; every read is bounded by the bytes given.
#include "engine/audio/AudioDuration.h"

#include <cstdint>
#include <cstring>

#include "engine/ByteOrder.h"

namespace engine {
namespace {

// RIFF header: "RIFF", u32 size, "WAVE"; then chunks of a 4-byte id, u32 size and the (even-padded) body.
constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
// "fmt " body: u16 format, u16 channels, u32 sample rate, u32 byte rate, u16 block align, u16 bits.
constexpr size_t kFormatBodyMinimum = 16;
constexpr size_t kByteRateOffset = 8;

bool isWav(std::string_view bytes) {
    return bytes.size() >= kRiffHeaderSize && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE";
}

// MPEG audio frame header: 11 sync bits, version (2), layer (2), protection (1), bitrate index (4),
// sample-rate index (2), padding (1), private (1), then channel mode and flags.
struct FrameInfo {
    size_t length = 0;
    unsigned samples = 0;
    unsigned sampleRate = 0;
};

constexpr unsigned kBitrates[2][3][15] = {
    // MPEG-1: layer I, II, III (kbit/s; index 0 is the free format, which is refused)
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5: layer I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr unsigned kSampleRates[3] = {44100, 48000, 32000};

std::optional<FrameInfo> parseFrameHeader(const unsigned char* header) {
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return std::nullopt;
    unsigned versionBits = (header[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    unsigned layerBits = (header[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
    unsigned bitrateIndex = header[2] >> 4;
    unsigned rateIndex = (header[2] >> 2) & 3;
    unsigned padding = (header[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return std::nullopt;
    }
    bool mpeg1 = versionBits == 3;
    unsigned layer = 4 - layerBits;  // 1, 2 or 3
    unsigned bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    unsigned sampleRate = kSampleRates[rateIndex] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
    FrameInfo info;
    info.sampleRate = sampleRate;
    if (layer == 1) {
        info.samples = 384;
        info.length = (12 * bitrate / sampleRate + padding) * 4;
    } else if (layer == 2 || mpeg1) {
        info.samples = 1152;
        info.length = 144 * bitrate / sampleRate + padding;
    } else {
        info.samples = 576;
        info.length = 72 * bitrate / sampleRate + padding;
    }
    return info;
}

// ID3v2: "ID3", version (2), flags (1), a 28-bit size in four 7-bit bytes, and a footer of 10 bytes when
// flag bit 4 is set.
size_t id3v2Length(std::string_view bytes) {
    constexpr size_t kHeaderSize = 10;
    if (bytes.size() < kHeaderSize || bytes.substr(0, 3) != "ID3") return 0;
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    if ((header[6] | header[7] | header[8] | header[9]) & 0x80) return 0;
    size_t size = static_cast<size_t>(header[6]) << 21 | static_cast<size_t>(header[7]) << 14 |
                  static_cast<size_t>(header[8]) << 7 | header[9];
    size_t total = kHeaderSize + size + ((header[5] & 0x10) ? kHeaderSize : 0);
    return total <= bytes.size() ? total : bytes.size();
}

}  // namespace

std::optional<double> wavDurationSeconds(std::string_view bytes) {
    if (!isWav(bytes)) return std::nullopt;
    uint32_t byteRate = 0;
    size_t position = kRiffHeaderSize;
    while (bytes.size() - position >= kChunkHeaderSize) {
        std::string_view id = bytes.substr(position, 4);
        uint64_t size = loadLE<uint32_t>(bytes.data() + position + 4);
        size_t body = position + kChunkHeaderSize;
        uint64_t available = bytes.size() - body;
        if (id == "fmt ") {
            if (size < kFormatBodyMinimum || available < kFormatBodyMinimum) return std::nullopt;
            if (loadLE<uint16_t>(bytes.data() + body + 2) == 0) return std::nullopt;  // no channels
            byteRate = loadLE<uint32_t>(bytes.data() + body + kByteRateOffset);
            if (byteRate == 0) return std::nullopt;
        } else if (id == "data") {
            if (byteRate == 0) return std::nullopt;  // data before its format cannot be timed
            uint64_t present = size < available ? size : available;
            return static_cast<double>(present) / byteRate;
        }
        uint64_t next = body + size + (size & 1);
        if (next > bytes.size()) return std::nullopt;
        position = static_cast<size_t>(next);
    }
    return std::nullopt;
}

std::optional<double> mp3DurationSeconds(std::string_view bytes) {
    constexpr size_t kFrameHeaderSize = 4;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t position = id3v2Length(bytes);
    double seconds = 0;
    size_t frames = 0;
    while (bytes.size() - position >= kFrameHeaderSize) {
        std::optional<FrameInfo> frame = parseFrameHeader(data + position);
        if (!frame || frame->length < kFrameHeaderSize) {
            ++position;
            continue;
        }
        if (frame->length > bytes.size() - position) break;  // a cut-off last frame does not play
        seconds += static_cast<double>(frame->samples) / frame->sampleRate;
        ++frames;
        position += frame->length;
    }
    if (frames == 0) return std::nullopt;
    return seconds;
}

std::optional<double> audioDurationSeconds(std::string_view bytes) {
    return isWav(bytes) ? wavDurationSeconds(bytes) : mp3DurationSeconds(bytes);
}

}  // namespace engine
