// SPDX-License-Identifier: MIT
// What the charts say to assistive technology: each summary names its series, its latest (or
// highest and lowest) value and the usual range, rounded as the painters round, and says nothing
// where the chart draws nothing.
#include "insights/charts/chart_summaries.h"

#include "data/repository_test_support.h"
#include "services/wellness_data/log_delta.h"
#include "utils/text/micro_instant.h"

#include <gtest/gtest.h>

namespace {
// Offsets count from 1 March 2026, so offset 5 reads as Mar 6 and offset 24 as Mar 25 in the
// summaries below.
QString dayText(int fromMarch1) { return QDate(2026, 3, 1).addDays(fromMarch1).toString(QStringLiteral("yyyy-MM-dd")); }

std::vector<DayRow> rowsOf(const std::string &key, std::vector<std::pair<int, double>> values)
{
    std::vector<DayRow> rows;
    for (auto [d, v] : values) rows.push_back({dayText(d), 1, {{key, v}}});
    return rows;
}

// Builds a cycle the way the summary receives it: one bucket for every hour, weekday or day of the
// month, filled or not. Means are on a scale from 0 to 1, and a key must lie within its view's
// range, because it is used as an index without a check.
DimensionCycle cycleOf(TrendCycle view, std::vector<std::pair<int, double>> means, std::optional<double> mean,
                       std::optional<CycleBand> band = std::nullopt)
{
    DimensionCycle c;
    c.cycle = view;
    const int first = view == TrendCycle::day ? 0 : 1, last = view == TrendCycle::day ? 23 : view == TrendCycle::week ? 7
                                                                                                                      : 31;
    // Hours count from 0 to 23, but weekdays and days of the month count from 1. That is why the
    // next line subtracts the first key to find the bucket's place.
    for (int k = first; k <= last; ++k) c.buckets.push_back({k, std::nullopt, 0});
    for (auto [key, v] : means) c.buckets[size_t(key - first)] = {key, v, 2};
    c.mean = mean;
    c.band = band;
    return c;
}
} // namespace

TEST(ChartSummary, Zone_LatestUsualZoneAndTheDaysOutsideIt)
{
    const struct {
        const char *marker;
        std::vector<std::pair<int, double>> days;
        int range;
        const char *want;
    } cases[] = {
        // Mean 50, sd 12.7: 70 is the wrong way for stress, 30 better than usual.
        {"stress", {{0, 50}, {1, 52}, {2, 48}, {3, 50}, {4, 70}, {5, 30}}, 30, "Stress, one dot per day over the 30 days to Mar 6: latest 30; usual 50, zone 37 to 63; 2 days outside the zone (1 the "
                                                                               "wrong way, 1 better than usual)."},
        // The band comes from the whole history; only the 7 days to the latest reading count.
        {"confidence", {{0, 90}, {20, 50}, {21, 52}, {22, 48}, {23, 50}, {24, 30}}, 7, "Confidence, one dot per day over the 7 days to Mar 25: latest 30; usual 53, zone 34 to 73; 1 day outside the zone (1 "
                                                                                       "the wrong way)."},
        {"energy", {{0, 40}, {1, 60}, {2, 40}, {3, 60}}, 30, "Energy, one dot per day over the 30 days to Mar 4: latest 60; usual 50, zone 38 to 62; every day inside the zone."},
        {"breathing", {{0, 63}, {1, 58.5}}, 30, "Breathing, one dot per day over the 30 days to Mar 2: latest 59; a usual range shows from 3 days with readings."},
    };
    // Confidence shows how the window and the band differ. All six readings give a mean of 320 /
    // 6, about 53, and a sample deviation of about 19.7, hence 34 to 73. The 90 on day 0 lies
    // outside too, but it is older than the 7 days and is not counted. Breathing has only two
    // days, so it gets no band, and 58.5 is read out as 59.
    for (const auto &c : cases) EXPECT_EQ(chart_summary::zone(rowsOf(c.marker, c.days), c.marker, c.range), QString::fromUtf8(c.want)) << c.marker;
    EXPECT_EQ(chart_summary::zone(rowsOf("stress", {{0, 50}}), "fatigue", 30), QString()) << "no reading: the note shows instead";
}

