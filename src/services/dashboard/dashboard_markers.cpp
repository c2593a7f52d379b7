// SPDX-License-Identifier: MIT
#include "services/dashboard/dashboard_markers.h"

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
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLabels{{
        {"stress", "Stress"},
        {"confidence", "Confidence"},
        {"energy", "Energy"},
        {"fatigue", "Fatigue"},
        {"vocal_strain", "Vocal strain"},
        {"articulation", "Articulation"},
        {"breathing", "Breathing"},
    }};
    for (const auto &[k, label] : kLabels)
        if (k == key) return std::string(label);
    return std::string(key);
}

bool lowerIsBetter(std::string_view key)
{
    return key == "stress" || key == "fatigue" || key == "vocal_strain";
}
