// SPDX-License-Identifier: MIT
// Breath groups and breath pauses of a recording, from its 30-ms frame RMS series and per-frame
// pitch track: breathing rate, words and duration per group, pause length, and how pitch and
// loudness fall within a group. Plain C++; no allocation beyond the group lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// All seven none in the empty value.
struct RespiratoryFeatures {
    std::optional<double> breathRatePerMin;          // breath pauses per minute of voiced span
    std::optional<double> wordsPerBreathGroup;       // words
    std::optional<double> meanBreathGroupDurationMs; // ms
    std::optional<double> breathGroupVariability;    // ms, sample standard deviation
    std::optional<double> meanBreathPauseDurationMs; // ms
    std::optional<double> f0DeclinationRate;         // Hz per second (negative when pitch falls)
    std::optional<double> rmsDecayRate;              // RMS (full scale 1) per second

    bool operator==(const RespiratoryFeatures &) const = default;
};

struct BreathEnvelope {
    std::optional<double> meanF0Slope;  // Hz per second
    std::optional<double> meanRmsSlope; // per second
};

// A gap or a breath group: inclusive frame indices.
struct FrameSpan {
    int end = 0;
    int start = 0;

    bool operator==(const FrameSpan &) const = default;
};

inline constexpr int kBreathFrameMs = 30;
inline constexpr int kMinBreathPauseFrames = 14;   // 400 ms / 30, rounded up
inline constexpr int kMaxBreathPauseFrames = 66;   // 2000 ms / 30, rounded down
inline constexpr int kMinVoicedSpanMs = 3000;
inline constexpr int kMinMeanBreathGroupMs = 800;  // shorter groups give no breathing rate
inline constexpr int kMinSlopePoints = 6;

// f0PerFrame: one entry per frame, 0 where no pitch was found; empty when there is no pitch
// track at all. frameRms is parallel to frames (RMS / 32768). wordEstimate is
// round(syllables / 1.4); a frame is voiced when its RMS is above silenceThreshold.
RespiratoryFeatures computeRespiratoryFeatures(std::span<const double> f0PerFrame,
                                               std::span<const std::vector<int16_t>> frames,
                                               std::span<const double> frameRms, int wordEstimate,
                                               double silenceThreshold);

// Mean least-squares slopes of pitch (frames with F0 > 0 only) and of RMS within each group,
// time advancing 0.03 s per frame; a series of fewer than 6 points has no slope.
BreathEnvelope breathEnvelope(std::span<const FrameSpan> groups, std::span<const double> f0PerFrame,
                              std::span<const double> frameRms);