TEST(ChartSummary, Hour_HighestAndLowestHourOfEachSeries)
{
    const std::vector<HourRow> rows = {{9, 3, {{"confidence", 60}, {"breathing", 50}}},
                                       {11, 4, {{"confidence", 72}, {"breathing", 45}}},
                                       {14, 3, {{"confidence", 55}, {"breathing", 58}}}};
    // The span runs from the first to the last row, and each series finds its own extremes, so the
    // two may peak at different hours.
    EXPECT_EQ(chart_summary::hour(rows, "breathing", 30),
              "Confidence and Breathing by hour of the day, last 30 days pooled, 9am to 2pm: Confidence highest at 11am (72), "
              "lowest at 2pm (55); Breathing highest at 2pm (58), lowest at 11am (45).");

    std::vector<HourRow> noFactor = rows;
    // Confidence is the first mean in each row, so cutting to one entry removes the factor only.
    // The factor is still named, with a clause saying it has nothing to show.
    for (HourRow &r : noFactor) r.means.resize(1);
    EXPECT_EQ(chart_summary::hour(noFactor, "vocal_strain", 7),
              "Confidence and Vocal strain by hour of the day, last 7 days pooled, 9am to 2pm: Confidence highest at 11am (72), "
              "lowest at 2pm (55); Vocal strain has no hour with enough readings.");
    EXPECT_EQ(chart_summary::hour({{12, 3, {{"confidence", 64}}}}, "breathing", 30),
              "Confidence and Breathing by hour of the day, last 30 days pooled, at noon: Confidence 64 at noon; Breathing has no "
              "hour with enough readings.");
    // 60.2 and 59.9 both round to 60. Naming a highest and a lowest hour with the same figure
    // would make no sense, so the series is called steady.
    EXPECT_EQ(chart_summary::hour({{9, 3, {{"confidence", 60.2}, {"breathing", 50}}}, {18, 3, {{"confidence", 59.9}, {"breathing", 56}}}}, "breathing", 30),
              "Confidence and Breathing by hour of the day, last 30 days pooled, 9am to 6pm: Confidence steady at 60; Breathing "
              "highest at 6pm (56), lowest at 9am (50).");
    EXPECT_EQ(chart_summary::hour({}, "breathing", 30), QString());
    // A row without any mean counts the same as having no rows: nothing is drawn and nothing is
    // said.
    EXPECT_EQ(chart_summary::hour({{9, 3, {}}}, "breathing", 30), QString());
}

TEST(ChartSummary, Matrix_TheThreeStrongestPairsWithTheirSharedInputs)
{
    CorrelationMatrix m(7, std::vector<double>(7, 0.05));
    auto set = [&](int i, int j, double r) { m[size_t(i)][size_t(j)] = m[size_t(j)][size_t(i)] = r; };
    // A marker's correlation with itself is 1, larger than any pair set here, so this makes sure
    // the diagonal is kept out of the ranking.
    for (int i = 0; i < 7; ++i) m[size_t(i)][size_t(i)] = 1;
    set(2, 3, -0.62); // energy, fatigue
    set(0, 1, -0.48); // stress, confidence
    set(1, 2, 0.454); // confidence, energy
    // Pairs are ranked by size whatever their sign, 0.62 before 0.48 before 0.454, and the other
    // pairs at 0.05 are left out. The minus is the typographic one, U+2212, not a hyphen.
    EXPECT_EQ(chart_summary::matrix(m), QStringLiteral("How the seven markers move together: strongest Energy and Fatigue \u22120.62 "
                                                       "(shared inputs), Stress and Confidence \u22120.48, Confidence and Energy "
                                                       "+0.45 (shared inputs)."));
    // Unlike the other charts, an empty matrix gets a sentence and not an empty text.
    EXPECT_EQ(chart_summary::matrix({}), "How the seven markers move together: no two move together much yet.");
}

TEST(ChartSummary, RecoverySparkAndRing)
{
    BuiltRecovery built;
    built.total = 4;
    built.buckets = {{"Back within ~40 seconds", 2, 0, 50}, {"Within ~120 seconds", 0, 0, 0}, {"Within ~240 seconds", 1, 0, 25}, {"Took longer", 1, 0, 25}, {"Never settled that session", 0, 0, 0}};
    // Buckets with no spikes are left out of the sentence, so two of the five are not mentioned.
    EXPECT_EQ(chart_summary::recovery(built), "4 stress spikes, by how long they took to come down: Back within ~40 seconds, 2 "
                                              "(50%); Within ~240 seconds, 1 (25%); Took longer, 1 (25%).");

    // The count is of points, not of calendar days: these three span four dates. 42.4 goes down to
    // 42 and 58.5 up to 59.
    EXPECT_EQ(chart_summary::spark({{"2026-03-01", 42.4}, {"2026-03-02", 58.5}, {"2026-03-04", 51}}, "Stress"),
              "Stress over the last 3 days with readings: lowest 42, highest 59, latest 51.");
    EXPECT_EQ(chart_summary::spark({{"2026-03-01", 42}}, "Stress"), QString()) << "one point draws no line";

    EXPECT_EQ(chart_summary::ring(0.644), "Score 64 out of 100.");
    EXPECT_EQ(chart_summary::ring(std::nullopt), "No score yet.");
}

