// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/formant_tracker.h"

#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/formant_tracker_internal.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"
#include "services/wellness/extractors/acoustic/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using namespace test_signals;

namespace {

// Solves the normal equations Σ_j a(j)·r(|i − j|) = −r(i), i = 1 … p, by Gaussian elimination.
std::vector<double> directLpc(const std::vector<double> &r, int p)
{
    // Augmented matrix with p rows, whose extra last column holds the right-hand side. For p = 2
    // the rows are r0 r1 | −r1 and r1 r0 | −r2.
    std::vector<std::vector<double>> m(static_cast<size_t>(p), std::vector<double>(static_cast<size_t>(p + 1)));
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < p; ++j) m[static_cast<size_t>(i)][static_cast<size_t>(j)] = r[static_cast<size_t>(std::abs(i - j))];
        m[static_cast<size_t>(i)][static_cast<size_t>(p)] = -r[static_cast<size_t>(i + 1)];
    }
    // Clears column c from the rows above as well as below the pivot, so the matrix ends up
    // diagonal and no back substitution is needed.
    for (int c = 0; c < p; ++c) {
        // Partial pivoting: the row with the largest entry in this column is swapped up, which
        // keeps the divisor for f as far from zero as possible.
        int pivot = c;
        for (int i = c + 1; i < p; ++i) {
            if (std::abs(m[static_cast<size_t>(i)][static_cast<size_t>(c)]) > std::abs(m[static_cast<size_t>(pivot)][static_cast<size_t>(c)])) pivot = i;
        }
        std::swap(m[static_cast<size_t>(c)], m[static_cast<size_t>(pivot)]);
        for (int i = 0; i < p; ++i) {
            if (i == c) continue;
            const double f = m[static_cast<size_t>(i)][static_cast<size_t>(c)] / m[static_cast<size_t>(c)][static_cast<size_t>(c)];
            // Starting at c is enough because the pivot row is already zero to the left of it.
            // Running up to and including p carries the right-hand side along.
            for (int j = c; j <= p; ++j) m[static_cast<size_t>(i)][static_cast<size_t>(j)] -= f * m[static_cast<size_t>(c)][static_cast<size_t>(j)];
        }
    }
    // a[0] stays at 1, the fixed leading coefficient, and the solved values go to a[1] … a[p].
    std::vector<double> a(static_cast<size_t>(p + 1), 1.0);
    for (int i = 0; i < p; ++i) a[static_cast<size_t>(i + 1)] = m[static_cast<size_t>(i)][static_cast<size_t>(p)] / m[static_cast<size_t>(i)][static_cast<size_t>(i)];
    return a;
}

} // namespace

TEST(FormantTrackerTest, Lpc_NoisyVowel_MatchesDirectSolve)
{
    const std::vector<int16_t> v = vowel(120, {{600, 90}, {1500, 120}, {2600, 160}}, 480);
    const std::vector<double> noise = gaussianNoise(480, 200, 2);
    std::vector<double> y(480);
    // The windowed signal stays in double, so no rounding to 16 bits comes between the window and
    // the analysis.
    for (size_t i = 0; i < y.size(); ++i) y[i] = (v[i] + noise[i]) * hammingWindow(480)[i];
    for (int order : {4, 10, 20}) {
        std::vector<double> r(static_cast<size_t>(order + 1)), a(static_cast<size_t>(order + 1)), work(static_cast<size_t>(order + 1));
        // lpc fills r as well as a, and directLpc then solves from that same r. The comparison
        // therefore tests the solver, not the autocorrelation values themselves.
        const std::optional<int> reached = detail::lpc(y, order, r, a, work);
        ASSERT_EQ(reached, order);
        const std::vector<double> expected = directLpc(r, order);
        // The tolerance is relative for coefficients above 1 in magnitude and an absolute 1e-6
        // below that, so small coefficients don't demand impossible precision.
        for (int j = 0; j <= order; ++j) EXPECT_NEAR(a[static_cast<size_t>(j)], expected[static_cast<size_t>(j)], 1e-6 * std::max(1.0, std::abs(expected[static_cast<size_t>(j)]))) << order << " a" << j;
    }
    // An all-zero signal has no energy to predict from, so lpc must report no order at all.
    std::vector<double> r(21), a(21), work(21);
    EXPECT_FALSE(detail::lpc(std::vector<double>(100, 0.0), 20, r, a, work).has_value());
}

