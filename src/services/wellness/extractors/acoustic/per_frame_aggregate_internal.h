// SPDX-License-Identifier: MIT
// Smoothing step of the per-frame aggregation, exposed for tests.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace acoustic::detail {

// Centred moving average over radius values either side, the window cut at both ends.
std::vector<double> movingAverage(std::span<const double> values, int radius = 3);

} // namespace acoustic::detail
