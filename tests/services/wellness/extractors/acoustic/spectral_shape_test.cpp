// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/spectral_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace acoustic;

namespace {

// Checks spectral tilt, alpha ratio and Hammarberg index on spectra built by formula or by hand,
// so the expected decibel values follow from arithmetic. The helper spectrum evaluates a level
// function at each of 257 bins, using the bin width below.
constexpr double kHzPerBin = 31.25;

std::vector<double> spectrum(double (*level)(double hz))
{
    std::vector<double> mag(257);
    for (size_t k = 0; k < mag.size(); ++k) mag[k] = level(static_cast<double>(k) * kHzPerBin);
    return mag;
}

} // namespace

TEST(SpectralShapeTest, FlatSpectrum_KnownTiltAndAlpha)
{
    const std::vector<double> flat(257, 2.0);
    EXPECT_NEAR(*spectralTilt(flat), 0.0, 1e-9);
    // The ratio compares summed band power, not the mean, so even a flat spectrum gives about 6.16
    // dB.
    EXPECT_NEAR(*alphaRatioFromMag(flat), 10 * std::log10(128.0 / 31.0), 1e-9); // bins 33…160 vs 2…32
    EXPECT_NEAR(*hammarbergFromMag(flat), 0.0, 1e-12);
}

TEST(SpectralShapeTest, SpectralTilt_ExponentialRolloff_GivesItsSlope)
{
    // |X| = 10^(−6·f_kHz / 20): −6 dB per kHz exactly.
    const std::vector<double> mag = spectrum([](double hz) { return std::pow(10.0, -6.0 * hz / 1000.0 / 20.0) * 1000.0; });
    // The factor 1000 raises every bin by 60 dB, which shifts the fitted line without changing its
    // slope.
    EXPECT_NEAR(*spectralTilt(mag), -6.0, 1e-9);
}

TEST(SpectralShapeTest, Hammarberg_PeaksInBothBands_RatioOfPeakPowers)
{
    std::vector<double> mag(257, 1.0);
    mag[20] = 100.0; // 625 Hz
    mag[100] = 10.0; // 3125 Hz
    mag[200] = 1000.0; // 6250 Hz: above 5 kHz, ignored
    // 20·log10(100 / 10) is 20 dB; counting bin 200 would turn it into −20 dB.
    EXPECT_NEAR(*hammarbergFromMag(mag), 20.0, 1e-9);
}

TEST(SpectralShapeTest, EmptyBands_None)
{
    // Bins above 2 kHz are zero, so the ratio has no upper peak to divide by.
    const std::vector<double> lowOnly = spectrum([](double hz) { return hz <= 2000 ? 1.0 : 0.0; });
    EXPECT_FALSE(hammarbergFromMag(lowOnly).has_value());
    const std::vector<double> zeros(257, 0.0);
    EXPECT_FALSE(alphaRatioFromMag(zeros).has_value());
    EXPECT_FALSE(hammarbergFromMag(zeros).has_value());
    EXPECT_FALSE(spectralTilt(zeros).has_value());
    EXPECT_FALSE(spectralTilt(std::vector<double>{1, 1, 1}).has_value());
    EXPECT_FALSE(alphaRatioFromMag(std::vector<double>{1}).has_value());
}
