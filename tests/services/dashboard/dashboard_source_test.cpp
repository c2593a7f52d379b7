// SPDX-License-Identifier: MIT
// The dashboard's questions over in-memory windows: ranges, day and hour rows, the correlation
// matrix, triage, spark points and stress recovery with its bar model; rounding of halves.
#include "services/dashboard/dashboard_source.h"
#include "utils/text/time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Window ages count back from this UTC instant and the range checks compare against it, so results
// do not shift with the day the tests run.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00.000Z"), Qt::ISODateWithMs);

// Holds the clock at kNow for one test. The destructor releases it even when an ASSERT leaves the
// test early, so the pin cannot leak into the next test.
struct PinnedNow {
    PinnedNow() { Clock::setNowForTest(kNow); }
    ~PinnedNow() { Clock::setNowForTest(std::nullopt); }
};

// One window in short form. Designated initialisers must name the fields in this declaration
// order. The day and hour are independent of ageHours, so a test that needs them to agree has to
// set all three.
struct GivenWindow {
    double ageHours = 1;
    std::int64_t id = 1;
    std::optional<double> tMs;
    std::vector<std::pair<const char *, double>> values;
    QString day = QStringLiteral("2026-03-10");
    int hour = 8;
};

DashboardSource givenSource(const std::vector<GivenWindow> &given)
{
    DashboardSource s;
    for (const GivenWindow &g : given) {
        DashboardSource::Window w;
        w.reportedAt = kNow.addMSecs(static_cast<qint64>(-g.ageHours * 3600 * 1000)).toLocalTime();
        w.reportedAtMs = w.reportedAt.toMSecsSinceEpoch();
        // Day and hour are copied as given, not read from reportedAt, which is in local time. The
        // expected rows therefore hold in any time zone.
        w.eventDate = g.day;
        w.hour = g.hour;
        w.observationId = g.id;
        w.tMs = g.tMs;
        for (const auto &[k, v] : g.values) w.markers[dashboardMarkerIndex(k)] = v;
        s.windows.push_back(w);
    }
    // Oldest first. The sort is stable because many tests give all their windows the same age, and
    // those must stay in the order they were written.
    std::stable_sort(s.windows.begin(), s.windows.end(),
                     [](const auto &a, const auto &b) { return a.reportedAtMs < b.reportedAtMs; });
    return s;
}

// One check-in's stress series, one window every `stepMs`.
std::vector<GivenWindow> stressSession(std::int64_t id, std::vector<double> values, double stepMs = 10000)
{
    std::vector<GivenWindow> out;
    // All windows of a session share one age, so only tMs tells them apart in time: with the
    // default step the third value sits at 20000 ms.
    for (size_t i = 0; i < values.size(); ++i) out.push_back({.ageHours = 2, .id = id, .tMs = i * stepMs, .values = {{"stress", values[i]}}});
    return out;
}

TEST(DashboardRange, InRange_StrictlyAfterNowMinusWholeDays)
{
    PinnedNow pin;
    // 168 hours lies exactly on the seven-day cut and is out, while 0.001 hour less is 3.6 seconds
    // inside it. A window reported at the present instant is in.
    const DashboardSource s = givenSource({{.ageHours = 7 * 24, .id = 1, .values = {{"stress", 1}}},
                                           {.ageHours = 7 * 24 - 0.001, .id = 2, .values = {{"stress", 1}}},
                                           {.ageHours = 0, .id = 3, .values = {{"stress", 1}}}});
    const auto in = s._inRange(7);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0]->observationId, 2);
    EXPECT_EQ(in[1]->observationId, 3);
    EXPECT_TRUE(DashboardSource{}._inRange(30).empty());
}

