// SPDX-License-Identifier: MIT
// Mann-Kendall trend test (Mann 1945, Kendall 1975) on a series in time order: the S statistic,
// Kendall's tau and a two-sided p-value from the normal approximation without tie correction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace stats {

struct MannKendallResult {
    double tau = 0;     // S / (n(n − 1) / 2), in −1..1
    double p = 1;       // two-sided p-value
    std::int64_t s = 0; // Σ over pairs j < k of sign(x_k − x_j)
};

inline constexpr std::size_t kMannKendallMinValues = 3;

// Over the finite values, in order (NaN and infinities are dropped); none with fewer than 3.
// var(S) = n(n − 1)(2n + 5) / 18; z = (S − 1)/√var for S > 0, (S + 1)/√var for S < 0, 0 for S = 0;
// p = 2 (1 − Φ(|z|)).
std::optional<MannKendallResult> mannKendall(std::span<const double> values);

// Standard normal distribution function through erf by Abramowitz & Stegun 7.1.26
// (absolute error of erf below 1.5e-7).
double _normalCdf(double x);

} // namespace stats
