// SPDX-License-Identifier: MIT
#include "services/audio/sample_source.h"

#include "utils/audio/round_half_away.h"

#include <algorithm>
#include <cmath>

// Serves sample ranges from borrowed floats, owned floats or a 16-bit store, and plans and weighs
// the chunks read from them. Each SampleSource pairs a size with a closure over its storage; the
// two float sources do no range check, while QuantisedSamples::read clamps. A store is filled by
// append and then wrapped by source, which fixes the size at that moment, so later appends do not
// lengthen an existing source.
SampleSource SampleSource::view(std::span<const float> samples)
{
    return SampleSource{static_cast<std::int64_t>(samples.size()), [samples](std::int64_t start, std::int64_t end) {
                            return std::vector<float>(samples.begin() + start, samples.begin() + end);
                        }};
}

SampleSource SampleSource::owning(std::vector<float> samples)
{
    // Copies of the reading function share this one buffer instead of duplicating the samples.
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    return SampleSource{static_cast<std::int64_t>(shared->size()), [shared](std::int64_t start, std::int64_t end) {
                            return std::vector<float>(shared->begin() + start, shared->begin() + end);
                        }};
}

void QuantisedSamples::append(std::span<const float> samples)
{
    for (float x : samples) {
        if (_size % kBlockSamples == 0) {
            _blocks.emplace_back();
            _blocks.back().reserve(static_cast<size_t>(kBlockSamples));
        }
        // NaN is handled apart because std::clamp would let it through.
        const double v = std::isnan(x) ? 1.0 : std::clamp(static_cast<double>(x), -1.0, 1.0);
        _blocks.back().push_back(pcm::roundToInt16(v * 32767.0));  // std::lround: |v · 32767| <= 32767
        ++_size;
    }
}

std::vector<float> QuantisedSamples::read(std::int64_t start, std::int64_t end) const
{
    start = std::clamp<std::int64_t>(start, 0, _size);
    end = std::clamp<std::int64_t>(end, start, _size);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(end - start));
    for (std::int64_t i = start; i < end; ++i)
        out.push_back(static_cast<float>(_blocks[static_cast<size_t>(i / kBlockSamples)][static_cast<size_t>(i % kBlockSamples)] / 32767.0));
    return out;
}

SampleSource QuantisedSamples::source(std::shared_ptr<const QuantisedSamples> samples)
{
    // Read before the capture below moves the pointer away.
    const std::int64_t n = samples->size();
    return SampleSource{n, [samples = std::move(samples)](std::int64_t start, std::int64_t end) { return samples->read(start, end); }};
}

std::vector<std::pair<std::int64_t, std::int64_t>> chunkBounds(std::int64_t n, std::int64_t chunkSamples)
{
    n = std::max<std::int64_t>(n, 0);
    // For chunks of 10, n = 25 gives [0, 10) and [10, 25), while n = 26 gives a third chunk, [20,
    // 26). With n = 0 the result is one empty range, not an empty list.
    if (chunkSamples <= 0 || 2 * n <= 3 * chunkSamples) return {{0, n}};
    // The last chunk holds more than half a chunk and at most one and a half.
    const std::int64_t count = (n - chunkSamples / 2 + chunkSamples - 1) / chunkSamples;
    std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
    for (std::int64_t i = 0; i < count; ++i)
        bounds.emplace_back(i * chunkSamples, i + 1 == count ? n : (i + 1) * chunkSamples);
    return bounds;
}

std::int64_t audibleFrameCount(std::span<const float> samples)
{
    constexpr std::size_t kFrame = 480;        // 30 ms
    constexpr double kMinFrameRms = 0.00316;   // −50 dBFS
    std::int64_t loud = 0;
    // A tail shorter than a frame is not counted: 1000 samples are measured as two frames.
    for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        double squares = 0.0;
        for (std::size_t i = at; i < at + kFrame; ++i) squares += double(samples[i]) * samples[i];
        if (std::sqrt(squares / kFrame) >= kMinFrameRms) ++loud;
    }
    return loud;
}