TEST(DashboardRows, DayAndHourRows_CountAllWindows_MeansOnlyOfCarriers)
{
    PinnedNow pin;
    std::vector<GivenWindow> given;
    // 6 + 4 frames at 08:10 and 08:50 on one day; a lone 2-frame check-in at 14:00.
    for (int i = 0; i < 6; ++i) given.push_back({.id = 1, .values = {{"stress", 40.0 + i}}, .hour = 8});
    for (int i = 0; i < 4; ++i) given.push_back({.id = 2, .values = {{"energy", 60}}, .hour = 8});
    for (int i = 0; i < 2; ++i) given.push_back({.id = 3, .values = {{"stress", 90}}, .hour = 14});
    // 30 hours before kNow is 06:00 UTC on the day before. That is a second day row, inside a
    // 30-day range but outside a 1-day one.
    given.push_back({.ageHours = 30, .id = 4, .values = {{"fatigue", 33}}, .day = QStringLiteral("2026-03-09"), .hour = 6});
    const DashboardSource s = givenSource(given);

    const auto days = s.dayRows();
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, QStringLiteral("2026-03-09"));
    EXPECT_EQ(days[0].means, (MarkerMeans{{"fatigue", 33}}));
    // The count takes in 6 + 4 + 2 windows, whichever markers they carry.
    EXPECT_EQ(days[1].count, 12);
    // Stress is 435 / 8 = 54.375 over its eight carriers. The four energy windows do not pull it
    // down, and energy is averaged over those four alone.
    EXPECT_EQ(days[1].means, (MarkerMeans{{"stress", (40 + 41 + 42 + 43 + 44 + 45 + 180) / 8.0}, {"energy", 60}}));

    // The means are expected in the order asked for, energy before stress, and confidence is left
    // out because no window carries it. The two windows at 14:00 and the one at 06:00 are too few
    // for a row.
    const auto hours = s.hoursFor(30, {"energy", "confidence", "stress"});
    ASSERT_EQ(hours.size(), 1u) << "hours with fewer than 3 windows give no row";
    EXPECT_EQ(hours[0].hour, 8);
    EXPECT_EQ(hours[0].count, 10);
    EXPECT_EQ(hours[0].means, (MarkerMeans{{"energy", 60}, {"stress", 42.5}}));
    // Asking for stress alone still counts ten windows at hour 8, four of which carry only energy.
    EXPECT_TRUE(s.hoursFor(1, {"stress"}).size() == 1 && s.hoursFor(1, {"stress"})[0].count == 10);
}

TEST(DashboardMatrix, PairsNeedFourWindowsAndSpreadOnBothSides)
{
    PinnedNow pin;
    // Each pair becomes one window carrying both markers, so the number of pairs is the number of
    // shared windows.
    auto pairs = [](std::vector<std::pair<double, double>> se) {
        std::vector<GivenWindow> g;
        for (auto [a, b] : se) g.push_back({.values = {{"stress", a}, {"energy", b}}});
        return givenSource(g).matrix();
    };
    struct Case {
        const char *name;
        std::vector<std::pair<double, double>> values;
        double r;
    };
    // The expected values are exact because coefficients are rounded to two decimals: "partial"
    // works out as 5.5 / √(5 × 8.75) ≈ 0.8315, so 0.83. "three windows" would give about 0.99, yet
    // must yield 0 because it is one window short.
    const Case cases[] = {
        {"three windows", {{1, 2}, {2, 4}, {3, 7}}, 0},
        {"four, perfect", {{1, 2}, {2, 4}, {3, 6}, {4, 8}}, 1},
        {"four, inverse", {{1, 8}, {2, 6}, {3, 4}, {4, 2}}, -1},
        {"one constant", {{50, 1}, {50, 2}, {50, 3}, {50, 4}}, 0},
        // 0.1 steps leave cancellation residue in Σa² − (Σa)²/n for a constant marker.
        {"constant with residue", {{33.3, 1}, {33.3, 5}, {33.3, 2}, {33.3, 9}, {33.3, 4}}, 0},
        {"partial", {{1, 1}, {2, 3}, {3, 2}, {4, 5}}, 0.83},
    };
    for (const Case &c : cases) {
        const auto m = pairs(c.values);
        // Index 0 is stress and index 2 energy. Both halves of the matrix are checked, since it
        // has to be symmetric.
        EXPECT_EQ(m[0][2], c.r) << c.name;
        EXPECT_EQ(m[2][0], c.r) << c.name;
        // The diagonal is 1 even for the five markers that no window carries, while a pair of such
        // markers, as at [1][3], is 0.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(m[i][i], 1.0) << c.name;
        EXPECT_EQ(m[1][3], 0.0) << c.name;
    }
    EXPECT_EQ(DashboardSource{}.matrix()[4][4], 1.0);
}

