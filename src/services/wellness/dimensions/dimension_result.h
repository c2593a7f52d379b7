// SPDX-License-Identifier: MIT
// One reading of one wellness dimension, as the scorers produce it.
#pragma once

#include "utils/text/json.h"

#include <optional>
#include <string>
#include <vector>

struct DimensionResult {
    std::string title;                 // display title, e.g. "Speech Clarity"
    std::optional<double> score;       // 0..1, 0.5 the usual level; none when nothing could be scored
    std::optional<std::string> band;   // "up", "down" or "steady"; none on a first reading
    std::string label;                 // "Higher than usual", …, or "First reading"
    std::string headline;              // one sentence describing the reading
    std::vector<std::string> drivers;  // at most two phrases; always two on a first reading

    // {"title", "score" (number or null), "band" (text or null), "label", "headline", "drivers"}.
    Json toJson() const;

    friend bool operator==(const DimensionResult &, const DimensionResult &) = default;
};
