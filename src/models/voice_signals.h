// SPDX-License-Identifier: MIT
// The acoustic feature record of one check-in: one field per live column of `voice_signals`
// (models/voice_signal_columns.h).
// Its map form (`toMap` / `fromMap`) is both the database row and the feature map the analysis
// code edits and rebuilds. The deprecated columns f0_variability and phrase_energies have no
// field and are never written.
#pragma once

#include "models/voice_signal_columns.h"
#include "utils/text/json.h"
#include "utils/text/time.h"

#include <QDateTime>
#include <cstdint>
#include <optional>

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
