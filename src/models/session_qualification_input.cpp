// SPDX-License-Identifier: MIT
#include "models/session_qualification_input.h"

#include "models/json_values.h"

#include <algorithm>

// Frames may come in any order, and negative times never win: -5, 1200.9 and 800 give 1200.
std::int64_t sessionDurationMs(const std::vector<Json> &frames)
{
    std::int64_t longest = 0;
    for (const Json &frame : frames) longest = std::max(longest, jsonTruncated(jsonField(frame, "t")).value_or(0));
    return longest;
}
