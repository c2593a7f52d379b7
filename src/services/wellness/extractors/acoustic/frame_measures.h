// SPDX-License-Identifier: MIT
// Basic per-frame voice measures on 16-kHz frames of signed 16-bit samples taken at their
// integer scale (−32768…32767): windows, the magnitude spectrum, zero-crossing rate, spectral
// centroid and the clipping test. A measure that cannot be made is std::nullopt ("none").
#pragma once

#include "utils/audio/audio_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class Fft;

namespace acoustic {

inline constexpr int kSampleRateHz = pcm::kSampleRateHz;
inline constexpr int kFrameSamples30ms = 480;

// Symmetric Hamming window, w(i) = 0.54 − 0.46·cos(2πi/(N − 1)); [1] for N = 1, empty for 0.
// Cached for the life of the process; the reference stays valid. Thread-safe.
const std::vector<double> &hammingWindow(int length);
// Symmetric Hann window, w(i) = 0.5 − 0.5·cos(2πi/(N − 1)); [1] for N = 1. Cached likewise.
const std::vector<double> &hannWindow(int length);

// Hamming-windowed magnitude spectrum of a frame: |X(k)|, k = 0 … n/2, for the fft's size n
// (257 values for a 480-sample frame and n = 512; bin k lies at k·16000/n Hz). Uses the fft's
// scratch arrays. out holds n/2 + 1 values.
void frameMagnitude(std::span<const int16_t> frame, Fft &fft, std::span<double> out);
std::vector<double> frameMagnitude(std::span<const int16_t> frame, Fft &fft);

// Sign changes per second (0 counts as non-negative). None for fewer than 2 samples and for
// digital silence (every sample 0), which has no waveform to cross.
std::optional<double> zeroCrossingRate(std::span<const int16_t> frame);

// Magnitude-weighted mean frequency in Hz over bins 1 … K − 1 of a magnitude spectrum of K bins
// covering 0 … 8000 Hz; none when the magnitudes sum to 0 (or fewer than 2 bins).
std::optional<double> spectralCentroid(std::span<const double> magnitudes);

// True when the frame holds a run of at least 3 consecutive samples at or beyond ±30000.
bool isFrameClipped(std::span<const int16_t> frame);

} // namespace acoustic
