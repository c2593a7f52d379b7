// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/breathing_features.h"

#include "services/wellness/extractors/breathing_features_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Feeds hand-made lists of 30 ms frame levels to the breathing measures, so that each expected
// value can be worked out from frame counts. Silent runs of a certain length between voiced frames
// split the voiced span into breath groups, and rate, pause length, group length and words per
// group follow from those. The later tests call the steps beneath directly: the pitch and level
// slopes within groups, and the search for gaps.
constexpr double kThreshold = 0.01;
// Loud is ten times the threshold and quiet a tenth of it, so no frame sits near the limit.
constexpr double kLoud = 0.1;
constexpr double kQuiet = 0.001;

// An RMS list from (value, frame count) runs.
std::vector<double> givenRms(std::initializer_list<std::pair<double, int>> runs)
{
    std::vector<double> rms;
    for (const auto &[value, count] : runs) rms.insert(rms.end(), static_cast<size_t>(count), value);
    return rms;
}

// Only the frame count matters to the breathing features.
std::vector<std::vector<int16_t>> givenFrames(size_t n) { return std::vector<std::vector<int16_t>>(n); }

// Pitch is empty unless given, because the timing measures come from levels and the word count
// alone.
RespiratoryFeatures measure(const std::vector<double> &rms, int words = 10, std::vector<double> f0 = {})
{
    const auto frames = givenFrames(rms.size());
    return computeRespiratoryFeatures(f0, frames, rms, words, kThreshold);
}

} // namespace

TEST(BreathingFeatures, ComputeRespiratoryFeatures_VoicedSpanAtThreeSeconds_MeasuredFromHundredFrames)
{
    struct Case {
        int voicedFrames;
        bool measured;
    };
    // 100 frames of 30 ms are exactly 3000 ms, the shortest span that is measured; 99 frames are
    // 2970 ms.
    for (const Case c : {Case{99, false}, Case{100, true}}) {
        // Silence around the span never counts towards it.
        const RespiratoryFeatures r = measure(givenRms({{kQuiet, 20}, {kLoud, c.voicedFrames}, {kQuiet, 20}}));
        SCOPED_TRACE(c.voicedFrames);
        EXPECT_EQ(r.meanBreathGroupDurationMs.has_value(), c.measured);
        // Below the limit the whole result is empty, not just the group length.
        if (!c.measured) EXPECT_EQ(r, RespiratoryFeatures{});
    }
}

TEST(BreathingFeatures, ComputeRespiratoryFeatures_GapLength_BreathPauseOnlyFrom14To66Frames)
{
    struct Case {
        int gapFrames;
        int pauses;
    };
    // The accepted gaps last from 420 to 1980 ms. At 390 ms a gap is too short to count as a
    // breath, and at 2010 ms it is too long.
    for (const Case c : {Case{13, 0}, Case{14, 1}, Case{66, 1}, Case{67, 0}}) {
        SCOPED_TRACE(c.gapFrames);
        const RespiratoryFeatures r = measure(givenRms({{kLoud, 100}, {kQuiet, c.gapFrames}, {kLoud, 100}}));
        // The gap is part of the span. With 14 frames the span is 214 · 30 = 6420 ms, so one pause
        // gives about 9.35 breaths a minute.
        const double spanMs = (200.0 + c.gapFrames) * 30.0;
        ASSERT_TRUE(r.breathRatePerMin);
        EXPECT_NEAR(*r.breathRatePerMin, c.pauses / (spanMs / 60000.0), 1e-9);
        EXPECT_EQ(r.meanBreathPauseDurationMs.has_value(), c.pauses == 1);
        if (c.pauses == 1) {
            EXPECT_DOUBLE_EQ(*r.meanBreathPauseDurationMs, c.gapFrames * 30.0);
            EXPECT_DOUBLE_EQ(*r.meanBreathGroupDurationMs, 3000.0); // two groups of 100 frames
            EXPECT_DOUBLE_EQ(*r.breathGroupVariability, 0.0);
        } else {
            // The short or long gap stays inside one group, which spans it.
            EXPECT_DOUBLE_EQ(*r.meanBreathGroupDurationMs, spanMs);
        }
    }
}

TEST(BreathingFeatures, ComputeRespiratoryFeatures_TenSecondsTwoPauses_RateTwelveAndThreeGroups)
{
    // 333 frames = 9990 ms of voiced span; groups of 100, 99 and 100 frames.
    const auto rms = givenRms({{kLoud, 100}, {kQuiet, 17}, {kLoud, 99}, {kQuiet, 17}, {kLoud, 100}});
    // Nine words over three groups give the 3.0 words per group expected below.
    const RespiratoryFeatures r = measure(rms, 9);
    // The real span is used, not a rounded ten seconds, so the rate is about 12.01.
    EXPECT_NEAR(*r.breathRatePerMin, 2.0 / (9990.0 / 60000.0), 1e-9);
    EXPECT_DOUBLE_EQ(*r.meanBreathPauseDurationMs, 510.0);
    EXPECT_DOUBLE_EQ(*r.wordsPerBreathGroup, 3.0);
    EXPECT_DOUBLE_EQ(*r.meanBreathGroupDurationMs, (3000.0 + 2970.0 + 3000.0) / 3.0);
    // The mean is 2990 and the squared deviations add up to 100 + 400 + 100 = 600. Dividing by n -
    // 1 = 2 gives 300, whose root is 17.32.
    EXPECT_NEAR(*r.breathGroupVariability, 17.3205080757, 1e-6); // sd of 3000, 2970, 3000
}

