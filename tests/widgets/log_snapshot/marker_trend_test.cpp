// SPDX-License-Identifier: MIT
// The trend chart's pure geometry, and pixels of a rendered chart.
#include "widgets/log_snapshot/marker_trend_geometry.h"
#include "widgets/log_snapshot/trend_painter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TrendSegment kept(std::int64_t t, double v) { return {v, 1.0, t}; }
TrendSegment unkept(std::int64_t t, double v) { return {v, 0.19, t}; }

} // namespace

TEST(MarkerTrendGeometry, KeptRangeAndNearest_OnlyKeptPointsCount)
{
    const std::vector<TrendSegment> s{unkept(0, 0.5), {0.4, 0.2, 5000}, kept(10000, 0.6), unkept(20000, 0.5)};
    EXPECT_EQ(keptRange(s), (KeptRange{5000, 10000})) << "coverage 0.2 is kept, 0.19 is not";
    EXPECT_EQ(keptRange(std::vector<TrendSegment>{unkept(0, 0.5)}), std::nullopt);

    struct Case {
        std::int64_t time;
        std::int64_t expected;
    };
    for (const Case c : {Case{0, 5000}, Case{7500, 5000} /* tie: earliest */, Case{7501, 10000}, Case{99999, 10000}})
        EXPECT_EQ(nearestKeptSegment(s, c.time)->tMs, c.expected) << c.time;
    EXPECT_EQ(nearestKeptSegment(std::vector<TrendSegment>{unkept(0, 0.5)}, 0), std::nullopt);
}

TEST(MarkerTrendGeometry, FindConcernPeak_LargestExcessOnTheConcernSide)
{
    struct Case {
        std::vector<double> values;
        bool highIsConcern;
        std::optional<std::int64_t> peakT;
    };
    const std::vector<Case> cases{
        {{0.7, 0.9, 0.9}, true, 10000},     // ties: the first
        {{0.5, 0.6, 0.4}, true, std::nullopt},
        {{0.9, 0.95}, true, std::nullopt},  // fewer than 3 kept
        {{0.5, 0.2, 0.1}, false, 20000},
        {{0.9, 0.95, 0.99}, false, std::nullopt}, // high values are no concern on the low side
    };
    for (const Case &c : cases) {
        std::vector<TrendSegment> s;
        for (std::size_t i = 0; i < c.values.size(); ++i) s.push_back(kept(std::int64_t(i) * 10000, c.values[i]));
        const auto peak = findConcernPeak(s, c.highIsConcern);
        EXPECT_EQ(peak ? std::optional(peak->tMs) : std::nullopt, c.peakT) << c.values.front() << " " << c.highIsConcern;
    }
    // Unkept points neither count towards the three nor win.
    EXPECT_EQ(findConcernPeak(std::vector<TrendSegment>{kept(0, 0.5), unkept(1, 0.99), kept(2, 0.7)}, true), std::nullopt);
}

TEST(MarkerTrendGeometry, TimeMappings_Table)
{
    // wavMsToSessionMs(position, session length): the clip and the frames share one clock, so
    // clip 0:01 is session 1 s even when the first kept frame stands at 10 s.
    EXPECT_EQ(wavMsToSessionMs(1000, 60000), 1000);
    EXPECT_EQ(wavMsToSessionMs(75000, 60000), 60000) << "speech past the last frame: the chart's end";
    EXPECT_EQ(wavMsToSessionMs(-5, 60000), 0);
    EXPECT_EQ(wavMsToSessionMs(500, 0), 0);
    // sessionMsToWavMs(session, clip duration, session length)
    EXPECT_EQ(sessionMsToWavMs(20000, 45000, 60000), 20000);
    EXPECT_EQ(sessionMsToWavMs(-1500, 45000, 60000), 0);
    EXPECT_EQ(sessionMsToWavMs(58500, 45000, 60000), 45000);
    EXPECT_EQ(sessionMsToWavMs(123, 5001, 0), 2500) << "no session length: the clip's middle";
    EXPECT_EQ(sessionMsToWavMs(20000, 0, 60000), 0);
    // msForX(duration, x, width): 8-px insets
    EXPECT_EQ(msForX(60000, 8, 216), 0);
    EXPECT_EQ(msForX(60000, 108, 216), 30000);
    EXPECT_EQ(msForX(60000, 3, 216), 0);
    EXPECT_EQ(msForX(60000, 500, 216), 60000);
    EXPECT_EQ(msForX(0, 112, 216), 0);
    EXPECT_EQ(msForX(60000, 10, 16), 0) << "too narrow to map";
    // x and y
    EXPECT_DOUBLE_EQ(trend::xForMs(12345, 0, 216), 108) << "no duration: the centre";
    EXPECT_DOUBLE_EQ(trend::xForMs(60000, 60000, 216), 208);
    EXPECT_DOUBLE_EQ(trend::yFor(1.0, 80), 6);
    EXPECT_DOUBLE_EQ(trend::yFor(0.0, 80), 74);
}

