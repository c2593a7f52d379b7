// SPDX-License-Identifier: MIT
#include "services/audio/fft.h"

#include "services/audio/fft_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Direct DFT by its definition, used as ground truth: bin k sums the inputs times exp(-2πi·jk/n)
// with no 1/n factor. Tests that compare against it therefore fix both the sign of the exponent
// and the scaling of the forward transform. The size comes from re alone, so im must be at least
// as long.
std::vector<std::complex<double>> referenceDft(const std::vector<double> &re, const std::vector<double> &im)
{
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> acc = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j*k modulo n first keeps the angle within one turn, where cos and sin lose
            // less precision. For n = 512 and j = k = 511 the product 261121 becomes 1, the same
            // point on the circle.
            const double a = -2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            acc += std::complex<double>(re[j], im[j]) * std::complex<double>(std::cos(a), std::sin(a));
        }
        out[k] = acc;
    }
    return out;
}

// The generator is seeded by the caller, so a failing case can be repeated. Tests pass different
// seeds for real and imaginary parts to keep the two arrays unrelated.
std::vector<double> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    std::vector<double> v(n);
    for (double &x : v) x = dist(rng);
    return v;
}

// Error bound scaled with size and signal energy, as FFT error grows with log n.
double tolerance(size_t n) { return 1e-12 * 1000.0 * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n) + 1) * 10; }

} // namespace

TEST(FftTest, NextPow2_Table_GivesSmallestPowerAtLeastN)
{
    // Zero and negative sizes are expected to give 1, exact powers stay as they are, and 480 and
    // 960 go up to 512 and 1024.
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {480, 512}, {512, 512}, {960, 1024}};
    for (auto [n, expected] : cases) EXPECT_EQ(Fft::nextPow2(n), expected) << n;
}

TEST(FftTest, Transform_RandomInputs_MatchesDirectDft)
{
    for (int n : {1, 2, 4, 8, 64, 512}) {
        Fft fft(n);
        std::vector<double> re = randomSignal(static_cast<size_t>(n), 1), im = randomSignal(static_cast<size_t>(n), 2);
        // The reference must be computed before transform runs, because transform overwrites re
        // and im with the spectrum.
        const auto expected = referenceDft(re, im);
        fft.transform(re, im);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(re[static_cast<size_t>(k)], expected[static_cast<size_t>(k)].real(), tolerance(static_cast<size_t>(n))) << n << " bin " << k;
            EXPECT_NEAR(im[static_cast<size_t>(k)], expected[static_cast<size_t>(k)].imag(), tolerance(static_cast<size_t>(n))) << n << " bin " << k;
        }
    }
}

TEST(FftTest, Inverse_AfterTransform_ReturnsInput)
{
    Fft fft(1024);
    // The originals stay const because both calls work in place on the copies. Getting them back
    // also pins the scaling: the forward transform is unscaled, so the inverse has to divide by n.
    const std::vector<double> re0 = randomSignal(1024, 3), im0 = randomSignal(1024, 4);
    std::vector<double> re = re0, im = im0;
    fft.transform(re, im);
    fft.inverse(re, im);
    for (size_t i = 0; i < re.size(); ++i) {
        EXPECT_NEAR(re[i], re0[i], 1e-9);
        EXPECT_NEAR(im[i], im0[i], 1e-9);
    }
}

