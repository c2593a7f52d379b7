// SPDX-License-Identifier: MIT
#include "services/patterns/stats/theil_sen.h"

#include "services/patterns/stats/nan_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace stats {

// Collects the slope of every usable pair of points, sorts them and takes the middle, so time and
// memory grow with the square of the length.
double _theilSenSlope(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<double> slopes;
    slopes.reserve(n * (n > 0 ? n - 1 : 0) / 2);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (x[j] == x[i]) continue;
            const double slope = (y[j] - y[i]) / (x[j] - x[i]);
            if (std::isfinite(slope)) slopes.push_back(slope);
        }
    }
    if (slopes.empty()) return 0;
    std::sort(slopes.begin(), slopes.end(), nanLastLess);
    const std::size_t mid = slopes.size() / 2;
    // Points (0, 0), (1, 1), (3, 9) give slopes 1, 3 and 4, hence 3. For an even count, mid is the
    // upper of the two middle slopes.
    return slopes.size() % 2 == 1 ? slopes[mid] : (slopes[mid - 1] + slopes[mid]) / 2;
}

} // namespace stats
