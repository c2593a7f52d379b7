// SPDX-License-Identifier: MIT
// One check-in's acoustic features as the scorers read them: feature key to number or none,
// with the check-in's row id and capture time. Built from a joined row of health_observations and
// voice_signals (or any map with the same keys, such as a live segment's feature map).
#pragma once

#include "models/voice_signal_columns.h"
#include "utils/text/micro_instant.h"
#include "utils/text/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Derived: pauses per word, after the stored keys.
inline constexpr std::string_view kSpeechFragmentationKey = "speech_fragmentation";

// Feature key to value, in insertion order; a missing value is none.
using FeatureValues = std::vector<std::pair<std::string, std::optional<double>>>;

struct FeatureSnapshot {
    std::int64_t observationId = 0; // 0 when the source row has none
    MicroInstant reportedAt{};      // capture instant (shown in local time)
    FeatureValues features;

    // The feature's value, or none when the key is missing or holds none.
    std::optional<double> operator[](std::string_view key) const;

    // From a map of column name to value. Each stored feature key: missing or null gives none, a
    // number is taken as a double, any other value is read as text and parsed as a double.
    // "speech_fragmentation" = "pause_count" / "word_count" when the word count is above 0.
    // observationId from "id", else "observation_id" (integers), else 0. reportedAt from the
    // ISO-8601 text "reported_at"; now when it is missing, null or does not parse.
    // Throws std::invalid_argument on a feature text that is not a number, a non-text
    // "reported_at", a non-integer "id" or "observation_id", or a row that is not an object;
    // rows read from the database never carry such values.
    static FeatureSnapshot fromJoinedRow(const Json &row);
};
