// SPDX-License-Identifier: MIT
#include "insights/charts/zone_chart_painter.h"

#include "services/dashboard/dashboard_stats.h"
#include "utils/text/decimal.h"
#include "insights/charts/design_text.h"
#include "insights/charts/chart_palette.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr Argb kGrid = chart_palette::grid, kMuted = chart_palette::muted, kBand = chart_palette::band,
               kTeal = chart_palette::teal, kDarkTeal = chart_palette::tealDeep, kLink = chart_palette::link,
               kRed = chart_palette::red, kInBand = chart_palette::inBand, kWhite = chart_palette::white;

struct Plotted {
    QString day;
    std::int64_t ordinal;
    double value;
};

// Clamp that tolerates lo > hi on tiny canvases (the low bound wins).
double clampTo(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

QString monthDay(const QString &day)
{
    return day.mid(5, 2) + u'/' + day.mid(8, 2);
}

// Below a label's baseline, at size 10.5: what its descenders need.
constexpr double kLabelDescent = 3;

bool near(QPointF a, QPointF b)
{
    return std::fabs(a.x() - b.x()) < 52 && std::fabs(a.y() - b.y()) < 12;
}

// The box a label's glyphs take, with room around it, so that two labels never touch.
constexpr double kLabelClearance = 2;
QRectF boxOf(const TextOp &op, double ascent)
{
    return QRectF(op.left, op.baseline - ascent, op.width, ascent + kLabelDescent)
        .adjusted(-kLabelClearance / 2, -kLabelClearance / 2, kLabelClearance / 2, kLabelClearance / 2);
}
QRectF boxAt(QPointF centreBaseline, const DesignText &t)
{
    return QRectF(centreBaseline.x() - t.width / 2, centreBaseline.y() - t.ascent, t.width, t.ascent + kLabelDescent)
        .adjusted(-kLabelClearance / 2, -kLabelClearance / 2, kLabelClearance / 2, kLabelClearance / 2);
}

// A placed text that later labels keep clear of: its anchor point (for the 52 × 12 rule between
// point labels) and its box.
struct Taken {
    std::optional<QPointF> at;
    QRectF box;
};
} // namespace

bool ZoneChartPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const ZoneChartPainter *>(&old);
    return !o || o->marker != marker || o->days != days || o->rows != rows;
}

std::optional<QString> ZoneChartPainter::emptyNote(const std::vector<DayRow> &rows, const std::string &marker, int)
{
    for (const DayRow &row : rows)
        if (meanFor(row.means, marker)) return std::nullopt;
    return QStringLiteral("No readings for this dial yet.");
}

