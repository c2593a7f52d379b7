// SPDX-License-Identifier: MIT
// Theil-Sen estimator (Theil 1950, Sen 1968): the median of the pairwise slopes, a line fit that
// a few outlying points cannot drag.
#pragma once

#include <span>

namespace stats {

// The median of (y_j − y_i) / (x_j − x_i) over all pairs i < j with x_j ≠ x_i (the mean of the
// two middle slopes for an even count); 0 when there is no such pair. x and y are read up to the
// shorter length; pairs whose slope is not finite are left out.
double _theilSenSlope(std::span<const double> x, std::span<const double> y);

} // namespace stats
