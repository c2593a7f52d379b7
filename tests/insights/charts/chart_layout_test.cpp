// SPDX-License-Identifier: MIT
// Chart layouts read as display lists: ranges, grids, bands, colours, label placement, dashes,
// legends, matrix tints and rings, the recovery bar's text rule, and the text helpers.
#include "services/dashboard/dashboard_source.h"
#include "insights/charts/design_text.h"
#include "insights/charts/hour_chart_painter.h"
#include "insights/charts/mat_chart_painter.h"
#include "insights/charts/rec_bar_painter.h"
#include "insights/charts/zone_chart_painter.h"

#include "support/comma_decimal_locale.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

namespace {
// Turns a zero-based day offset into the ISO date text the rows carry. Offset 0 is 2026-01-01, so
// offset 5 is labelled 01/06 in the chart, and offset 59 is 2026-03-01 (31 + 28 days later).
QString dayText(int ordinalFrom2026)
{
    return QDate(2026, 1, 1).addDays(ordinalFrom2026).toString(QStringLiteral("yyyy-MM-dd"));
}

// Day rows of one marker: (day offset from 2026-01-01, value).
std::vector<DayRow> rowsOf(const std::string &key, std::vector<std::pair<int, double>> values)
{
    // A day the caller skips gets no row at all, not a row with an empty value. That is how the
    // tests make a gap between two readings.
    std::vector<DayRow> rows;
    for (auto [d, v] : values) rows.push_back({dayText(d), 1, {{key, v}}});
    return rows;
}

// Keeps the order in which the list hands out its text ops, which the recovery bar test compares
// as a whole.
std::vector<QString> texts(const DisplayList &list)
{
    std::vector<QString> out;
    for (const TextOp *t : list.all<TextOp>()) out.push_back(t->text);
    return out;
}

// Gives the first text op with this prefix, or null when none has it. Tests use the null to prove
// a label is absent, so they must assert it is not null before reading through it. The pointer
// comes from the list and is no copy.
const TextOp *textStarting(const DisplayList &list, const QString &prefix)
{
    for (const TextOp *t : list.all<TextOp>())
        if (t->text.startsWith(prefix)) return t;
    return nullptr;
}

// Dots drawn over their white discs, in order.
std::vector<const CircleOp *> dots(const DisplayList &list)
{
    // Disc and dot are both circles and only the colour tells them apart, so a dot painted in
    // opaque white would be dropped here as well.
    std::vector<const CircleOp *> out;
    for (const CircleOp *c : list.all<CircleOp>())
        if (c->color != 0xFFFFFFFF) out.push_back(c);
    return out;
}

// The expected x values in the zone tests belong to this size: the plot starts at 26 and ends at
// 352, which is 8 short of the width. Change the width and the 352 expectations must follow.
const QSizeF kZone(360, 248);

TEST(ZoneChartLayout, OneOrTwoDays_NoBandAllGrey_ZoneLabelStillShown)
{
    const auto list = ZoneChartPainter::layout(rowsOf("stress", {{0, 63}}), "stress", 30, kZone);
    // The band is the only rectangle this chart paints, so an empty list of rectangles means no
    // band was drawn.
    EXPECT_TRUE(list.all<RectOp>().empty());
    EXPECT_EQ(textStarting(list, QStringLiteral("usual")), nullptr);
    ASSERT_EQ(dots(list).size(), 1u);
    EXPECT_EQ(dots(list)[0]->color, 0xFFA9A290u);
    EXPECT_EQ(dots(list)[0]->radius, 3.5);
    EXPECT_EQ(dots(list)[0]->center.x(), 26) << "a single plotted day sits at the left edge";
    ASSERT_NE(textStarting(list, QStringLiteral("zone")), nullptr);
    // With a single reading and no band, both ends of the zone are that reading.
    EXPECT_EQ(textStarting(list, QStringLiteral("zone"))->text, QStringLiteral("zone 63 to 63"));
    // Range 50..80 (63 ± 8 to tens), step 10: grid lines at 50, 60, 70, 80.
    std::vector<QString> grid;
    // Grid values are found by position: they end at x 21, five to the left of the plot. The
    // usual-value label is end-anchored too, but at the right edge, so the x check is needed.
    for (const TextOp *t : list.all<TextOp>())
        if (t->anchor == TextAnchor::end && t->x == 21) grid.push_back(t->text);
    // 63 - 8 = 55 goes down to 50 and 63 + 8 = 71 goes up to 80, which leaves four lines at a step
    // of 10.
    EXPECT_EQ(grid, (std::vector<QString>{"50", "60", "70", "80"}));
}

TEST(ZoneChartLayout, ThreeDays_BandMeanLineAndUsualLabel)
{
    // Three days are enough for a band. Their mean, (40 + 50 + 60) / 3 = 50, is the figure the
    // usual label must show.
    const auto list = ZoneChartPainter::layout(rowsOf("stress", {{0, 40}, {1, 50}, {2, 60}}), "stress", 30, kZone);
    const auto rects = list.all<RectOp>();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->color, 0xFFE1EFEAu);
    bool meanLine = false;
    // The links between days are lines too, so the mean line is recognised by colour, dash and
    // width together.
    for (const LineOp *l : list.all<LineOp>())
        if (l->color == 0xFF0F766E && l->dash == Dash{6, 5} && l->width == 1.5) meanLine = true;
    EXPECT_TRUE(meanLine);
    const TextOp *usual = textStarting(list, QStringLiteral("usual"));
    ASSERT_NE(usual, nullptr);
    EXPECT_EQ(usual->text, QStringLiteral("usual 50"));
    EXPECT_EQ(usual->anchor, TextAnchor::end);
    EXPECT_EQ(usual->x, 352);
    EXPECT_EQ(usual->weight, 700);
}

