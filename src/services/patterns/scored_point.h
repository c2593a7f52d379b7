// SPDX-License-Identifier: MIT
// One scored check-in as the trend builders take it: its capture instant and its score on one
// dimension (none when it could not be scored).
#pragma once

#include "utils/text/micro_instant.h"

#include <optional>

struct ScoredPoint {
    MicroInstant at{};
    std::optional<double> value;

    friend bool operator==(const ScoredPoint &, const ScoredPoint &) = default;
};
