// SPDX-License-Identifier: MIT
#include "insights/charts/detail_charts.h"

#include "data/repository_test_support.h"
#include "utils/text/micro_instant.h"
#include "insights/charts/design_text.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

using namespace detail_colors;

// Checks what the detail charts draw without showing them. A painter's layout turns data and a
// canvas size into a DisplayList, and the tests pull the ops of one type out of it and compare
// points, radii and colours with numbers worked out by hand. Many checks index into those lists,
// so they also fix the drawing order, such as a dot's ring before its fill. The peers hold
// pointers to the painters' label helpers, so that texts can be checked without a layout.
struct CyclePainterTestPeer {
    static constexpr auto _clock = &CyclePainter::_clock;
    static constexpr auto _axisLabels = &CyclePainter::_axisLabels;
};
struct ProgressionPainterTestPeer {
    static constexpr auto _md = &ProgressionPainter::_md;
};

namespace {

MicroInstant utc(const char *text) { return parseIsoInstant(text).value(); }

std::vector<const TextOp *> texts(const DisplayList &list) { return list.all<TextOp>(); }

// Builds a cycle with one empty bucket for each key of the view, then overwrites the listed keys
// with score 0.6 and their count. Keys must lie within the view's range, since the index is not
// checked.
DimensionCycle cycleOf(TrendCycle view, std::vector<std::pair<int, int>> keyCounts, std::optional<double> mean = 0.5,
                       std::optional<CycleBand> band = std::nullopt)
{
    DimensionCycle c;
    c.cycle = view;
    const int first = view == TrendCycle::day ? 0 : 1;
    const int last = view == TrendCycle::day ? 23 : view == TrendCycle::week ? 7
                                                                             : 31;
    for (int k = first; k <= last; ++k) c.buckets.push_back({k, std::nullopt, 0});
    // Week and month keys start at 1 and day keys at 0, so the index is the key less the first
    // one: Monday, key 1, goes to index 0.
    for (auto [key, count] : keyCounts) c.buckets[key - first] = {key, 0.6, count};
    c.mean = mean;
    c.band = band;
    return c;
}

} // namespace

// The colour depends on direction and measure together: rising stress is amber but rising energy
// teal, and falling swaps them. A key the code doesn't know is coloured like energy, so its fall
// is amber. A steady trend ignores both the sign and the key. The percentage is rounded first:
// 0.005 gives 1%, while 0.004 gives 0 and so reads "gradual" instead of "+0%".
TEST(DetailRead, DirectionPolarityAndAmount)
{
    struct Case {
        std::optional<ProgressionTrend> trend;
        const char *key;
        Argb color;
        const char *icon;
        QString text;
    } cases[] = {
        {std::nullopt, "stress", slate, "hourglass", "Building your trend — keep logging"},
        {ProgressionTrend{ProgressDirection::steady, 0.2}, "stress", slate, "flat", "Holding steady · 30 days"},
        {ProgressionTrend{ProgressDirection::steady, -0.2}, "energy", slate, "flat", "Holding steady · 30 days"},
        {ProgressionTrend{ProgressDirection::rising, 0.12}, "stress", amber, "trending_up", "Trending up · +12% over 30 days"},
        {ProgressionTrend{ProgressDirection::rising, 0.12}, "energy", teal, "trending_up", "Trending up · +12% over 30 days"},
        {ProgressionTrend{ProgressDirection::falling, -0.123}, "stress", teal, "trending_down",
         QStringLiteral("Trending down · \u221212% over 30 days")},
        {ProgressionTrend{ProgressDirection::falling, -0.123}, "energy", amber, "trending_down",
         QStringLiteral("Trending down · \u221212% over 30 days")},
        {ProgressionTrend{ProgressDirection::rising, 0.004}, "energy", teal, "trending_up", "Trending up · gradual over 30 days"},
        // p is rounded half away from zero.
        {ProgressionTrend{ProgressDirection::rising, 0.005}, "fatigue", amber, "trending_up", "Trending up · +1% over 30 days"},
        {ProgressionTrend{ProgressDirection::falling, -0.005}, "vocal_strain", teal, "trending_down",
         QStringLiteral("Trending down · \u22121% over 30 days")},
        {ProgressionTrend{ProgressDirection::falling, -0.0049}, "breathing", amber, "trending_down",
         "Trending down · gradual over 30 days"},
        {ProgressionTrend{ProgressDirection::falling, -0.2}, "unknown", amber, "trending_down",
         QStringLiteral("Trending down · \u221220% over 30 days")},
    };
    for (const Case &c : cases) {
        const Read r = readFor(c.trend, c.key, QStringLiteral("30 days"));
        EXPECT_EQ(r.text, c.text) << c.key;
        EXPECT_EQ(r.color, c.color) << r.text.toStdString() << " " << c.key;
        EXPECT_EQ(r.icon, QString::fromLatin1(c.icon)) << r.text.toStdString();
    }
}