TEST(ZoneChartLayout, WideRangeClampedWithTwentyStep_SevenDaysEndOnLatestReading)
{
    // Latest reading long ago: the 7-day window ends on it. Values near 0 and 100 clamp the range.
    const auto rows = rowsOf("stress", {{0, 50}, {20, 3}, {24, 97}, {25, 50}, {26, 50}});
    const auto list = ZoneChartPainter::layout(rows, "stress", 7, kZone);
    std::vector<QString> grid;
    for (const TextOp *t : list.all<TextOp>())
        if (t->anchor == TextAnchor::end && t->x == 21) grid.push_back(t->text);
    // The lowest reading gives 3 - 8 = -5 and the highest 97 + 8 = 105. Both are cut to the 0 to
    // 100 scale, and over that span the step is 20 instead of 10.
    EXPECT_EQ(grid, (std::vector<QString>{"0", "20", "40", "60", "80", "100"}));
    // The window covers days 20 to 26, so the reading of day 0 is not plotted. Day 20 is then the
    // first dot, at the left edge, and day 26 the last, at the right edge.
    EXPECT_EQ(dots(list).size(), 4u) << "days 20, 24, 25, 26: the 7 days ending on day 26";
    EXPECT_EQ(dots(list).front()->center.x(), 26);
    EXPECT_DOUBLE_EQ(dots(list).back()->center.x(), 352);
}

TEST(ZoneChartLayout, ConnectingLines_SolidForConsecutiveDays_DashedOverGaps)
{
    // Days 0 and 1 are neighbours, while day 2 is skipped before day 3. The three dots therefore
    // give one solid link followed by one dashed link, which is also thinner and fainter.
    const auto list = ZoneChartPainter::layout(rowsOf("stress", {{0, 50}, {1, 52}, {3, 51}}), "stress", 30, kZone);
    std::vector<const LineOp *> links;
    // Grid lines and the mean line are lines as well, so the links are picked out by their own
    // colour.
    for (const LineOp *l : list.all<LineOp>())
        if (l->color == 0xFFC9C2B2) links.push_back(l);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->dash, Dash{});
    EXPECT_EQ(links[0]->width, 1.6);
    EXPECT_EQ(links[0]->opacity, 0.9);
    EXPECT_EQ(links[1]->dash, (Dash{2, 5}));
    EXPECT_EQ(links[1]->width, 1.1);
    EXPECT_EQ(links[1]->opacity, 0.55);
}

TEST(ZoneChartLayout, OutOfBandColoursFollowTheMarkersDirection)
{
    // Usual days around 50 with one high and one low day.
    std::vector<std::pair<int, double>> values{{0, 50}, {1, 52}, {2, 48}, {3, 51}, {4, 49}, {5, 80}, {6, 20}};
    // Expected colours for a day above the band and a day below it, each for the dot and for its
    // label. Where the dot is green its label takes a darker green; where it is red both share one
    // colour.
    struct Case {
        const char *marker;
        Argb high, highLabel, low, lowLabel;
    };
    // For stress a high day is the bad one and gets red, while for confidence and mood the low day
    // does. The same seven values are used for each marker, so only the marker's direction can
    // swap the colours.
    const Case cases[] = {{"stress", 0xFFB7492F, 0xFFB7492F, 0xFF0F766E, 0xFF0B5048},
                          {"confidence", 0xFF0F766E, 0xFF0B5048, 0xFFB7492F, 0xFFB7492F},
                          {"mood", 0xFF0F766E, 0xFF0B5048, 0xFFB7492F, 0xFFB7492F}};
    for (const Case &c : cases) {
        const auto list = ZoneChartPainter::layout(rowsOf(c.marker, values), c.marker, 30, kZone);
        // The dots come in day order, so the index into this list is also the day offset: d[5] is
        // the day at 80 and d[6] the day at 20.
        const auto d = dots(list);
        ASSERT_EQ(d.size(), 7u);
        EXPECT_EQ(d[5]->color, c.high) << c.marker;
        EXPECT_EQ(d[5]->radius, 5);
        EXPECT_EQ(d[6]->color, c.low) << c.marker;
        EXPECT_EQ(d[0]->color, 0xFFA9A290u);
        const TextOp *high = textStarting(list, QStringLiteral("01/06 · 80"));
        const TextOp *low = textStarting(list, QStringLiteral("01/07 · 20"));
        ASSERT_TRUE(high && low) << c.marker;
        EXPECT_EQ(high->color, c.highLabel) << c.marker;
        EXPECT_EQ(low->color, c.lowLabel) << c.marker;
        // y grows downwards, so the label of a high day sits 10 above its dot. The label of a low
        // day needs 19, because its baseline has to leave room for the height of the glyphs below
        // the dot.
        EXPECT_DOUBLE_EQ(high->baseline, d[5]->center.y() - 10);
        EXPECT_DOUBLE_EQ(low->baseline, d[6]->center.y() + 19);
    }
}