// Builds one day row with a count of 1, keeping the markers in the order given.
DayRow day(const char *d, std::vector<std::pair<const char *, double>> means)
{
    DayRow r{QString::fromLatin1(d), 1, {}};
    for (auto [k, v] : means) r.means.emplace_back(k, v);
    return r;
}

TEST(DashboardTriage, SplitsLastSevenCalendarDaysFromPrior_LevelsBySpread)
{
    // Prior 40, 50, 60 (sd 10); recent days end on the last row, whatever today is.
    auto rows = [](double recent) {
        // The last row is 10 January, so the recent week starts on the 4th. The row of the 4th has
        // no stress, which leaves the recent stress mean equal to the one value passed in.
        return std::vector<DayRow>{day("2026-01-01", {{"stress", 40}, {"energy", 5}}), day("2026-01-02", {{"stress", 50}, {"energy", 5}}),
                                   day("2026-01-03", {{"stress", 60}, {"energy", 5}}), day("2026-01-04", {{"energy", 5}}),
                                   day("2026-01-10", {{"stress", recent}, {"energy", 90}})};
    };
    struct Case {
        double recent;
        int level;
    };
    // With a prior sd of 10 the moves are 0.85, 1.1, 0.6, -1.1 and -0.6 sd. Only the size counts,
    // so 39 reaches level 2 just as 61 does, and both 56 and 44 stay at 0.
    for (const Case c : {Case{58.5, 1}, Case{61, 2}, Case{56, 0}, Case{39, 2}, Case{44, 0}}) {
        const auto t = triage(rows(c.recent));
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].key, "stress");
        EXPECT_EQ(t[0].label, "Stress");
        EXPECT_DOUBLE_EQ(t[0].priorMean, 50);
        EXPECT_DOUBLE_EQ(t[0].diff, c.recent - 50);
        EXPECT_EQ(t[0].level, c.level) << c.recent;
        EXPECT_EQ(t[1].key, "energy");
        EXPECT_EQ(t[1].level, 0) << "equal prior means: sd 0, level 0 however far it moved";
    }
    // 2026-01-04 is exactly six days before the last day: it is recent, not prior.
    const auto edge = triage(std::vector<DayRow>{day("2026-01-01", {{"stress", 40}}), day("2026-01-02", {{"stress", 50}}),
                                                 day("2026-01-04", {{"stress", 100}}), day("2026-01-10", {{"stress", 50}})});
    ASSERT_EQ(edge.size(), 1u);
    // The 4th and the 10th average (100 + 50) / 2 = 75. Were the 4th counted as prior, the recent
    // mean would be 50.
    EXPECT_DOUBLE_EQ(edge[0].recentMean, 75);
    EXPECT_TRUE(triage(std::vector<DayRow>{day("2026-01-01", {{"stress", 1}}), day("2026-01-02", {{"stress", 2}})}).empty());
    EXPECT_TRUE(triage(std::vector<DayRow>{day("2026-01-08", {{"stress", 1}}), day("2026-01-09", {{"stress", 2}}),
                                           day("2026-01-10", {{"stress", 2}})})
                    .empty())
        << "no prior rows";
}