TEST(CycleChart, ClockAndAxisLabels)
{
    // Both twelves are covered: hour 0 has to read 12a and hour 12 has to read 12p, where a plain
    // remainder by 12 would give 0.
    const std::pair<int, const char *> clocks[] = {{0, "12a"}, {6, "6a"}, {11, "11a"}, {12, "12p"}, {14, "2p"}, {23, "11p"}};
    for (auto [h, text] : clocks) EXPECT_EQ(CyclePainterTestPeer::_clock(h), QString::fromLatin1(text));

    // Joins key and label as "6=6a", so one string comparison covers the positions, the texts and
    // their order.
    auto words = [](TrendCycle c) {
        QStringList out;
        std::vector<int> keys;
        for (const auto &[k, t] : CyclePainterTestPeer::_axisLabels(c)) out << QString::number(k) + "=" + t;
        return out.join(' ');
    };
    EXPECT_EQ(words(TrendCycle::day), "6=6a 10=10a 14=2p 18=6p 22=10p");
    EXPECT_EQ(words(TrendCycle::week), "1=Mon 2=Tue 3=Wed 4=Thu 5=Fri 6=Sat 7=Sun");
    // Every seventh day from the 1st; the next step, 36, would lie past the last key, 31.
    EXPECT_EQ(words(TrendCycle::month), "1=1 8=8 15=15 22=22 29=29");
}

TEST(CycleChart, KeysSpanThePlotEdgeToEdge)
{
    // With an inset of 6 on either side, a width of 312 leaves a round 300 for the keys.
    const double W = 312;
    const struct {
        TrendCycle c;
        int first, last;
    } views[] = {
        {TrendCycle::day, 0, 23}, {TrendCycle::week, 1, 7}, {TrendCycle::month, 1, 31}};
    for (const auto &v : views) {
        EXPECT_DOUBLE_EQ(CyclePainter::xOf(v.c, v.first, W), 6);
        EXPECT_DOUBLE_EQ(CyclePainter::xOf(v.c, v.last, W), W - 6);
    }
    // The 24 hours have 23 steps between them because the first and last sit on the insets, so
    // hour 9 is at 6 + 9/23 × 300, about 123.4.
    EXPECT_DOUBLE_EQ(CyclePainter::xOf(TrendCycle::day, 9, W), 6 + 9.0 / 23 * 300);
}

TEST(CycleChart, LineBreaksAtEmptyBucketsAndDotsScaleWithCount)
{
    // Hours 2,3,4 joined; 9 alone (dot only); 12,13 joined.
    const DimensionCycle c = cycleOf(TrendCycle::day, {{2, 1}, {3, 5}, {4, 9}, {9, 2}, {12, 1}, {13, 1}});
    const DisplayList list = CyclePainter::layout(c, {312, 160});
    const auto paths = list.all<PathOp>();
    // Hour 9 has no neighbour with a score, so it adds no path. The size is asserted, not just
    // expected, because the lines below index into the list.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0]->points.size(), 3u);
    EXPECT_EQ(paths[1]->points.size(), 2u);
    EXPECT_EQ(paths[0]->color, teal);
    EXPECT_DOUBLE_EQ(paths[0]->width, 2.4);
    EXPECT_TRUE(paths[0]->roundCap);

    // Each dot: a white ring under a teal fill; radius 2.6 + 1.6·min(count,5)/5 is the ring's centre line.
    const auto circles = list.all<CircleOp>();
    // Six filled buckets with two circles each; empty buckets draw none.
    ASSERT_EQ(circles.size(), 12u);
    // Counts 1, 5, 9, 2, 1, 1 in key order. Count 9 is capped at 5 and gets the same 4.2 as hour
    // 3; count 2 gives 2.6 + 0.64 = 3.24.
    const double expected[] = {2.6 + 1.6 / 5, 4.2, 4.2, 2.6 + 3.2 / 5, 2.6 + 1.6 / 5, 2.6 + 1.6 / 5};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(circles[2 * i]->color, white);
        // The ring is the larger circle at the even index and the fill follows it. For count 1 the
        // centre line is 2.92, so the ring has radius 3.72 and the fill 2.12: their mean is 2.92
        // and their difference 1.6.
        EXPECT_NEAR((circles[2 * i]->radius + circles[2 * i + 1]->radius) / 2, expected[i], 1e-9) << i;
        EXPECT_NEAR(circles[2 * i]->radius - circles[2 * i + 1]->radius, 1.6, 1e-9);
    }
    // Index 6 is the ring of the fourth dot, hour 9, as each dot takes two entries.
    EXPECT_DOUBLE_EQ(circles[6]->center.x(), CyclePainter::xOf(TrendCycle::day, 9, 312));
    // y of 0.6 on a 160-high canvas: 10 + 0.4 × 126.
    EXPECT_DOUBLE_EQ(circles[6]->center.y(), 10 + 0.4 * 126);
}