TEST(MarkerTrendGeometry, Runs_CutAtUnkeptPointsAndGapsOver20s)
{
    const std::vector<TrendSegment> s{kept(0, 0.5), kept(10000, 0.5), kept(35000, 0.5), unkept(40000, 0.5),
                                      kept(45000, 0.5), kept(65000, 0.5)};
    const auto runs = trend::runs(s);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[1].size(), 1u) << "35 000 is 25 s after 10 000";
    EXPECT_EQ(runs[2].size(), 2u) << "a gap of exactly 20 s stays in the run";
    EXPECT_TRUE(trend::runs(std::vector<TrendSegment>{unkept(0, 0.5)}).empty());
}

TEST(MarkerTrendGeometry, Budgets_SharedByRunLength)
{
    auto runOf = [](int n) { return std::vector<TrendSegment>(std::size_t(n), kept(0, 0.5)); };
    EXPECT_EQ(trend::budgets({runOf(30), runOf(10)}), (std::vector<int>{15, 5}));
    EXPECT_EQ(trend::budgets({runOf(100), runOf(1)}), (std::vector<int>{20, 1})) << "at least one each";
}

TEST(MarkerTrendGeometry, Downsample_BucketsKeepThePointFarthestFromTheBaseline)
{
    std::vector<TrendSegment> run;
    for (int i = 0; i < 45; ++i) run.push_back(kept(i * 1000, 0.5));
    run[3].value = 0.9;  // bucket 1 covers indices 2..3
    run[2].value = 0.1;  // equally far: the earlier one wins
    run[44].value = 0.8; // last bucket
    const auto points = trend::downsample(run, 20);
    ASSERT_EQ(points.size(), 20u);
    EXPECT_EQ(points[0].tMs, 0);
    EXPECT_EQ(points[1], (trend::Point{2000, 0.1}));
    EXPECT_EQ(points[19], (trend::Point{44000, 0.8}));
    // Bucket edges floor(45 i / 20): bucket 2 starts at index 4, bucket 3 at 6.
    EXPECT_EQ(points[2].tMs, 4000);
    EXPECT_EQ(points[3].tMs, 6000);
    EXPECT_EQ(trend::downsample(std::span(run).first(5), 20).size(), 5u) << "a budget over n keeps every point";
}

TEST(MarkerTrendGeometry, CatmullRomAndPeakLabel)
{
    const std::vector<QPointF> p{{0, 0}, {6, 6}, {12, 0}};
    const auto first = trend::catmullRom(p, 1); // i − 2 held at 0
    EXPECT_EQ(first.c1, QPointF(1, 1));
    EXPECT_EQ(first.c2, QPointF(4, 6));
    const auto last = trend::catmullRom(p, 2); // i + 1 held at the last index
    EXPECT_EQ(last.c1, QPointF(8, 6));
    EXPECT_EQ(last.c2, QPointF(11, 1));

    // 0.95 on an 80-px chart: y ≈ 9.4, no room above a 12-px label.
    const QPointF high(100, trend::yFor(0.95, 80));
    const auto below = trend::peakLabel(high, {30, 12}, 216);
    EXPECT_DOUBLE_EQ(below.rect.top(), high.y() + 6);
    EXPECT_DOUBLE_EQ(below.leaderTo.y(), high.y() + 2);
    const QPointF low(2, 60);
    const auto above = trend::peakLabel(low, {30, 12}, 216);
    EXPECT_DOUBLE_EQ(above.rect.top(), 60 - 6 - 12);
    EXPECT_DOUBLE_EQ(above.rect.left(), 0) << "kept inside the chart";
    EXPECT_DOUBLE_EQ(above.leaderFrom.y(), above.rect.bottom() + 1);
    EXPECT_DOUBLE_EQ(trend::peakLabel({215, 60}, {30, 12}, 216).rect.left(), 186);
}

