// SPDX-License-Identifier: MIT
// What a dimension's card says: read lines, verdicts, tones and the time axis.
#include "widgets/log_snapshot/marker_gauge_logic.h"
#include "widgets/log_snapshot/marker_gauge_state.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gauge;

namespace {

// Checks how a series of readings becomes the words, colours and time axis of a dimension's card.
// This helper spaces bare values evenly from 0 ms, so {0.4, 0.6, 0.5} lands at 0, 10000 and 20000
// ms with full coverage. The first tests call the free functions directly; for the read line, the
// points go to findConcernPeak and its result goes with them into readLineFor. The later tests set
// a gauge on MarkerGaugeState and read back what it derives from it.
std::vector<TrendSegment> points(std::vector<double> values, std::int64_t stepMs = 10000, double coverage = 1.0)
{
    std::vector<TrendSegment> out;
    for (std::size_t i = 0; i < values.size(); ++i) out.push_back({values[i], coverage, std::int64_t(i) * stepMs});
    return out;
}

} // namespace

TEST(MarkerGaugeLogic, ReadLine_Table)
{
    struct Case {
        std::string key, name;
        std::vector<double> values;
        std::int64_t sessionMs;
        std::optional<QString> expected;
        // Left unset in most rows, which counts as an "In range" verdict. It matters for {0.70,
        // 0.74}: the same points read as outside the range with "up" and as in range overall with
        // "steady" or no band.
        std::optional<std::string> band = std::nullopt;  // the card's verdict
    };
    // With a peak, its time over the session length picks the ending: 0 of 30000 is early on,
    // 10000 of 30000 is partway through, 20000 of 20000 is toward the end. With two points there
    // is no peak, so the change from first to last decides: 0.70 to 0.74 is held steady, 0.5 to
    // 0.8 climbed.
    const std::vector<Case> cases{
        {"energy", "Energy", {0.5}, 0, "Right in your usual range for the moment captured."},
        {"energy", "Energy", {0.8}, 0, "Above usual for the moment captured."},
        {"energy", "Energy", {0.2}, 0, "Below usual for the moment captured."},
        {"energy", "Energy", {0.4, 0.6, 0.5}, 20000, "Right in your usual range the whole time."},
        {"energy", "Energy", {0.5, 0.4, 0.2}, 20000, "Steady for most of the session, with your energy lowest toward the end."},
        {"stress", "Stress", {0.5, 0.9, 0.6}, 30000, "Steady for most of the session, with your stress highest partway through."},
        {"stress", "Stress", {0.9, 0.5, 0.6}, 30000, "Steady for most of the session, with your stress highest early on."},
        {"stress", "Stress", {0.8, 0.9, 0.3}, 30000, "Outside your usual range for part of the session, with your stress highest partway through."},
        // No concern peak: the change decides.
        {"energy", "Energy", {0.70, 0.74}, 10000, "Outside your usual range, but held fairly steady.", "up"},
        // Under an "In range" verdict the sentence agrees with it.
        {"energy", "Energy", {0.70, 0.74}, 10000, "In your usual range overall, and held fairly steady.", "steady"},
        {"energy", "Energy", {0.70, 0.74}, 10000, "In your usual range overall, and held fairly steady."},
        {"articulation", "Speech Clarity", {0.5, 0.8}, 10000, "Your speech clarity climbed over the session."},
        {"energy", "Energy", {0.9, 0.5}, 10000, "Your energy dipped over the session."},
        {"stress", "Stress", {0.2, 0.1, 0.22}, 20000, "Outside your usual range, but held fairly steady.", "down"},
        {"stress", "Stress", {0.3, 0.1}, 10000, "Your stress eased over the session."},
        {"energy", "Energy", {0.5, 0.5}, 10000, "Right in your usual range the whole time."},
    };
    for (const Case &c : cases) {
        // The gauge value stays at 0.5 in each row while the sentences differ, so the line must
        // come from the points and the band. A single point at 0.8 still reads as above usual.
        const MarkerGaugeData data{c.key, c.name, 0.5, c.band};
        const auto plotted = points(c.values);
        // The same flag goes to the peak search and to the sentence; otherwise a low point could
        // be described as the highest.
        const bool high = highIsConcern(c.key);
        EXPECT_EQ(readLineFor(high, data, findConcernPeak(plotted, high), plotted, c.sessionMs), c.expected)
            << c.key << " " << c.values.front();
    }
    // A coverage of 0.1 is too low for a point to be kept. The result is then no value, not an
    // empty string.
    const MarkerGaugeData energy{"energy", "Energy", 0.5, std::nullopt};
    EXPECT_EQ(readLineFor(false, energy, std::nullopt, points({0.5, 0.5}, 10000, 0.1), 10000), std::nullopt)
        << "nothing kept: no line";
    // A peak in a session shorter than 1 ms sits at position 0.5.
    const auto flat = points({0.5, 0.5, 0.1}, 0);
    EXPECT_EQ(readLineFor(false, energy, findConcernPeak(flat, false), flat, 0),
              "Steady for most of the session, with your energy lowest partway through.");
}

