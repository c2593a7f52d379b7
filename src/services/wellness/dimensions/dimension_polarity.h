// SPDX-License-Identifier: MIT
// Which way is good news for each dimension, and the small texts derived from it that gauges,
// chips and insight cards show.
#pragma once

#include <array>
#include <optional>
#include <string_view>

enum class DimensionPolarity {
    positive,    // better when higher
    inverse,     // better when lower
    descriptive, // neither: any key outside the seven dimensions
};

struct DimensionHintRow {
    std::string_view key;
    DimensionPolarity polarity;
    std::string_view hint;
};

inline constexpr std::array<DimensionHintRow, 7> kDimensionHints{{
    {"energy", DimensionPolarity::positive, "Higher = more activated"},
    {"stress", DimensionPolarity::inverse, "Higher = more pressure"},
    {"confidence", DimensionPolarity::positive, "Higher = more decisive"},
    {"fatigue", DimensionPolarity::inverse, "Higher = more tired"},
    {"vocal_strain", DimensionPolarity::inverse, "Higher = more strained"},
    {"articulation", DimensionPolarity::positive, "Higher = clearer"},
    {"breathing", DimensionPolarity::positive, "Higher = calmer, fuller breaths"},
}};

DimensionPolarity polarityFor(std::string_view key);
// "good", "gentle" or "neutral": neutral without a band, for "steady" and for descriptive keys;
// otherwise good when the band moved the favourable way.
std::string_view toneFor(std::string_view key, std::optional<std::string_view> band);
// "eased" for an inverse dimension going "down", "dipped" for any other going "down", else "climbed".
std::string_view trendVerb(std::string_view key, std::optional<std::string_view> band);
// The reading hint of a dimension ("Higher = clearer"); none for other keys.
std::optional<std::string_view> polarityHintFor(std::string_view key);
