// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/spectral_shape.h"

#include "services/wellness/extractors/acoustic/frame_measures.h"
#include "services/wellness/extractors/acoustic/vector_log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace acoustic {

namespace {

// The last bin sits at half the sample rate, so K bins span K − 1 steps: 257 bins at 16 kHz give
// 16000 / 512 = 31.25 Hz. One bin would divide by zero, so each caller rejects that size first.
double hzPerBin(size_t bins) { return kSampleRateHz / (2.0 * static_cast<double>(bins - 1)); }

} // namespace

std::optional<double> spectralTilt(std::span<const double> magnitudes)
{
    const size_t bins = magnitudes.size();
    if (bins < 4) return std::nullopt;
    const double khzPerBin = hzPerBin(bins) / 1000.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    bool any = false;
    // A fixed block on the stack keeps the fit free of heap allocation for any spectrum length,
    // while scaledLog still gets runs of values to work on.
    std::array<double, 64> level; // 20·log10(|X| + 1e-9) of one block of bins
    for (size_t start = 1; start < bins; start += level.size()) {
        const size_t count = std::min(level.size(), bins - start);
        for (size_t j = 0; j < count; ++j) {
            // Tested on the raw magnitude, before the offset is added: afterwards an all-zero
            // spectrum would look like a valid flat line at −180 dB with slope 0.
            any = any || magnitudes[start + j] > 0.0;
            level[j] = magnitudes[start + j] + 1e-9;
        }
        // ln(v) · 20/ln 10 equals 20·log10(v), so the scale yields dB directly.
        scaledLog(std::span<const double>(level.data(), count), level, 20.0 / std::numbers::ln10);
        for (size_t j = 0; j < count; ++j) {
            // start + j is the bin's index in the whole spectrum, so the sums run on across blocks
            // as one fit.
            const double x = static_cast<double>(start + j) * khzPerBin;
            const double y = level[j];
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
    }
    if (!any) return std::nullopt; // silence: no spectrum to fit
    const double n = static_cast<double>(bins - 1);
    const double denom = n * sxx - sx * sx;
    if (std::abs(denom) < 1e-12) return std::nullopt;
    return (n * sxy - sx * sy) / denom;
}

std::optional<double> alphaRatioFromMag(std::span<const double> magnitudes)
{
    const size_t bins = magnitudes.size();
    if (bins < 2) return std::nullopt;
    const double step = hzPerBin(bins);
    double low = 0.0, high = 0.0;
    for (size_t k = 1; k < bins; ++k) {
        const double f = static_cast<double>(k) * step;
        const double p = magnitudes[k] * magnitudes[k];
        // A bin at exactly 1000 Hz counts as low only. Bins under 50 Hz or over 5000 Hz enter
        // neither sum.
        if (f >= 50.0 && f <= 1000.0) low += p;
        else if (f > 1000.0 && f <= 5000.0) high += p;
    }
    // One non-empty band is enough, because the 1e-9 terms keep the ratio finite: low = 1 and high
    // = 0 gives about −90 dB.
    if (!(low > 0.0 || high > 0.0)) return std::nullopt;
    return 10.0 * std::log10((high + 1e-9) / (low + 1e-9));
}

std::optional<double> hammarbergFromMag(std::span<const double> magnitudes)
{
    const size_t bins = magnitudes.size();
    if (bins < 2) return std::nullopt;
    const double step = hzPerBin(bins);
    double maxLow = 0.0, maxHigh = 0.0;
    for (size_t k = 1; k < bins; ++k) {
        const double f = static_cast<double>(k) * step;
        const double p = magnitudes[k] * magnitudes[k];
        // Unlike the alpha ratio there is no 50 Hz lower limit here; bin 1 upwards competes for
        // the low peak.
        if (f <= 2000.0) maxLow = std::max(maxLow, p);
        else if (f <= 5000.0) maxHigh = std::max(maxHigh, p);
    }
    // The ratio below has no offset, so a zero on either side would give an infinite or undefined
    // result. Peaks of 100 and 1 give 20 dB.
    if (!(maxLow > 0.0 && maxHigh > 0.0)) return std::nullopt;
    return 10.0 * std::log10(maxLow / maxHigh);
}

} // namespace acoustic