TEST(MarkerGaugeLogic, VerdictAndTone)
{
    // No band is treated as being in range, with a flat arrow.
    EXPECT_EQ(verdictFor(std::nullopt).text, "In range");
    EXPECT_EQ(verdictFor(std::nullopt).arrow, "flat");
    EXPECT_EQ(verdictFor(std::string("down")).text, "Below usual");
    EXPECT_EQ(verdictFor(std::string("up")).arrow, "up");
    EXPECT_EQ(toneColor("good"), QColor("#0D5F58"));
    EXPECT_EQ(toneColor("gentle"), QColor("#B45309"));
    EXPECT_EQ(toneColor("neutral"), QColor("#64748B"));
    // For these two a high value is the unwelcome side; for energy it is the low one. The tone
    // below depends on this.
    EXPECT_TRUE(highIsConcern("stress"));
    EXPECT_TRUE(highIsConcern("vocal_strain"));
    EXPECT_FALSE(highIsConcern("energy"));

    MarkerGaugeState state;
    state.setGauge({{"key", "stress"}, {"name", "Stress"}, {"value", 0.8}, {"band", "up"}});
    EXPECT_EQ(state.verdict(), "Above usual");
    EXPECT_EQ(state.accessibleName(), "Stress, Above usual");
    EXPECT_EQ(state.toneColor(), QColor("#B45309")) << "stress going up is gentle";
    // The same state object is given a new gauge, so the verdict and tone must be worked out
    // afresh. The band is still "up", but for energy that is good.
    state.setGauge({{"key", "energy"}, {"name", "Energy"}, {"value", 0.8}, {"band", "up"}});
    EXPECT_EQ(state.toneColor(), QColor("#0D5F58"));
    // An invalid QVariant is how the map says that there is no band.
    state.setGauge({{"key", "energy"}, {"name", "Energy"}, {"value", 0.8}, {"band", QVariant()}});
    EXPECT_EQ(state.verdict(), "In range");
    EXPECT_EQ(state.accessibleName(), "Energy, In range") << "a first reading reads as in range, as it shows";
    EXPECT_EQ(state.toneColor(), QColor("#64748B"));
}

