// SPDX-License-Identifier: MIT
// Statistics helpers of the per-frame aggregation, exposed for tests.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace acoustic::detail {

// Mean of the values, none when empty.
std::optional<double> mean(std::span<const double> values);
// Sample standard deviation (divisor n − 1), none for fewer than 2 values.
std::optional<double> sampleStddev(std::span<const double> values);
// Centred moving average over radius values either side, the window cut at both ends.
std::vector<double> movingAverage(std::span<const double> values, int radius = 3);

} // namespace acoustic::detail
