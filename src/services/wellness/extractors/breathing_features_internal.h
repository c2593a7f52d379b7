// SPDX-License-Identifier: MIT
// Steps of the breathing features, exposed for tests.
#pragma once

#include "services/wellness/extractors/breathing_features.h"

#include <optional>
#include <span>
#include <vector>

namespace breathing_detail {

// Runs of frames at or below the threshold between first and last that a voiced frame closes.
std::vector<FrameSpan> _gapsFromRms(std::span<const double> frameRms, int first, int last, double threshold);

// Least-squares slope of y over t; none for fewer than 6 points or a degenerate time axis.
std::optional<double> _slope(std::span<const double> t, std::span<const double> y);

} // namespace breathing_detail
