// WAV to AMR and AMR to WAV over the opencore-amr encoder and decoder interfaces.
#include "voice/ArmFun.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "voice/AmrFrames.h"
#include "voice/Resampler.h"
#include "voice/WavFile.h"

namespace voice {
namespace {

using engine::Log;
using engine::LogLevel;

// Turns a WAV file into an AMR file and back, with the whole input and the whole output held in
// memory. WavToArm parses the WAV, takes one channel, brings it to 8000 Hz, cuts it into
// 160-sample frames and encodes them in order. ArmToWav first lets walkAmrFrames find how many
// frames are intact, then decodes just those. Both resolve their paths through the same two
// helpers and write the output as the last step, so an earlier failure leaves no new file.
constexpr int kFrameSamples = 160;
// Mode 2 frames are 16 bytes; the encoder writes at most 32.
constexpr int kEncodedFrameCapacity = 32;
// AMR files of voice notes are small; this bounds what a stray path can make us read.
constexpr size_t kAmrFileLimit = 16u << 20;

// Absolute and empty paths pass unchanged. A relative one is looked up in the search paths first
// and then in the writable directory; found in neither, it comes back as given, so the caller's
// warning can still name it.
std::string inputPath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    engine::FileUtils& files = engine::FileUtils::instance();
    const std::string found = files.fullPathForFilename(path);
    if (!found.empty()) return found;
    // The program's own files (recordings, received notes) live in the writable directory.
    const std::string own = files.writablePath() + path;
    return files.isFileExist(own) ? own : path;
}

// Relative output goes below the writable directory. An empty path stays empty instead of turning
// into the directory itself.
std::string outputPath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    return engine::FileUtils::instance().writablePath() + path;
}

// The codec states are plain void pointers from a C interface; these deleters let unique_ptr
// release them on every return, including one in the middle of the frame loop.
struct EncoderDeleter {
    void operator()(void* state) const { Encoder_Interface_exit(state); }
};
struct DecoderDeleter {
    void operator()(void* state) const { Decoder_Interface_exit(state); }
};

}  // namespace

ConversionResult ArmFun::WavToArm(const std::string& wavPath, const std::string& amrPath, int frameLimit) {
    const std::string wavFile = inputPath(wavPath);
    const std::string amrFile = outputPath(amrPath);
    bool tooLarge = false;
    // tooLarge separates a file over the size limit from one that cannot be read, so that the two
    // get different warnings.
    const auto bytes = wavFile.empty() ? std::nullopt : readWholeFile(wavFile, kWavFileLimit, &tooLarge);
    if (!bytes) {
        if (tooLarge)
            Log::writef(LogLevel::Warn, "Bad wav file %s\n", wavFile.c_str());
        else
            Log::writef(LogLevel::Warn, "Unable to open wav file %s\n", wavFile.c_str());
        return {};
    }
    WavImage image;
    switch (parseWav(*bytes, image)) {
        case WavReadResult::Ok:
            break;
        case WavReadResult::Bad:
            Log::writef(LogLevel::Warn, "Bad wav file %s\n", wavFile.c_str());
            return {};
        case WavReadResult::UnsupportedFormat:
            Log::writef(LogLevel::Warn, "Unsupported WAV format %s\n", wavFile.c_str());
            return {};
        case WavReadResult::UnsupportedDepth:
            Log::writef(LogLevel::Warn, "Unsupported WAV sample depth %s\n", wavFile.c_str());
            return {};
    }
    const std::string suffix = " (" + wavFile + ")";
    if (image.format.channels > 1)
        Log::writef(LogLevel::Warn, "Warning, only compressing one audio channel%s\n", suffix.c_str());
    if (image.format.sampleRate != kAmrSampleRate)
        Log::writef(LogLevel::Warn, "Warning, AMR-NB uses 8000 Hz sample rate (WAV file has %d Hz)%s\n",
                    static_cast<int>(image.format.sampleRate), suffix.c_str());

    // Resampling must come before the frames are counted, because a frame is 160 samples at 8000
    // Hz. One second recorded at 16000 Hz is 16000 samples, but gives about 50 frames, not 100.
    std::vector<int16_t> samples = firstChannel(image);
    if (image.format.sampleRate != kAmrSampleRate)
        samples = Resampler(image.format.sampleRate).process(samples);
    // The division drops the partial frame: 8100 samples give 50 frames and leave 100 samples
    // unused. Fewer than 160 samples give zero frames, and the output is then just the magic.
    size_t frames = samples.size() / kFrameSamples;
    // A negative limit has to become 0 before the cast below, where -1 would turn into a huge
    // unsigned number and lift the limit.
    if (frameLimit < 0) frameLimit = 0;
    if (frames > static_cast<size_t>(frameLimit)) {
        Log::writef(LogLevel::Info, "WavToArm: %zu frames cut to %d (%s)", frames, frameLimit,
                    wavFile.c_str());
        frames = static_cast<size_t>(frameLimit);
    }

    // The argument 0 switches discontinuous transmission off, so silence is encoded as ordinary
    // speech frames.
    std::unique_ptr<void, EncoderDeleter> encoder(Encoder_Interface_init(0));
    if (!encoder) {
        Log::write(LogLevel::Error, "WavToArm: the AMR-NB encoder cannot be created");
        return {};
    }
    std::string out(kAmrMagic);
    // A mode 2 frame is one header byte and 15 payload bytes, so 300 frames reserve 6 + 4800
    // bytes.
    out.reserve(kAmrMagic.size() + frames * 16);
    unsigned char encoded[kEncodedFrameCapacity];
    // The encoder carries its state from one frame to the next, so the frames must go through the
    // same encoder in order.
    for (size_t frame = 0; frame < frames; ++frame) {
        const int size =
            Encoder_Interface_Encode(encoder.get(), MR59, &samples[frame * kFrameSamples], encoded, 0);
        // The size is checked before it is used as a length, which keeps the append inside the
        // encoded buffer.
        if (size <= 0 || size > kEncodedFrameCapacity) {
            Log::writef(LogLevel::Error, "WavToArm: the encoder failed at frame %zu", frame);
            return {};
        }
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
    }
    if (!writeWholeFile(amrFile, out)) {
        Log::writef(LogLevel::Warn, "%s: %s", amrFile.c_str(), std::strerror(errno));
        return {};
    }
    return {true, static_cast<int>(frames)};
}

