// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/canonical_audio_pipeline.h"

#include "services/audio/noise_reducer.h"
#include "services/wellness/extractors/acoustic_feature_extractor.h"
#include "services/wellness/extractors/acoustic_feature_extractor_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Checks that process() turns float audio into cleaned float audio by the same route as live
// capture: conversion to PCM, high-passed frames, then noise reduction. Input is a 180 Hz tone
// with seeded hiss and a constant offset of 0.05, which the high-pass has to remove. Leftover
// samples short of a frame are dropped.
std::vector<float> givenNoisyTone(size_t n)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> hiss(0.0, 0.01);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 180.0 * i / 16000.0) + hiss(rng) + 0.05);
    return x;
}

} // namespace

TEST(CanonicalAudioPipeline, Process_InputLength_WholeFramesOnly)
{
    struct Case {
        size_t in, out;
    };
    // 80 s is past the live feed cap of 2333 frames; one call is never cut.
    for (const Case c : {Case{0, 0}, Case{479, 0}, Case{480, 480}, Case{1000, 960}, Case{80 * 16000, 2666 * 480}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CanonicalAudioPipeline::process(givenNoisyTone(c.in)).size(), c.out);
    }
}

TEST(CanonicalAudioPipeline, Process_Tone_EqualsHighPassFramesThroughNoiseReducer)
{
    const std::vector<float> x = givenNoisyTone(16000);
    // Builds the expected output by running the stages by hand, so a change of order or a skipped
    // stage shows up.
    std::vector<uint8_t> pcm;
    extractor_detail::_float32ToPcm16(x, pcm);
    AcousticFeatureExtractor e;
    e.start();
    e.feed(pcm);
    const auto expected = NoiseReducer().denoise(e.frames());

    const std::vector<float> out = CanonicalAudioPipeline::process(x);
    ASSERT_EQ(out.size(), expected.size() * 480);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], static_cast<float>(expected[i / 480][i % 480] / 32768.0));
    // Fresh state per call: the same input gives the same output, and the DC offset is gone.
    EXPECT_EQ(CanonicalAudioPipeline::process(x), out);
    double mean = 0;
    // The first half second is left out because the high-pass needs time to settle after the
    // offset's sudden start.
    for (size_t i = 8000; i < out.size(); ++i) mean += out[i];
    EXPECT_NEAR(mean / (out.size() - 8000), 0.0, 0.002);
}

TEST(CanonicalAudioPipeline, Float32ToPcm16_Values_ClampedRoundedNanToFull)
{
    struct Case {
        float in;
        int16_t out;
    };
    // Full scale is 32767 on both sides, so -2.0 gives -32767 and not -32768. 0.5 scales to
    // 16383.5 and rounds away from zero to 16384. NaN has a fixed result as well, since casting it
    // to an integer would be undefined.
    for (const Case c : {Case{0.0f, 0}, Case{1.5f, 32767}, Case{-2.0f, -32767}, Case{NAN, 32767}, Case{0.5f, 16384},
                         Case{-0.5f, -16384}}) {
        SCOPED_TRACE(c.in);
        std::vector<uint8_t> bytes;
        extractor_detail::_float32ToPcm16(std::vector<float>{c.in}, bytes);
        ASSERT_EQ(bytes.size(), 2u);
        // The bytes are joined low byte first, the order in which feed() is given its samples.
        EXPECT_EQ(static_cast<int16_t>(bytes[0] | (bytes[1] << 8)), c.out);
    }
}
