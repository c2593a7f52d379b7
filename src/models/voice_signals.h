// SPDX-License-Identifier: MIT
// The acoustic feature record of one check-in: one field per live column of `voice_signals`.
// Its map form (`toMap` / `fromMap`) is both the database row and the feature map the analysis
// code edits and rebuilds. The deprecated columns f0_variability and phrase_energies have no
// field and are never written.
#pragma once

#include "utils/text/json.h"
#include "utils/text/time.h"

#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The 37 keys (= column names) in field order, which is also the key order of `toMap`.
inline constexpr std::array<std::string_view, 37> kVoiceSignalKeys = {
    "observation_id", "duration_ms", "word_count", "speech_ms", "words_per_sec", "pause_count",
    "pause_ms_total", "pause_ratio", "rms_mean", "rms_variability", "voiced_ratio", "f0_mean_hz",
    "f0_var_prosodic", "f0_var_perturbation", "cpp", "zcr_mean", "spectral_centroid_mean",
    "spectral_tilt", "hnr", "mfcc_variability", "vowel_space_area", "formant_dispersion",
    "alpha_ratio", "hammarberg_index", "rms_cv", "breath_rate_per_min", "words_per_breath_group",
    "mean_breath_group_duration_ms", "breath_group_variability", "mean_breath_pause_duration_ms",
    "f0_declination_rate", "rms_decay_rate", "av_arousal", "av_dominance", "av_valence",
    "av_valence_confidence", "extracted_at"};

struct VoiceSignals {
    std::int64_t observationId = 0;
    std::int64_t durationMs = 0;
    std::int64_t wordCount = 0;
    std::int64_t speechMs = 0;
    std::optional<double> wordsPerSec;
    std::int64_t pauseCount = 0;
    std::int64_t pauseMsTotal = 0;
    std::optional<double> pauseRatio;
    std::optional<double> rmsMean;
    std::optional<double> rmsVariability;
    std::optional<double> voicedRatio;
    std::optional<double> f0MeanHz;
    std::optional<double> f0VarProsodic;
    std::optional<double> f0VarPerturbation;
    std::optional<double> cpp;
    std::optional<double> zcrMean;
    std::optional<double> spectralCentroidMean;
    std::optional<double> spectralTilt;
    std::optional<double> hnr;
    std::optional<double> mfccVariability;
    std::optional<double> vowelSpaceArea;
    std::optional<double> formantDispersion;
    std::optional<double> alphaRatio;
    std::optional<double> hammarbergIndex;
    std::optional<double> rmsCv;
    std::optional<double> breathRatePerMin;
    std::optional<double> wordsPerBreathGroup;
    std::optional<double> meanBreathGroupDurationMs;
    std::optional<double> breathGroupVariability;
    std::optional<double> meanBreathPauseDurationMs;
    std::optional<double> f0DeclinationRate;
    std::optional<double> rmsDecayRate;
    std::optional<double> avArousal;
    std::optional<double> avDominance;
    std::optional<double> avValence;
    std::optional<double> avValenceConfidence;
    // Defaults to the moment the record is made, so a record built field by field never stores
    // an empty time.
    QDateTime extractedAt = Clock::now();

    // The 37 keys in order: integers as integers, optional numbers as numbers or null, and
    // "extracted_at" as stored UTC text.
    Json toMap() const;

    // Throws RecordTypeError when a required integer ("observation_id", "duration_ms",
    // "word_count", "speech_ms") is missing or not an integer, "pause_count"/"pause_ms_total" are
    // neither integer nor null, an optional number is neither number nor null, or
    // "extracted_at" is neither text nor null. Unknown keys are ignored; an absent or unreadable
    // "extracted_at" becomes the current local time.
    static VoiceSignals fromMap(const Json &map);
};
