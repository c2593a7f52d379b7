// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/formant_tracker.h"

#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/formant_tracker_internal.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace acoustic {

namespace detail {

namespace {

using Double2 = double __attribute__((vector_size(16)));

// r[k] = Σ y[j]·y[j−k] over j = k … m−1 for k = 0 … order, each sum added in ascending j like a
// plain loop (so to the bit), eight lags at a time: independent chains instead of one.
void autocorrelation(std::span<const double> y, int order, std::span<double> r)
{
    constexpr int kLags = 8;
    const int m = static_cast<int>(y.size());
    const double *p = y.data();
    for (int k0 = 0; k0 <= order; k0 += kLags) {
        // Lag k0 + d starts at j = k0 + d: alone up to j = k0 + 6, then all lags together.
        double acc[kLags] = {};
        const int together = std::min(k0 + kLags - 1, m);
        for (int d = 0; d < kLags; ++d)
            for (int j = k0 + d; j < together; ++j) acc[d] += p[j] * p[j - k0 - d];
        // Lane pairs {lag k0 + 2q + 1, lag k0 + 2q}: their samples lie side by side.
        Double2 v[kLags / 2];
        for (int q = 0; q < kLags / 2; ++q) v[q] = Double2{acc[2 * q + 1], acc[2 * q]};
        for (int j = together; j < m; ++j) {
            const Double2 yj = {p[j], p[j]};
            for (int q = 0; q < kLags / 2; ++q) {
                Double2 lagged;
                std::memcpy(&lagged, p + j - k0 - 2 * q - 1, sizeof lagged);
                v[q] += yj * lagged;
            }
        }
        for (int q = 0; q < kLags / 2; ++q) {
            acc[2 * q + 1] = v[q][0];
            acc[2 * q] = v[q][1];
        }
        for (int d = 0; d < kLags && k0 + d <= order; ++d) r[static_cast<size_t>(k0 + d)] = acc[d];
    }
}

} // namespace

std::optional<int> lpc(std::span<const double> y, int order, std::span<double> r, std::span<double> a, std::span<double> prev)
{
    autocorrelation(y, order, r);
    if (!(r[0] > 0.0)) return std::nullopt;
    std::fill(a.begin(), a.begin() + order + 1, 0.0);
    a[0] = 1.0;
    double err = r[0];
    int reached = 0;
    for (int i = 1; i <= order; ++i) {
        double acc = r[static_cast<size_t>(i)];
        for (int j = 1; j < i; ++j) acc += a[static_cast<size_t>(j)] * r[static_cast<size_t>(i - j)];
        const double k = -acc / err;
        if (std::isnan(k) || std::abs(k) >= 1.0) break;
        std::copy(a.begin(), a.begin() + i, prev.begin());
        for (int j = 1; j < i; ++j) a[static_cast<size_t>(j)] = prev[static_cast<size_t>(j)] + k * prev[static_cast<size_t>(i - j)];
        a[static_cast<size_t>(i)] = k;
        reached = i;
        err *= 1.0 - k * k;
        if (err <= 0.0) break;
    }
    return reached;
}

std::optional<FormantPair> formantsFromEnvelope(std::span<const double> envelope, double hzPerBin)
{
    std::optional<double> f1;
    for (size_t k = 1; k + 1 < envelope.size(); ++k) {
        if (!(envelope[k] > envelope[k - 1] && envelope[k] >= envelope[k + 1])) continue;
        const double f = static_cast<double>(k) * hzPerBin;
        if (!f1) {
            if (f >= 200.0 && f <= 1000.0) f1 = f;
        } else if (f >= 800.0 && f <= 3000.0 && f > *f1) {
            return FormantPair{*f1, f};
        }
    }
    return std::nullopt;
}

double iqr(std::span<double> values)
{
    std::sort(values.begin(), values.end());
    auto quantile = [&](double p) {
        const double pos = p * static_cast<double>(values.size() - 1);
        const size_t lo = static_cast<size_t>(std::floor(pos));
        const size_t hi = static_cast<size_t>(std::ceil(pos));
        if (lo == hi) return values[lo];
        return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
    };
    return quantile(0.75) - quantile(0.25);
}

} // namespace detail

FormantTracker::FormantTracker(int frameLength)
    : _frameLength(std::max(frameLength, 0)), _window(hammingWindow(_frameLength)), _y(static_cast<size_t>(_frameLength), 0.0), _a(kLpcOrder + 1, 0.0), _prev(kLpcOrder + 1, 0.0), _r(kLpcOrder + 1, 0.0)
{
}

std::optional<FormantPair> FormantTracker::estimate(std::span<const int16_t> frame, Fft &fft)
{
    const int m = std::min(_frameLength, static_cast<int>(frame.size()));
    if (m < kLpcOrder + 2) return std::nullopt;
    const int n = fft.size();
    if (n < 2 * (kLpcOrder + 1)) return std::nullopt;

    // Pre-emphasis (0.97, x(−1) = x(0)) flattens the glottal roll-off, then a Hamming window.
    double prevSample = frame[0];
    for (int i = 0; i < m; ++i) {
        const double x = frame[static_cast<size_t>(i)];
        _y[static_cast<size_t>(i)] = (x - 0.97 * prevSample) * _window[static_cast<size_t>(i)];
        prevSample = x;
    }
    const std::optional<int> order = detail::lpc(std::span<const double>(_y.data(), static_cast<size_t>(m)), kLpcOrder, _r, _a, _prev);
    if (!order) return std::nullopt;

    std::span<double> buf = fft.scratchA(), re = fft.scratchB(), im = fft.scratchC();
    fft.forwardReal(std::span<const double>(_a).first(static_cast<size_t>(*order + 1)), re, im); // zero-padded
    const int half = n / 2;
    // The envelope 1/|A| is only compared, and −|A|² orders the bins the same way (no root or
    // division per bin); |A| ≤ 1e-12 stays one flat level as before.
    for (int k = 0; k <= half; ++k) {
        const double power = re[static_cast<size_t>(k)] * re[static_cast<size_t>(k)] + im[static_cast<size_t>(k)] * im[static_cast<size_t>(k)];
        buf[static_cast<size_t>(k)] = -std::max(power, 1e-24);
    }
    return detail::formantsFromEnvelope(std::span<const double>(buf.data(), static_cast<size_t>(half + 1)),
                                        static_cast<double>(kSampleRateHz) / n);
}

VowelSpace vowelSpaceFeatures(std::span<const double> f1, std::span<const double> f2)
{
    if (f1.size() < 8 || f2.size() != f1.size()) return {};
    double dispersion = 0.0;
    for (size_t i = 0; i < f1.size(); ++i) dispersion += f2[i] - f1[i];
    dispersion /= static_cast<double>(f1.size());
    std::vector<double> a(f1.begin(), f1.end()), b(f2.begin(), f2.end());
    return {dispersion, detail::iqr(a) * detail::iqr(b)};
}

} // namespace acoustic
