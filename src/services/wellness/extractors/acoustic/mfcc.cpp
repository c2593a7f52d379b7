// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/mfcc.h"

#include "services/wellness/extractors/acoustic/frame_measures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace acoustic {

// Turns a magnitude spectrum into cepstral coefficients using tables built once. The constructor
// spaces the filter edges evenly in mel with hzToMel and melToHz, then stores each triangle's
// weights and the cosine table. coefficients() only reads those tables, going from filter energies
// to logarithms to cosine sums, so the spectrum should come from the transform size given to the
// constructor. mfccVariability() then measures how much such vectors differ across frames.
double Mfcc::hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double Mfcc::melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

Mfcc::Mfcc(int n)
{
    // 28 points evenly spaced in mel from 0 to 8000 Hz, each rounded to a bin (halves away from 0).
    constexpr int points = kMfccFilters + 2;
    const double melTop = hzToMel(kSampleRateHz / 2.0);
    std::array<int, points> bins{};
    for (int i = 0; i < points; ++i) {
        const double hz = melToHz(i * melTop / (points - 1));
        // For n = 512 the last point, 8000 Hz, lands on bin 256. The clamp keeps rounding from
        // passing the last bin, n/2.
        bins[static_cast<size_t>(i)] = std::clamp(static_cast<int>(std::round(hz * n / kSampleRateHz)), 0, n / 2);
    }
    for (int j = 1; j <= kMfccFilters; ++j) {
        // The fields are filled in declaration order: end, peak, start. Neighbouring triangles
        // overlap, each one's peak being the next one's start.
        Filter f{bins[static_cast<size_t>(j + 1)], bins[static_cast<size_t>(j)], bins[static_cast<size_t>(j - 1)]};
        std::vector<double> w;
        for (int b = f.start; b <= f.end; ++b) {
            // For start 10, peak 12 and end 15 the weights are 0, 0.5, 1, 2/3, 1/3, 0. Low filters
            // can round start and peak to the same bin; weight 1 there avoids 0/0.
            if (b <= f.peak) w.push_back(f.peak == f.start ? 1.0 : static_cast<double>(b - f.start) / (f.peak - f.start));
            else w.push_back(f.end == f.peak ? 1.0 : static_cast<double>(f.end - b) / (f.end - f.peak));
        }
        _filters.push_back(f);
        _weights.push_back(std::move(w));
    }
    for (int i = 1; i <= kMfccCoefficients; ++i) {
        for (int m = 0; m < kMfccFilters; ++m) {
            // Row i − 1 holds coefficient i, as the 0th, a plain sum of the log energies, is
            // skipped.
            _dct[static_cast<size_t>(i - 1)][static_cast<size_t>(m)] = std::cos(i * std::numbers::pi * (m + 0.5) / kMfccFilters);
        }
    }
}

bool Mfcc::coefficients(std::span<const double> magnitudes, MfccVector &out) const
{
    std::array<double, kMfccFilters> logEnergy{};
    bool any = false;
    const int bins = static_cast<int>(magnitudes.size());
    for (size_t j = 0; j < _filters.size(); ++j) {
        const Filter &f = _filters[j];
        const std::vector<double> &w = _weights[j];
        double e = 0.0;
        const int last = std::min(f.end, bins - 1);
        for (int b = f.start; b <= last; ++b) {
            const double mag = magnitudes[static_cast<size_t>(b)];
            // Weights are stored from the filter's own first bin, hence the offset by f.start.
            e += w[static_cast<size_t>(b - f.start)] * mag * mag;
        }
        any = any || e > 0.0;
        // The small floor keeps the logarithm finite for an empty filter. It also hides silence,
        // which is why any is tracked on the raw energy.
        logEnergy[j] = std::log(e + 1e-9);
    }
    // Returns before out is written, so on false it keeps its earlier contents.
    if (!any) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        double c = 0.0;
        for (size_t m = 0; m < logEnergy.size(); ++m) c += _dct[i][m] * logEnergy[m];
        out[i] = c;
    }
    return true;
}

std::optional<MfccVector> Mfcc::coefficients(std::span<const double> magnitudes) const
{
    MfccVector out{};
    if (!coefficients(magnitudes, out)) return std::nullopt;
    return out;
}

std::optional<double> mfccVariability(std::span<const MfccVector> vectors)
{
    const size_t n = vectors.size();
    if (n < 3) return std::nullopt;
    double sumSd = 0.0;
    for (size_t c = 0; c < kMfccCoefficients; ++c) {
        double mean = 0.0;
        for (const MfccVector &v : vectors) mean += v[c];
        mean /= static_cast<double>(n);
        double ss = 0.0;
        for (const MfccVector &v : vectors) ss += (v[c] - mean) * (v[c] - mean);
        // Each coefficient's deviation is taken around its own mean, so a constant difference in
        // level between coefficients adds no spread.
        sumSd += std::sqrt(ss / static_cast<double>(n - 1));
    }
    return sumSd / kMfccCoefficients;
}

} // namespace acoustic
