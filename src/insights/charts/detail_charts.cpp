// SPDX-License-Identifier: MIT
#include "insights/charts/detail_charts.h"

#include "utils/text/micro_instant.h"
#include "services/wellness/dimensions/dimension_polarity.h"
#include "insights/charts/design_text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <numbers>
#include <tuple>

using namespace detail_colors;

namespace {

// Lays out the cycle chart, the progression chart and the score ring as display lists, and words
// the progression's trend as a coloured sentence. The two line charts follow the same path: bucket
// means become optional points, brokenLine joins neighbouring ones, outlined dots go on top and
// bottomLabel writes the axis. Ops are appended in paint order, so backgrounds must be pushed
// before lines and lines before dots. Values are fractions from 0 to 1, clamped before they become
// y positions or an arc length.
constexpr double kLabelSize = 9.5;
constexpr int kLabelWeight = 500;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

Argb withOpacity(Argb color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: 255 at opacity 0.35 gives
    // 89.25, stored as 89.
    const auto a = static_cast<Argb>(std::lround(((color >> 24) & 0xFF) * opacity));
    return (a << 24) | (color & 0x00FFFFFF);
}

// A dot filled in `fill` with a `ringWidth` white outline centred on its edge.
void outlinedDot(DisplayList &out, QPointF c, double r, Argb fill, double ringWidth)
{
    // Two filled discs stand in for a stroke, so the white one must come first. With r = 4.2 and a
    // ring of 1.6 the white disc has radius 5.0 and the coloured one 3.4, which leaves the ring
    // 1.6 wide.
    out.ops.push_back(CircleOp{c, r + ringWidth / 2, white});
    out.ops.push_back(CircleOp{c, std::max(0.0, r - ringWidth / 2), fill});
}

// A label centred on x, kept within 0..W, its bottom on the canvas's bottom edge.
void bottomLabel(DisplayList &out, const QString &text, double x, QSizeF size)
{
    const DesignText t = designText(text, axis, kLabelSize, kLabelWeight);
    const double descent = QFontMetricsF(designFont(kLabelSize, kLabelWeight)).descent();
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
    // bounds. A text wider than the canvas starts at 0 and runs off the right side.
    const double left = std::clamp(x - t.width / 2, 0.0, std::max(0.0, size.width() - t.width));
    // The left edge is already worked out, so the anchor is start; going up by the descent puts
    // the lowest glyph parts on the bottom edge.
    drawAnchored(out, text, axis, left, size.height() - descent, kLabelSize, TextAnchor::start, kLabelWeight);
}

// Pieces of a line broken at entries without a value.
template<typename Point>
void brokenLine(DisplayList &out, const std::vector<std::optional<Point>> &points, Argb color, double width)
{
    std::vector<QPointF> piece;
    auto flush = [&] {
        // A lone value between two gaps gives no path; it shows just as the dot its caller draws.
        if (piece.size() >= 2) out.ops.push_back(PathOp{piece, color, width, true, true});
        piece.clear();
    };
    for (const auto &p : points) {
        if (p) piece.push_back(*p);
        else flush();
    }
    // The last run has no gap after it to end it, so it is flushed here.
    flush();
}

QString amountText(double change)
{
    // The change is a fraction: 0.124 reads "+12%" and −0.2 reads "−20%". Anything that rounds to
    // 0 percent, such as 0.004, reads "gradual". The sign is written separately, hence labs.
    const long p = std::lround(change * 100);
    if (p == 0) return QStringLiteral("gradual");
    return (p > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::number(std::labs(p)) + QStringLiteral("%");
}

} // namespace

Read readFor(const std::optional<ProgressionTrend> &trend, const std::string &key, const QString &span)
{
    if (!trend) return {slate, QStringLiteral("hourglass"), QStringLiteral("Building your trend — keep logging")};
    // Inverse polarity swaps teal and amber but leaves the icon and the words as they are, so a
    // falling inverse dimension is teal and still reads "Trending down".
    const bool inverse = polarityFor(key) == DimensionPolarity::inverse;
    switch (trend->direction) {
    case ProgressDirection::steady:
        return {slate, QStringLiteral("flat"), QStringLiteral("Holding steady · ") + span};
    case ProgressDirection::falling:
        return {inverse ? teal : amber, QStringLiteral("trending_down"),
                QStringLiteral("Trending down · ") + amountText(trend->change) + QStringLiteral(" over ") + span};
    case ProgressDirection::rising:
        break;
    }
    return {inverse ? amber : teal, QStringLiteral("trending_up"),
            QStringLiteral("Trending up · ") + amountText(trend->change) + QStringLiteral(" over ") + span};
}

// ---- cycle ----

bool CyclePainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const CyclePainter *>(&old);
    // The shared pointers are compared, not the data behind them, so a new object with equal
    // contents still repaints. A painter of another type makes the cast null and repaints too.
    return !o || o->cycle != cycle;
}