DisplayList ZoneChartPainter::layout(const std::vector<DayRow> &rows, const std::string &marker, int days, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    const double W = size.width(), H = size.height();

    std::vector<Plotted> kept;
    for (const DayRow &row : rows)
        if (auto v = meanFor(row.means, marker)) kept.push_back({row.day, dayOrdinal(row.day), *v});
    if (kept.empty()) return out;

    const std::int64_t last = kept.back().ordinal;
    std::vector<Plotted> plotted;
    for (const Plotted &p : kept)
        if (p.ordinal > last - days) plotted.push_back(p);

    std::vector<double> all;
    for (const Plotted &p : kept) all.push_back(p.value);
    const double mean = statMean(all), sd = statSd(all);
    const bool band = kept.size() >= 3;

    double lo = band ? mean - sd : plotted.front().value, hi = band ? mean + sd : plotted.front().value;
    for (const Plotted &p : plotted) {
        lo = std::min(lo, p.value);
        hi = std::max(hi, p.value);
    }
    const double yMin = std::max(0.0, std::floor((lo - 8) / 10) * 10);
    const double yMax = std::min(100.0, std::ceil((hi + 8) / 10) * 10);
    const double step = yMax - yMin > 45 ? 20 : 10;
    const double ySpan = yMax - yMin == 0 ? 1 : yMax - yMin;
    const double plotW = W - 34, plotH = H - 42;
    const double x0 = static_cast<double>(plotted.front().ordinal);
    const double xSpan = std::max(1.0, static_cast<double>(plotted.back().ordinal) - x0);
    auto xOf = [&](std::int64_t ord) { return 26 + (static_cast<double>(ord) - x0) / xSpan * plotW; };
    auto yOf = [&](double v) { return 16 + (1 - (v - yMin) / ySpan) * plotH; };

    // Where a point label may not go: the grid's values, the usual-value label, the labels
    // placed so far.
    std::vector<Taken> taken;
    for (double g = std::ceil(yMin / step) * step; g <= yMax; g += step) {
        out.ops.push_back(LineOp{{26, yOf(g)}, {W - 8, yOf(g)}, kGrid, 1, 1, {}});
        const QString value = QString::number(std::llround(g));
        taken.push_back({std::nullopt, boxOf(drawAnchored(out, value, kMuted, 21, yOf(g) + 4, 11, TextAnchor::end), designText(value, 0, 11).ascent)});
    }

    const QString usualText = QStringLiteral("usual %1").arg(std::llround(mean));
    if (band) {
        out.ops.push_back(filledRect(QRectF(QPointF(26, yOf(mean + sd)), QPointF(W - 8, yOf(mean - sd))), kBand));
        out.ops.push_back(LineOp{{26, yOf(mean)}, {W - 8, yOf(mean)}, kTeal, 1.5, 1, {6, 5}});
        const DesignText usual = designText(usualText, 0, 10.5, 700);
        const TextOp &op = drawAnchored(out, usualText, kDarkTeal, W - 8, yOf(mean) - 5, 10.5, TextAnchor::end, 700);
        taken.push_back({QPointF(W - 8 - usual.width / 2, yOf(mean) - 5), boxOf(op, usual.ascent)});
    }

    for (size_t k = 1; k < plotted.size(); ++k) {
        const QPointF a(xOf(plotted[k - 1].ordinal), yOf(plotted[k - 1].value));
        const QPointF b(xOf(plotted[k].ordinal), yOf(plotted[k].value));
        if (plotted[k].ordinal - plotted[k - 1].ordinal == 1)
            out.ops.push_back(LineOp{a, b, kLink, 1.6, 0.9, {}});
        else
            out.ops.push_back(LineOp{a, b, kLink, 1.1, 0.55, {2, 5}});
    }

    struct Label {
        QPointF at;
        QString text;
        Argb color;
    };
    std::vector<Label> labels;
    const bool worseWhenHigh = lowerIsBetter(marker);
    for (const Plotted &p : plotted) {
        const double v = p.value;
        const bool above = v > mean + sd, below = v < mean - sd, out_ = above || below;
        const bool worse = (above && worseWhenHigh) || (below && !worseWhenHigh);
        const Argb color = !out_ ? kInBand : worse ? kRed
                                                   : kTeal;
        const double radius = out_ ? 5 : 3.5;
        const QPointF c(xOf(p.ordinal), yOf(v));
        out.ops.push_back(CircleOp{c, radius + 1.5, kWhite});
        out.ops.push_back(CircleOp{c, radius, color});
        if (!out_) continue;

        const QString text = monthDay(p.day) + QStringLiteral(" · ") + QString::number(std::llround(v));
        const DesignText metrics = designText(text, 0, 10.5, 700);
        const double w = metrics.width;
        const double cx = clampTo(c.x(), w / 2 + 2, W - w / 2 - 2);
        // Inside the chart: below its top edge and above the date labels' row.
        const double lowest = H - 8 - metrics.ascent - kLabelDescent;
        auto inside = [&](double baseline) { return baseline - metrics.ascent >= 0 && baseline <= lowest; };
        // The first of the nine positions on one side (12 apart, moving away from the dot) that
        // stays inside and clears every text there: no other label within 52 across and 12 down,
        // and no box touching its own.
        auto freeOn = [&](bool up) -> std::optional<QPointF> {
            QPointF at(cx, up ? c.y() - 10 : c.y() + 19);
            for (int tries = 0; tries < 9; ++tries, at.ry() += up ? -12 : 12) {
                if (!inside(at.y())) continue;
                const QRectF box = boxAt(at, metrics);
                if (std::none_of(taken.begin(), taken.end(), [&](const Taken &t) { return (t.at && near(*t.at, at)) || t.box.intersects(box); }))
                    return at;
            }
            return std::nullopt;
        };
        // A month of out-of-band days can leave no room on the dot's side: then the other side,
        // and with no room there either the day goes unlabelled (its dot's colour still tells).
        const bool up = v > mean;
        std::optional<QPointF> at = freeOn(up);
        if (!at) at = freeOn(!up);
        if (!at) continue;
        labels.push_back({*at, text, worse ? kRed : kDarkTeal});
        taken.push_back({*at, boxAt(*at, metrics)});
    }
    for (const Label &l : labels) drawAnchored(out, l.text, l.color, l.at.x(), l.at.y(), 10.5, TextAnchor::middle, 700);

    const size_t n = plotted.size();
    const double per = std::max(2.0, std::floor(plotW / 46));
    const size_t J = static_cast<size_t>(std::ceil(static_cast<double>(n) / per));
    for (size_t i = 0; i < n; i += std::max<size_t>(J, 1)) {
        const QString text = monthDay(plotted[i].day);
        const double w = designText(text, 0, 10.5).width;
        drawAnchored(out, text, kMuted, clampTo(xOf(plotted[i].ordinal), w / 2 + 1, W - w / 2 - 1), H - 8, 10.5,
                     TextAnchor::middle);
    }

    const QString zone = QStringLiteral("zone %1 to %2").arg(std::llround(mean - sd)).arg(std::llround(mean + sd));
    const double zoneBaseline = yOf(mean + sd) + 13;
    const bool crowded =
        std::any_of(labels.begin(), labels.end(), [&](const Label &l) { return near(l.at, QPointF(66, zoneBaseline)); });
    // The side the point labels leave it, unless a text's box touches it there and not on the
    // other side.
    const DesignText zoneText = designText(zone, 0, 10.5);
    auto boxOn = [&](bool right) {
        return boxAt(QPointF(right ? W - 12 - zoneText.width / 2 : 30 + zoneText.width / 2, zoneBaseline), zoneText);
    };
    auto clear = [&](bool right) {
        const QRectF box = boxOn(right);
        return std::none_of(taken.begin(), taken.end(), [&](const Taken &t) { return t.box.intersects(box); });
    };
    const bool right = clear(crowded) || !clear(!crowded) ? crowded : !crowded;
    if (right) drawAnchored(out, zone, kDarkTeal, W - 12, zoneBaseline, 10.5, TextAnchor::end);
    else drawAnchored(out, zone, kDarkTeal, 30, zoneBaseline, 10.5, TextAnchor::start);
    return out;
}