TEST(DashboardSpark, LastTenDaysWithTheMarker)
{
    std::vector<DayRow> rows;
    // The day is padded to two digits to keep the ISO form. The temporary Latin-1 buffer lives
    // until the end of the full expression, by which time day() has copied it.
    for (int d = 1; d <= 12; ++d) rows.push_back(day(QStringLiteral("2026-01-%1").arg(d, 2, 10, QLatin1Char('0')).toLatin1().constData(), {{"stress", double(d)}}));
    // A day without stress in the middle of the list. If it took up one of the ten places, the
    // first point would be the 4th and not the 3rd.
    rows.insert(rows.begin() + 5, day("2026-01-05", {{"energy", 1}}));
    const auto points = sparkPoints(rows, "stress");
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(points.front().d, QStringLiteral("2026-01-03"));
    EXPECT_EQ(points.back().v, 12);
    EXPECT_EQ(dayOrdinal(QStringLiteral("1970-01-01")), 0);
    // 2026 has no 29 February and 2024 has one, hence one day against two.
    EXPECT_EQ(dayOrdinal(QStringLiteral("2026-03-01")) - dayOrdinal(QStringLiteral("2026-02-28")), 1);
    EXPECT_EQ(dayOrdinal(QStringLiteral("2024-03-01")) - dayOrdinal(QStringLiteral("2024-02-28")), 2);
}

TEST(DashboardStats, MeanAndSampleSd)
{
    // Too few values give 0 and not a division by zero: an empty list for the mean, a single value
    // for the sd.
    EXPECT_EQ(statMean(std::vector<double>{}), 0);
    EXPECT_EQ(statSd(std::vector<double>{5}), 0);
    // The squared deviations sum to 200 and are divided by n - 1 = 2, giving 10. Dividing by n
    // would give about 8.16.
    EXPECT_DOUBLE_EQ(statSd(std::vector<double>{40, 50, 60}), 10);
}

TEST(DashboardRecovery, SpikeSettlesAtFirstWindowAtOrBelowMean)
{
    PinnedNow pin;
    // The mean is about 46.7 and the sd about 16.3, so a spike has to pass about 63. Only 80 does,
    // and the next window, one 10-second step later, is back below the mean.
    const Recovery r = givenSource(stressSession(1, {40, 40, 80, 40, 40, 40})).recoveryFor(30);
    EXPECT_EQ(r.durations, std::vector<double>{10});
    EXPECT_EQ(r.stepSeconds, 10);
    EXPECT_EQ(r.episodes, 1);
    EXPECT_EQ(r.unsettled, 0);
}

TEST(DashboardRecovery, RunsCrossingsUnsettledAndLeftOutCheckIns)
{
    PinnedNow pin;
    // The two 90s in a row are one spike. 60 falls under the threshold without reaching the mean,
    // so the following 90 opens a second spike while the first is still unsettled.
    std::vector<GivenWindow> g = stressSession(1, {40, 90, 90, 60, 90, 40, 40, 40, 40, 40});
    for (auto &w : stressSession(2, {40, 40, 40, 95, 95})) g.push_back(w); // never settles
    // From here on every added window holds 100. One that was wrongly let in would raise the
    // pooled mean and could add an unsettled spike.
    g.push_back({.ageHours = 2, .id = 3, .tMs = 0, .values = {{"stress", 100}}});   // single window
    g.push_back({.ageHours = 2, .id = 4, .values = {{"stress", 100}}});             // no tMs
    g.push_back({.ageHours = 2, .id = 4, .values = {{"stress", 100}}});
    g.push_back({.ageHours = 24 * 8, .id = 5, .tMs = 0, .values = {{"stress", 100}}}); // outside 7 days
    g.push_back({.ageHours = 24 * 8, .id = 5, .tMs = 5000, .values = {{"stress", 100}}});
    const Recovery r = givenSource(g).recoveryFor(7);
    // Pool of 15 values, mean 58.3, sd 24.6 → threshold 82.9. Spikes at 1 and 4 in session 1 (60
    // is above the mean, so the first spike settles at index 5 too); session 2 never settles.
    EXPECT_EQ(r.durations, (std::vector<double>{10, 40}));
    // The two 95s that end session 2 form one run, so they count once.
    EXPECT_EQ(r.unsettled, 1);
    // Two settled spikes plus one unsettled. The durations above are expected in ascending order,
    // although the 40-second spike begins first.
    EXPECT_EQ(r.episodes, 3);
    const Recovery none = givenSource({{.id = 4, .values = {{"stress", 100}}}}).recoveryFor(30);
    EXPECT_EQ(none.episodes, 0);
    // With no usable gap between windows the step falls back to 10 seconds.
    EXPECT_EQ(none.stepSeconds, 10);
    EXPECT_TRUE(none.durations.empty());
}

