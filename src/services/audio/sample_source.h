// SPDX-License-Identifier: MIT
// Mono 16-kHz float samples read one range at a time, so the model services can run over
// bounded chunks of a long input without holding it whole as floats (45 minutes are 172 MB).
// Also the chunk plan those services share, and the speech measure their chunk results are
// weighted by.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

struct SampleSource {
    std::int64_t size = 0;
    // Samples [start, end), 0 <= start <= end <= size. A source that transforms what it reads
    // (the canonical chain) may give fewer samples, never more. Called on the compute lane:
    // it must not touch loop state, and what it captures must stay valid (own it).
    std::function<std::vector<float>(std::int64_t start, std::int64_t end)> read;

    // Reads `samples` in place: the caller keeps them alive and unchanged while the source is used.
    static SampleSource view(std::span<const float> samples);
    // Owns the samples.
    static SampleSource owning(std::vector<float> samples);
};

// Float samples stored as the canonical chain's own 16-bit quantisation, lround(clamp(v) · 32767)
// (NaN as full scale), and read back as q / 32767: half the memory of floats, and the chain sees
// exactly the values it would have made of the originals. Filled in pieces (blocks of 64 Ki
// samples, so growing never copies what is stored).
class QuantisedSamples
{
public:
    void append(std::span<const float> samples);
    std::int64_t size() const { return _size; }
    std::vector<float> read(std::int64_t start, std::int64_t end) const;

    // A source over the shared store.
    static SampleSource source(std::shared_ptr<const QuantisedSamples> samples);

private:
    static constexpr std::int64_t kBlockSamples = 1 << 16;
    std::vector<std::vector<std::int16_t>> _blocks;
    std::int64_t _size = 0;
};

// [start, end) of each model run over n samples: [0, n) while n <= 1.5 · chunkSamples; else chunks
// of chunkSamples, the last taking the remainder (more than half a chunk, at most one and a half).
std::vector<std::pair<std::int64_t, std::int64_t>> chunkBounds(std::int64_t n, std::int64_t chunkSamples);

// Speech length of canonical audio for weighting chunk results: the number of whole 30-ms frames
// whose RMS is at least −50 dBFS (noise reduction leaves background far below that).
std::int64_t audibleFrameCount(std::span<const float> samples);
