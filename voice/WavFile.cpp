// WAV reading and writing.
#include "voice/WavFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/ByteOrder.h"

namespace voice {

// Parses and builds WAV images in memory and moves whole files to and from disk. parseWav walks
// the chunks, bounding every size by the bytes that remain, and reports structural faults before
// unsupported encodings. firstChannel relies on the 16-bit layout that an Ok result confirms, and
// wavFileBytes produces the plain 44-byte header form of the same layout.
WavReadResult parseWav(std::string_view bytes, WavImage& image) {
    // Clears what an earlier parse left. A result other than Ok can still leave some fields
    // filled, so callers must go by the result.
    image = WavImage{};
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return WavReadResult::Bad;
    const uint32_t riffSize = engine::loadLE<uint32_t>(bytes.data() + 4);
    // The RIFF size leaves out the first 8 bytes but counts the 4 of "WAVE": a 144-byte file may
    // claim at most 136, of which 132 are chunks. The lower bound keeps the subtraction below from
    // wrapping.
    if (riffSize < 4 || riffSize > bytes.size() - 8) return WavReadResult::Bad;
    // The chunks inside the RIFF size; bytes behind it are not the file's.
    const std::string_view chunks = bytes.substr(12, riffSize - 4);
    bool haveFormat = false;
    bool haveData = false;
    size_t offset = 0;
    // offset never passes the end, so the difference cannot wrap; fewer than 8 bytes left over
    // cannot hold a chunk header and are ignored.
    while (chunks.size() - offset >= 8) {
        const std::string_view id = chunks.substr(offset, 4);
        const uint32_t size = engine::loadLE<uint32_t>(chunks.data() + offset + 4);
        offset += 8;
        // Compared with the remainder rather than by adding to offset, so a huge size field cannot
        // overflow the test.
        if (size > chunks.size() - offset) return WavReadResult::Bad;
        const std::string_view body = chunks.substr(offset, size);
        // The chunks may come in either order. A repeated "fmt " replaces the earlier one, while
        // only the first "data" counts.
        if (id == "fmt ") {
            if (size < 16) return WavReadResult::Bad;
            image.format.format = engine::loadLE<uint16_t>(body.data());
            image.format.channels = engine::loadLE<uint16_t>(body.data() + 2);
            image.format.sampleRate = engine::loadLE<uint32_t>(body.data() + 4);
            image.format.bitsPerSample = engine::loadLE<uint16_t>(body.data() + 14);
            haveFormat = true;
        } else if (id == "data" && !haveData) {
            image.data = body;
            haveData = true;
        }
        // The pad byte of an odd-sized chunk; a file may end without it after its last chunk.
        offset += size;
        if ((size & 1u) != 0 && offset < chunks.size()) ++offset;
    }
    if (!haveFormat || !haveData) return WavReadResult::Bad;
    const WavFormat& format = image.format;
    if (format.channels == 0 || format.sampleRate < kWavLowestRate || format.sampleRate > kWavHighestRate)
        return WavReadResult::Bad;
    if (format.format != 1) return WavReadResult::UnsupportedFormat;
    if (format.bitsPerSample != 16) return WavReadResult::UnsupportedDepth;
    return WavReadResult::Ok;
}

std::vector<int16_t> firstChannel(const WavImage& image) {
    const size_t frameBytes = 2u * image.format.channels;
    if (frameBytes == 0) return {};
    // Rounds down, so an incomplete last frame is dropped: 10 bytes of stereo give 2 frames and
    // leave 2 bytes unused.
    const size_t frames = image.data.size() / frameBytes;
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = engine::loadLE<int16_t>(image.data.data() + i * frameBytes);
    return samples;
}

// sampleCount counts values over all channels, not frames: 100 stereo frames are 200 samples, 400
// data bytes and a 444-byte file.
std::string wavFileBytes(uint32_t sampleRate, uint16_t channels, const int16_t* samples, size_t sampleCount) {
    const uint32_t dataBytes = static_cast<uint32_t>(sampleCount * 2);
    std::string bytes(44 + static_cast<size_t>(dataBytes), '\0');
    char* out = bytes.data();
    std::memcpy(out, "RIFF", 4);
    // The 44-byte header less the 8 bytes that the RIFF size does not count.
    engine::storeLE<uint32_t>(out + 4, 36 + dataBytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    engine::storeLE<uint32_t>(out + 16, 16);
    engine::storeLE<uint16_t>(out + 20, 1);
    engine::storeLE<uint16_t>(out + 22, channels);
    engine::storeLE<uint32_t>(out + 24, sampleRate);
    // Bytes per second, then bytes per frame: 16000 and 2 for mono at 8000 Hz.
    engine::storeLE<uint32_t>(out + 28, sampleRate * channels * 2u);
    engine::storeLE<uint16_t>(out + 32, static_cast<uint16_t>(channels * 2));
    engine::storeLE<uint16_t>(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    engine::storeLE<uint32_t>(out + 40, dataBytes);
    for (size_t i = 0; i < sampleCount; ++i) engine::storeLE<int16_t>(out + 44 + 2 * i, samples[i]);
    return bytes;
}

std::optional<std::string> readWholeFile(const std::string& path, size_t limit, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    struct stat status {};
    // The size reported is only a usable length for a regular file; directories and pipes are
    // turned away here.
    if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        return std::nullopt;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory. tooLarge lets a
    // caller tell this case from other failures.
    if (static_cast<unsigned long long>(status.st_size) > limit) {
        if (tooLarge) *tooLarge = true;
        std::fclose(file);
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    const size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    // A file that grows while it is read is cut at the size seen; one that shrinks keeps what was read.
    bytes.resize(read);
    // The error flag belongs to the stream and must be read before fclose() ends it.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

bool writeWholeFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at fclose(), so a full disk can show up here first.
    // The close is a separate step so that it also runs after a short write; a false result may
    // leave a partial file behind.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace voice
