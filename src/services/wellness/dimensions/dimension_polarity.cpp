// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/dimension_polarity.h"

// Looks up a dimension's polarity and turns a band into a tone or verb for display. Keys without a
// table row count as descriptive, so their tone stays neutral, yet trendVerb still gives them a
// verb.
DimensionPolarity polarityFor(std::string_view key)
{
    const DimensionRow *row = dimensionRowOf(key);
    return row ? row->polarity : DimensionPolarity::descriptive;
}

std::string_view toneFor(std::string_view key, std::optional<std::string_view> band)
{
    const auto polarity = polarityFor(key);
    if (!band || *band == "steady" || polarity == DimensionPolarity::descriptive) return "neutral";
    // Any band left here other than "up" is treated as a fall.
    const bool up = *band == "up";
    if (polarity == DimensionPolarity::inverse) return up ? "gentle" : "good";
    return up ? "good" : "gentle";
}

std::string_view trendVerb(std::string_view key, std::optional<std::string_view> band)
{
    if (band && *band == "down") return polarityFor(key) == DimensionPolarity::inverse ? "eased" : "dipped";
    return "climbed";
}

std::optional<std::string_view> polarityHintFor(std::string_view key)
{
    const DimensionRow *row = dimensionRowOf(key);
    if (!row) return std::nullopt;
    return row->hint;
}
