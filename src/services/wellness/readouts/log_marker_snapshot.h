// SPDX-License-Identifier: MIT
// The marker gauges of one check-in (its snapshot page, and the markers of its cloud document):
// one gauge per dimension with a level, ordered by how far each level lies outside the middle
// third, the in-range ones in the fixed gauge order.
#pragma once

#include "services/wellness/dimensions/dimension_table.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MarkerGaugeData {
    std::string key;                 // dimension key ("energy", …)
    std::string name;                // display title
    double value = 0.5;              // level 0..1
    std::optional<std::string> band; // "up", "down", "steady"; none for a first reading

    friend bool operator==(const MarkerGaugeData &, const MarkerGaugeData &) = default;
};

struct LogMarkerSnapshot {
    std::vector<MarkerGaugeData> gauges; // never empty
};

struct GaugeOrderRow {
    std::string_view key;
    std::string_view name;
};

constexpr std::array<GaugeOrderRow, kDimensionCount> gaugeRowsOf(const DimensionOrder &order)
{
    std::array<GaugeOrderRow, kDimensionCount> rows{};
    for (std::size_t i = 0; i < order.size(); ++i) rows[i] = {dimensionKey(order[i]), dimensionRow(order[i]).title};
    return rows;
}

// The order gauges are built in and in-range gauges are listed in, with the names of gauges built
// from session frames.
inline constexpr std::array<GaugeOrderRow, kDimensionCount> gaugeOrder = gaugeRowsOf(kGaugeOrder);