// Point labels, each with its vertical box (baseline less the ascent, to baseline plus 3).
struct PlacedLabel {
    const TextOp *op;
    double top, bottom;
};
// Point labels are the texts with a spaced middle dot between date and value; the usual, zone and
// grid texts have none. The ascent is measured at size 10.5 and weight 700, so these figures must
// match the font the painter gives its point labels, or the boxes come out wrong.
std::vector<PlacedLabel> pointLabels(const DisplayList &list)
{
    std::vector<PlacedLabel> out;
    for (const TextOp *t : list.all<TextOp>())
        if (t->text.contains(QStringLiteral(" · ")))
            out.push_back({t, t->baseline - designText(t->text, 0, 10.5, 700).ascent, t->baseline + 3});
    return out;
}

// Labels stay inside the chart and clear of each other and of the date row, however many days
// leave the band: stacked 12 apart away from their dot (at most 96), else on the other side, else
// left out.
TEST(ZoneChartLayout, CrowdedLabels_StayInsideClearOfEachOther)
{
    // The width differs per case because crowding depends on it: the same days that fit on a wide
    // card have to stack on a narrow one.
    struct Case {
        const char *name;
        std::vector<std::pair<int, double>> values;
        QSizeF size;
    };
    std::vector<std::pair<int, double>> highRun, month;
    // A usual run, then twelve high days in a row: their labels overlap horizontally.
    for (int d = 0; d < 20; ++d) highRun.push_back({d, 40.0 + (d % 3)});
    // At a width of 120 the plot is only about 86 wide, so days stand roughly 3 apart. Labels need
    // 52 between them, so these twelve cannot share one row.
    for (int d = 20; d < 32; ++d) highRun.push_back({d, 90});
    // A month of days far out of the band, high and low in turn, after a usual month.
    for (int d = 0; d < 30; ++d) month.push_back({d, 48.0 + (d % 5)});
    // Odd days run from 82 to 88 and even days from 12 to 16, so neighbouring days put labels on
    // opposite sides of the band.
    for (int d = 30; d < 60; ++d) month.push_back({d, d % 2 ? 88.0 - (d % 7) : 12.0 + (d % 5)});
    // The dashboard's month: three weeks usual, then eight days just above the band at the right
    // edge, where the usual-value label stands.
    std::vector<std::pair<int, double>> lastWeek;
    for (int d = 0; d < 22; ++d) lastWeek.push_back({d, 46.0 + (d % 4)});
    for (int d = 22; d < 30; ++d) lastWeek.push_back({d, 59.0 + (d % 2)});
    const Case cases[] = {{"twelve high days, narrow", highRun, QSizeF(120, 248)},
                          {"a month in and out", month, QSizeF(620, 248)},
                          {"a high last week", lastWeek, QSizeF(370, 248)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayList list = ZoneChartPainter::layout(rowsOf("stress", c.values), "stress", 30, c.size);
        const auto labels = pointLabels(list);
        // Without a label the loops below would check nothing and the test would pass without
        // having tested the placement.
        ASSERT_FALSE(labels.empty());
        // Starts at the bottom of the canvas and moves up to the tallest date text. Dates are the
        // texts whose baseline is 8 above the bottom edge.
        double dateRowTop = c.size.height();
        for (const TextOp *t : list.all<TextOp>())
            if (t->baseline == c.size.height() - 8) dateRowTop = std::min(dateRowTop, t->baseline - designText(t->text, 0, 10.5).ascent);
        const TextOp *usual = textStarting(list, QStringLiteral("usual"));
        ASSERT_NE(usual, nullptr);
        // This label is end-anchored, so its x is its right edge. Taking off half the width gives
        // the centre, which is what the spacing of 52 is measured between.
        const double usualCentre = usual->x - designText(usual->text, 0, 10.5, 700).width / 2;
        for (size_t i = 0; i < labels.size(); ++i) {
            // Two labels count as clear when they are at least 52 apart sideways or at least 12
            // apart in height. Either one is enough, which is why stacked labels may share an x.
            EXPECT_TRUE(std::fabs(labels[i].op->x - usualCentre) >= 52 || std::fabs(labels[i].op->baseline - usual->baseline) >= 12)
                << labels[i].op->text.toStdString() << " over the usual-value label";
            EXPECT_GE(labels[i].top, 0) << labels[i].op->text.toStdString();
            EXPECT_LE(labels[i].bottom, dateRowTop) << labels[i].op->text.toStdString();
            // Starting below i compares each pair once and never a label with itself.
            for (size_t j = 0; j < i; ++j) {
                const bool apart = std::fabs(labels[i].op->x - labels[j].op->x) >= 52 || std::fabs(labels[i].op->baseline - labels[j].op->baseline) >= 12;
                EXPECT_TRUE(apart) << labels[i].op->text.toStdString() << " over " << labels[j].op->text.toStdString();
            }
        }
    }
    // The month's latest day, the one a user looks for, keeps its label.
    const auto monthLabels = pointLabels(ZoneChartPainter::layout(rowsOf("stress", month), "stress", 30, QSizeF(620, 248)));
    EXPECT_TRUE(std::any_of(monthLabels.begin(), monthLabels.end(), [&](const PlacedLabel &l) { return l.op->text.startsWith(dayText(59).mid(5, 2) + u'/' + dayText(59).mid(8, 2)); }));
}

TEST(ZoneChartLayout, ZoneLabelMovesRightWhenAPointLabelSitsNearItsCorner)
{
    auto zoneOf = [](const DisplayList &l) { return textStarting(l, QStringLiteral("zone")); };
    // The ordinary case comes first: with no point label near, the zone label starts 4 to the
    // right of the plot's left edge at 26.
    const auto calm = ZoneChartPainter::layout(rowsOf("stress", {{0, 50}, {1, 52}, {2, 48}}), "stress", 30, kZone);
    ASSERT_NE(zoneOf(calm), nullptr);
    EXPECT_EQ(zoneOf(calm)->anchor, TextAnchor::start);
    EXPECT_EQ(zoneOf(calm)->x, 30);

    // A short canvas squeezes the band to a few pixels, so the label under a low fourth day (still
    // above the date row) lands within 12 of the zone label's baseline and within 52 of x 66.
    std::vector<std::pair<int, double>> values;
    // Even days read 51 and odd days 50, except for 49 on day 3. The mean is 1060 / 21, about
    // 50.5, so the 49 is the farthest out and is the one low day that gets a label. Day 3 of 20
    // puts it near x 75, above the corner where the zone label would stand.
    for (int d = 0; d <= 20; ++d) values.push_back({d, d == 3 ? 49.0 : d % 2 ? 50.0 : 51.0});
    const auto list = ZoneChartPainter::layout(rowsOf("stress", values), "stress", 30, QSizeF(360, 82));
    const TextOp *label = textStarting(list, QStringLiteral("01/04 · 49"));
    const TextOp *zone = zoneOf(list);
    ASSERT_TRUE(label && zone);
    // These two assertions check the scene, not the outcome. If a change in geometry moves the
    // point label away from the corner, the test stops here instead of blaming the zone label for
    // staying put.
    ASSERT_LT(std::fabs(label->x - 66), 52);
    ASSERT_LT(std::fabs(label->baseline - zone->baseline), 12);
    EXPECT_EQ(zone->anchor, TextAnchor::end);
    EXPECT_EQ(zone->x, 360 - 12);
}

// The ink of a text: its glyphs' tight box where the op placed it.
QRectF glyphBox(const TextOp &t)
{
    // The tight rectangle is relative to the start of the baseline, with its top above zero, so it
    // is moved by the op's left edge and baseline to reach canvas coordinates. The font must be
    // built from the op's own size and weight for the box to match.
    return QFontMetricsF(designFont(t.size, t.weight)).tightBoundingRect(t.text).translated(t.left, t.baseline);
}

// Pairs of texts whose glyph boxes touch, as "a | b".
QStringList touchingTexts(const DisplayList &list)
{
    QStringList touching;
    const auto all = list.all<TextOp>();
    // Each pair is tested once. Boxes that only share an edge do not intersect, and neither does a
    // text without ink, so only a real overlap of glyph boxes is reported.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (glyphBox(*all[i]).intersects(glyphBox(*all[j]))) touching << all[j]->text + QStringLiteral(" | ") + all[i]->text;
    return touching;
}

// At the dashboard's narrowest card (a 360 window) and at its widest, no text of the chart
// touches another: point labels keep clear of the usual-value label and the grid's values, the
// zone label of them all.
TEST(ZoneChartLayout, NoTextTouchesAnother_AtTheNarrowestAndWidestCard)
{
    std::vector<std::pair<int, double>> lastWeek, edges, swings;
    // Three weeks usual, then a week just above the band: labels near the usual-value label.
    for (int d = 0; d < 22; ++d) lastWeek.push_back({d, 46.0 + (d % 4)});
    for (int d = 22; d < 30; ++d) lastWeek.push_back({d, 59.0 + (d % 2)});
    // The first and last days far out: labels at both edges, by the grid's values.
    for (int d = 0; d < 30; ++d) edges.push_back({d, d == 0 ? 95.0 : d == 29 ? 8.0 : 50.0 + (d % 3)});
    // Days in and out of the band every few days.
    for (int d = 0; d < 30; ++d) swings.push_back({d, 50.0 + std::vector<double>{0, 14, -12, 3, 22, -5, 8, -18, 2, 11}[size_t(d % 10)]});
    // Three series, two widths and two ranges make twelve layouts. The same values are more
    // crowded at 30 days than at 7, and at 312 than at 648, so neither range stands in for the
    // other.
    for (const auto &[name, values] : {std::pair{"a high last week", lastWeek}, std::pair{"both edges", edges}, std::pair{"swings", swings}})
        for (const double width : {312.0, 648.0})
            for (const int days : {7, 30})
                EXPECT_EQ(touchingTexts(ZoneChartPainter::layout(rowsOf("stress", values), "stress", days, QSizeF(width, 248))), QStringList())
                    << name << " at " << width << ", " << days << " days";
}

TEST(ZoneChartLayout, EmptyNoteOnlyWithoutAnyReading)
{
    // The rows are not empty, yet they hold nothing for stress. The note depends on readings of
    // the chosen marker, not on whether there are rows, and the layout draws nothing in that same
    // case.
    const auto rows = rowsOf("energy", {{0, 50}});
    EXPECT_EQ(ZoneChartPainter::emptyNote(rows, "stress", 7), QStringLiteral("No readings for this dial yet."));
    EXPECT_EQ(ZoneChartPainter::emptyNote(rows, "energy", 7), std::nullopt);
    EXPECT_TRUE(ZoneChartPainter::layout(rows, "stress", 7, kZone).ops.empty());
}

// Builds hour rows from (hour, confidence, factor). A value that is not given is left out of the
// row's means instead of being stored as zero, which is how the tests make an hour where one
// series has a gap.
std::vector<HourRow> hourRows(std::vector<std::tuple<int, std::optional<double>, std::optional<double>>> values,
                              const std::string &factor = "breathing")
{
    std::vector<HourRow> rows;
    for (auto [h, c, f] : values) {
        HourRow r{h, 3, {}};
        if (c) r.means.emplace_back("confidence", *c);
        if (f) r.means.emplace_back(factor, *f);
        rows.push_back(r);
    }
    return rows;
}

TEST(HourChartLayout, LabelStepAndTwelveHourNames)
{
    std::vector<std::tuple<int, std::optional<double>, std::optional<double>>> v;
    for (int h = 7; h <= 22; ++h) v.emplace_back(h, 50.0, 60.0);
    std::vector<QString> hours;
    const auto list = HourChartPainter::layout(hourRows(v), "breathing", {300, 236});
    // Hour names are found by their baseline, 8 above the bottom of the canvas that is 236 high.
    for (const TextOp *t : list.all<TextOp>())
        if (t->baseline == 236 - 8) hours.push_back(t->text);
    // Sixteen hours do not all get a name at this width. Every third does, 7, 10, 13, 16, 19 and
    // 22, so here both the first and the last hour are named.
    EXPECT_EQ(hours, (std::vector<QString>{"7am", "10am", "1pm", "4pm", "7pm", "10pm"}));
    // Midnight and midday are the edge cases of a twelve-hour clock: hour 0 must not read as 0am,
    // and 12 is a word.
    EXPECT_EQ(HourChartPainter::hourLabel(0), QStringLiteral("12am"));
    EXPECT_EQ(HourChartPainter::hourLabel(12), QStringLiteral("noon"));
    EXPECT_EQ(HourChartPainter::hourLabel(13), QStringLiteral("1pm"));
}

TEST(HourChartLayout, GapsAreDashedThinnerHalfOpacity_FactorDrawnOverConfidence)
{
    const auto list = HourChartPainter::layout(hourRows({{9, 50.0, 40.0}, {11, 55.0, 45.0}, {12, 60.0, std::nullopt}}), "breathing",
                                               {360, 236});
    std::vector<const LineOp *> series;
    // Grid lines have a colour of their own. What is left are the links of the two series.
    for (const LineOp *l : list.all<LineOp>())
        if (l->color != 0xFFF1ECE2) series.push_back(l);
    // Confidence has readings at 9, 11 and 12: a dashed link over the missing 10, then a solid
    // one. The factor has none at 12, so it adds a single dashed link, painted last.
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0]->color, 0xFF0F766Eu);
    EXPECT_EQ(series[0]->dash, (Dash{3, 6}));
    EXPECT_EQ(series[0]->width, 1.3);
    EXPECT_EQ(series[0]->opacity, 0.5);
    EXPECT_EQ(series[1]->dash, Dash{});
    EXPECT_EQ(series[1]->width, 2.2);
    EXPECT_EQ(series[2]->color, 0xFFF59E0Bu);
    EXPECT_EQ(series[2]->dash, (Dash{3, 6}));
    // Dots: the last one drawn is the factor's.
    EXPECT_EQ(dots(list).back()->color, 0xFFF59E0Bu);
    EXPECT_EQ(dots(list).back()->radius, 3.2);
}

