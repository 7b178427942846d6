// The resampler's low-pass: what lies above the new Nyquist frequency is removed instead of folding back
// into the speech band, and what lies below keeps its level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VoiceTestSupport.h"
#include "voice/Resampler.h"

namespace {

double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    // The ends, where the filter meets silence, are left out.
    const size_t begin = samples.size() / 10;
    const size_t end = samples.size() - begin;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

TEST(ResamplerTest, TonesAboveFourKilohertzAreRemovedAndSpeechBandTonesKept) {
    struct Case {
        uint32_t rate;
        double hz;
        bool kept;
    };
    const Case cases[] = {{16000, 1000, true},  {16000, 3000, true},   {16000, 6000, false},
                          {44100, 5000, false}, {44100, 15000, false}, {22050, 2000, true},
                          {11025, 4800, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.hz) + " Hz at " + std::to_string(test.rate));
        const auto input = voicetest::tone(test.hz, test.rate, 1.0);
        const auto output = voice::Resampler(test.rate).process(input);
        EXPECT_EQ(output.size(), 8000u);
        const double gain = 20 * std::log10(std::max(rms(output), 1e-9) / rms(input));
        if (test.kept)
            EXPECT_NEAR(gain, 0.0, 1.0);
        else
            EXPECT_LT(gain, -30.0) << "folded back into the speech band";
    }
}

TEST(ResamplerTest, EightKilohertzPassesThroughUnchanged) {
    const auto input = voicetest::speechLike(8000, 0.5);
    EXPECT_EQ(voice::Resampler(8000).process(input), input);
}

}  // namespace