double CyclePainter::xOf(TrendCycle cycle, int key, double width)
{
    // First key and distance to the last one: hours 0 to 23, weekdays 1 to 7, days of the month 1
    // to 31. On a canvas 312 wide, weekday 4 lies at 6 + 3/6 · 300 = 156.
    const auto [first, span] = cycle == TrendCycle::day    ? std::pair{0, 23}
                               : cycle == TrendCycle::week ? std::pair{1, 6}
                                                           : std::pair{1, 30};
    return 6 + double(key - first) / span * (width - 12);
}

QString CyclePainter::_clock(int hour)
{
    // Hours 0 and 12 both leave 0 and are written as 12: 0 is "12a", 12 is "12p", 22 is "10p".
    const int h = hour % 12;
    return QString::number(h == 0 ? 12 : h) + (hour < 12 ? QStringLiteral("a") : QStringLiteral("p"));
}

std::vector<std::pair<int, QString>> CyclePainter::_axisLabels(TrendCycle cycle)
{
    std::vector<std::pair<int, QString>> out;
    switch (cycle) {
    case TrendCycle::day:
        for (int h : {6, 10, 14, 18, 22}) out.emplace_back(h, _clock(h));
        break;
    case TrendCycle::week: {
        const char *names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        for (int d = 1; d <= 7; ++d) out.emplace_back(d, QString::fromLatin1(names[d - 1]));
        break;
    }
    case TrendCycle::month:
        for (int d : {1, 8, 15, 22, 29}) out.emplace_back(d, QString::number(d));
        break;
    }
    return out;
}

// Grows with the count up to 5 and then stays: 2.92 for one reading, 4.2 for five or more.
double CyclePainter::dotRadius(int count) { return 2.6 + 1.6 * std::min(count, 5) / 5.0; }

DisplayList CyclePainter::layout(const DimensionCycle &cycle, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    const double W = size.width();
    const double ph = size.height() - 34;
    const double left = 6, pw = W - 12;
    // Value 1 lies at y = 10 and value 0 at 24 above the bottom edge, which leaves room for the
    // axis labels.
    auto yOf = [&](double v) { return 10 + (1 - clamp01(v)) * ph; };

    if (cycle.band) {
        // y grows downwards, so the band's high value gives the top edge and high must not be
        // below low.
        const QRectF r(left, yOf(cycle.band->high), pw, yOf(cycle.band->low) - yOf(cycle.band->high));
        out.ops.push_back(filledRect(r, paleTeal, 6));
        out.ops.push_back(outlinedRect(r, lightTeal, 6, 1));
    }
    if (cycle.mean) {
        const double y = yOf(*cycle.mean);
        out.ops.push_back(LineOp{{left, y}, {left + pw, y}, lightTeal, 1.4, 1, {}});
    }
    // Points keep the order of the buckets, so these must be sorted by key for the line to run
    // left to right. A bucket without a mean breaks the line; a key with no bucket at all does
    // not.
    std::vector<std::optional<QPointF>> points;
    for (const CycleBucket &b : cycle.buckets)
        points.push_back(b.mean ? std::optional(QPointF(xOf(cycle.cycle, b.key, W), yOf(*b.mean))) : std::nullopt);
    brokenLine(out, points, teal, 2.4);
    for (const CycleBucket &b : cycle.buckets)
        if (b.mean) outlinedDot(out, {xOf(cycle.cycle, b.key, W), yOf(*b.mean)}, dotRadius(b.count), teal, 1.6);
    for (const auto &[key, text] : _axisLabels(cycle.cycle)) bottomLabel(out, text, xOf(cycle.cycle, key, W), size);
    return out;
}

// ---- progression ----

bool ProgressionPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const ProgressionPainter *>(&old);
    return !o || o->progression != progression || o->color != color;
}

QString ProgressionPainter::_md(MicroInstant day)
{
    const LocalCalendarFields f = localCalendarFields(day);
    return QStringLiteral("%1/%2").arg(f.month).arg(f.day);
}

double ProgressionPainter::dotRadius(int count) { return 2.2 + 1.4 * std::min(count, 5) / 5.0; }