TEST(HourChartLayout, SingleHourAndLegendPlacement)
{
    const auto list = HourChartPainter::layout(hourRows({{8, 50.0, std::nullopt}}, "mood"), "mood", {360, 236});
    ASSERT_EQ(dots(list).size(), 1u);
    EXPECT_EQ(dots(list)[0]->center.x(), 26);
    const TextOp *conf = textStarting(list, QStringLiteral("Confidence"));
    const TextOp *factor = textStarting(list, QStringLiteral("mood"));
    ASSERT_TRUE(conf && factor) << "a key outside the table shows as itself; both entries shown";
    const DesignText laid = designText(QStringLiteral("Confidence"), 0, 11.5);
    EXPECT_DOUBLE_EQ(conf->left, 39);
    EXPECT_DOUBLE_EQ(conf->baseline, 4 + laid.ascent);
    // An entry is a square with its text 13 further on, and 14 separate one entry from the next.
    // The second text thus starts at 26 + 13, plus the measured width of the first name, plus 14 +
    // 13.
    EXPECT_DOUBLE_EQ(factor->left, 26 + 13 + laid.width + 14 + 13);
    const auto squares = list.all<RectOp>();
    ASSERT_EQ(squares.size(), 2u);
    EXPECT_EQ(squares[0]->rect, QRectF(26, 5, 9, 9));
    EXPECT_EQ(squares[0]->radius, 3);
}

