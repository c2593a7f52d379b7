// SPDX-License-Identifier: MIT
// Mel-frequency cepstral coefficients 1 … 12 of a magnitude spectrum: 26 triangular mel filters
// over 0 … 8000 Hz on the power spectrum, natural-log energies, an unscaled DCT-II.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace acoustic {

inline constexpr int kMfccFilters = 26;
inline constexpr int kMfccCoefficients = 12;
using MfccVector = std::array<double, kMfccCoefficients>;

class Mfcc
{
public:
    // One triangle, in spectrum bin indices.
    struct Filter {
        int end = 0;
        int peak = 0;
        int start = 0;
    };

    // n is the transform size (512); spectra then have n/2 + 1 bins.
    explicit Mfcc(int n = 512);

    // Coefficients 1 … 12 (the 0th is not computed) of a magnitude spectrum; bins a filter
    // reaches beyond the spectrum's end are left out. None (false) when every filter energy is 0
    // (silence). Does not allocate.
    bool coefficients(std::span<const double> magnitudes, MfccVector &out) const;
    std::optional<MfccVector> coefficients(std::span<const double> magnitudes) const;

    const std::vector<Filter> &filters() const { return _filters; }

    static double hzToMel(double hz);
    static double melToHz(double mel);

private:
    std::vector<Filter> _filters;
    std::vector<std::vector<double>> _weights; // per filter, bins start … end
    std::array<std::array<double, kMfccFilters>, kMfccCoefficients> _dct;
};

// Mean over the 12 coefficients of their sample standard deviation (divisor n − 1) across the
// vectors, in natural-log energy units; none for fewer than 3 vectors.
std::optional<double> mfccVariability(std::span<const MfccVector> vectors);

} // namespace acoustic