TEST(FftTest, ForwardReal_RandomInputs_MatchesDirectDft)
{
    for (int n : {2, 4, 8, 16, 512, 1024}) {
        Fft fft(n);
        const std::vector<double> x = randomSignal(static_cast<size_t>(n), 5);
        const auto expected = referenceDft(x, std::vector<double>(x.size(), 0.0));
        // A real signal has a conjugate-symmetric spectrum, so bins 0 to n/2 describe it fully.
        // Filling with NAN makes a bin that forwardReal leaves unwritten fail, since EXPECT_NEAR
        // does not accept NaN.
        std::vector<double> re(static_cast<size_t>(n / 2 + 1), NAN), im(static_cast<size_t>(n / 2 + 1), NAN);
        fft.forwardReal(x, re, im);
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(re[static_cast<size_t>(k)], expected[static_cast<size_t>(k)].real(), tolerance(static_cast<size_t>(n))) << n << " bin " << k;
            EXPECT_NEAR(im[static_cast<size_t>(k)], expected[static_cast<size_t>(k)].imag(), tolerance(static_cast<size_t>(n))) << n << " bin " << k;
        }
    }
}

TEST(FftTest, InverseReal_AfterForwardReal_ReturnsInput)
{
    for (int n : {2, 4, 16, 512}) {
        Fft fft(n);
        const std::vector<double> x = randomSignal(static_cast<size_t>(n), 6);
        std::vector<double> re(static_cast<size_t>(n / 2 + 1)), im(static_cast<size_t>(n / 2 + 1)), back(static_cast<size_t>(n), NAN);
        fft.forwardReal(x, re, im);
        // The half spectrum goes in as forwardReal left it, so this checks that both sides agree
        // on the layout and that the round trip has unit gain, down to the smallest size of 2.
        fft.inverseReal(re, im, back);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(back[i], x[i], 1e-9) << n << " sample " << i;
    }
}

TEST(FftTest, MagnitudeSpectrum_ShortInput_ZeroPadsAndMatchesDft)
{
    Fft fft(16);
    const std::vector<double> x = randomSignal(10, 7);
    std::vector<double> padded = x;
    // The transform size is 16 but only 10 samples are passed, so the reference gets six explicit
    // zeros to stand for the padding expected inside magnitudeSpectrum.
    padded.resize(16, 0.0);
    const auto expected = referenceDft(padded, std::vector<double>(16, 0.0));
    const std::vector<double> mag = fft.magnitudeSpectrum(x);
    ASSERT_EQ(mag.size(), 9u);
    for (size_t k = 0; k < mag.size(); ++k) EXPECT_NEAR(mag[k], std::abs(expected[k]), 1e-9);
}

TEST(FftTest, EvenReal_RandomHalves_MatchesDirectDftOfMirroredSequence)
{
    for (int n : {1, 2, 4, 8, 16, 512, 1024}) {
        Fft fft(n);
        const size_t half = static_cast<size_t>(n / 2);
        const std::vector<double> y = randomSignal(half + 1, 8);
        std::vector<double> x(static_cast<size_t>(n));
        // Builds the full even sequence from its half. For n = 8 the five values become y0 y1 y2
        // y3 y4 y3 y2 y1, and for n = 1 only y0 is used.
        for (size_t k = 0; k < x.size(); ++k) x[k] = y[std::min(k, x.size() - k)];
        const auto expected = referenceDft(x, std::vector<double>(x.size(), 0.0));
        std::vector<double> out(half + 1, NAN);
        fft.evenReal(y, out, 0.5);
        std::vector<double> inPlace = y; // the same array as input and output
        // Input and output share storage here, so evenReal must not overwrite a value it still has
        // to read. The result is compared with the separate-buffer run to within a few units in
        // the last place.
        fft.evenReal(inPlace, inPlace, 0.5);
        for (size_t q = 0; q <= half; ++q) {
            // The spectrum of a real even sequence is itself real and even, so comparing the real
            // parts of bins 0 to n/2 is enough. The 0.5 is the scale argument given to evenReal.
            EXPECT_NEAR(out[q], 0.5 * expected[q].real(), tolerance(static_cast<size_t>(n))) << n << " bin " << q;
            EXPECT_DOUBLE_EQ(inPlace[q], out[q]) << n << " bin " << q;
        }
    }
}

