// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/per_frame_aggregate.h"

#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/cepstral_peak.h"
#include "services/wellness/extractors/acoustic/formant_tracker.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"
#include "services/wellness/extractors/acoustic/hnr_estimator.h"
#include "services/wellness/extractors/acoustic/mfcc.h"
#include "services/wellness/extractors/acoustic/per_frame_aggregate_internal.h"
#include "services/wellness/extractors/acoustic/pitch_yin.h"
#include "services/wellness/extractors/acoustic/spectral_shape.h"
#include "services/wellness/extractors/acoustic/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acoustic;
using namespace test_signals;

namespace {

// Tests how per-frame measures are combined into one result for a recording, and which frames are
// allowed to contribute. Recording pairs each synthetic frame with its level from rmsOf, scaled so
// that full scale is 1, and the aggregator takes both lists along with the frame length and a
// level threshold. The tests cover silence, mixed recordings, the minimum number of pitch values,
// NaN levels and the smoothing helper.
double rmsOf(const std::vector<int16_t> &frame)
{
    double ss = 0;
    for (int16_t v : frame) ss += static_cast<double>(v) * v;
    return std::sqrt(ss / static_cast<double>(frame.size())) / 32768.0;
}

// frames and rms run in parallel: rms[i] belongs to frames[i]. Adding through add keeps them the
// same length; a test may still overwrite a level afterwards.
struct Recording {
    std::vector<std::vector<int16_t>> frames;
    std::vector<double> rms;
    void add(std::vector<int16_t> frame)
    {
        // The level has to be taken before the move, which leaves frame without dependable
        // contents.
        rms.push_back(rmsOf(frame));
        frames.push_back(std::move(frame));
    }
};

// The list is written out by hand, so a new optional measure in the aggregate is checked only once
// it is added here.
void expectAllNone(const PerFrameAggregate &a)
{
    for (const std::optional<double> &v : {a.zcrMean, a.spectralCentroidMean, a.f0MeanHz, a.f0VarProsodic, a.f0VarPerturbation, a.cpp,
                                           a.spectralTilt, a.hnr, a.mfccVariability, a.vowelSpaceArea, a.formantDispersion, a.alphaRatio,
                                           a.hammarbergIndex}) {
        EXPECT_FALSE(v.has_value());
    }
    EXPECT_TRUE(a.perFrameF0.empty());
}

} // namespace

TEST(PerFrameAggregateTest, DigitalSilence_EveryMeasureNone)
{
    const std::vector<int16_t> silence(480, 0);
    // The harmonics-to-noise estimator is given a 1024-point transform, while the other measures
    // here that take one use 512 points.
    Fft fft512(512), fft1024(1024);
    const std::vector<double> mag = frameMagnitude(silence, fft512);
    EXPECT_FALSE(zeroCrossingRate(silence));
    EXPECT_FALSE(spectralCentroid(mag));
    EXPECT_FALSE(spectralTilt(mag));
    EXPECT_FALSE(alphaRatioFromMag(mag));
    EXPECT_FALSE(hammarbergFromMag(mag));
    EXPECT_FALSE(Mfcc(512).coefficients(mag));
    EXPECT_FALSE(PitchEstimator(480).estimate(silence));
    EXPECT_FALSE(cepstralPeakProminence(silence, fft512));
    EXPECT_FALSE(HnrEstimator(480).estimate(silence, fft1024));
    EXPECT_FALSE(FormantTracker(480).estimate(silence, fft512));

    // Never counted, even with a threshold of 0: the aggregate is empty.
    const std::vector<std::vector<int16_t>> frames(5, silence);
    const std::vector<double> rms(5, 0.0);
    expectAllNone(aggregatePerVoicedFrame(frames, rms, 480, 0.0));
    // An empty recording must give the same empty aggregate instead of dividing by zero frames.
    expectAllNone(aggregatePerVoicedFrame({}, {}, 480, 0.005));
}