TEST(HourChartLayout, EmptyNotes)
{
    EXPECT_EQ(HourChartPainter::emptyNote({}, "stress"), QStringLiteral("No readings in this range yet."));
    // An hour that has a row but no mean gets a different note from having no rows. A mean for the
    // factor alone, without confidence, is enough for the chart to be drawn.
    EXPECT_EQ(HourChartPainter::emptyNote(hourRows({{8, std::nullopt, std::nullopt}}), "stress"),
              QStringLiteral("Not enough readings for this factor yet."));
    EXPECT_EQ(HourChartPainter::emptyNote(hourRows({{8, std::nullopt, 4.0}}, "stress"), "stress"), std::nullopt);
}

TEST(MatChartLayout, SizesTintsRingsAndTexts)
{
    // The heights add up as 22 for the column heads, seven rows and 4 below: 22 + 7 x 50 + 4 = 376
    // at width 400, and 22 + 7 x 34 + 4 = 264 at 288. A width of 200 gives 264 as well, so rows
    // stop shrinking there.
    EXPECT_EQ(MatChartPainter::heightFor(288), 264);
    EXPECT_EQ(MatChartPainter::heightFor(200), 264);
    EXPECT_EQ(MatChartPainter::rowHeight(400), 50);
    EXPECT_EQ(MatChartPainter::heightFor(400), 376);

    CorrelationMatrix m(7, std::vector<double>(7, 0.0));
    // Writes both halves, so the matrix stays symmetric. The diagonal is left at 0, yet its cells
    // must get their own fill and a dash, so the painter goes by the position of the cell and not
    // by its value.
    auto set = [&](int i, int j, double r) { m[i][j] = m[j][i] = r; };
    set(0, 1, 0.5);   // stress–confidence
    set(1, 2, 0.8);   // confidence–energy (shares inputs)
    set(2, 3, 0.95);  // energy–fatigue
    set(0, 4, -0.45); // stress–strain
    set(0, 5, -0.46);
    const auto list = MatChartPainter::layout(m, {400, 376});

    // Cell fills in paint order: the rects that are filled.
    std::vector<const RectOp *> fills, rings;
    for (const RectOp *r : list.all<RectOp>()) (r->fill ? fills : rings).push_back(r);
    ASSERT_EQ(fills.size(), 49u);
    // Fills are painted row by row, seven to a row, so row i and column j are at i * 7 + j.
    auto fill = [&](int i, int j) { return fills[i * 7 + j]; };
    EXPECT_EQ(fill(0, 0)->color, 0xFFF7F4EEu);
    // The tint is 110 percent of the size of the correlation: 0.5 gives 55 and 0.8 gives 88. 0.95
    // would give 104.5 and is held at 88. The sign picks the colour, and 0 leaves plain white.
    EXPECT_EQ(fill(0, 1)->color, mixToWhite(0xFF0F766E, 55));
    EXPECT_EQ(fill(1, 2)->color, mixToWhite(0xFF0F766E, 88));
    EXPECT_EQ(fill(2, 3)->color, fill(1, 2)->color) << "the tint stops at 88 percent";
    EXPECT_EQ(fill(0, 4)->color, mixToWhite(0xFFB7492F, 0.45 * 110));
    EXPECT_EQ(fill(6, 0)->color, 0xFFFFFFFFu);
    // Column 1 starts at 48 + 50, and each cell is inset by 1.5 on all sides, so 47 of the 50 are
    // filled.
    EXPECT_EQ(fill(0, 1)->rect, QRectF(48 + 50 + 1.5, 22 + 1.5, 47, 47));
    EXPECT_EQ(fill(0, 1)->radius, 5);

    // Rings: every ordered pair within confidence, energy, fatigue and breathing (12).
    ASSERT_EQ(rings.size(), 12u);
    for (const RectOp *r : rings) {
        EXPECT_EQ(r->dash, (Dash{4, 4}));
        EXPECT_EQ(r->strokeWidth, 1.2);
        EXPECT_EQ(r->color, 0xFF8A8577u);
        EXPECT_GT(r->rect.left(), 48 + 50) << "never on a stress column";
        EXPECT_GT(r->rect.top(), 22 + 50) << "never on a stress row";
    }

    std::map<QString, Argb> colours;
    // Cells with the same text share one entry and the last one painted wins. That does no harm
    // here, since mirrored cells hold the same value.
    for (const TextOp *t : list.all<TextOp>()) colours[t->text] = t->color;
    EXPECT_EQ(colours[QStringLiteral("+.50")], 0xFFFFFFFFu);
    // The text turns white only above 0.45 in size: 0.45 itself is still dark and 0.46 is white.
    EXPECT_EQ(colours[QStringLiteral("-.45")], 0xFF1B1A17u);
    EXPECT_EQ(colours[QStringLiteral("-.46")], 0xFFFFFFFFu);
    EXPECT_EQ(colours[QStringLiteral(".00")], 0xFF1B1A17u);
    EXPECT_TRUE(colours.count(QStringLiteral("—")));
    EXPECT_EQ(MatChartPainter::valueText(1), QStringLiteral("+1.00"));
    EXPECT_EQ(MatChartPainter::valueText(-1), QStringLiteral("-1.00"));
    // Negative zero must not show a sign. On the next line, 0.125 is exact in binary, so it is a
    // true half and shows that halves go away from zero instead of to the even digit.
    EXPECT_EQ(MatChartPainter::valueText(-0.0), QStringLiteral(".00"));
    EXPECT_EQ(MatChartPainter::valueText(0.125), QStringLiteral("+.13"));
}

