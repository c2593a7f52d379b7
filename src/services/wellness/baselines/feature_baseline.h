// SPDX-License-Identifier: MIT
// The personal baseline of one feature: mean, sample standard deviation and count of the finite
// values seen over many check-ins. JSON form {"m": mean, "s": sd, "n": count}.
#pragma once

#include "utils/text/json.h"

#include <cstdint>
#include <optional>
#include <span>

struct FeatureBaseline {
    double mean = 0;
    double sd = 0;      // divisor n − 1; exactly 0 when every value was the same
    std::int64_t n = 0; // finite values counted, at least 3 when computed

    Json toJson() const;
    // Requires "m", "s" and "n" to be numbers ("n" truncated); none otherwise.
    static std::optional<FeatureBaseline> fromJson(const Json &json);

    friend bool operator==(const FeatureBaseline &, const FeatureBaseline &) = default;
};

// Fewest finite values that make a baseline.
inline constexpr std::int64_t kMinBaselineValues = 3;

// The baseline of the present, finite values (NaN and infinities dropped); none with fewer than 3.
std::optional<FeatureBaseline> computeBaseline(std::span<const std::optional<double>> values);
