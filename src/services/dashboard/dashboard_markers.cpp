// SPDX-License-Identifier: MIT
#include "services/dashboard/dashboard_markers.h"

// Looks markers up by key, with linear scans of the marker list and the means and through
// dimensionRowOf for label and polarity; an unknown key gives -1, none, the key itself or false,
// not an error.
int dashboardMarkerIndex(std::string_view key)
{
    for (int i = 0; i < kDashboardMarkerCount; ++i)
        if (kDashboardMarkers[i] == key) return i;
    return -1;
}

std::optional<double> meanFor(const MarkerMeans &means, std::string_view key)
{
    for (const auto &[k, v] : means)
        if (k == key) return v;
    return std::nullopt;
}

std::string dashboardMarkerLabel(std::string_view key)
{
    const DimensionRow *row = dimensionRowOf(key);
    return std::string(row ? row->plainLabel : key);
}

bool lowerIsBetter(std::string_view key)
{
    const DimensionRow *row = dimensionRowOf(key);
    return row && row->polarity == DimensionPolarity::inverse;
}
