// SPDX-License-Identifier: MIT
// Sample-rate conversion of float mono audio to the app's 16 kHz, over libsoxr at its "high
// quality" setting (20-bit precision: passband flat to 91% of the lower Nyquist, aliases about
// 135 dB down). libsoxr was chosen over the speexdsp resampler: at equal stopband it is 3 to 30
// times faster here and gives the exact output length. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct soxr;

// Streaming: push() any block sizes, then finish() once; the output equals one whole-buffer
// conversion. At 16 kHz in it copies samples through unchanged. Not copyable; one thread.
class Resampler
{
public:
    static constexpr double kOutputRateHz = 16000.0;
    // Rates a file may declare; outside this range a header is taken as broken.
    static constexpr double kMinInputRateHz = 1000.0;
    static constexpr double kMaxInputRateHz = 384000.0;
    static bool acceptsRate(double rateHz) { return rateHz >= kMinInputRateHz && rateHz <= kMaxInputRateHz; }

    // Throws std::invalid_argument for a rate acceptsRate() refuses.
    explicit Resampler(double inputRateHz);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Appends the converted samples available so far to `out`.
    void push(std::span<const float> in, std::vector<float> &out);
    // Appends the filter's tail; push() must not be called afterwards.
    void finish(std::vector<float> &out);

private:
    void drain(const float *in, std::size_t length, std::vector<float> &out);

    double _ratio = 1.0;
    soxr *_soxr = nullptr;
};

// `samples` at `inputRateHz` as 16-kHz samples (a copy at 16 kHz). Throws std::invalid_argument
// for a rate Resampler::acceptsRate() refuses.
std::vector<float> resampleTo16k(std::span<const float> samples, double inputRateHz);
