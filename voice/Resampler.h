// Conversion of mono 16-bit speech from any rate of 8000..48000 Hz to the 8000 Hz of AMR-NB: a windowed-sinc
// low-pass (cut-off 3.6 kHz, so nothing above the new Nyquist frequency folds back) evaluated at the exact
// positions of the output samples, so pitch and duration are kept.
#pragma once

#include <cstdint>
#include <vector>

namespace voice {

inline constexpr uint32_t kAmrSampleRate = 8000;

class Resampler {
public:
    // inputRate must be at least 8000 (8000 itself copies the samples through).
    explicit Resampler(uint32_t inputRate);

    // All of the input at once: floor(n × 8000 / inputRate) output samples.
    std::vector<int16_t> process(const std::vector<int16_t>& input) const;

    uint32_t inputRate() const { return m_inputRate; }
    int taps() const { return m_taps; }

private:
    static constexpr int kPhases = 256;

    uint32_t m_inputRate;
    int m_taps = 0;              // filter length in input samples
    int m_centre = 0;            // taps before the output position
    std::vector<float> m_table;  // kPhases rows of m_taps coefficients, each row summing to 1
};

}  // namespace voice
