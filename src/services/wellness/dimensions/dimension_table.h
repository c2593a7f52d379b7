// SPDX-License-Identifier: MIT
// The seven wellness dimensions, declared once: key, scoring order, which way is good news, the
// reading hint, the label each screen shows, and the orders the screens list them in. Every
// other place names a dimension by `Dimension`, takes its key and labels from here and its
// count from kDimensionCount. A new dimension is an enumerator and a row here; the build then
// asks for its place in each order below, its texts (dimension_texts.h) and its scorer
// (dimension_scorers.h).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// In scoring order: every walk over all dimensions follows it.
enum class Dimension {
    energy,
    stress,
    confidence,
    fatigue,
    vocalStrain,
    articulation,
    breathing,
};

enum class DimensionPolarity {
    positive,    // better when higher
    inverse,     // better when lower
    descriptive, // neither: any key outside the seven dimensions
};

struct DimensionRow {
    Dimension id;
    std::string_view key;
    DimensionPolarity polarity;
    std::string_view hint;       // how to read the scale
    std::string_view title;      // gauges, chips, readings, the live panel ("Vocal Strain")
    std::string_view plainLabel; // the dashboard: markers, filters, the hour chart ("Vocal strain")
    std::string_view shortLabel; // the correlation matrix's rows and columns ("Strain")
    bool compactPanel;           // one of the rows of the compact live panel
};

inline constexpr auto kDimensions = std::to_array<DimensionRow>({
    {Dimension::energy, "energy", DimensionPolarity::positive, "Higher = more activated", "Energy", "Energy", "Energy", true},
    {Dimension::stress, "stress", DimensionPolarity::inverse, "Higher = more pressure", "Stress", "Stress", "Stress", true},
    {Dimension::confidence, "confidence", DimensionPolarity::positive, "Higher = more decisive", "Confidence", "Confidence",
     "Conf", false},
    {Dimension::fatigue, "fatigue", DimensionPolarity::inverse, "Higher = more tired", "Fatigue", "Fatigue", "Fatigue", true},
    {Dimension::vocalStrain, "vocal_strain", DimensionPolarity::inverse, "Higher = more strained", "Vocal Strain",
     "Vocal strain", "Strain", false},
    {Dimension::articulation, "articulation", DimensionPolarity::positive, "Higher = clearer", "Speech Clarity",
     "Articulation", "Artic", false},
    {Dimension::breathing, "breathing", DimensionPolarity::positive, "Higher = calmer, fuller breaths", "Breathing",
     "Breathing", "Breath", false},
});
inline constexpr int kDimensionCount = static_cast<int>(kDimensions.size());

// Whether a table indexed by Dimension has one row per dimension, row i the i-th dimension's.
constexpr bool rowsFollowDimensionOrder(const auto &rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].id) != i) return false;
    return rows.size() == kDimensions.size();
}
static_assert(rowsFollowDimensionOrder(kDimensions), "kDimensions rows must stand in Dimension order");

constexpr const DimensionRow &dimensionRow(Dimension d) { return kDimensions[static_cast<std::size_t>(d)]; }
constexpr std::string_view dimensionKey(Dimension d) { return dimensionRow(d).key; }

// The dimension of a key; none for any other key.
constexpr std::optional<Dimension> dimensionOf(std::string_view key)
{
    for (const DimensionRow &row : kDimensions)
        if (row.key == key) return row.id;
    return std::nullopt;
}
// The row of a key; null for any other key.
constexpr const DimensionRow *dimensionRowOf(std::string_view key)
{
    const auto d = dimensionOf(key);
    return d ? &dimensionRow(*d) : nullptr;
}

using DimensionOrder = std::array<Dimension, kDimensionCount>;

// Whether an order lists every dimension once (an entry it leaves out would read as the first
// dimension again).
constexpr bool listsEveryDimensionOnce(const DimensionOrder &order)
{
    std::array<bool, kDimensionCount> seen{};
    for (const Dimension d : order) {
        const auto i = static_cast<std::size_t>(d);
        if (i >= seen.size() || seen[i]) return false;
        seen[i] = true;
    }
    return true;
}

// The dashboard's markers (rows of the matrix, day rows, triage); it starts with stress.
inline constexpr DimensionOrder kDashboardOrder{Dimension::stress,  Dimension::confidence,  Dimension::energy,
                                                Dimension::fatigue, Dimension::vocalStrain, Dimension::articulation,
                                                Dimension::breathing};
// A check-in's marker gauges, and the order in-range gauges keep.
inline constexpr DimensionOrder kGaugeOrder{Dimension::fatigue,     Dimension::energy,       Dimension::stress,
                                            Dimension::confidence,  Dimension::vocalStrain,  Dimension::articulation,
                                            Dimension::breathing};
// The live panel's rows when expanded; compact, the rows marked compactPanel in this order.
inline constexpr DimensionOrder kLivePanelOrder{Dimension::energy,     Dimension::stress,       Dimension::fatigue,
                                                Dimension::confidence, Dimension::articulation, Dimension::vocalStrain,
                                                Dimension::breathing};
static_assert(listsEveryDimensionOnce(kDashboardOrder), "kDashboardOrder lists every dimension once");
static_assert(listsEveryDimensionOnce(kGaugeOrder), "kGaugeOrder lists every dimension once");
static_assert(listsEveryDimensionOnce(kLivePanelOrder), "kLivePanelOrder lists every dimension once");

// The dashboard's filter chips: the zone chart's markers, and the hour chart's factors (the hour
// chart names only these by their label; any other key by itself).
inline constexpr std::array<Dimension, 5> kZoneChips{Dimension::stress, Dimension::confidence, Dimension::energy,
                                                     Dimension::fatigue, Dimension::breathing};
inline constexpr std::array<Dimension, 5> kHourFactorChips{Dimension::breathing, Dimension::energy, Dimension::stress,
                                                           Dimension::fatigue, Dimension::vocalStrain};

// The key at each position of an order.
constexpr std::array<std::string_view, kDimensionCount> keysIn(const DimensionOrder &order)
{
    std::array<std::string_view, kDimensionCount> keys{};
    for (std::size_t i = 0; i < order.size(); ++i) keys[i] = dimensionKey(order[i]);
    return keys;
}

// Pairs the correlation matrix rings as sharing inputs: every pair among confidence, energy,
// fatigue and breathing, as the matrix was designed. The scorers' formulas share inputs between
// other pairs too (tests/services/wellness/dimensions/dimension_table_test.cpp derives them).
inline constexpr std::array<std::pair<Dimension, Dimension>, 6> kMatrixSharedInputPairs{{
    {Dimension::confidence, Dimension::energy},
    {Dimension::confidence, Dimension::fatigue},
    {Dimension::energy, Dimension::fatigue},
    {Dimension::breathing, Dimension::confidence},
    {Dimension::breathing, Dimension::energy},
    {Dimension::breathing, Dimension::fatigue},
}};
