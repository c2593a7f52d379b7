// SPDX-License-Identifier: MIT
// Steps of the acoustic feature extractor over RMS lists and samples, exposed for tests and
// benchmarks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace extractor_detail {

// max(20th percentile of the RMS list, 0.005); 0.005 for an empty list, NaN when any value is.
double _silenceThreshold(std::span<const double> frameRms);

struct PauseScan {
    int voicedFrames = 0;
    int pauseCount = 0;
    int pauseFrames = 0;
};

// Silent runs of at least minPauseFrames (12) between the first and the last voiced frame.
PauseScan _scanFrames(std::span<const double> frameRms, double threshold, int minPauseFrames = 12);

// Syllable nuclei: local dB peaks above median + 0.35·(max − median) that rise at least 2 dB
// above the running minimum since the last nucleus. 0 for fewer than 3 frames.
int countSyllableNuclei(std::span<const double> frameRms);

// round(syllables / 1.4), halves away from zero.
int wordEstimate(int syllables);

// Floats to little-endian PCM16: clamp to [−1, 1], NaN → 1, round(x · 32767). Appends to out.
void _float32ToPcm16(std::span<const float> samples, std::vector<std::uint8_t> &out);

} // namespace extractor_detail
