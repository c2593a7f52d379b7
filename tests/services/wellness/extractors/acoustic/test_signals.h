// SPDX-License-Identifier: MIT
// Synthetic 16-kHz test signals with known answers, on the integer 16-bit scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace test_signals {

inline constexpr double kRate = 16000.0;

inline int16_t toSample(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

inline std::vector<int16_t> sine(double hz, double amplitude, size_t n, double phase = 0.3)
{
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = toSample(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate + phase));
    return out;
}

// Band-limited sawtooth (harmonics 1/k up to 7 kHz), low-passed by a one-pole response at
// cutoffHz applied to each harmonic's amplitude; peak normalised to amplitude.
inline std::vector<int16_t> lowPassedSawtooth(double hz, double amplitude, size_t n, double cutoffHz = 1000.0)
{
    std::vector<double> v(n, 0.0);
    for (int k = 1; k * hz < 7000.0; ++k) {
        const double f = k * hz;
        const double a = (1.0 / k) / std::sqrt(1.0 + (f / cutoffHz) * (f / cutoffHz));
        const double phase = -std::atan(f / cutoffHz);
        for (size_t i = 0; i < n; ++i) v[i] += a * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / kRate + phase);
    }
    double peak = 0;
    for (double x : v) peak = std::max(peak, std::abs(x));
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = toSample(v[i] / peak * amplitude);
    return out;
}

inline std::vector<double> gaussianNoise(size_t n, double sd, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, sd);
    std::vector<double> out(n);
    for (double &x : out) x = dist(rng);
    return out;
}

inline std::vector<int16_t> whiteNoise(size_t n, double sd, unsigned seed)
{
    std::vector<int16_t> out(n);
    const std::vector<double> v = gaussianNoise(n, sd, seed);
    for (size_t i = 0; i < n; ++i) out[i] = toSample(v[i]);
    return out;
}

struct Formant {
    double hz;
    double bandwidthHz;
};

inline constexpr double kGlottalPole = 0.96;

// Impulse train at f0Hz with a glottal roll-off, through a cascade of two-pole resonators
// (Klatt 1980), peak-normalised.
inline std::vector<int16_t> vowel(double f0Hz, const std::vector<Formant> &formants, size_t n, double amplitude = 12000.0)
{
    std::vector<double> v(n, 0.0);
    const double period = kRate / f0Hz;
    for (double t = 0.0; t < static_cast<double>(n); t += period) v[static_cast<size_t>(t)] = 1.0;
    // Glottal source roll-off, −12 dB/octave above ~100 Hz: two real poles near z = 1.
    for (int pass = 0; pass < 2; ++pass) {
        double y1 = 0;
        for (double &x : v) {
            x = x + kGlottalPole * y1;
            y1 = x;
        }
    }
    for (const Formant &f : formants) {
        const double r = std::exp(-std::numbers::pi * f.bandwidthHz / kRate);
        const double c1 = 2 * r * std::cos(2 * std::numbers::pi * f.hz / kRate), c2 = -r * r;
        double y1 = 0, y2 = 0;
        for (double &x : v) {
            const double y = (1 - c1 - c2) * x + c1 * y1 + c2 * y2;
            y2 = y1;
            y1 = y;
            x = y;
        }
    }
    double peak = 0;
    for (double x : v) peak = std::max(peak, std::abs(x));
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = toSample(v[i] / peak * amplitude);
    return out;
}

} // namespace test_signals
