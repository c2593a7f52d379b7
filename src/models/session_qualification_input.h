// SPDX-License-Identifier: MIT
// One check-in that still needs an intervention qualification, as handed to the backfill.
#pragma once

#include "utils/text/json.h"

#include <cstdint>
#include <vector>

struct SessionQualificationInput {
    std::int64_t id = 0;       // row id
    std::vector<Json> frames;  // the decoded session frames (JSON objects only)
    std::int64_t durationMs = 0; // largest frame "t" in ms
};

// The largest "t" of the frames truncated toward zero, starting from 0; a frame whose "t" is
// missing, null or not a number counts as 0.
std::int64_t sessionDurationMs(const std::vector<Json> &frames);