// Column heads stay 10.5 where their cells are wide enough and shrink where they are not, so that
// neighbours never run together (a 360 window gives a canvas 312 wide).
TEST(MatChartLayout, ColumnHeadsNeverRunTogether)
{
    for (const double width : {288.0, 312.0, 400.0, 648.0}) {
        // An empty matrix still paints all seven heads, and their placement depends on the width
        // alone.
        const DisplayList list = MatChartPainter::layout(CorrelationMatrix{}, {width, MatChartPainter::heightFor(width)});
        std::vector<const TextOp *> heads;
        for (const TextOp *t : list.all<TextOp>())
            if (t->baseline == 14) heads.push_back(t);
        ASSERT_EQ(heads.size(), 7u) << width;
        for (size_t j = 1; j < heads.size(); ++j)
            EXPECT_LE(heads[j - 1]->left + heads[j - 1]->width, heads[j]->left) << heads[j - 1]->text.toStdString() << " runs into "
                                                                                   << heads[j]->text.toStdString() << " at " << width;
        if (width >= 400)
            for (const TextOp *h : heads) EXPECT_EQ(h->size, 10.5) << width;
    }
}

TEST(MatChartLayout, ValueText_CommaDecimalLocale_PointAndRoundedAsEverywhere)
{
    VELSA_IN_COMMA_DECIMAL_LOCALE();
    const struct {
        double r;
        const char *text;
    } cases[] = {{0.02, "+.02"}, {-0.04, "-.04"}, {0.0, ".00"}, {0.125, "+.13"}, {-0.6666, "-.67"}, {1, "+1.00"}};
    for (const auto &c : cases) EXPECT_EQ(MatChartPainter::valueText(c.r).toStdString(), c.text) << c.r;
}