TEST(MarkerGaugeLogic, AxisStepsAndLabels)
{
    struct Case {
        std::int64_t total;
        std::int64_t step;
        QStringList labels;
    };
    // Totals and steps are in seconds. The rows fit the smallest step that needs at most five
    // intervals: 50 / 10 is exactly 5 and keeps 10, while 51 / 10 is over 5 and moves on to 15.
    // Labels drop the seconds once a minute is reached, which is why 60 and 90 both read 1m.
    const std::vector<Case> cases{
        {20, 10, {"0s", "10s", "20s"}},
        {50, 10, {"0s", "10s", "20s", "30s", "40s", "50s"}},
        {51, 15, {"0s", "15s", "30s", "45s"}},
        {90, 30, {"0s", "30s", "1m", "1m"}},
        {3600, 900, {"0s", "15m", "30m", "45m", "1h"}},
        {5400, 1800, {"0s", "30m", "1h", "1h30m"}},
        {54000, 10800, {"0s", "3h", "6h", "9h", "12h", "15h"}},
        {54001, 21600, {"0s", "6h", "12h"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(axisStep(c.total), c.step) << c.total;
        QStringList labels;
        // Ticks are multiples of the step up to the total, and the end gets none of its own: a
        // total of 51 stops at 45s.
        for (const auto &tick : axisTicks(c.total)) labels << tick.label;
        EXPECT_EQ(labels, c.labels) << c.total;
    }
    EXPECT_EQ(axisLabel(40), "40s");
    EXPECT_EQ(axisLabel(300), "5m");
    EXPECT_EQ(axisLabel(5400), "1h30m");
    EXPECT_EQ(axisLabel(3600), "1h");

    // This takes milliseconds, unlike the axis functions above. It needs both a session of at
    // least 20000 ms and two or more points.
    EXPECT_FALSE(MarkerGaugeState::timeAxisShown(19999, 3));
    EXPECT_TRUE(MarkerGaugeState::timeAxisShown(20000, 2));
    EXPECT_FALSE(MarkerGaugeState::timeAxisShown(60000, 1));
}

TEST(MarkerGaugeState, WithoutSegments_OnePointAtTheGaugeValue_NoAxis)
{
    MarkerGaugeState state;
    state.setGauge({{"key", "energy"}, {"name", "Energy"}, {"value", 1.4}, {"band", "up"}});
    state.setSessionLengthMs(60000);
    const auto plotted = state.plotted().value<TrendSeries>();
    // The series must hold a point before front() may be read.
    ASSERT_EQ(plotted->size(), 1u);
    EXPECT_EQ(plotted->front(), (TrendSegment{1.0, 1.0, 0})) << "value clamped, full coverage, at 0 ms";
    EXPECT_EQ(state.readLine(), "Above usual for the moment captured.");
    // 60000 ms would be long enough for an axis, but a lone point has no course over time to show.
    EXPECT_FALSE(state.showTimeAxis());
    EXPECT_FALSE(state.synced()) << "no clip, no sync";
    state.setClipPath(QStringLiteral("/x/clip.wav"));
    EXPECT_TRUE(state.synced());
    // Without any playback the playhead rests at the start and is marked inactive.
    EXPECT_EQ(state.playheadMs(), QVariant::fromValue(qint64(0)));
    EXPECT_FALSE(state.playheadActive());
}

TEST(MarkerGaugeState, DriversLoadedOnceOnFirstOpening_FirstTwoJoined)
{
    int loads = 0;
    MarkerGaugeState state;
    state.setGauge({{"key", "stress"}, {"name", "Stress"}, {"value", 0.5}});
    // The key is taken by value, so the coroutine owns its copy for as long as it runs.
    state.setDriversLoader([&loads](std::string key) -> QCoro::Task<std::vector<std::string>> {
        ++loads;
        EXPECT_EQ(key, "stress");
        co_return std::vector<std::string>{"Faster speech", "Tighter pitch", "Shorter pauses"};
    });
    state.toggleExpanded();
    // Loading is asynchronous, so the text is awaited by pumping events rather than read right
    // after the toggle.
    ASSERT_TRUE(pumpUntil([&] { return !state.driversText().isEmpty(); }));
    EXPECT_EQ(state.driversText(), "Faster speech. Tighter pitch.");
    // Closes and reopens the card; the second opening must use the drivers already loaded, so the
    // count stays at 1.
    state.toggleExpanded();
    state.toggleExpanded();
    EXPECT_EQ(loads, 1);
    // Each driver is closed with its own full stop, and an empty list gives an empty line.
    EXPECT_EQ(MarkerGaugeState::driversLine({}), "");
    EXPECT_EQ(MarkerGaugeState::driversLine({"Only one"}), "Only one.");
}
