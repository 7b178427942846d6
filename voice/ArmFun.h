// Conversion of voice notes between WAV files and AMR-NB files (mode 5.90 kbit/s, no discontinuous
// transmission). Main thread or any one thread at a time: the functions keep no state between calls.
#pragma once

#include <climits>
#include <string>

namespace voice {

struct ConversionResult {
    bool ok = false;
    int frames = 0;  // AMR frames written (WavToArm) or decoded (ArmToWav)
    explicit operator bool() const { return ok; }
};

class ArmFun {
public:
    // No limit on the number of frames (benchmarks, tools); voice notes pass kNoteFrameLimit.
    static constexpr int kNoFrameLimit = INT_MAX;

    // Encodes the first channel of a 16-bit PCM WAV file, resampled to 8000 Hz when it has another rate of
    // 8000..48000 Hz, into an AMR file of at most frameLimit frames of 160 samples (a cut is logged; a last
    // partial frame is dropped). Relative paths: the input through the search paths, the output in the
    // writable directory. Every failure writes one line and returns ok = false; the output is then absent
    // unless it failed while being written.
    static ConversionResult WavToArm(const std::string& wavPath, const std::string& amrPath, int frameLimit);

    // Decodes at most frameLimit frames (a cut is logged) of an AMR file into an 8000 Hz mono 16-bit WAV
    // file. A file with a bad magic or no complete frame gives no output and ok = false; a truncated last
    // frame is dropped with a warning line.
    static ConversionResult ArmToWav(const std::string& amrPath, const std::string& wavPath, int frameLimit);
};

}  // namespace voice
