// SPDX-License-Identifier: MIT
// The steps of one marker's qualification, exposed for tests.
#pragma once

#include "services/wellness/dimensions/dimension_table.h"
#include "utils/text/json.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qualification {

enum class Polarity {
    up,
    down
};

struct MarkerSpec {
    std::string_view key;
    Polarity polarity;
};

// Stress and fatigue are bad when high, confidence and breathing when low.
inline constexpr MarkerSpec kMarkers[] = {
    {dimensionKey(Dimension::stress), Polarity::up},
    {dimensionKey(Dimension::fatigue), Polarity::up},
    {dimensionKey(Dimension::confidence), Polarity::down},
    {dimensionKey(Dimension::breathing), Polarity::down},
};

// The usable values of `key` in frame order, each ÷ 100 clamped to 0..1. Frames that are not
// objects, lack "m", or hold a non-number (booleans included) or a non-finite value give none.
std::vector<double> samplesFor(const std::vector<Json> &frames, const std::string &key);

// How far a sample lies into the bad band, 0..1: above 2/3 for up, below 1/3 for down.
double excessOf(double sample, Polarity polarity);

// The last ceil(0.2 · n) elements (at least 1, at most n).
std::span<const double> tailOf(std::span<const double> values);

// Drift in the bad direction between the mean of the first and of the last ceil(n/4) samples,
// × 6, clamped to 0..1; 0 for fewer than two samples.
double trendScore(std::span<const double> samples, Polarity polarity);

// True only for a boolean true at "markers" → key → "qualified".
bool qualifiedIn(const Json &earlier, const std::string &key);

} // namespace qualification
