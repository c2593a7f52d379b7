// SPDX-License-Identifier: MIT
// Averages of the per-frame voice measures over the voiced, unclipped frames of a recording,
// for the acoustic columns of a check-in's voice signals, plus the per-frame pitch track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace acoustic {

struct PerFrameAggregate {
    std::optional<double> zcrMean;              // crossings per second
    std::optional<double> spectralCentroidMean; // Hz
    std::optional<double> f0MeanHz;             // Hz
    std::optional<double> f0VarProsodic;        // Hz, spread of the 7-point smoothed pitch track
    std::optional<double> f0VarPerturbation;    // Hz, spread of pitch around that track
    std::optional<double> cpp;                  // dB
    std::optional<double> spectralTilt;         // dB per kHz
    std::optional<double> hnr;                  // dB
    std::optional<double> mfccVariability;      // natural-log energy units
    std::optional<double> vowelSpaceArea;       // Hz²
    std::optional<double> formantDispersion;    // Hz
    std::optional<double> alphaRatio;           // dB
    std::optional<double> hammarbergIndex;      // dB
    // One entry per input frame, counted or not: F0 in Hz where found, else 0. Empty in the
    // empty aggregate (no frames, or none counted).
    std::vector<double> perFrameF0;
};

// Runs every per-frame measure over the frames whose RMS is above silenceThreshold (a NaN on
// either side counts as above) and that are not clipped, and averages them; averages skip
// frames where a measure is none. frames: integer-scale 16-kHz frames of frameLength (480)
// samples; frameRms: parallel list, RMS / 32768. Allocates once per call, not per frame.
PerFrameAggregate aggregatePerVoicedFrame(std::span<const std::vector<int16_t>> frames, std::span<const double> frameRms,
                                          int frameLength, double silenceThreshold);

} // namespace acoustic
