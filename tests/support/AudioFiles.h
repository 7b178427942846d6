// Sound files made by the audio tests: PCM WAV files of a chosen length and MPEG-1 layer III files made of
// silent frames (128 kbit/s, 44.1 kHz, 417 bytes and 1152 samples each).
#pragma once

#include <cstdint>
#include <string>

namespace audiotest {

inline void appendLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A RIFF/WAVE image: mono 16-bit PCM at sampleRate holding samples samples of silence, with an optional
// chunk before the data chunk.
inline std::string wavBytes(uint32_t sampleRate, uint32_t samples, const std::string& extraChunk = {}) {
    std::string format;
    appendLittle(format, 1, 2);               // PCM
    appendLittle(format, 1, 2);               // channels
    appendLittle(format, sampleRate, 4);      // sample rate
    appendLittle(format, sampleRate * 2, 4);  // byte rate
    appendLittle(format, 2, 2);               // block align
    appendLittle(format, 16, 2);              // bits per sample
    std::string body = "WAVE";
    body += "fmt ";
    appendLittle(body, static_cast<uint32_t>(format.size()), 4);
    body += format;
    body += extraChunk;
    body += "data";
    appendLittle(body, samples * 2, 4);
    body.append(samples * 2, '\0');
    std::string riff = "RIFF";
    appendLittle(riff, static_cast<uint32_t>(body.size()), 4);
    return riff + body;
}

constexpr size_t kMp3FrameLength = 417;
constexpr double kMp3FrameSeconds = 1152.0 / 44100.0;

inline std::string mp3Frame() {
    std::string frame("\xFF\xFB\x90\x00", 4);
    frame.resize(kMp3FrameLength, '\0');
    return frame;
}

inline std::string mp3Bytes(int frames) {
    std::string bytes;
    for (int i = 0; i < frames; ++i) bytes += mp3Frame();
    return bytes;
}

}  // namespace audiotest