TEST(CycleChart, BandAndBaselineOnlyWhenPresent)
{
    const DimensionCycle noBand = cycleOf(TrendCycle::week, {{1, 1}}, 0.5);
    const DisplayList a = CyclePainter::layout(noBand, {300, 160});
    EXPECT_TRUE(a.all<RectOp>().empty());
    ASSERT_EQ(a.all<LineOp>().size(), 1u);
    EXPECT_EQ(a.all<LineOp>()[0]->color, lightTeal);
    // The plot starts 10 below the top and is 126 high, so a mean of 0.5 lies at y = 73.
    EXPECT_DOUBLE_EQ(a.all<LineOp>()[0]->from.y(), 10 + 0.5 * 126);

    const DimensionCycle banded = cycleOf(TrendCycle::week, {{1, 5}}, 0.5, CycleBand{0.8, 0.2});
    const DisplayList b = CyclePainter::layout(banded, {300, 160});
    const auto rects = b.all<RectOp>();
    // The fill comes first and the outline second, so the outline stays visible on top.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE(rects[0]->fill);
    EXPECT_EQ(rects[0]->color, paleTeal);
    EXPECT_FALSE(rects[1]->fill);
    EXPECT_EQ(rects[1]->color, lightTeal);
    // Scores grow upwards while y grows downwards: 0.8 becomes the top edge at 35.2 and 0.2 the
    // bottom edge at 110.8.
    EXPECT_NEAR(rects[0]->rect.top(), 10 + 0.2 * 126, 1e-9);
    EXPECT_NEAR(rects[0]->rect.bottom(), 10 + 0.8 * 126, 1e-9);
    EXPECT_DOUBLE_EQ(rects[0]->rect.left(), 6);
    // The band runs from inset to inset, 300 − 2 × 6, whichever buckets are filled.
    EXPECT_DOUBLE_EQ(rects[0]->rect.width(), 288);
}

TEST(CycleChart, LabelsSitOnTheBottomEdgeInsideTheCanvas)
{
    const DisplayList list = CyclePainter::layout(cycleOf(TrendCycle::month, {{31, 1}}), {200, 160});
    // Measured from the same font as the labels, so the expected baseline follows whatever font
    // the machine running the test supplies.
    const double descent = QFontMetricsF(designFont(9.5, 500)).descent();
    const auto labels = texts(list);
    ASSERT_EQ(labels.size(), 5u);
    for (const TextOp *t : labels) {
        // Lifting the baseline by the descent puts the lowest part of the glyphs exactly on the
        // canvas edge.
        EXPECT_DOUBLE_EQ(t->baseline, 160 - descent);
        EXPECT_GE(t->left, 0);
        EXPECT_LE(t->left + t->width, 200 + 1e-9);
        EXPECT_EQ(t->color, 0xFF94A3B8u);
        EXPECT_DOUBLE_EQ(t->size, 9.5);
    }
    // "1" at the left edge is pushed right to stay on the canvas; "15" is centred on its day.
    EXPECT_DOUBLE_EQ(labels[0]->left, std::max(0.0, 6 - labels[0]->width / 2));
    // Day 15 is 14 of 30 steps along: 6 + 14/30 × 188, about 93.7, far enough from both edges not
    // to be shifted.
    EXPECT_NEAR(labels[2]->left + labels[2]->width / 2, CyclePainter::xOf(TrendCycle::month, 15, 200), 1e-9);
}

