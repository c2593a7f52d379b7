// SPDX-License-Identifier: MIT
// Chunk plans for long model inputs, and the 16-bit store whose samples the canonical chain
// treats exactly as the floats they came from.
#include "services/audio/sample_source.h"

#include "services/wellness/extractors/canonical_audio_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {
using Bounds = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(ChunkBounds, Length_OneRunUpToOneAndAHalfChunksElseWholeChunksAndTheRest)
{
    struct Case {
        std::int64_t n;
        Bounds expected;
    };
    const Case cases[] = {
        {0, {{0, 0}}},
        {100, {{0, 100}}},
        {150, {{0, 150}}},
        {151, {{0, 100}, {100, 151}}},
        {250, {{0, 100}, {100, 250}}},
        {251, {{0, 100}, {100, 200}, {200, 251}}},
        {1000, {{0, 100}, {100, 200}, {200, 300}, {300, 400}, {400, 500}, {500, 600}, {600, 700}, {700, 800}, {800, 900}, {900, 1000}}},
    };
    for (const Case &c : cases) EXPECT_EQ(chunkBounds(c.n, 100), c.expected) << c.n;
}

TEST(QuantisedSamples, ThroughTheCanonicalChain_SameAsTheFloats)
{
    // Noise and a tone, beyond full scale in places, with a NaN, across several store blocks.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> samples(200'000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = noise(random) + 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    samples[1234] = std::numeric_limits<float>::quiet_NaN();
    // Samples of a 16-bit file (s / 32768) as well.
    for (size_t i = 0; i < 5000; ++i) samples[i] = static_cast<float>(static_cast<int>(i * 13 % 65536) - 32768) / 32768.0f;
    QuantisedSamples store;
    store.append(std::span(samples).first(70'000));
    store.append(std::span(samples).subspan(70'000));

    ASSERT_EQ(store.size(), 200'000);
    EXPECT_EQ(CanonicalAudioPipeline::process(store.read(0, store.size())), CanonicalAudioPipeline::process(samples));
    EXPECT_EQ(store.read(65'530, 65'540).size(), 10u);
}

} // namespace
