// SPDX-License-Identifier: MIT
// Whether a saved check-in carried a problem through to its end, per marker: the stored
// "intervention_qualification" object (version 1) of a check-in row.
//
// Object keys in order: "qualification_version" (1), "eligible" (durationMs >= 300000),
// "duration_ms", "qualified_markers" (keys in marker order), "markers" (stress, fatigue,
// confidence, breathing; each {"polarity", "sample_count", "overall_trend", "last_20_score",
// "out_of_range_percentage", "carryover", "qualification_score", "recovered", "qualified"}).
// The five reals are rounded to 4 decimals; the flags are decided on the unrounded values.
#pragma once

#include "utils/text/json.h"

#include <cstdint>
#include <vector>

inline constexpr std::int64_t kInterventionMinDurationMs = 300000; // five minutes

// Pure: reads only its arguments and never throws on bad input. `frames` are the session
// frames in time order (only "m" → marker → number 0..100 is read); `previous` holds the
// qualifications of earlier check-ins of the same day, newest first (only the first two count,
// any shape is tolerated).
Json qualifyIntervention(std::int64_t durationMs, const std::vector<Json> &frames, const std::vector<Json> &previous);
