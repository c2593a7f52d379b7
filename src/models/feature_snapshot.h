// SPDX-License-Identifier: MIT
// One check-in's acoustic features as the scorers read them: feature key to number or none,
// with the check-in's row id and capture time. Built from a joined row of health_observations and
// voice_signals (or any map with the same keys, such as a live segment's feature map).
#pragma once

#include "utils/text/micro_instant.h"
#include "utils/text/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The stored feature keys, in snapshot order: the voice_signals columns of the same names.
inline constexpr std::array<std::string_view, 31> kStoredFeatureKeys{
    "rms_mean", "rms_variability", "voiced_ratio", "words_per_sec", "pause_ratio", "pause_count",
    "f0_mean_hz", "f0_var_prosodic", "f0_var_perturbation", "cpp", "zcr_mean",
    "spectral_centroid_mean", "spectral_tilt", "hnr", "mfcc_variability", "vowel_space_area",
    "formant_dispersion", "alpha_ratio", "hammarberg_index", "rms_cv", "breath_rate_per_min",
    "words_per_breath_group", "mean_breath_group_duration_ms", "breath_group_variability",
    "mean_breath_pause_duration_ms", "f0_declination_rate", "rms_decay_rate", "av_arousal",
    "av_dominance", "av_valence", "av_valence_confidence"};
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
