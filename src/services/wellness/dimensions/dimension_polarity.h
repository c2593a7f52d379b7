// SPDX-License-Identifier: MIT
// Which way is good news for a dimension key (dimension_table.h), and the small texts derived
// from it that gauges, chips and insight cards show.
#pragma once

#include "services/wellness/dimensions/dimension_table.h"

#include <optional>
#include <string_view>

DimensionPolarity polarityFor(std::string_view key);
// "good", "gentle" or "neutral": neutral without a band, for "steady" and for descriptive keys;
// otherwise good when the band moved the favourable way.
std::string_view toneFor(std::string_view key, std::optional<std::string_view> band);
// "eased" for an inverse dimension going "down", "dipped" for any other going "down", else "climbed".
std::string_view trendVerb(std::string_view key, std::optional<std::string_view> band);
// The reading hint of a dimension ("Higher = clearer"); none for other keys.
std::optional<std::string_view> polarityHintFor(std::string_view key);
