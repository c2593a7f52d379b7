// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/pitch_yin.h"

#include "services/wellness/extractors/acoustic/test_signals.h"

#include <gtest/gtest.h>

using namespace acoustic;
using namespace test_signals;

namespace {

// Checks the pitch estimator on tones of known frequency, on input without a usable period, and on
// its intermediate difference function. The helper below sums squared differences directly for
// each lag; its number of terms shrinks from 479 at lag 1 to 251 at lag 229 for a 480-sample
// frame. The estimator's faster result must agree with it.
std::vector<double> directDifference(const std::vector<int16_t> &x, int maxLag)
{
    std::vector<double> d(static_cast<size_t>(maxLag + 1), 0.0);
    for (int tau = 1; tau <= maxLag; ++tau) {
        double acc = 0;
        for (size_t j = 0; j + static_cast<size_t>(tau) < x.size(); ++j) {
            const double diff = static_cast<double>(x[j]) - x[j + static_cast<size_t>(tau)];
            acc += diff * diff;
        }
        d[static_cast<size_t>(tau)] = acc;
    }
    return d;
}

} // namespace

TEST(PitchEstimatorTest, Difference_FftForm_MatchesDirectSum)
{
    PitchEstimator estimator;
    const std::vector<std::vector<int16_t>> frames = {sine(173.0, 9000, 480), whiteNoise(480, 3000, 11), lowPassedSawtooth(95, 20000, 480)};
    for (const auto &frame : frames) {
        // Called for its side effect: difference() exposes what the latest estimate left behind,
        // so it must come after this call, whether or not a pitch was found.
        estimator.estimate(frame);
        const std::span<const double> fast = estimator.difference();
        ASSERT_EQ(fast.size(), 230u);
        const std::vector<double> slow = directDifference(frame, 229);
        double energy = 0;
        for (int16_t v : frame) energy += static_cast<double>(v) * v;
        // The margin grows with frame energy because rounding error does too; a fixed one would
        // fail on loud frames.
        for (size_t tau = 1; tau < fast.size(); ++tau) EXPECT_NEAR(fast[tau], slow[tau], 1e-9 * energy) << "lag " << tau;
    }
}

TEST(PitchEstimatorTest, Estimate_TonesAcrossRange_WithinHalfPercent)
{
    // 420–500 Hz: a normalisation summed only from the lowest searched lag halves these or never
    // reaches 500 Hz.
    const double freqs[] = {80, 100, 150, 200, 250, 300, 350, 420, 450, 480, 500};
    // One estimator serves all the tones, so values left over from an earlier frame would show up
    // as a wrong pitch.
    PitchEstimator estimator;
    for (double hz : freqs) {
        for (const auto &[name, frame] : {std::pair{"sine", sine(hz, 10000, 480)}, std::pair{"sawtooth", lowPassedSawtooth(hz, 12000, 480)}}) {
            const std::optional<double> f0 = estimator.estimate(frame);
            ASSERT_TRUE(f0.has_value()) << name << " " << hz;
            // Whole-sample lags are too coarse for this. At 480 Hz the period is 33.33 samples,
            // and lag 33 would give 484.8 Hz, outside the 2.4 Hz allowed.
            EXPECT_NEAR(*f0, hz, 0.005 * hz) << name << " " << hz;
        }
    }
}

TEST(PitchEstimatorTest, Estimate_NoPeriodicity_None)
{
    struct Case {
        const char *name;
        std::vector<int16_t> frame;
    };
    // Loud and quiet noise show that level alone doesn't produce a pitch; the last frame is too
    // short to search.
    const Case cases[] = {
        {"white noise", whiteNoise(480, 4000, 3)},
        {"white noise 2", whiteNoise(480, 200, 4)},
        {"digital silence", std::vector<int16_t>(480, 0)},
        {"three samples", {100, -100, 100}},
    };
    PitchEstimator estimator;
    for (const Case &c : cases) EXPECT_FALSE(estimator.estimate(c.frame).has_value()) << c.name;
    EXPECT_FALSE(PitchEstimator(480).estimate(whiteNoise(480, 4000, 5)).has_value());
}

TEST(PitchEstimatorTest, Estimate_LongerFrameThanConfigured_StillMeasures)
{
    // Configured for 240 samples but given 960, so the constructor's length must not act as an
    // upper limit.
    PitchEstimator estimator(240);
    const std::optional<double> f0 = estimator.estimate(sine(200, 10000, 960));
    ASSERT_TRUE(f0.has_value());
    EXPECT_NEAR(*f0, 200, 1.0);
}
