// The polyphase windowed-sinc low-pass of the resampler.
#include "voice/Resampler.h"

#include <algorithm>
#include <cmath>

namespace voice {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCutoffHz = 3600.0;
// Half the filter's length in output samples: 8 zero crossings each side is plenty for speech.
constexpr double kHalfWidthOutputSamples = 8.0;

}  // namespace

Resampler::Resampler(uint32_t inputRate) : m_inputRate(std::max(inputRate, kAmrSampleRate)) {
    if (m_inputRate == kAmrSampleRate) return;
    const double ratio = static_cast<double>(m_inputRate) / kAmrSampleRate;
    const double halfWidth = kHalfWidthOutputSamples * ratio;  // in input samples
    m_centre = static_cast<int>(std::ceil(halfWidth));
    m_taps = 2 * m_centre + 1;
    const double cutoff = kCutoffHz / m_inputRate;  // cycles per input sample
    m_table.resize(static_cast<size_t>(kPhases) * m_taps);
    for (int phase = 0; phase < kPhases; ++phase) {
        const double fraction = static_cast<double>(phase) / kPhases;
        float* row = &m_table[static_cast<size_t>(phase) * m_taps];
        double sum = 0;
        for (int tap = 0; tap < m_taps; ++tap) {
            // Distance of input sample (index + tap - centre) from the output position (index + fraction).
            const double distance = tap - m_centre - fraction;
            const double x = 2 * cutoff * distance;
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double w =
                std::abs(distance) >= halfWidth ? 0.0 : 0.5 + 0.5 * std::cos(kPi * distance / halfWidth);
            row[tap] = static_cast<float>(sinc * w);
            sum += sinc * w;
        }
        for (int tap = 0; tap < m_taps; ++tap) row[tap] = static_cast<float>(row[tap] / sum);
    }
}

std::vector<int16_t> Resampler::process(const std::vector<int16_t>& input) const {
    if (m_inputRate == kAmrSampleRate) return input;
    const uint64_t outputCount = static_cast<uint64_t>(input.size()) * kAmrSampleRate / m_inputRate;
    std::vector<int16_t> output(static_cast<size_t>(outputCount));
    const long last = static_cast<long>(input.size()) - 1;
    for (uint64_t n = 0; n < outputCount; ++n) {
        // The exact input position n × rate / 8000 as an index and a fraction of 8000ths.
        const uint64_t position = n * m_inputRate;
        const long index = static_cast<long>(position / kAmrSampleRate);
        const uint64_t remainder = position % kAmrSampleRate;
        const int phase = static_cast<int>(remainder * kPhases / kAmrSampleRate);
        const float* row = &m_table[static_cast<size_t>(phase) * m_taps];
        const long first = index - m_centre;
        float sum = 0;
        if (first >= 0 && first + m_taps - 1 <= last) {
            const int16_t* x = &input[static_cast<size_t>(first)];
            for (int tap = 0; tap < m_taps; ++tap) sum += row[tap] * x[tap];
        } else {
            // Near the ends the missing samples count as silence.
            for (int tap = 0; tap < m_taps; ++tap) {
                const long at = first + tap;
                if (at >= 0 && at <= last) sum += row[tap] * input[static_cast<size_t>(at)];
            }
        }
        output[n] = static_cast<int16_t>(std::lround(std::clamp(sum, -32768.0f, 32767.0f)));
    }
    return output;
}

}  // namespace voice