class ProgressionChart : public ::testing::Test
{
protected:
    // Day buckets start at local midnight and check-ins are placed by local hour, so the zone is
    // fixed. On the dates used here Berlin is one hour ahead of UTC.
    ScopedTimeZone zone{"Europe/Berlin"};

    // Makes n consecutive days from 1 March, each with score 0.5 and count 2. The day number is
    // passed on unchecked, so keep n within the month.
    static DimensionProgression days(int n, bool gapInMiddle = false)
    {
        DimensionProgression p;
        for (int i = 0; i < n; ++i) {
            ProgressBucket b{localMidnight(2026, 3, 1 + i), 0.5, 2};
            // The empty bucket keeps its day, so the days after it stay where they are. For n = 5
            // it is index 2, 3 March.
            if (gapInMiddle && i == n / 2) b = {b.day, std::nullopt, 0};
            p.buckets.push_back(b);
        }
        return p;
    }
};

// One to three buckets are all labelled; beyond that only the first, the middle and the last. With
// ten, the middle is index 5, which is 3/6.
TEST_F(ProgressionChart, DateLabelsForOneTwoThreeAndMoreBuckets)
{
    const struct {
        int n;
        QStringList labels;
    } cases[] = {
        {1, {"3/1"}}, {2, {"3/1", "3/2"}}, {3, {"3/1", "3/2", "3/3"}}, {10, {"3/1", "3/6", "3/10"}}};
    for (const auto &c : cases) {
        QStringList got;
        const DisplayList list = ProgressionPainter::layout(days(c.n), teal, {300, 120});
        for (const TextOp *t : texts(list)) got << t->text;
        EXPECT_EQ(got, c.labels) << c.n;
    }
    EXPECT_EQ(ProgressionPainterTestPeer::_md(localMidnight(2026, 11, 9)), "11/9");
}

