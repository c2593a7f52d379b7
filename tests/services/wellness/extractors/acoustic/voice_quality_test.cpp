// SPDX-License-Identifier: MIT
// HNR and CPP: periodic frames against noisy ones, and the none cases.
#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/cepstral_peak.h"
#include "services/wellness/extractors/acoustic/hnr_estimator.h"
#include "services/wellness/extractors/acoustic/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using namespace test_signals;

namespace {

// Runs two voice measures, harmonics-to-noise ratio and cepstral peak prominence, over synthetic
// 480-sample frames. The helper adds seeded Gaussian noise to a low-passed sawtooth, and the tests
// raise the noise step by step, expecting a strictly lower value each time. The other tests pin
// the limits: a perfectly periodic frame gives the cap, while silent, constant or too short input
// gives no value.
std::vector<int16_t> toneInNoise(double hz, double noiseSd, unsigned seed)
{
    const std::vector<int16_t> tone = lowPassedSawtooth(hz, 8000, 480);
    const std::vector<double> noise = gaussianNoise(480, noiseSd, seed);
    std::vector<int16_t> out(480);
    for (size_t i = 0; i < out.size(); ++i) out[i] = toSample(tone[i] + noise[i]);
    return out;
}

} // namespace

TEST(HnrEstimatorTest, Estimate_ToneInNoise_TracksSignalToNoiseRatio)
{
    // 200-Hz sawtooth (RMS ≈ 2850) in white noise: HNR ≈ SNR once the noise is audible.
    Fft fft(1024);
    // The 1024-point transform holds two 480-sample frames (960), which the estimator needs.
    HnrEstimator hnr(480);
    const std::vector<int16_t> clean = lowPassedSawtooth(200, 8000, 480);
    double power = 0;
    for (int16_t v : clean) power += static_cast<double>(v) * v / 480.0;
    // Starts above the cap, so a first reading equal to the cap would still pass the strict
    // comparison.
    double previous = kMaxHnrDb + 1;
    for (double sd : {400.0, 800.0, 1600.0, 3200.0, 6400.0}) {
        const std::optional<double> value = hnr.estimate(toneInNoise(200, sd, 7), fft);
        ASSERT_TRUE(value.has_value()) << sd;
        EXPECT_LT(*value, previous) << sd;
        previous = *value;
        const double snrDb = 10 * std::log10(power / (sd * sd));
        // With an RMS near 2850 the ratio runs from about 17 dB at sd 400 to about -7 dB at sd
        // 6400, so all five levels reach the 3 dB comparison.
        if (snrDb < 20) {
            EXPECT_NEAR(*value, snrDb, 3.0) << sd;
        }
    }
}

TEST(HnrEstimatorTest, Estimate_PerfectlyPeriodic_CappedNotDropped)
{
    // A 250-Hz square wave repeats exactly every 64 samples: the normalised peak reaches 1.
    std::vector<int16_t> square(480);
    // Samples 0 to 31 are -9000 and 32 to 63 are 9000, then the pattern repeats: 16000 / 64 = 250
    // Hz.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 32) % 2 ? 9000 : -9000;
    Fft fft(1024);
    HnrEstimator hnr(480);
    const std::optional<double> value = hnr.estimate(square, fft);
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, kMaxHnrDb);
}

TEST(HnrEstimatorTest, Estimate_UnmeasurableFrames_None)
{
    // The 512-point transform is shorter than the 960 samples of two frames, so the last check
    // gets no value even from a clean tone.
    Fft fft(1024), small(512);
    HnrEstimator hnr(480);
    EXPECT_FALSE(hnr.estimate(std::vector<int16_t>(480, 0), fft).has_value()) << "silence";
    EXPECT_FALSE(hnr.estimate(std::vector<int16_t>(480, 1234), fft).has_value()) << "DC only";
    EXPECT_FALSE(hnr.estimate(sine(200, 8000, 31), fft).has_value()) << "31 samples";
    EXPECT_FALSE(hnr.estimate(sine(200, 8000, 480), small).has_value()) << "transform < 2 frames";
}

TEST(CepstralPeakTest, Cpp_MoreNoise_LowerProminence)
{
    Fft fft(512);
    double previous = INFINITY;
    // The sweep starts at sd 0, the bare tone, so the first added noise must already lower the
    // value.
    for (double sd : {0.0, 400.0, 1600.0, 6400.0}) {
        const std::optional<double> value = cepstralPeakProminence(toneInNoise(200, sd, 3), fft);
        ASSERT_TRUE(value.has_value()) << sd;
        EXPECT_LT(*value, previous) << sd;
        previous = *value;
    }
}

TEST(CepstralPeakTest, Cpp_SilenceOrShort_None)
{
    Fft fft(512);
    EXPECT_FALSE(cepstralPeakProminence(std::vector<int16_t>(480, 0), fft).has_value());
    EXPECT_FALSE(cepstralPeakProminence(sine(200, 8000, 63), fft).has_value());
}