TEST(BreathingFeatures, ComputeRespiratoryFeatures_ContinuousFiveSeconds_RateZeroNoSpreadNoPause)
{
    const RespiratoryFeatures r = measure(givenRms({{kLoud, 167}}));
    // A span that is long enough but has no pause yields a measured rate of 0. Spread needs a
    // second group and pause length needs a pause, so those two are absent.
    EXPECT_DOUBLE_EQ(*r.breathRatePerMin, 0.0);
    EXPECT_DOUBLE_EQ(*r.meanBreathGroupDurationMs, 5010.0);
    EXPECT_FALSE(r.breathGroupVariability);
    EXPECT_FALSE(r.meanBreathPauseDurationMs);
}

TEST(BreathingFeatures, ComputeRespiratoryFeatures_ShortGroupsOrNoWords_NoneForThoseColumns)
{
    // Six 600-ms groups: the mean group is under 800 ms, so no rate, but the rest is measured.
    std::vector<double> rms;
    for (int g = 0; g < 6; ++g) {
        // The pause goes in front of each group but the first, which makes five pauses for six
        // groups and a span of 190 frames (5700 ms), past the three-second minimum.
        if (g > 0) rms.insert(rms.end(), 14, kQuiet);
        rms.insert(rms.end(), 20, kLoud);
    }
    const RespiratoryFeatures shortGroups = measure(rms, 0);
    EXPECT_FALSE(shortGroups.breathRatePerMin);
    EXPECT_DOUBLE_EQ(*shortGroups.meanBreathGroupDurationMs, 600.0);
    EXPECT_DOUBLE_EQ(*shortGroups.meanBreathPauseDurationMs, 420.0);
    // With zero words the ratio is absent instead of 0.
    EXPECT_FALSE(shortGroups.wordsPerBreathGroup);
}

TEST(BreathingFeatures, ComputeRespiratoryFeatures_EmptyOrAllSilent_EmptyValue)
{
    EXPECT_EQ(measure({}), RespiratoryFeatures{});
    EXPECT_EQ(measure(givenRms({{kQuiet, 300}})), RespiratoryFeatures{});
    // A frame list shorter than the RMS list bounds the span.
    const auto rms = givenRms({{kLoud, 200}});
    // Fifty frames bound the span to 1500 ms, which is under three seconds although the levels
    // alone would make six.
    const auto frames = givenFrames(50);
    EXPECT_EQ(computeRespiratoryFeatures({}, frames, rms, 5, kThreshold), RespiratoryFeatures{});
}

TEST(BreathingFeatures, BreathEnvelope_LinearTracks_SlopesPerSecond)
{
    // Pitch falls 1.5 Hz per frame (−50 Hz/s); level rises 0.0003 per frame (+0.01 /s).
    std::vector<double> f0(20), rms(20);
    for (int q = 0; q < 20; ++q) {
        f0[static_cast<size_t>(q)] = 200.0 - 1.5 * q;
        rms[static_cast<size_t>(q)] = 0.05 + 0.0003 * q;
    }
    // Both ends of a span are inclusive, so these are two groups of ten frames. A step of -1.5 Hz
    // per 0.03 s is -50 Hz/s, and 0.0003 per 0.03 s is 0.01 per second.
    const std::vector<FrameSpan> groups{{.end = 9, .start = 0}, {.end = 19, .start = 10}};
    const BreathEnvelope e = breathEnvelope(groups, f0, rms);
    EXPECT_NEAR(*e.meanF0Slope, -50.0, 1e-9);
    EXPECT_NEAR(*e.meanRmsSlope, 0.01, 1e-9);
}

TEST(BreathingFeatures, BreathEnvelope_SparseOrMissingPitch_LevelSlopeOnly)
{
    std::vector<double> rms(12, 0.05);
    const std::vector<FrameSpan> longGroup{{.end = 11, .start = 0}};
    // A pitch of 0 marks a frame without pitch. Such frames must not enter the fit, or the drop
    // from 150 to 0 would look like a steep fall.
    std::vector<double> sparseF0(12, 0.0);
    for (int q = 0; q < 5; ++q) sparseF0[static_cast<size_t>(q)] = 150.0; // 5 pitch points: too few

    struct Case {
        const char *name;
        std::vector<double> f0;
    };
    for (const Case &c : {Case{"no track", {}}, Case{"five pitched frames", sparseF0}}) {
        SCOPED_TRACE(c.name);
        const BreathEnvelope e = breathEnvelope(longGroup, c.f0, rms);
        EXPECT_FALSE(e.meanF0Slope);
        EXPECT_NEAR(*e.meanRmsSlope, 0.0, 1e-12);
    }

    // Here the group itself has just five frames, so the level slope is absent too, even though
    // each frame has a pitch.
    const std::vector<FrameSpan> fiveFrames{{.end = 4, .start = 0}};
    const BreathEnvelope small = breathEnvelope(fiveFrames, std::vector<double>(12, 150.0), rms);
    EXPECT_FALSE(small.meanF0Slope);
    EXPECT_FALSE(small.meanRmsSlope);
    EXPECT_FALSE(breathEnvelope({}, {}, rms).meanRmsSlope);
}

TEST(BreathingFeatures, GapsFromRms_SilentRuns_OnlyRunsClosedByVoice)
{
    // The quiet runs cover frames 0 to 1, 5 to 8 and 10 to 14. In the range 2 to 9 just the middle
    // one lies between voiced frames, and its inclusive ends are 5 and 8.
    const auto rms = givenRms({{kQuiet, 2}, {kLoud, 3}, {kQuiet, 4}, {kLoud, 1}, {kQuiet, 5}});
    const auto gaps = breathing_detail::_gapsFromRms(rms, 2, 9, kThreshold);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0], (FrameSpan{.end = 8, .start = 5}));
}
