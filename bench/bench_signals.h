// SPDX-License-Identifier: MIT
// Synthetic test audio for benchmarks: a voiced, syllable-modulated harmonic signal with a
// little noise, at 16 kHz. Deterministic for a given seed.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

inline std::vector<float> syntheticVoice(std::size_t n, double f0Hz, double thirdHarmonic, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> out(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        phase += 2 * M_PI * f0Hz * (1.0 + 0.1 * std::sin(2 * M_PI * 0.5 * t)) / 16000.0;  // gentle pitch glide
        const double env = 0.5 - 0.5 * std::cos(2 * M_PI * 4.0 * t);                      // four syllables a second
        out[i] = static_cast<float>(0.2 * env * (std::sin(phase) + 0.5 * std::sin(2 * phase) + thirdHarmonic * std::sin(3 * phase))) + noise(rng);
    }
    return out;
}
