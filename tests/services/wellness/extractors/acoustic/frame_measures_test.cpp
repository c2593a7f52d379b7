// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/frame_measures.h"

#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using namespace test_signals;

// Checks the basic per-frame measurements against values that can be worked out by hand: window
// shape, zero-crossing rate, clipping, magnitude spectrum and spectral centroid. Inputs are short
// literal frames, synthetic tones or hand-made spectra. Frequencies assume 16 kHz audio and a
// 512-point transform, so a bin is 31.25 Hz wide and a spectrum has 257 bins.
TEST(FrameMeasuresTest, HammingWindow_Lengths_MatchDefinition)
{
    EXPECT_TRUE(hammingWindow(0).empty());
    ASSERT_EQ(hammingWindow(1).size(), 1u);
    // A length of 1 needs its own case, since the formula divides by n − 1.
    EXPECT_DOUBLE_EQ(hammingWindow(1)[0], 1.0);
    const std::vector<double> &w = hammingWindow(480);
    ASSERT_EQ(w.size(), 480u);
    EXPECT_NEAR(w.front(), 0.08, 1e-12);
    EXPECT_NEAR(w.back(), 0.08, 1e-12);
    EXPECT_NEAR(w[100], 0.54 - 0.46 * std::cos(2 * std::numbers::pi * 100 / 479), 1e-15);
    // Compares addresses, not contents: repeated calls for one length must hand back the same
    // vector.
    EXPECT_EQ(&hammingWindow(480), &w) << "cached for the process";
}

TEST(FrameMeasuresTest, ZeroCrossingRate_Table_CountsSignChangesPerSecond)
{
    struct Case {
        const char *name;
        std::vector<int16_t> frame;
        std::optional<double> expected;
    };
    // The rate is sign changes times 16000 over the frame length: the sine changes sign 12 times
    // in 480 samples, giving 400. A constant nonzero frame scores 0, while digital silence has no
    // value.
    const Case cases[] = {
        {"200 Hz sine", sine(200, 10000, 480, 0.1), 400.0},
        {"zero is non-negative", {0, -1, 0, 1}, 2 * 16000.0 / 4},
        {"constant", std::vector<int16_t>(480, 7), 0.0},
        {"digital silence", std::vector<int16_t>(480, 0), std::nullopt},
        {"one sample", {5}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<double> zcr = zeroCrossingRate(c.frame);
        ASSERT_EQ(zcr.has_value(), c.expected.has_value()) << c.name;
        if (zcr) {
            EXPECT_DOUBLE_EQ(*zcr, *c.expected) << c.name;
        }
    }
}

TEST(FrameMeasuresTest, IsFrameClipped_Runs_NeedThreeConsecutiveExtremes)
{
    // A sample counts as extreme from a magnitude of 30000, whatever its sign, and one 29999
    // breaks the run. The −32768 entry matters because its magnitude doesn't fit in int16_t.
    const std::pair<std::vector<int16_t>, bool> cases[] = {
        {{30000, 30000, 29999, 30000, 30000}, false},
        {{0, 30000, 30001, 32767, 0}, true},
        {{-30000, -32768, -30000}, true},
        {{30000, -30000, 30000}, true},
        {{29999, 29999, 29999, 29999}, false},
    };
    for (const auto &[frame, clipped] : cases) EXPECT_EQ(isFrameClipped(frame), clipped);
}

TEST(FrameMeasuresTest, FrameMagnitude_SineAtBinCentre_PeaksAtItsBin)
{
    Fft fft(512);
    // 31.25 × 40 is 1250 Hz, exactly the centre of bin 40.
    const std::vector<double> mag = frameMagnitude(sine(31.25 * 40, 10000, 480), fft);
    ASSERT_EQ(mag.size(), 257u);
    EXPECT_EQ(std::max_element(mag.begin(), mag.end()) - mag.begin(), 40);
}

TEST(FrameMeasuresTest, SpectralCentroid_Table_WeightsMagnitudes)
{
    std::vector<double> single(257, 0.0), pair(257, 0.0), flatWithDc(257, 1.0);
    single[64] = 3.0;      // 2000 Hz
    pair[32] = 1.0;        // 1000 Hz
    pair[96] = 3.0;        // 3000 Hz
    flatWithDc[0] = 1e9;   // DC takes no part
    // With all the weight in one bin, the result is that bin's frequency whatever its magnitude.
    // For the pair it is (1 × 1000 + 3 × 3000) / 4 = 2500 Hz.
    EXPECT_DOUBLE_EQ(*spectralCentroid(single), 2000.0);
    EXPECT_DOUBLE_EQ(*spectralCentroid(pair), 2500.0);
    EXPECT_NEAR(*spectralCentroid(flatWithDc), (1 + 256) / 2.0 * 31.25, 1e-9);
    EXPECT_FALSE(spectralCentroid(std::vector<double>(257, 0.0)).has_value());
}