TEST_F(ProgressionChart, CheckInsSpreadAroundTheirDay)
{
    DimensionProgression p = days(3);
    p.points = {
        {utc("2026-03-02T11:00:00Z"), 0.4}, // 12:00 local: on the day's position
        {utc("2026-03-02T05:00:00Z"), 0.4}, // 06:00 local: a quarter day left
        {utc("2026-03-03T22:30:00Z"), 0.4}, // 23:30 local: right of the last day
        {utc("2026-03-09T10:00:00Z"), 0.4}, // no bucket: skipped
    };
    const DisplayList list = ProgressionPainter::layout(p, amber, {312, 120});
    // Check-ins come before the daily means in the list, so the means are painted over them. The
    // fourth check-in leaves no circle, which is why three are counted.
    const auto circles = list.all<CircleOp>();
    // The first three circles are the check-ins, then one ring + fill per daily mean.
    ASSERT_EQ(circles.size(), 3u + 6u);
    // Three days have two gaps between them: 300 / 2.
    const double step = 150;
    EXPECT_NEAR(circles[0]->center.x(), 6 + step, 1e-9);
    // Noon is a day's zero point. 06:00 is a quarter day earlier, and the factor 0.7 turns that
    // into 26.25 to the left. At most 0.35 of a step is used on either side, so neighbouring days'
    // check-ins can't mix.
    EXPECT_NEAR(circles[1]->center.x(), 6 + step - 0.25 * step * 0.7, 1e-9);
    // 22:30 UTC is still 3 March in Berlin, so the point belongs to the last bucket, not to a
    // missing 4 March.
    EXPECT_NEAR(circles[2]->center.x(), 6 + 2 * step + (23.5 / 24 - 0.5) * step * 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(circles[0]->radius, 1.9);
    // The accent colour keeps its red, green and blue and gets an alpha of 0x4D, about 30%.
    EXPECT_EQ(circles[0]->color, (0x4Du << 24) | (amber & 0xFFFFFF));
    // Here the plot starts at 8 and is 90 high: score 0.4 gives 8 + 54 = 62.
    EXPECT_NEAR(circles[0]->center.y(), 8 + 0.6 * 90, 1e-9);
}

TEST_F(ProgressionChart, SingleDayAtTheMiddleAndGapsBreakTheLine)
{
    DimensionProgression one = days(1);
    one.points = {{utc("2026-03-01T11:00:00Z"), 0.5}};
    const DisplayList a = ProgressionPainter::layout(one, teal, {312, 120});
    const auto c = a.all<CircleOp>();
    ASSERT_EQ(c.size(), 3u);
    // A single day has no step to divide the width by, so it goes to the middle, 312 / 2, and a
    // noon check-in with it.
    EXPECT_DOUBLE_EQ(c[0]->center.x(), 156);
    EXPECT_DOUBLE_EQ(c[1]->center.x(), 156);
    // Count 2 gives 2.2 + 0.56 = 2.76, again the mean of ring and fill.
    EXPECT_NEAR((c[1]->radius + c[2]->radius) / 2, 2.2 + 1.4 * 2 / 5, 1e-9);
    EXPECT_TRUE(a.all<PathOp>().empty());

    const DisplayList gaps = ProgressionPainter::layout(days(5, true), teal, {312, 120});
    const auto paths = gaps.all<PathOp>();
    // The gap at index 2 leaves days 0–1 and 3–4, two points on each side.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0]->points.size(), 2u);
    EXPECT_EQ(paths[1]->points.size(), 2u);

    // Without buckets nothing at all is drawn, not even the zone or a label.
    EXPECT_TRUE(ProgressionPainter::layout(DimensionProgression{}, teal, {312, 120}).ops.empty());
    // The steady zone spans scores 1/3..2/3.
    const DisplayList two = ProgressionPainter::layout(days(2), teal, {312, 120});
    const auto zone = two.all<RectOp>();
    ASSERT_EQ(zone.size(), 1u);
    // On the 90-high plot the two thirds fall at y = 38 and y = 68.
    EXPECT_NEAR(zone[0]->rect.top(), 8 + 90.0 / 3, 1e-9);
    EXPECT_NEAR(zone[0]->rect.bottom(), 8 + 180.0 / 3, 1e-9);
}

TEST(ScoreRing, ArcFromTwelveClockwiseOverTheClampedScore)
{
    // Without a score only the track is drawn; no arc stands in for zero.
    const DisplayList none = RingPainter(std::nullopt).layout({64, 64});
    ASSERT_EQ(none.ops.size(), 1u);
    const auto track = none.all<RectOp>();
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0]->color, lightTeal);
    // The 7-wide stroke is centred on its rectangle, so the rectangle is inset by 3.5 on each
    // side: 64 − 7 = 57. The stroke then just touches the canvas edge.
    EXPECT_DOUBLE_EQ(track[0]->rect.width(), 57);

    const DisplayList q = RingPainter(0.25).layout({64, 64});
    const auto quarter = q.all<PathOp>();
    ASSERT_EQ(quarter.size(), 1u);
    // The arc starts at the top centre: x = 64 / 2 and y at the 3.5 inset.
    EXPECT_NEAR(quarter[0]->points.front().x(), 32, 1e-9);
    EXPECT_NEAR(quarter[0]->points.front().y(), 3.5, 1e-9);
    EXPECT_NEAR(quarter[0]->points.back().x(), 60.5, 1e-9); // 3 o'clock
    EXPECT_NEAR(quarter[0]->points.back().y(), 32, 1e-9);
    EXPECT_DOUBLE_EQ(quarter[0]->width, 7);

    const DisplayList o = RingPainter(1.7).layout({64, 64});
    const auto over = o.all<PathOp>();
    ASSERT_EQ(over.size(), 1u);
    // 1.7 is clamped to 1, a full turn, so the last point meets the first at the top. Unclamped,
    // the arc would end elsewhere on the ring.
    EXPECT_NEAR(over[0]->points.back().x(), 32, 1e-9);
    EXPECT_NEAR(over[0]->points.back().y(), 3.5, 1e-9);

    EXPECT_TRUE(RingPainter(0.25).shouldRepaint(RingPainter(0.5)));
    EXPECT_FALSE(RingPainter(0.25).shouldRepaint(RingPainter(0.25)));
}
