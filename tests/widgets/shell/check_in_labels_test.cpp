// SPDX-License-Identifier: MIT
#include "widgets/shell/check_in_labels.h"

#include <gtest/gtest.h>

// Checks the functions that turn live check-in data into what the panel shows: marker rows,
// elapsed time, the age of the latest window, waveform bars and a signature of the markers. They
// are called directly with plain values or a RealtimeFrame, with no page involved. Most tests walk
// a table of boundary values. For markers, a frame and the expanded flag select the keys, and each
// key with its score becomes a row.
TEST(CheckInLabels, LiveMarkerRow_ScoreThirds_StatusPositionAndTone)
{
    struct Case {
        const char *key;
        std::optional<double> score;
        const char *status;
        double position;
        const char *tone;
    };
    // Exactly 1/3 and 2/3 still count as in range. The tone depends on the marker as well: below
    // usual is gentle for energy but good for stress. Positions are held within 0 to 1, so 1.4
    // becomes 1.0, and a missing score sits at 0.5.
    const Case cases[] = {
        {"energy", std::nullopt, "Waiting", 0.5, "neutral"},
        {"energy", 1.0 / 3.0, "In range", 1.0 / 3.0, "neutral"},
        {"energy", 2.0 / 3.0, "In range", 2.0 / 3.0, "neutral"},
        {"energy", 0.34, "In range", 0.34, "neutral"},
        {"energy", 0.3, "Below usual", 0.3, "gentle"},  // less energy is the concern side
        {"stress", 0.7, "Above usual", 0.7, "gentle"},
        {"stress", 0.2, "Below usual", 0.2, "good"},
        {"stress", 1.4, "Above usual", 1.0, "gentle"},  // the dot stops at the track's end
        {"fatigue", -0.2, "Below usual", 0.0, "good"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.score ? std::to_string(*c.score) : "none"));
        const LiveMarkerRowModel row = liveMarkerRow(c.key, c.score);
        EXPECT_EQ(row.status.toStdString(), c.status);
        EXPECT_DOUBLE_EQ(row.position, c.position);
        EXPECT_EQ(row.tone, c.tone);
        // A band exists exactly when there is a score; waiting is not a band.
        EXPECT_EQ(row.band.has_value(), c.score.has_value());
    }
}

TEST(CheckInLabels, ShownMarkers_CompactAndExpanded_BreathingOnlyOnceScored)
{
    RealtimeFrame frame;
    const std::vector<std::string> compact{"energy", "stress", "fatigue"};
    EXPECT_EQ(shownLiveMarkers(frame, false), compact);
    EXPECT_EQ(shownLiveMarkers(frame, true),
              (std::vector<std::string>{"energy", "stress", "fatigue", "confidence", "articulation", "vocal_strain"}));
    // A score for breathing adds a seventh marker to the expanded list, and the compact list stays
    // at three.
    frame.markers = {{"breathing", 0.5}};
    EXPECT_EQ(shownLiveMarkers(frame, true).size(), 7u);
    EXPECT_EQ(shownLiveMarkers(frame, false), compact);

    const auto rows = liveMarkerRows(frame, true);
    EXPECT_EQ(rows[4].label, QStringLiteral("Speech Clarity"));
    EXPECT_EQ(rows[5].label, QStringLiteral("Vocal Strain"));
    // Breathing comes last, at index 6, with its score of 0.5. Energy has no score in this frame,
    // so its row waits.
    EXPECT_EQ(rows[6].status, QStringLiteral("In range"));
    EXPECT_EQ(rows[0].status, QStringLiteral("Waiting"));
}

TEST(CheckInLabels, ElapsedText_Durations_MinutesUnpaddedSecondsPadded)
{
    using std::chrono::milliseconds;
    // Part seconds are cut, so 59999 ms stays at 0:59, and a negative time reads as zero. 750000
    // ms is 750 s, or 12 minutes and 30 seconds.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0:00"},
        {7000, "0:07"},
        {59999, "0:59"},
        {65000, "1:05"},
        {750000, "12:30"},
        {2700000, "45:00"},
        {-500, "0:00"},
    };
    for (const auto &[ms, text] : cases) EXPECT_EQ(elapsedText(milliseconds(ms)).toStdString(), text) << ms;
}

TEST(CheckInLabels, LatestWindowLabel_SecondsSinceChange_JustNowThenSecondsAgo)
{
    const QDateTime changed = QDateTime::fromString(QStringLiteral("2026-03-01T08:30:00Z"), Qt::ISODate);
    EXPECT_EQ(latestWindowLabel(std::nullopt, changed), QStringLiteral("Waiting for first window"));
    // Whole seconds count: 1999 ms is 1 s and still just now, while 2000 ms is the first to show a
    // number. Longer waits are not turned into minutes.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "Latest window · just now"},
        {1000, "Latest window · just now"},
        {1999, "Latest window · just now"},
        {2000, "Latest window · 2 seconds ago"},
        {75500, "Latest window · 75 seconds ago"},
    };
    for (const auto &[ms, text] : cases) EXPECT_EQ(latestWindowLabel(changed, changed.addMSecs(ms)).toStdString(), text) << ms;
}

TEST(CheckInLabels, WaveformBarHeights_Levels_LastSixClampedWithFloor)
{
    struct Case {
        std::vector<double> levels;
        std::vector<double> heights;
    };
    // The heights fit 3 + 8 × level with the level held within 0 to 1: 0.25 gives 5 and 0.5 gives
    // 7. An empty input gives six bars at the floor, but a short one gives only as many bars as
    // levels.
    const Case cases[] = {
        {{}, {3, 3, 3, 3, 3, 3}},
        {{0.5, 1.0}, {7, 11}},
        {{9, 9, 0, 0.25, 0.5, 0.75, 1.0, 2.0}, {3, 5, 7, 9, 11, 11}},  // the last six; above 1 reads 1
        {{-1.0}, {3}},
    };
    for (const Case &c : cases) EXPECT_EQ(waveformBarHeights(c.levels), c.heights) << testing::PrintToString(c.levels);
}

TEST(CheckInLabels, WaveformTone_SpeakerStates_OwnerOtherIdle)
{
    EXPECT_EQ(waveformTone(true, true), QStringLiteral("owner"));
    EXPECT_EQ(waveformTone(true, false), QStringLiteral("other"));
    // The first flag decides on its own here: the second is true and the tone is still idle.
    EXPECT_EQ(waveformTone(false, true), QStringLiteral("idle"));
}

TEST(CheckInLabels, MarkerSignature_Markers_KeyValuePairsInMapOrder)
{
    RealtimeFrame frame;
    EXPECT_EQ(markerSignature(frame), QString());
    // The separator stands only between pairs, so there is none at the end, and no markers give an
    // empty signature.
    frame.markers = {{"energy", 0.5}, {"stress", 0.25}};
    EXPECT_EQ(markerSignature(frame), QStringLiteral("energy:0.5|stress:0.25"));
}
