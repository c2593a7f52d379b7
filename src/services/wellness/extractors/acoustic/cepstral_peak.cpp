// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/cepstral_peak.h"

#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"
#include "services/wellness/extractors/acoustic/vector_log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace acoustic {

// Windows the frame, takes its log spectrum, transforms that into a cepstrum and measures the peak
// against a fitted line. The scratch arrays change meaning on the way: buf goes from samples to
// log magnitudes and re from spectrum to cepstrum, so the steps cannot be reordered. None means
// that no peak could be measured, which is different from a low value.
std::optional<double> cepstralPeakProminence(std::span<const int16_t> frame, Fft &fft)
{
    if (frame.size() < 64) return std::nullopt;
    const int n = fft.size();
    const int half = n / 2;
    // A frame longer than the transform is cut to its first n samples.
    const int m = std::min(static_cast<int>(frame.size()), n);
    // Quefrency is a lag in samples, so the highest pitch sets the lower bound. A rate of 16000
    // Hz, for example, would give 40 to 267, and a 512-point transform would cap the upper end at
    // 255.
    const int qlo = std::max(kSampleRateHz / 400, 2);
    const int qhi = std::min(half - 1, static_cast<int>(std::ceil(kSampleRateHz / 60.0)));
    if (!(qhi > qlo + 2)) return std::nullopt;

    if (std::all_of(frame.begin(), frame.begin() + m, [](int16_t v) { return v == 0; })) return std::nullopt;
    const std::vector<double> &w = hannWindow(m);
    std::span<double> buf = fft.scratchA(), re = fft.scratchB(), im = fft.scratchC();
    for (int i = 0; i < m; ++i) buf[static_cast<size_t>(i)] = frame[static_cast<size_t>(i)] * w[static_cast<size_t>(i)];
    fft.forwardReal(buf.first(static_cast<size_t>(m)), re, im); // zero-padded

    // Log magnitude of bins 0 … n/2; a real input's spectrum is symmetric, L(n − k) = L(k), so
    // the cepstrum is the even transform of that half.
    for (int k = 0; k <= half; ++k) {
        const double r = re[static_cast<size_t>(k)], i = im[static_cast<size_t>(k)];
        // The small offset keeps the logarithm finite for a bin of zero magnitude.
        buf[static_cast<size_t>(k)] = std::sqrt(r * r + i * i) + 1e-12;
    }
    const std::span<double> logMag = buf.first(static_cast<size_t>(half + 1));
    scaledLog(logMag, logMag, 20.0 / std::numbers::ln10); // 20·log10
    fft.evenReal(logMag, re);

    double peak = -INFINITY;
    int peakQ = qlo;
    double sq = 0, sc = 0, sqq = 0, sqc = 0;
    for (int q = qlo; q <= qhi; ++q) {
        const double c = re[static_cast<size_t>(q)] / n;
        // Of equal peaks the first, at the shortest lag, is kept.
        if (c > peak) {
            peak = c;
            peakQ = q;
        }
        sq += q;
        sc += c;
        sqq += static_cast<double>(q) * q;
        sqc += q * c;
    }
    const double count = qhi - qlo + 1;
    const double denom = count * sqq - sq * sq;
    if (denom == 0.0) return std::nullopt;
    const double slope = (count * sqc - sq * sc) / denom;
    const double intercept = (sc - slope * sq) / count;
    // The line is read at the peak's own lag: a peak of 5 at lag 100, with slope −0.01 and
    // intercept 3, stands 5 − 2 = 3 above it.
    const double cpp = peak - (slope * peakQ + intercept);
    // Written as a negated comparison so that NaN is rejected too.
    if (!(cpp > 0.0)) return std::nullopt;
    return cpp;
}

} // namespace acoustic
