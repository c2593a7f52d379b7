// SPDX-License-Identifier: MIT
#include "services/patterns/stats/sample_stats.h"

#include <cmath>

// Computes the mean and the spread of a sample, the spread building on the mean.
std::optional<double> sampleMean(std::span<const double> values)
{
    if (values.empty()) return std::nullopt;
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

std::optional<double> sampleStdDev(std::span<const double> values)
{
    if (values.size() < 2) return std::nullopt;
    const double m = *sampleMean(values);
    double ss = 0.0;
    for (double v : values) ss += (v - m) * (v - m);
    // For 2, 4, 6 the mean is 4 and the squares sum to 8, so 8 / 2 gives a deviation of 2.
    return std::sqrt(ss / static_cast<double>(values.size() - 1));
}