TEST(ChartSummary, Cycle_HighestLowestBaselineAndUsualRangeInEachView)
{
    // The band is given with its upper edge first, but it is read out from low to high.
    EXPECT_EQ(chart_summary::cycle(cycleOf(TrendCycle::day, {{10, 0.72}, {14, 0.55}, {18, 0.40}}, 0.55, CycleBand{0.65, 0.45}), "Stress"),
              "Stress by hour of the day: highest at 10am (72), lowest at 6pm (40); your baseline 55, your usual range 45 to 65.");
    EXPECT_EQ(chart_summary::cycle(cycleOf(TrendCycle::week, {{1, 0.64}}, 0.64), "Energy"),
              "Energy by day of the week: only on Monday so far (64); your baseline 64.");
    // Without a mean and a band the sentence ends after the extremes. The days chosen also need
    // different endings, 22nd and 1st.
    EXPECT_EQ(chart_summary::cycle(cycleOf(TrendCycle::month, {{1, 0.3}, {22, 0.8}, {31, 0.5}}, std::nullopt), "Breathing"),
              "Breathing by day of the month: highest on the 22nd (80), lowest on the 1st (30).");
    EXPECT_EQ(chart_summary::cycle(cycleOf(TrendCycle::day, {{9, 0.6}, {21, 0.601}}, 0.6), "Stress"),
              "Stress by hour of the day: steady at 60; your baseline 60.");
    EXPECT_EQ(chart_summary::cycle(cycleOf(TrendCycle::day, {}, std::nullopt), "Stress"), QString());
}

TEST(ChartSummary, Progression_SpanLatestLowestHighestAndCheckIns)
{
    // The buckets begin at local midnight, so the dates read out depend on the zone. Pinning it
    // keeps Mar 14 from turning into a neighbouring day on another machine.
    ScopedTimeZone zone{"Europe/Berlin"};
    DimensionProgression p;
    p.buckets = {{localMidnight(2026, 3, 14), 0.55, 2}, {localMidnight(2026, 3, 15), std::nullopt, 0}, {localMidnight(2026, 3, 16), 0.70, 1}, {localMidnight(2026, 3, 17), 0.62, 1}};
    const MicroInstant t = localMidnight(2026, 3, 14);
    p.points = {{t, 0.5}, {t, 0.6}, {t, std::nullopt}, {t, 0.7}, {t, 0.62}};
    // The figures come from the daily averages: the lowest is 55 although one check-in was 0.5.
    // The number of check-ins comes from the points, and the one without a value is not counted,
    // which leaves 4 of 5.
    EXPECT_EQ(chart_summary::progression(p, "Stress"), "Stress, daily average from Mar 14 to Mar 17: latest 62, lowest 55, highest 70, 4 check-ins.");
    p.buckets.resize(1);
    p.points.resize(1);
    // With one day left there is no span and no extreme to name. The 55 is still the bucket's
    // average, while the count follows the single remaining point and not the 2 stored in the
    // bucket.
    EXPECT_EQ(chart_summary::progression(p, "Stress"), "Stress, daily average on Mar 14: 55 from 1 check-in.");
    EXPECT_EQ(chart_summary::progression(DimensionProgression{}, "Stress"), QString());
}

TEST(SpokenDelta, DirectionAndSizeAsTheArrowAndFigureShowThem)
{
    const struct {
        int delta;
        const char *want;
    } cases[] = {{24, "Breathing, up 24"}, {-7, "Breathing, down 7"}, {0, "Breathing, no change"}};
    // The direction is spoken as a word, so the minus sign is dropped from the figure, and zero
    // gets a phrase of its own without a number.
    for (const auto &c : cases) EXPECT_EQ(spokenDelta({"Breathing", c.delta, true}), c.want) << c.delta;
}