TEST(PerFrameAggregateTest, VoicedFrames_CountsOnlyVoicedUnclippedFrames)
{
    // GIVEN voiced 150-Hz frames, a quiet frame, a clipped frame and a noise frame
    Recording rec;
    // Ten vowel frames also clear the minimum of eight formant pairs that vowel space and
    // dispersion need.
    for (int i = 0; i < 10; ++i) rec.add(vowel(150, {{600, 80}, {1500, 100}, {2500, 150}}, 480));
    // Amplitude 50 gives a level of about 50 / √2 / 32768 = 0.0011, under the 0.005 passed below.
    rec.add(sine(300, 50, 480));                 // below the threshold
    // At 300 Hz a cycle is about 53 samples, and roughly six in a row near each crest exceed
    // 30000, well over the three that mark a frame as clipped.
    std::vector<int16_t> clipped = sine(300, 32000, 480);
    rec.add(clipped);                            // runs of ≥ 30000
    rec.add(whiteNoise(480, 3000, 4));           // counted, no pitch
    // WHEN aggregating
    const PerFrameAggregate a = aggregatePerVoicedFrame(rec.frames, rec.rms, 480, 0.005);
    // THEN pitch comes from the voiced frames, and the F0 track has one entry per frame
    ASSERT_EQ(a.perFrameF0.size(), 13u);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(a.perFrameF0[static_cast<size_t>(i)], 150.0, 1.0) << i;
    // Quiet, clipped and unpitched frames hold a 0 in the track instead of being dropped, so index
    // i still refers to frame i.
    EXPECT_EQ(a.perFrameF0[10], 0.0);
    EXPECT_EQ(a.perFrameF0[11], 0.0);
    EXPECT_EQ(a.perFrameF0[12], 0.0);
    ASSERT_TRUE(a.f0MeanHz && a.f0VarProsodic && a.f0VarPerturbation);
    EXPECT_NEAR(*a.f0MeanHz, 150.0, 1.0);
    // The ten vowel frames are identical, so pitch hardly varies.
    EXPECT_NEAR(*a.f0VarProsodic, 0.0, 1.0);
    EXPECT_TRUE(a.hnr && a.cpp && a.spectralTilt && a.alphaRatio && a.hammarbergIndex && a.mfccVariability);
    EXPECT_TRUE(a.vowelSpaceArea && a.formantDispersion);
    // The vowel was built with formants at 600 and 1500 Hz, so F2 − F1 should be near 900 Hz; the
    // margin is 10 percent.
    EXPECT_NEAR(*a.formantDispersion, 900.0, 90.0);
    // The mean covers the 11 counted frames (10 vowels + noise), not the quiet or clipped ones.
    double zcrSum = 0;
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u}) zcrSum += *zeroCrossingRate(rec.frames[i]);
    EXPECT_NEAR(*a.zcrMean, zcrSum / 11, 1e-9);
}

TEST(PerFrameAggregateTest, PitchVariability_NeedsThreeF0Values)
{
    // Two pitched frames are enough for a mean but not for either variability measure; the third
    // makes both appear.
    for (int voiced : {2, 3}) {
        Recording rec;
        // Each frame is 10 Hz higher than the one before, so the values are 140, 150 and, in the
        // second round, 160 Hz.
        for (int i = 0; i < voiced; ++i) rec.add(sine(140 + 10 * i, 8000, 480));
        const PerFrameAggregate a = aggregatePerVoicedFrame(rec.frames, rec.rms, 480, 0.005);
        EXPECT_TRUE(a.f0MeanHz.has_value()) << voiced;
        EXPECT_EQ(a.f0VarProsodic.has_value(), voiced == 3) << voiced;
        EXPECT_EQ(a.f0VarPerturbation.has_value(), voiced == 3) << voiced;
    }
}

TEST(PerFrameAggregateTest, NanRms_CountsAsAboveThreshold)
{
    Recording rec;
    rec.add(sine(200, 8000, 480));
    // Every ordered comparison with NaN is false. A frame is kept here unless its level is known
    // to be below the threshold; turning that into a test for at or above would drop it. The
    // second half checks a NaN threshold in the same way.
    rec.rms[0] = NAN;
    EXPECT_TRUE(aggregatePerVoicedFrame(rec.frames, rec.rms, 480, 0.005).f0MeanHz.has_value());
    rec.rms[0] = 0.1;
    EXPECT_TRUE(aggregatePerVoicedFrame(rec.frames, rec.rms, 480, NAN).f0MeanHz.has_value());
}

TEST(PerFrameAggregateTest, MovingAverage_Table)
{
    const std::vector<double> four = {1, 2, 3, 10};
    // Four values fit inside the window from every position, so each output is the overall mean,
    // 16 / 4.
    for (double v : detail::movingAverage(four)) EXPECT_DOUBLE_EQ(v, 4.0);
    const std::vector<double> eight = {100, 110, 120, 130, 140, 150, 160, 170};
    // The window reaches three values to each side and shrinks at the ends instead of padding. The
    // first output averages 100 … 130 to 115, the fourth averages the seven values 100 … 160 to
    // 130, and the last averages 140 … 170 to 155.
    const std::vector<double> expected = {115, 120, 125, 130, 140, 145, 150, 155};
    const std::vector<double> got = detail::movingAverage(eight);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], expected[i]) << i;
}