TEST(MatChartLayout, ShortMatrixPaintsMissingCellsAsZero)
{
    const auto list = MatChartPainter::layout(CorrelationMatrix{{1, 0.7}, {0.7, 1}}, {288, 264});
    int zeros = 0;
    for (const TextOp *t : list.all<TextOp>()) zeros += t->text == QStringLiteral(".00");
    // Of the 49 cells the 7 on the diagonal show a dash, which leaves 42. The two cells at 0.7
    // show their own value, so 40 read as zero.
    EXPECT_EQ(zeros, 42 - 2);
}

TEST(RecBarLayout, SlotsByShare_PercentOnlyWhenWiderThan34)
{
    BuiltRecovery b;
    b.total = 10;
    b.buckets = {{QStringLiteral("a"), 8, 0xFF0F766E, 80}, {QStringLiteral("b"), 0, 0xFF4FA583, 0}, {QStringLiteral("c"), 1, 0xFFB0A98F, 10}, {QStringLiteral("d"), 0, 0xFF7E786B, 0}, {QStringLiteral("e"), 1, 0xFFB7492F, 10}};
    // W = 344: slots 272, 34, 34 wide — 34 is not wider than 34.
    const auto list = RecBarPainter::layout(b, {344, 74});
    const auto rects = list.all<RectOp>();
    ASSERT_EQ(rects.size(), 3u);
    // 340 of the 344 are shared out, with 2 left free on each side. Eight of ten spikes take 272,
    // from 2 to 274, and the segment is drawn 1 inside its slot at both ends.
    EXPECT_EQ(rects[0]->rect, QRectF(QPointF(3, 6), QPointF(3 + 270, 44)));
    EXPECT_DOUBLE_EQ(rects[1]->rect.left(), 2 + 272 + 1);
    EXPECT_EQ(rects[2]->color, 0xFFB7492Fu);
    EXPECT_EQ(texts(list), (std::vector<QString>{"80%", "← settled fastest", "slowest, or never →"}));
    // One more unit of width makes the small slots 34.1, just past the limit, so both gain their
    // percent and the texts grow from three to five. Buckets with a count of zero get neither a
    // segment nor a text.
    const auto wider = RecBarPainter::layout(b, {345, 74});
    EXPECT_EQ(texts(wider).size(), 5u);
    const TextOp *end = textStarting(list, QStringLiteral("slowest"));
    EXPECT_DOUBLE_EQ(end->left + end->width, 342);
    EXPECT_TRUE(RecBarPainter::layout(BuiltRecovery{10, 1, {}}, {300, 74}).ops.empty());
}