TEST(FormantTrackerTest, Estimate_SyntheticVowels_F1F2WithinFivePercent)
{
    struct Case {
        const char *vowel;
        double f1, f2;
    };
    // Adult male averages (Peterson & Barney 1952), F0 110 Hz; F3, F4 at typical values. LPC
    // peaks lean toward the nearest harmonic, so a higher F0 would widen the error on low F1s.
    const Case cases[] = {
        {"a", 730, 1090},
        {"e", 530, 1840},
        {"i", 310, 2200},
        {"o", 570, 840},
        {"u", 440, 1020},
        {"ae", 660, 1720},
        {"oo", 300, 870},
    };
    Fft fft(512);
    FormantTracker tracker(480);
    for (const Case &c : cases) {
        const std::vector<int16_t> signal = vowel(110, {{c.f1, 80}, {c.f2, 104}, {2500, 150}, {3500, 200}}, 4800);
        // All offsets lie past the onset of the 4800-sample signal. A pitch period is about 145
        // samples, so the frames begin at different points within it and the estimate can't rely
        // on one lucky alignment.
        for (size_t offset : {2400u, 2450u, 2533u, 2600u}) {
            const std::vector<int16_t> frame(signal.begin() + static_cast<std::ptrdiff_t>(offset), signal.begin() + static_cast<std::ptrdiff_t>(offset + 480));
            const std::optional<FormantPair> f = tracker.estimate(frame, fft);
            ASSERT_TRUE(f.has_value()) << c.vowel << " @" << offset;
            // At F1 = 300 Hz the margin is 15 Hz, just under half of a 31.25 Hz bin.
            EXPECT_NEAR(f->f1Hz, c.f1, 0.05 * c.f1) << c.vowel << " @" << offset;
            EXPECT_NEAR(f->f2Hz, c.f2, 0.05 * c.f2) << c.vowel << " @" << offset;
        }
    }
}

TEST(FormantTrackerTest, Estimate_TooShortOrSilent_None)
{
    Fft fft(512);
    FormantTracker tracker(480);
    // Only 21 samples of a loud tone: this frame fails on length, the next one on silence.
    EXPECT_FALSE(tracker.estimate(sine(500, 8000, 21), fft).has_value());
    EXPECT_FALSE(tracker.estimate(std::vector<int16_t>(480, 0), fft).has_value());
}

TEST(FormantTrackerTest, FormantsFromEnvelope_PeakBelowRange_IsPassedOver)
{
    // Peaks at bins 5 (156 Hz), 16 (500 Hz) and 48 (1500 Hz).
    std::vector<double> h(257, 1.0);
    // The strongest peak is the one out of range, so picking by height alone would return 156.25
    // Hz as F1. Bins 16 and 48 times 31.25 give the expected 500 and 1500 Hz.
    h[5] = 5.0;
    h[16] = 4.0;
    h[48] = 3.0;
    const std::optional<FormantPair> f = detail::formantsFromEnvelope(h, 31.25);
    ASSERT_TRUE(f.has_value());
    EXPECT_DOUBLE_EQ(f->f1Hz, 500.0);
    EXPECT_DOUBLE_EQ(f->f2Hz, 1500.0);
    // Levelling bin 48 leaves one usable peak, and a lone F1 must not be returned as a pair.
    h[48] = 1.0;
    EXPECT_FALSE(detail::formantsFromEnvelope(h, 31.25).has_value()) << "no F2";
}

TEST(FormantTrackerTest, VowelSpace_PairCountsAndIqr)
{
    // Quartiles are interpolated between sorted values. For b, sorted to 1, 2, 3, 4, they fall at
    // 1.75 and 3.25, which gives 1.5; the unsorted input shows that order doesn't matter.
    std::vector<double> a = {1, 2, 3, 4, 5}, b = {4, 1, 3, 2};
    EXPECT_DOUBLE_EQ(detail::iqr(a), 2.0);
    EXPECT_DOUBLE_EQ(detail::iqr(b), 1.5);

    const std::vector<double> f1 = {300, 400, 500, 600, 700, 800, 900, 350};
    const std::vector<double> f2 = {1000, 1200, 1400, 1600, 1800, 2000, 2200, 1100};
    // Seven pairs are one too few for either measure; the full eight are enough.
    const VowelSpace seven = vowelSpaceFeatures(std::span(f1).first(7), std::span(f2).first(7));
    EXPECT_FALSE(seven.formantDispersion.has_value());
    EXPECT_FALSE(seven.vowelSpaceArea.has_value());
    const VowelSpace eight = vowelSpaceFeatures(f1, f2);
    ASSERT_TRUE(eight.formantDispersion && eight.vowelSpaceArea);
    // Dispersion is the mean of F2 − F1: the sums are 12300 and 4550, so the result is 968.75 Hz.
    EXPECT_DOUBLE_EQ(*eight.formantDispersion, (12300.0 - 4550.0) / 8);
    // f1 and f2 are const, so iqr gets modifiable copies. The spreads are 337.5 and 675, and their
    // product is the area.
    std::vector<double> s1 = f1, s2 = f2;
    EXPECT_DOUBLE_EQ(*eight.vowelSpaceArea, detail::iqr(s1) * detail::iqr(s2));
}