TEST(FftTest, ForwardReal_ShortInput_SameAsZeroPadded)
{
    for (int n : {2, 16, 512}) {
        Fft fft(n);
        for (size_t m : {size_t{0}, size_t{1}, size_t{5}, static_cast<size_t>(n / 2), static_cast<size_t>(n - 1)}) {
            // The fixed lengths 1 and 5 do not suit every size: with n = 2 a prefix of 5 samples
            // would run past the padded array.
            if (m > static_cast<size_t>(n)) continue;
            std::vector<double> padded = randomSignal(static_cast<size_t>(n), 9);
            std::fill(padded.begin() + static_cast<std::ptrdiff_t>(m), padded.end(), 0.0);
            const size_t bins = static_cast<size_t>(n / 2 + 1);
            std::vector<double> re(bins), im(bins), shortRe(bins, NAN), shortIm(bins, NAN);
            fft.forwardReal(padded, re, im);
            fft.forwardReal(std::span<const double>(padded).first(m), shortRe, shortIm);
            for (size_t k = 0; k < bins; ++k) {
                // Exact equality, not a tolerance: leaving out the zero tail may save work but
                // must not change the computed values.
                EXPECT_EQ(shortRe[k], re[k]) << n << " m " << m << " bin " << k;
                EXPECT_EQ(shortIm[k], im[k]) << n << " m " << m << " bin " << k;
            }
        }
    }
}

// Four lanes (where the CPU has AVX) and two give the same bits, every size and direction.
TEST(FftTest, FourLanesAndTwo_GiveTheSameBits)
{
    // The lane setting lives outside any Fft object and outlasts this test, so it is saved here
    // and put back at the end. Otherwise later tests in the same process would run with whatever
    // the last loop pass chose.
    const bool cpuDefault = dsp_detail::wideLanes();
    dsp_detail::setWideLanes(true);
    if (!dsp_detail::wideLanes()) GTEST_SKIP() << "no AVX on this CPU";
    struct Outputs {
        std::vector<double> re, im, realRe, realIm, back;
    };
    // Runs the whole chain of calls at one lane width. The setting is made before the Fft is
    // built, and the fixed seeds give both widths identical input, so a difference can only come
    // from the lanes.
    auto run = [](bool wide, int n) {
        dsp_detail::setWideLanes(wide);
        Fft fft(n);
        Outputs o{randomSignal(static_cast<size_t>(n), 21), randomSignal(static_cast<size_t>(n), 22), {}, {}, {}};
        fft.transform(o.re, o.im);
        fft.inverse(o.re, o.im);
        // The second forward pass starts from the rounded result of the inverse, so the arrays
        // compared at the end depend on both directions.
        fft.transform(o.re, o.im);
        const size_t bins = static_cast<size_t>(n / 2 + 1);
        o.realRe.assign(bins, 0.0);
        o.realIm.assign(bins, 0.0);
        fft.forwardReal(randomSignal(static_cast<size_t>(n), 23), o.realRe, o.realIm);
        o.back.assign(static_cast<size_t>(n), 0.0);
        if (n >= 2) fft.inverseReal(o.realRe, o.realIm, o.back);
        return o;
    };
    auto sameBits = [](const std::vector<double> &a, const std::vector<double> &b) {
        // memcmp is stricter than comparing with ==: it tells +0 from -0, and it accepts NaNs only
        // when their bits match.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    // Starts at 2, where there are fewer values than four lanes can hold, so sizes too small for
    // the wide path are compared too.
    for (int n = 2; n <= 16384; n *= 2) {
        const Outputs two = run(false, n), four = run(true, n);
        EXPECT_TRUE(sameBits(two.re, four.re) && sameBits(two.im, four.im)) << n << " complex";
        EXPECT_TRUE(sameBits(two.realRe, four.realRe) && sameBits(two.realIm, four.realIm)) << n << " real";
        EXPECT_TRUE(sameBits(two.back, four.back)) << n << " inverse real";
    }
    dsp_detail::setWideLanes(cpuDefault);
}
