// SPDX-License-Identifier: MIT
// Short-time spectral subtraction with a minimum-statistics noise estimate (Martin 2001, in a
// simplified form): 25-ms Hann frames every 10 ms, noise = 1.5 × the smallest smoothed power seen
// in the last ~1 s, magnitude − 1.2 × noise with a floor of 8 % of the noisy magnitude, noisy
// phase kept, weighted overlap-add. The last stage of the canonical preprocessing chain.
// Streams: memory is bounded by one frame's worth of state whatever the clip length.
#pragma once

#include "utils/audio/audio_format.h"

#include <cstdint>
#include <vector>

struct NoiseReducerParams {
    int sampleRateHz = pcm::kSampleRateHz;
    double frameMs = 25.0;          // analysis frame, 400 samples
    double hopMs = 10.0;            // 160 samples between frame starts
    double overSubtraction = 1.2;   // factor on the noise magnitude
    double spectralFloor = 0.08;    // fraction of the noisy magnitude that always remains
    double minStatsWindowMs = 1000; // minimum search span, 10 sub-windows of 100 ms
    double noiseBias = 1.5;         // factor on the tracked minimum power
    double smoothingMs = 50.0;      // power smoothing time constant, α = exp(−hop / 50 ms)
};

class NoiseReducer
{
public:
    explicit NoiseReducer(NoiseReducerParams params = {});

    // Denoises frames of 16-bit samples laid end to end (each frame's own length is used), and
    // returns new frames of the same count and lengths: samples rounded half away from zero and
    // clamped to −32768…32767. Returns the input unchanged when it is empty, its first frame is
    // empty, or all frames hold fewer samples than one analysis frame (400). Every call starts a
    // fresh noise estimate.
    std::vector<std::vector<int16_t>> denoise(const std::vector<std::vector<int16_t>> &frames) const;
    // The same, writing the result over the input (no second copy of a long clip).
    void denoiseInPlace(std::vector<std::vector<int16_t>> &frames) const;

private:
    NoiseReducerParams _params;
};