TEST(DashboardRecovery, StepIsTheUpperMedianGapRoundedAtLeastOne)
{
    PinnedNow pin;
    struct Case {
        std::vector<double> tMs;
        double step;
    };
    // Gaps of 2, 5.5 and 12.5 s have the median 5.5, rounded to 6. With a fourth gap of 30 s the
    // upper of the two middle values, 12.5, is taken and becomes 13. Gaps of 0.3 s would round to
    // 0 and are raised to 1.
    const Case cases[] = {{{0, 2000, 7500, 20000}, 6}, {{0, 2000, 7500, 20000, 50000}, 13}, {{0, 300, 600}, 1}, {{0, 2500}, 3}};
    for (const Case &c : cases) {
        std::vector<GivenWindow> g;
        for (double t : c.tMs) g.push_back({.ageHours = 1, .id = 1, .tMs = t, .values = {{"stress", 50}}});
        EXPECT_EQ(givenSource(g).recoveryFor(30).stepSeconds, c.step) << c.tMs.size();
    }
}

TEST(DashboardRecoveryBar, BucketEdgesLabelsAndPercentages)
{
    Recovery r;
    r.stepSeconds = 10;
    // These values sit around the edges for a 10-second step: 10.5 still falls in the first bucket
    // and 10.6 does not, while 30 and 60 belong to the lower bucket and 30.5 and 61 to the next.
    r.durations = {10.5, 10.6, 30, 30.5, 60, 61};
    r.unsettled = 1;
    r.episodes = 7;
    const BuiltRecovery b = buildRecovery(r);
    ASSERT_EQ(b.buckets.size(), 5u);
    EXPECT_EQ(b.floorSeconds, 10);
    EXPECT_EQ(b.total, 7);
    const int expected[5] = {1, 2, 2, 1, 1};
    const char *labels[5] = {"Back within ~10 seconds", "Within ~30 seconds", "Within ~60 seconds", "Took longer",
                             "Never settled that session"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b.buckets[i].n, expected[i]) << i;
        EXPECT_EQ(b.buckets[i].label, QString::fromLatin1(labels[i]));
    }
    // One in seven is 14.3% and two in seven 28.6%, each rounded on its own.
    EXPECT_EQ(b.buckets[0].pct, 14);
    EXPECT_EQ(b.buckets[1].pct, 29);
    EXPECT_EQ(b.buckets[4].color, 0xFFB7492Fu);

    Recovery thirds;
    // Only the durations and the unsettled count are filled in, so the total of three has to come
    // from them and not from episodes.
    thirds.durations = {5, 25};
    thirds.unsettled = 1;
    const BuiltRecovery t = buildRecovery(thirds);
    EXPECT_EQ(t.buckets[0].pct + t.buckets[1].pct + t.buckets[4].pct, 99) << "33% three times, not adjusted";
    Recovery halfStep;
    halfStep.stepSeconds = 2.5; // labels round 2.5, 7.5, 15 away from zero
    EXPECT_EQ(buildRecovery(halfStep).buckets[0].label, QStringLiteral("Back within ~3 seconds"));
    EXPECT_EQ(buildRecovery(halfStep).buckets[1].label, QStringLiteral("Within ~8 seconds"));
    // Without any episode the total is 1, which keeps it usable as a divisor.
    EXPECT_EQ(buildRecovery(Recovery{0, {}, 10, 0}).total, 1);
}
} // namespace
