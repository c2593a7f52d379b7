// SPDX-License-Identifier: MIT
// One element of a check-in's stored frames: {"t", "m", "cov", "vad", "q"} in that order.
// "t" ms since the session's first chunk when the segment's analysis started; "m" dimension
// key → round(score × 100); "cov" coverage 0..1; "vad" {"a","d","v"} or null; "q" the affect
// label or null (null exactly when "vad" is).
#pragma once

#include "services/affect/av_result.h"
#include "utils/text/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SessionFrame
{
public:
    static Json make(std::int64_t t, const std::vector<std::pair<std::string, double>> &markers, double cov,
                     const std::optional<AvResult> &affect);
    // "neutral", "excited", "stressed", "fatigued" or "calm" (high = ≥ 0.55, low = ≤ 0.45).
    static std::string affectLabel(double arousal, double valence);
};
