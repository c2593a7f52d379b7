// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/mfcc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace acoustic;

namespace {

// Slow reference: triangle weights evaluated bin by bin from the filter's corners.
MfccVector referenceMfcc(const std::vector<Mfcc::Filter> &filters, const std::vector<double> &mag)
{
    std::vector<double> logE;
    for (const Mfcc::Filter &f : filters) {
        double e = 0;
        // The second bound keeps a filter whose end lies beyond the spectrum from reading past it.
        for (int j = f.start; j <= f.end && j < static_cast<int>(mag.size()); ++j) {
            double w;
            // A filter whose peak equals its start has no rising side, and the division would be
            // 0/0, so its peak gets full weight. With corners 2, 5 and 7, bin 3 weighs 1/3 and bin
            // 6 weighs 1/2.
            if (j <= f.peak) w = f.peak == f.start ? 1.0 : double(j - f.start) / (f.peak - f.start);
            else w = double(f.end - j) / (f.end - f.peak);
            e += w * mag[static_cast<size_t>(j)] * mag[static_cast<size_t>(j)];
        }
        // The small offset keeps the logarithm finite when a filter collects no energy.
        logE.push_back(std::log(e + 1e-9));
    }
    MfccVector out{};
    // A cosine transform over the 26 log energies. It starts at 1, leaving out the constant term
    // that only follows overall level, so coefficient i is stored at i − 1.
    for (int i = 1; i <= 12; ++i) {
        for (int m = 0; m < 26; ++m) out[static_cast<size_t>(i - 1)] += std::cos(i * std::numbers::pi * (m + 0.5) / 26) * logE[static_cast<size_t>(m)];
    }
    return out;
}

} // namespace

TEST(MfccTest, Filters_Size512_MelPointsOnExpectedBins)
{
    // 26 filters need 28 corner points, because each filter starts at its predecessor's peak:
    // filter 0 uses 0, 2, 5 and filter 1 uses 2, 5, 7.
    const int points[] = {0, 2, 5, 7, 10, 13, 17, 21, 25, 29, 35, 40, 46, 53, 60, 68, 77, 87, 98, 110, 122, 137, 152, 169, 188, 209, 231, 256};
    const Mfcc mfcc(512);
    ASSERT_EQ(mfcc.filters().size(), 26u);
    for (size_t j = 0; j < 26; ++j) {
        EXPECT_EQ(mfcc.filters()[j].start, points[j]) << j;
        EXPECT_EQ(mfcc.filters()[j].peak, points[j + 1]) << j;
        EXPECT_EQ(mfcc.filters()[j].end, points[j + 2]) << j;
    }
    EXPECT_NEAR(Mfcc::melToHz(Mfcc::hzToMel(1234.5)), 1234.5, 1e-9);
}

TEST(MfccTest, Coefficients_RandomSpectra_MatchReference)
{
    const Mfcc mfcc(512);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> dist(0.0, 5000.0);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<double> mag(257);
        for (double &m : mag) m = dist(rng);
        // The reference borrows its corners from the object under test, so only weighting,
        // logarithm and transform are checked here; the corners have their own test above.
        const MfccVector expected = referenceMfcc(mfcc.filters(), mag);
        const std::optional<MfccVector> got = mfcc.coefficients(mag);
        ASSERT_TRUE(got.has_value());
        for (size_t i = 0; i < 12; ++i) EXPECT_NEAR((*got)[i], expected[i], 1e-9);
    }
    EXPECT_FALSE(mfcc.coefficients(std::vector<double>(257, 0.0)).has_value()) << "silence";
}

TEST(MfccTest, Variability_Table)
{
    MfccVector a{}, b{}, c{};
    a.fill(1.0);
    b.fill(2.0);
    c.fill(3.0);
    // Each coefficient runs 1, 2, 3, and its spread is exactly 1 only with the n − 1 divisor. Two
    // vectors are too few for a result.
    const std::vector<MfccVector> two = {a, b}, three = {a, b, c};
    EXPECT_FALSE(mfccVariability(two).has_value());
    EXPECT_DOUBLE_EQ(*mfccVariability(three), 1.0);
}
