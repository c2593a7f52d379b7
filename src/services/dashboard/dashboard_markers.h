// SPDX-License-Identifier: MIT
// The dashboard's fixed marker order (it starts with stress, unlike the scoring order) and the
// per-marker value and mean containers every dashboard computation walks in that order.
#pragma once

#include "services/wellness/dimensions/dimension_table.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::array<std::string_view, kDimensionCount> kDashboardMarkers = keysIn(kDashboardOrder);
inline constexpr int kDashboardMarkerCount = static_cast<int>(kDashboardMarkers.size());

// Position of a key in kDashboardMarkers; -1 for any other key.
int dashboardMarkerIndex(std::string_view key);

// One window's values, indexed by kDashboardMarkers position; none where the marker is absent.
using MarkerValues = std::array<std::optional<double>, kDashboardMarkerCount>;

// Marker key to mean, in insertion order; a marker without data is absent (never 0).
using MarkerMeans = std::vector<std::pair<std::string, double>>;

// The mean stored for a key; none when absent.
std::optional<double> meanFor(const MarkerMeans &means, std::string_view key);

// Display names of the markers ("Vocal strain"); the key itself for an unknown key.
std::string dashboardMarkerLabel(std::string_view key);
// Markers where a lower value is the better one (the inverse dimensions: stress, fatigue, vocal
// strain).
bool lowerIsBetter(std::string_view key);