namespace {

QImage render(const std::vector<TrendSegment> &segments, std::int64_t durationMs, std::optional<std::int64_t> playhead = {},
              bool active = false)
{
    QImage image(216, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    TrendPaintInput in;
    in.segments = std::make_shared<const std::vector<TrendSegment>>(segments);
    in.durationMs = durationMs;
    in.playheadMs = playhead;
    in.playheadActive = active;
    paintTrend(painter, image.size(), in);
    return image;
}

// A pixel is "ink" of the trace when it is clearly teal (much more green than red).
bool tealAt(const QImage &img, int x, int y)
{
    const QColor c = img.pixelColor(x, y);
    return c.green() - c.red() > 60;
}

bool tealInColumn(const QImage &img, int x, int y0, int y1)
{
    for (int y = y0; y <= y1; ++y)
        if (tealAt(img, x, y)) return true;
    return false;
}

} // namespace

TEST(TrendPainter, KeptRunIsDrawn_GapLeftEmpty)
{
    // Value 0.9 sits above the band (y ≈ 12.8), so the band's own tint is not mistaken for the trace.
    // Kept 0..20 s, a gap of unkept points to 40 s, kept again from 50 s.
    std::vector<TrendSegment> s{kept(0, 0.9), kept(10000, 0.9), kept(20000, 0.9), unkept(30000, 0.9),
                                unkept(40000, 0.9), kept(50000, 0.9), kept(60000, 0.9)};
    const QImage img = render(s, 60000);
    const int y = int(trend::yFor(0.9, 80));
    EXPECT_TRUE(tealInColumn(img, int(trend::xForMs(5000, 60000, 216)), y - 2, y + 2)) << "curve inside the first run";
    EXPECT_TRUE(tealInColumn(img, int(trend::xForMs(55000, 60000, 216)), y - 2, y + 2)) << "curve inside the last run";
    EXPECT_FALSE(tealInColumn(img, int(trend::xForMs(35000, 60000, 216)), 0, 20)) << "nothing drawn across the gap";
    // The band stays tinted under the gap.
    const QColor band = img.pixelColor(int(trend::xForMs(35000, 60000, 216)), int(trend::yFor(0.45, 80)));
    EXPECT_NE(band, QColor(Qt::white));
    EXPECT_GT(band.green(), band.red());
}

TEST(TrendPainter, NoDuration_LonePointAtCentreWithHalo_PlayheadInactiveDashed)
{
    const QImage img = render({kept(0, 0.9)}, 0, 0, false);
    const int y = int(trend::yFor(0.9, 80));
    EXPECT_TRUE(tealAt(img, 108, y)) << "the one point at the horizontal centre";
    EXPECT_FALSE(tealInColumn(img, 60, y - 3, y + 3));
    // Above the band (rows 0..24 hold nothing else): the active playhead is solid, the
    // inactive one dashed, 3 px on and 3 off from the top.
    const int x = int(trend::xForMs(30000, 60000, 216));
    auto markedRows = [&](const QImage &img) {
        int n = 0;
        for (int yy = 6; yy < 25; ++yy) n += img.pixelColor(x, yy) != QColor(Qt::white);
        return n;
    };
    EXPECT_EQ(markedRows(render({kept(0, 0.1)}, 60000, 30000, true)), 19);
    const QImage inactive = render({kept(0, 0.1)}, 60000, 30000, false);
    EXPECT_GT(markedRows(inactive), 6);
    EXPECT_LT(markedRows(inactive), 13);
    EXPECT_NE(inactive.pixelColor(x, 13), QColor(Qt::white)) << "rows 12..14 are a dash";
    EXPECT_EQ(inactive.pixelColor(x, 16), QColor(Qt::white)) << "rows 15..17 a gap";
    // Below the band only the dashes: a dot at the foot would read as a point at that time.
    for (int dx : {-2, 2}) EXPECT_EQ(inactive.pixelColor(x + dx, 77), QColor(Qt::white)) << dx;
}
