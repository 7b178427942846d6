// Speed of the voice-note conversions beside the bare opencore-amr calls, on the same 60 s of speech-like
// samples: WavToArm file to file against Encoder_Interface_Encode in memory, ArmToWav against
// Decoder_Interface_Decode, and WavToArm from 16 kHz and 44.1 kHz files (the resampler's cost). The counter
// "audio_x" is seconds of audio per second of CPU time.
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "tests/support/TempDirectory.h"
#include "voice/AmrFrames.h"
#include "voice/ArmFun.h"
#include "voice/WavFile.h"

namespace {

// Sets both the length of the samples and the audio time in countAudio, which must agree for
// audio_x to be right. At 8 kHz it gives 480,000 samples, or 3000 frames of 160.
constexpr double kSeconds = 60.0;
constexpr double kPi = 3.14159265358979323846;

// A gliding harmonic voice with breath noise and a syllable envelope; deterministic.
std::vector<int16_t> speechLike(uint32_t rate) {
    const size_t count = static_cast<size_t>(kSeconds * rate);
    std::vector<int16_t> samples(count);
    double phase = 0;
    uint32_t noise = 12345;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The pitch swings between 100 and 180 Hz. Adding up small phase steps keeps the wave
        // continuous while the frequency changes.
        phase += 2 * kPi * (140 + 40 * std::sin(2 * kPi * 0.7 * t)) / rate;
        double value = 0;
        // The highest partial is 12 * 180 = 2160 Hz, below the 4000 Hz limit of the 8 kHz samples.
        for (int harmonic = 1; harmonic <= 12; ++harmonic) value += std::sin(harmonic * phase) / harmonic;
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise on every
        // run.
        noise = noise * 1664525u + 1013904223u;
        value += ((noise >> 16) / 65536.0 - 0.5) * 0.2;
        // The value stays within about 3.2 (the sum of 1/1 to 1/12, plus 0.1 of noise) and the
        // envelope within 0 to 1, so the result is below 19,300 and fits 16 bits.
        samples[i] =
            static_cast<int16_t>(std::lround(6000 * value * (0.5 + 0.5 * std::sin(2 * kPi * 3 * t))));
    }
    return samples;
}

// Input files and samples for all the benchmarks here. The constructor returns early when a file
// cannot be written, which leaves ready false, so callers must check it before using anything
// else.
struct Inputs {
    enginetest::TempDirectory directory;
    std::vector<int16_t> samples = speechLike(8000);
    std::string frames;  // the bare encoder's frames of samples, without the magic
    bool ready = false;

    Inputs() {
        engine::Log::setLevel(engine::LogLevel::Error);
        for (uint32_t rate : {8000u, 16000u, 44100u}) {
            const auto wav = rate == 8000 ? samples : speechLike(rate);
            if (!voice::writeWholeFile(wavPath(rate), voice::wavFileBytes(rate, 1, wav.data(), wav.size())))
                return;
        }
        void* encoder = Encoder_Interface_init(0);
        unsigned char frame[64];
        // Only whole frames of 160 samples are encoded. The encoder fills the buffer while
        // append's arguments are evaluated, and append copies from it afterwards.
        for (size_t i = 0; i + 160 <= samples.size(); i += 160)
            frames.append(reinterpret_cast<const char*>(frame), static_cast<size_t>(Encoder_Interface_Encode(
                                                                    encoder, MR59, &samples[i], frame, 0)));
        Encoder_Interface_exit(encoder);
        // The magic goes into the file only, because the bare decoder takes frames alone.
        ready = voice::writeWholeFile(directory.file("in.amr"), std::string(voice::kAmrMagic) + frames);
    }
    std::string wavPath(uint32_t rate) const { return directory.file("in" + std::to_string(rate) + ".wav"); }
};

Inputs& inputs() {
    // Built on the first call and then shared. Each benchmark calls this before its timed loop, so
    // making the inputs is never measured.
    static Inputs shared;
    return shared;
}

void countAudio(benchmark::State& state) {
    // The rate divides by the elapsed time: 10 iterations in 2 s of CPU time are 600 / 2 = 300.
    state.counters["audio_x"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WavToArm(benchmark::State& state) {
    Inputs& in = inputs();
    if (!in.ready) return state.SkipWithError("the input files cannot be written");
    // Has to be one of the rates Inputs writes a file for.
    const auto rate = static_cast<uint32_t>(state.range(0));
    const std::string out = in.directory.file("out.amr");
    for (auto _ : state) {
        const auto result = voice::ArmFun::WavToArm(in.wavPath(rate), out, voice::ArmFun::kNoFrameLimit);
        if (!result.ok) return state.SkipWithError("WavToArm failed");
        benchmark::DoNotOptimize(result.frames);
    }
    countAudio(state);
}
BENCHMARK(BM_WavToArm)->Arg(8000)->Arg(16000)->Arg(44100)->Unit(benchmark::kMillisecond);

void BM_BareEncode(benchmark::State& state) {
    Inputs& in = inputs();
    if (!in.ready) return state.SkipWithError("the inputs cannot be made");
    std::string out;
    unsigned char frame[64];
    for (auto _ : state) {
        // The codec carries state from frame to frame, so each pass opens a new encoder and does
        // the same work.
        void* encoder = Encoder_Interface_init(0);
        // Drops the previous pass's frames, so that the output does not grow with the iterations.
        out.clear();
        for (size_t i = 0; i + 160 <= in.samples.size(); i += 160)
            out.append(reinterpret_cast<const char*>(frame), static_cast<size_t>(Encoder_Interface_Encode(
                                                                 encoder, MR59, &in.samples[i], frame, 0)));
        Encoder_Interface_exit(encoder);
        benchmark::DoNotOptimize(out.data());
    }
    countAudio(state);
}
BENCHMARK(BM_BareEncode)->Unit(benchmark::kMillisecond);

void BM_ArmToWav(benchmark::State& state) {
    Inputs& in = inputs();
    if (!in.ready) return state.SkipWithError("the input files cannot be written");
    const std::string out = in.directory.file("out.wav");
    for (auto _ : state) {
        // Reads the file made from the bare encoder's frames, so this does not depend on
        // BM_WavToArm having run.
        const auto result =
            voice::ArmFun::ArmToWav(in.directory.file("in.amr"), out, voice::ArmFun::kNoFrameLimit);
        if (!result.ok) return state.SkipWithError("ArmToWav failed");
        benchmark::DoNotOptimize(result.frames);
    }
    countAudio(state);
}
BENCHMARK(BM_ArmToWav)->Unit(benchmark::kMillisecond);

void BM_BareDecode(benchmark::State& state) {
    Inputs& in = inputs();
    if (!in.ready) return state.SkipWithError("the inputs cannot be made");
    // Every frame decodes to 160 samples, so the 3000 frames fill this exactly.
    std::vector<int16_t> out(in.samples.size());
    for (auto _ : state) {
        void* decoder = Decoder_Interface_init();
        const auto* frame = reinterpret_cast<const unsigned char*>(in.frames.data());
        const auto* end = frame + in.frames.size();
        // Two positions advance together: at by 160 samples, frame by the encoded size, which is
        // worked out from the frame's first byte.
        for (size_t at = 0; frame < end; at += 160) {
            Decoder_Interface_Decode(decoder, frame, &out[at], 0);
            frame += voice::amrFrameBytes(*frame);
        }
        Decoder_Interface_exit(decoder);
        benchmark::DoNotOptimize(out.data());
    }
    countAudio(state);
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