ConversionResult ArmFun::ArmToWav(const std::string& amrPath, const std::string& wavPath, int frameLimit) {
    const std::string amrFile = inputPath(amrPath);
    const std::string wavFile = outputPath(wavPath);
    const auto bytes = amrFile.empty() ? std::nullopt : readWholeFile(amrFile, kAmrFileLimit);
    if (!bytes) {
        Log::writef(LogLevel::Warn, "ArmToWav Unable to open AMR file %s\n", amrFile.c_str());
        return {};
    }
    if (frameLimit < 0) frameLimit = 0;
    // The decoder gets a pointer without a length, so the walk must come first: it proves that the
    // counted frames lie wholly inside bytes.
    const AmrWalk walk = walkAmrFrames(*bytes, frameLimit);
    switch (walk.result) {
        case AmrWalkResult::BadMagic:
            Log::write(LogLevel::Warn, "ArmToWav Bad header\n");
            return {};
        // Unlike a bad magic, a cut-off frame or a reached limit is no failure; the frames before
        // the stop are still decoded.
        case AmrWalkResult::Truncated:
            Log::writef(LogLevel::Warn, "ArmToWav: the frame after %d frames is truncated (%s)", walk.frames,
                        amrFile.c_str());
            break;
        case AmrWalkResult::OverFrameLimit:
            Log::writef(LogLevel::Info, "ArmToWav: cut at %d frames (%s)", frameLimit, amrFile.c_str());
            break;
        case AmrWalkResult::Complete:
            break;
    }
    // Reached when nothing follows the magic, when the first frame is already cut short, or when
    // frameLimit is 0.
    if (walk.frames == 0) {
        Log::writef(LogLevel::Warn, "ArmToWav: no frame in %s", amrFile.c_str());
        return {};
    }
    std::unique_ptr<void, DecoderDeleter> decoder(Decoder_Interface_init());
    if (!decoder) {
        Log::write(LogLevel::Error, "ArmToWav: the AMR-NB decoder cannot be created");
        return {};
    }
    // Each AMR frame decodes to 160 samples; 300 frames make 48000 samples, which is 6 s at 8000
    // Hz.
    std::vector<int16_t> samples(static_cast<size_t>(walk.frames) * kFrameSamples);
    const auto* frame = reinterpret_cast<const unsigned char*>(bytes->data()) + kAmrMagic.size();
    for (int index = 0; index < walk.frames; ++index) {
        Decoder_Interface_Decode(decoder.get(), frame, &samples[static_cast<size_t>(index) * kFrameSamples],
                                 0);
        // The step uses the same size function as the walk, so frame lands on the headers the walk
        // counted. The header is read after decoding, while frame still points at it.
        frame += amrFrameBytes(*frame);
    }
    if (!writeWholeFile(wavFile, wavFileBytes(kAmrSampleRate, 1, samples.data(), samples.size()))) {
        Log::writef(LogLevel::Warn, "ArmToWav Unable to open WAV file %s\n", wavFile.c_str());
        return {};
    }
    return {true, walk.frames};
}

}  // namespace voice
