// SPDX-License-Identifier: MIT
// First two formants of a 16-kHz frame from the peaks of an order-20 LPC envelope
// (autocorrelation method, Levinson–Durbin), and the vowel-space summaries built from them.
// Typical adult values: F1 250–900 Hz, F2 800–2800 Hz.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class Fft;

namespace acoustic {

struct FormantPair {
    double f1Hz = 0.0;
    double f2Hz = 0.0;
};

class FormantTracker
{
public:
    static constexpr int kLpcOrder = 20;

    explicit FormantTracker(int frameLength = 480);

    // (F1, F2) in Hz, or none: fewer than 22 samples, silence, or no F1 peak in 200–1000 Hz
    // followed by an F2 peak in 800–3000 Hz. The fft (512 points; envelope bin spacing
    // 16000/n Hz) lends its scratch arrays. Does not allocate.
    std::optional<FormantPair> estimate(std::span<const int16_t> frame, Fft &fft);

private:
    int _frameLength;
    std::vector<double> _window;
    std::vector<double> _y;
    std::vector<double> _a, _prev, _r;
};

struct VowelSpace {
    std::optional<double> formantDispersion; // mean F2 − F1, Hz
    std::optional<double> vowelSpaceArea;    // IQR(F1)·IQR(F2), Hz²
};

// Both none unless there are at least 8 F1 values and exactly as many F2 values (pairs).
VowelSpace vowelSpaceFeatures(std::span<const double> f1, std::span<const double> f2);

} // namespace acoustic