DisplayList ProgressionPainter::layout(const DimensionProgression &progression, Argb color, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    const auto &buckets = progression.buckets;
    // The code below divides by n − 1 and labels the first and last bucket, so it needs at least
    // one.
    if (buckets.empty()) return out;
    const int n = int(buckets.size());
    const double pw = size.width() - 12;
    const double ph = size.height() - 30;
    auto yOf = [&](double v) { return 8 + (1 - clamp01(v)) * ph; };
    // A single bucket sits in the middle of the plot and, through step, owns its full width; this
    // also avoids dividing by zero.
    auto xOf = [&](int i) { return n == 1 ? 6 + pw / 2 : 6 + double(i) / (n - 1) * pw; };
    const double step = n == 1 ? pw : pw / (n - 1);

    // Shades the middle third of the value range, from 1/3 to 2/3, behind everything else.
    out.ops.push_back(filledRect(QRectF(6, yOf(2.0 / 3), pw, yOf(1.0 / 3) - yOf(2.0 / 3)), withOpacity(detail_colors::outline, 0.35), 5));

    // Points are matched to buckets by local calendar date, not by elapsed time, so days of 23 or
    // 25 hours still match. If two buckets share a date, emplace keeps the first.
    std::map<std::tuple<int, int, int>, int> indexOfDay;
    for (int i = 0; i < n; ++i) {
        const LocalCalendarFields f = localCalendarFields(buckets[i].day);
        indexOfDay.emplace(std::tuple{f.year, f.month, f.day}, i);
    }
    const Argb faint = withOpacity(color, 0.30);
    for (const ScoredPoint &p : progression.points) {
        // Clamping would let a NaN through to the coordinates, so values that are not finite are
        // dropped here.
        if (!p.value || !std::isfinite(*p.value)) continue;
        const LocalCalendarFields f = localCalendarFields(p.at);
        const auto it = indexOfDay.find({f.year, f.month, f.day});
        if (it == indexOfDay.end()) continue;
        // Wall-clock hour and minute of the capture.
        const std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(p.at));
        std::tm tm{};
        localtime_r(&tt, &tm);
        const double frac = (tm.tm_hour * 60 + tm.tm_min) / 1440.0;
        // The time of day spreads points over 70 percent of a column, centred on the bucket. With
        // a step of 10, noon falls on the bucket's x, midnight 3.5 to its left and 18:00 1.75 to
        // its right.
        out.ops.push_back(CircleOp{{xOf(it->second) + (frac - 0.5) * step * 0.7, yOf(*p.value)}, 1.9, faint});
    }

    std::vector<std::optional<QPointF>> points;
    for (int i = 0; i < n; ++i)
        points.push_back(buckets[i].mean ? std::optional(QPointF(xOf(i), yOf(*buckets[i].mean))) : std::nullopt);
    brokenLine(out, points, color, 2.4);
    for (int i = 0; i < n; ++i)
        if (buckets[i].mean) outlinedDot(out, {xOf(i), yOf(*buckets[i].mean)}, dotRadius(buckets[i].count), color, 1.4);

    // First, middle and last bucket. The indexes never decrease, so unique, which removes just
    // adjacent repeats, is enough: one bucket leaves {0}, two leave {0, 1}.
    std::vector<int> labelled{0, n / 2, n - 1};
    labelled.erase(std::unique(labelled.begin(), labelled.end()), labelled.end());
    for (int i : labelled) bottomLabel(out, _md(buckets[i].day), xOf(i), size);
    return out;
}

// ---- ring ----

bool RingPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const RingPainter *>(&old);
    return !o || o->score != score || o->track != track || o->arc != arc;
}

DisplayList RingPainter::layout(QSizeF size) const
{
    DisplayList out{size.width(), size.height(), {}};
    const QPointF c(size.width() / 2, size.height() / 2);
    // The stroke is 7 wide and centred on the radius, so taking 7 off the diameter keeps its outer
    // edge inside the canvas: 64 gives 28.5.
    const double r = (std::min(size.width(), size.height()) - 7) / 2;
    // A square whose corner radius is half its side is a circle, so the track needs no op of its
    // own.
    out.ops.push_back(outlinedRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), track, r, 7));
    if (!score) return out;
    const double sweep = clamp01(*score) * 2 * std::numbers::pi;
    if (sweep <= 0) return out;
    // A full turn takes 96 segments and shorter arcs a matching share, rounded up: a score of 0.1
    // gives 9.6, so 10. At least two segments are used, however small the score.
    const int steps = std::max(2, int(std::ceil(sweep / (2 * std::numbers::pi) * 96)));
    std::vector<QPointF> arcPoints;
    for (int i = 0; i <= steps; ++i) {
        const double a = -std::numbers::pi / 2 + sweep * i / steps; // clockwise on screen (y down)
        arcPoints.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    out.ops.push_back(PathOp{arcPoints, arc, 7, true, true});
    return out;
}
