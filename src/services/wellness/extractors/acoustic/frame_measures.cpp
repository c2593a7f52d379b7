// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/frame_measures.h"

#include "services/audio/fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace acoustic {

namespace {

// Raised-cosine windows a − (1 − a)·cos(2πi/(N − 1)); std::map nodes never move, so the
// returned references stay valid while the cache grows.
const std::vector<double> &cachedWindow(std::map<int, std::vector<double>> &cache, std::mutex &mutex, int length, double a)
{
    // The lock covers the lookup, the computation and the insertion, so a second thread asking for
    // the same new length waits and then finds the finished window instead of building it again.
    std::lock_guard lock(mutex);
    auto it = cache.find(length);
    if (it != cache.end()) return it->second;
    std::vector<double> w(static_cast<size_t>(std::max(length, 0)));
    // The general formula would give 0/0, a NaN, for one point. A length of 0 or below leaves w
    // empty, skips the loop and is cached as an empty window.
    if (length == 1) {
        w[0] = 1.0;
    } else {
        for (int i = 0; i < length; ++i) w[static_cast<size_t>(i)] = a - (1.0 - a) * std::cos(2.0 * std::numbers::pi * i / (length - 1));
    }
    return cache.emplace(length, std::move(w)).first->second;
}

// The key is the length alone, so each window shape needs its own map; with one shared map a Hann
// request could return a Hamming window.
std::map<int, std::vector<double>> _hammingCache;
std::mutex _hammingMutex;
std::map<int, std::vector<double>> _hannCache;
std::mutex _hannMutex;

} // namespace

const std::vector<double> &hammingWindow(int length)
{
    return cachedWindow(_hammingCache, _hammingMutex, length, 0.54);
}

const std::vector<double> &hannWindow(int length)
{
    return cachedWindow(_hannCache, _hannMutex, length, 0.5);
}

void frameMagnitude(std::span<const int16_t> frame, Fft &fft, std::span<double> out)
{
    const int n = fft.size();
    // The window spans the whole frame even when the transform is shorter. With 480 samples and n
    // = 256 only its first 256 weights are used, so the far taper is cut off.
    const std::vector<double> &w = hammingWindow(static_cast<int>(frame.size()));
    const size_t m = std::min(frame.size(), static_cast<size_t>(n));
    std::span<double> buf = fft.scratchA();
    for (size_t i = 0; i < m; ++i) buf[i] = frame[i] * w[i];
    if (n == 1) {
        out[0] = m > 0 ? std::abs(buf[0]) : 0.0;
        return;
    }
    std::span<double> re = fft.scratchB(), im = fft.scratchC();
    fft.forwardReal(buf.first(m), re, im); // zero-padded
    for (int k = 0; k <= n / 2; ++k) out[static_cast<size_t>(k)] = std::sqrt(re[static_cast<size_t>(k)] * re[static_cast<size_t>(k)] + im[static_cast<size_t>(k)] * im[static_cast<size_t>(k)]);
}

std::vector<double> frameMagnitude(std::span<const int16_t> frame, Fft &fft)
{
    std::vector<double> out(static_cast<size_t>(fft.size() / 2 + 1));
    frameMagnitude(frame, fft, out);
    return out;
}

std::optional<double> zeroCrossingRate(std::span<const int16_t> frame)
{
    if (frame.size() < 2) return std::nullopt;
    if (std::all_of(frame.begin(), frame.end(), [](int16_t s) { return s == 0; })) return std::nullopt;
    int crossings = 0;
    bool prevNegative = frame[0] < 0;
    for (size_t i = 1; i < frame.size(); ++i) {
        const bool negative = frame[i] < 0;
        // Adds 0 or 1. Since 0 counts as non-negative, −5, 0, 5 gives one crossing and −5, 0, −5
        // gives two.
        crossings += negative != prevNegative;
        prevNegative = negative;
    }
    // 6 crossings in 480 samples give 6·16000/480 = 200 per second.
    return static_cast<double>(crossings) * kSampleRateHz / static_cast<double>(frame.size());
}

std::optional<double> spectralCentroid(std::span<const double> magnitudes)
{
    const size_t bins = magnitudes.size();
    if (bins < 2) return std::nullopt;
    const double hzPerBin = kSampleRateHz / (2.0 * static_cast<double>(bins - 1));
    double weighted = 0.0, total = 0.0;
    // Bin 0 is left out because a constant offset would add to total but nothing to weighted,
    // pulling the centroid down.
    for (size_t k = 1; k < bins; ++k) {
        weighted += static_cast<double>(k) * hzPerBin * magnitudes[k];
        total += magnitudes[k];
    }
    // Written as a negation so that a NaN total also ends as none.
    if (!(total > 0.0)) return std::nullopt;
    return weighted / total;
}

bool isFrameClipped(std::span<const int16_t> frame)
{
    int run = 0;
    for (int16_t s : frame) {
        // The sign is ignored, so 30000, −30000, 30000 is a run of three; one sample inside the
        // limits restarts the count.
        run = (s >= 30000 || s <= -30000) ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

} // namespace acoustic