TEST(SparkLayout, ScalesByDayAndValueWithTwoPixelMargins)
{
    const std::vector<SparkPoint> points{{QStringLiteral("2026-01-01"), 40}, {QStringLiteral("2026-01-05"), 50}};
    const auto list = SparkPainter::layout(points, 0xFFB7492F, {92, 30});
    const auto paths = list.all<PathOp>();
    ASSERT_EQ(paths.size(), 1u);
    // The value range is widened by 3 at each end, from 37 to 53, which makes 16. So 40 lies 3/16
    // up and 50 lies 13/16 up, over the 26 that remain of the height of 30. The subtraction from 1
    // is there because y grows downwards.
    EXPECT_EQ(paths[0]->points.front(), QPointF(2, 2 + (1 - 3.0 / 16) * 26));
    EXPECT_EQ(paths[0]->points.back(), QPointF(90, 2 + (1 - 13.0 / 16) * 26));
    EXPECT_TRUE(paths[0]->roundJoin);
    EXPECT_EQ(paths[0]->width, 1.6);
    EXPECT_EQ(list.all<CircleOp>().at(0)->radius, 2.4);
    EXPECT_TRUE(SparkPainter::layout({points[0]}, 0xFFB7492F, {92, 30}).ops.empty());
}

TEST(DesignText, DrawAnchoredPlacesByAnchor_MixToWhiteRoundsHalvesUp)
{
    DisplayList canvas;
    const double w = designText(QStringLiteral("Stress"), 0, 12).width;
    ASSERT_GT(w, 0);
    const TextOp end = drawAnchored(canvas, QStringLiteral("Stress"), 0, 100, 20, 12, anchorFromWord(u"end"));
    EXPECT_DOUBLE_EQ(end.left, 100 - w);
    EXPECT_EQ(end.baseline, 20);
    EXPECT_DOUBLE_EQ(drawAnchored(canvas, QStringLiteral("Stress"), 0, 100, 20, 12, anchorFromWord(u"middle")).left, 100 - w / 2);
    // A word that is neither end nor middle anchors at the start, so the text begins at x itself.
    EXPECT_EQ(drawAnchored(canvas, QStringLiteral("Stress"), 0, 100, 20, 12, anchorFromWord(u"left")).left, 100);
    EXPECT_GT(designText(QStringLiteral("Stress"), 0, 12, 700).width, w);
    // Half sizes must count: a size rounded to whole units would break the charts' 10.5 texts.
    EXPECT_GT(designText(QStringLiteral("Stress"), 0, 10.5).width, designText(QStringLiteral("Stress"), 0, 10).width);

    // Halfway to white, 118 becomes 186.5 and 110 becomes 182.5, and both round up. The last check
    // passes a colour with zero alpha and expects an opaque one back.
    EXPECT_EQ(mixToWhite(0xFF0F766E, 50), 0xFF87BBB7u); // 135, 187, 183
    EXPECT_EQ(mixToWhite(0xFF0F766E, 0), 0xFFFFFFFFu);
    EXPECT_EQ(mixToWhite(0x000F766E, 100), 0xFF0F766Eu);
}
} // namespace
