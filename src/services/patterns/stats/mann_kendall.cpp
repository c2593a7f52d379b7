// SPDX-License-Identifier: MIT
#include "services/patterns/stats/mann_kendall.h"

#include <cmath>
#include <vector>

namespace stats {

// Tests a series for a monotonic trend by comparing each value with all later ones, so the time
// grows with the square of the length. _normalCdf turns the resulting z into the p-value.
std::optional<MannKendallResult> mannKendall(std::span<const double> values)
{
    std::vector<double> x;
    x.reserve(values.size());
    for (const double v : values) {
        if (std::isfinite(v)) x.push_back(v);
    }
    const auto n = static_cast<std::int64_t>(x.size());
    if (x.size() < kMannKendallMinValues) return std::nullopt;

    std::int64_t s = 0;
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
        for (std::size_t k = j + 1; k < x.size(); ++k) {
            // Ties leave S alone but still count among the pairs that divide tau.
            if (x[k] > x[j]) ++s;
            else if (x[k] < x[j]) --s;
        }
    }

    const double nd = static_cast<double>(n);
    const double variance = nd * (nd - 1) * (2 * nd + 5) / 18.0;
    double z = 0;
    // Moves S one step towards zero, as S is discrete and the normal curve is not. For 1, 2, 3: S
    // = 3, variance 3.67, z = 1.04, p about 0.30.
    if (s > 0) z = (static_cast<double>(s) - 1) / std::sqrt(variance);
    else if (s < 0) z = (static_cast<double>(s) + 1) / std::sqrt(variance);

    MannKendallResult result;
    result.s = s;
    result.p = 2 * (1 - _normalCdf(std::abs(z)));
    result.tau = static_cast<double>(s) / (nd * (nd - 1) / 2);
    return result;
}

double _normalCdf(double x)
{
    const double a = std::abs(x) / std::sqrt(2.0);
    const double t = 1 / (1 + 0.3275911 * a);
    const double poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
    const double erf = 1 - poly * std::exp(-a * a);
    return x >= 0 ? (1 + erf) / 2 : (1 - erf) / 2;
}

} // namespace stats
