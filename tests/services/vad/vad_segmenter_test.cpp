// SPDX-License-Identifier: MIT
#include "services/vad/vad_segmenter.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
constexpr int64_t kFrame = 512;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Run {
    double p;
    int frames;
};

// Feeds runs of equal probabilities, then flushes; returns every segment in order.
std::vector<VadSegment> segment(const std::vector<Run> &runs, bool flush = true)
{
    VadSegmenter segmenter;
    std::vector<VadSegment> out;
    for (const Run &run : runs)
        for (int i = 0; i < run.frames; ++i)
            for (const VadSegment &s : segmenter.accept(run.p)) out.push_back(s);
    if (flush)
        for (const VadSegment &s : segmenter.flush()) out.push_back(s);
    return out;
}

// Silence counts from the end of the first silent frame, so closing after 48000 samples
// (93.75 frames) takes 1 + 94 = 95 silent frames.
constexpr int kFramesToCloseOnSilence = 95;

struct Case {
    const char *name;
    std::vector<Run> runs;
    std::vector<VadSegment> expected;
};

VELSA_PRINT_CASE_NAME(Case)

class VadSegmenterCases : public ::testing::TestWithParam<Case>
{};

TEST_P(VadSegmenterCases, Accept_ProbabilitySequence_ExpectedSegments)
{
    EXPECT_EQ(segment(GetParam().runs), GetParam().expected) << GetParam().name;
}

// What the open segment promises while listening holds once everything is known: it starts a
// final segment that ends no earlier.
TEST_P(VadSegmenterCases, OpenSegment_EveryFrame_StartsAFinalSegmentEndingNoEarlier)
{
    const std::vector<VadSegment> kept = segment(GetParam().runs);
    VadSegmenter segmenter;
    for (const auto &run : GetParam().runs)
        for (int i = 0; i < run.frames; ++i) {
            segmenter.accept(run.p);
            const std::optional<VadSegment> open = segmenter.openSegment();
            if (!open) continue;
            const auto match = std::find_if(kept.begin(), kept.end(), [&](const VadSegment &s) { return s.startSample == open->startSample; });
            ASSERT_NE(match, kept.end()) << GetParam().name << ": no final segment starts at " << open->startSample;
            EXPECT_GE(match->endSample, open->endSample) << GetParam().name;
            EXPECT_LE(open->endSample, segmenter.samplesSeen());
        }
}

INSTANTIATE_TEST_SUITE_P(
    VadSegmenter, VadSegmenterCases,
    ::testing::Values(
        Case{"all silence", {{0.0, 200}}, {}},
        Case{"speech at the threshold enters", {{0.0, 10}, {0.3, 20}, {0.0, 5}}, {{10 * kFrame, 35 * kFrame}}},
        Case{"just below the threshold never enters", {{0.0, 10}, {0.2999, 50}}, {}},
        // A segment closed by silence ends after its first silent frame: 7 speech frames give
        // 8 * 512 = 4096 >= 4000 samples (kept), 6 give 3584 (dropped).
        Case{"shortest kept segment", {{0.9, 7}, {0.0, kFramesToCloseOnSilence}}, {{0, 8 * kFrame}}},
        Case{"too short segment dropped", {{0.9, 6}, {0.0, kFramesToCloseOnSilence}}, {}},
        // The segment closes at the silence start (end of the first silent frame).
        Case{"three seconds of silence close at the silence start",
             {{0.9, 20}, {0.0, kFramesToCloseOnSilence}, {0.9, 20}},
             {{0, 21 * kFrame}, {(20 + kFramesToCloseOnSilence) * kFrame, (40 + kFramesToCloseOnSilence) * kFrame}}},
        Case{"a pause just under three seconds bridges",
             {{0.9, 20}, {0.0, kFramesToCloseOnSilence - 1}, {0.9, 20}},
             {{0, (40 + kFramesToCloseOnSilence - 1) * kFrame}}},
        // In-between probabilities neither end speech nor reset the silence count.
        Case{"mid probabilities keep the silence start",
             {{0.9, 20}, {0.0, 50}, {0.2, 60}, {0.0, 1}},
             {{0, 21 * kFrame}}},
        Case{"mid probabilities alone keep speech open", {{0.9, 20}, {0.15, 300}}, {{0, 320 * kFrame}}},
        Case{"NaN changes nothing", {{0.9, 20}, {kNaN, 300}}, {{0, 320 * kFrame}}},
        Case{"speech again resets the silence count",
             {{0.9, 20}, {0.0, 90}, {0.5, 1}, {0.0, 90}},
             {{0, 201 * kFrame}}},
        // 30 s = 480000 samples = 937.5 frames: the 938th frame end exceeds it.
        Case{"long speech is split every 30 s", {{0.9, 1000}}, {{0, 938 * kFrame}, {938 * kFrame, 1000 * kFrame}}},
        Case{"flush drops a short open segment", {{0.0, 3}, {0.9, 5}}, {}}),
    CaseName());

TEST(VadSegmenter, Accept_SegmentClosedBySilence_ReturnedByThatFrame)
{
    VadSegmenter segmenter;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(segmenter.accept(1.0).empty());
    for (int i = 0; i < kFramesToCloseOnSilence - 1; ++i) EXPECT_TRUE(segmenter.accept(0.0).empty());
    EXPECT_EQ(segmenter.accept(0.0), (std::vector<VadSegment>{{0, 21 * kFrame}}));
    EXPECT_FALSE(segmenter.inSpeech());
    EXPECT_TRUE(segmenter.flush().empty());
}
} // namespace
