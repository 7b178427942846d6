// What the voice tests share: the captured log, a writable directory of their own, tones and AMR images,
// the bare opencore-amr encoder and sox run as a child process.
#pragma once

#include <gtest/gtest.h>
#include <opencore-amrnb/interf_enc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "tests/support/TempDirectory.h"

namespace voicetest {

// Sends the log to a file at debug level for the test's lifetime.
class LogCapture {
public:
    LogCapture() : m_previous(engine::Log::level()) {
        engine::Log::setFile(m_directory.file("log"));
        engine::Log::setLevel(engine::LogLevel::Debug);
    }
    ~LogCapture() {
        engine::Log::setFile("");
        engine::Log::setLevel(m_previous);
    }
    std::string text() const { return m_directory.read("log"); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    size_t lineCount() const {
        const std::string all = text();
        return static_cast<size_t>(std::count(all.begin(), all.end(), '\n'));
    }

private:
    enginetest::TempDirectory m_directory;
    engine::LogLevel m_previous;
};

// The writable directory pointed at a fresh folder for the test's lifetime.
class WritableDirectory {
public:
    WritableDirectory() { engine::FileUtils::instance().setWritablePathOverride(m_directory.path()); }
    ~WritableDirectory() { engine::FileUtils::instance().setWritablePathOverride(""); }
    const std::string& path() const { return m_directory.path(); }
    std::string file(const std::string& name) const { return m_directory.file(name); }
    void write(const std::string& name, const std::string& content) const {
        m_directory.write(name, content);
    }
    std::string read(const std::string& name) const { return m_directory.read(name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    enginetest::TempDirectory m_directory;
};

constexpr double kPi = 3.14159265358979323846;

// A sine of frequency hz at rate, amplitude 0.5 of full scale, on every channel.
inline std::vector<int16_t> tone(double hz, uint32_t rate, double seconds, int channels = 1) {
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * kPi * hz * i / rate)));
        for (int c = 0; c < channels; ++c) samples[i * channels + c] = value;
    }
    return samples;
}

// Speech-like test signal: a gliding harmonic voice with a syllable envelope, deterministic.
inline std::vector<int16_t> speechLike(uint32_t rate, double seconds) {
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<int16_t> samples(frames);
    double phase = 0;
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 140 + 40 * std::sin(2 * kPi * 0.7 * t);
        phase += 2 * kPi * pitch / rate;
        double value = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic) value += std::sin(harmonic * phase) / harmonic;
        noise = noise * 1664525u + 1013904223u;
        value += ((noise >> 16) / 65536.0 - 0.5) * 0.2;
        const double envelope = 0.5 + 0.5 * std::sin(2 * kPi * 3 * t);
        samples[i] = static_cast<int16_t>(std::lround(6000 * value * envelope));
    }
    return samples;
}

// Mode 2 frames of the bare library for 160-sample blocks (the last partial block dropped).
inline std::string bareEncode(const std::vector<int16_t>& samples, size_t frameLimit = SIZE_MAX) {
    void* encoder = Encoder_Interface_init(0);
    std::string out("#!AMR\n");
    unsigned char frame[64];
    for (size_t i = 0; i + 160 <= samples.size() && (i / 160) < frameLimit; i += 160) {
        const int size = Encoder_Interface_Encode(encoder, MR59, &samples[i], frame, 0);
        out.append(reinterpret_cast<const char*>(frame), static_cast<size_t>(size));
    }
    Encoder_Interface_exit(encoder);
    return out;
}

// Runs sox with the arguments; its exit status (-1 when it did not run).
inline int runSox(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::vector<char*> argv;
        std::string program = "sox";
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execvp("sox", argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Frequency by counting rising zero crossings between the first and last one inside the middle of the
// signal (ends skipped, where the codec settles).
inline double measuredFrequency(const std::vector<int16_t>& samples, uint32_t rate) {
    const size_t begin = samples.size() / 5;
    const size_t end = samples.size() - samples.size() / 5;
    long first = -1;
    long last = -1;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // The crossing's position between the two samples.
            const double where = static_cast<double>(i - 1) +
                                 static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
            if (first < 0) first = static_cast<long>(std::lround(where * 1000));
            last = static_cast<long>(std::lround(where * 1000));
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    const double span = (last - first) / 1000.0 / rate;
    return (crossings - 1) / span;
}

}  // namespace voicetest
