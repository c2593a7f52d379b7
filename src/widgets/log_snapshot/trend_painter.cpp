// SPDX-License-Identifier: MIT
#include "widgets/log_snapshot/trend_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws a trend chart from one input struct and wraps that drawing in a Qt Quick item. The item's
// setters skip an equal value, store a new one and go through a shared helper that signals the
// change and schedules a repaint; the repaint hands the stored struct to the free drawing
// function. Layers go down back to front: band, baseline, curves with their dots, peak label,
// playhead. A tap goes the other way, from an x in pixels to a time and on to a kept segment.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

const QColor kBaselineGrey(0x94, 0xA3, 0xB8);
const QColor kPlayheadInk(0x33, 0x41, 0x55);

void dot(QPainter &p, QPointF at, double radius, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at, radius, radius);
}

// A dashed line drawn dash by dash from its start, so the pattern is in pixels and starts at 0.
void dashedLine(QPainter &p, QPointF from, QPointF to, double dash, double period, const QPen &pen)
{
    p.setPen(pen);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // Two equal ends have no direction, and the division below would be by zero.
    if (length <= 0) return;
    const QPointF unit = d / length;
    // The last dash is cut at the line's end: with dash 3, period 7 and length 30, dashes start at
    // 0, 7, 14, 21 and 28, and the last covers only 28 to 30. The period must be positive, or the
    // loop does not end.
    for (double s = 0; s < length; s += period) p.drawLine(from + unit * s, from + unit * std::min(s + dash, length));
}

} // namespace

void paintTrend(QPainter &p, QSizeF size, const TrendPaintInput &in)
{
    const double W = size.width(), H = size.height();
    p.setRenderHint(QPainter::Antialiasing, true);

    // Usual range.
    const double bandTop = trend::yFor(kBandHigh, H), bandBottom = trend::yFor(kBandLow, H);
    p.setPen(QPen(withAlpha(in.lineColor, 0.35), 1));
    p.setBrush(withAlpha(in.lineColor, 0.10));
    // The half-pixel inset keeps the 1 px outline inside the item at the sides: for W = 200 the
    // rectangle runs from 0.5 to 199.5.
    p.drawRoundedRect(QRectF(0.5, bandTop, W - 1, bandBottom - bandTop), 4, 4);

    // Baseline.
    const double yBase = trend::yFor(kBaseline, H);
    QPen basePen(withAlpha(kBaselineGrey, 0.80), 1);
    // Qt's default square cap would add half a pen width to both ends, turning dashes of 3 and
    // gaps of 4 into dashes of 4 and gaps of 3.
    basePen.setCapStyle(Qt::FlatCap);
    dashedLine(p, {0, yBase}, {W, yBase}, 3, 7, basePen);

    // A null series is treated as an empty one, so the band, baseline and playhead are still
    // drawn.
    const std::vector<TrendSegment> empty;
    const std::vector<TrendSegment> &segments = in.segments ? *in.segments : empty;
    const auto runs = trend::runs(segments);
    // The peak label is inside this branch too, so a peak is not drawn when there are no runs.
    if (!segments.empty() && !runs.empty()) {
        const auto budgets = trend::budgets(runs);
        auto toPoint = [&](const trend::Point &pt) {
            return QPointF(trend::xForMs(pt.tMs, in.durationMs, W), trend::yFor(pt.value, H));
        };
        auto colourOf = [&](double value) { return isConcernPoint(value, in.highIsConcern) ? in.accentColor : in.lineColor; };
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const auto points = trend::downsample(runs[r], budgets[r]);
            // at[i] is the pixel position of points[i]: the positions shape the curve, the values
            // choose the colours.
            std::vector<QPointF> at;
            for (const auto &pt : points) at.push_back(toPoint(pt));
            const bool lastRun = r + 1 == runs.size();
            // A single point has no curve and gets just the end dot below.
            if (points.size() >= 2) {
                for (std::size_t i = 1; i < points.size(); ++i) {
                    // Each stretch from at[i - 1] to at[i] is a path of its own, so the colour can
                    // change within a run.
                    const auto c = trend::catmullRom(at, i);
                    QPainterPath path(at[i - 1]);
                    path.cubicTo(c.c1, c.c2, at[i]);
                    // One concerning end is enough, so the stretches into and out of a concern
                    // point are both accented.
                    const bool accent = isConcernPoint(points[i - 1].value, in.highIsConcern) || isConcernPoint(points[i].value, in.highIsConcern);
                    QPen pen(accent ? in.accentColor : withAlpha(in.lineColor, 0.90), 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                    p.setPen(pen);
                    // Otherwise the brush left by the band or by an earlier run's dots would fill
                    // the area under the curve.
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(path);
                }
                // A second pass puts the dots on top of the curves. It stops before the last
                // point, which gets its own end dot: four points give dots at 0, 1 and 2 here.
                for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                    const bool concern = isConcernPoint(points[i].value, in.highIsConcern);
                    dot(p, at[i], 3.25, concern ? withAlpha(in.accentColor, 0.90) : withAlpha(in.lineColor, 0.50));
                }
            }
            // Relies on downsample returning at least one point for each run.
            const QColor end = colourOf(points.back().value);
            // The end of the last run gets a halo and a large dot, and so does a run of one point,
            // which has no curve to show it.
            if (lastRun || points.size() == 1) {
                dot(p, at.back(), 8.5, withAlpha(end, 0.15));
                dot(p, at.back(), 4.5, end);
            } else {
                dot(p, at.back(), 3.25, withAlpha(end, 0.85));
            }
        }

        if (in.peak) {
            QFont font;
            font.setPixelSize(10);
            font.setBold(true);
            const QString text = in.highIsConcern ? QStringLiteral("highest") : QStringLiteral("lowest");
            // Measured with the same font that draws the text below; if the two differ, the
            // label's rectangle no longer fits.
            const QFontMetricsF metrics(font);
            const QPointF point(trend::xForMs(in.peak->tMs, in.durationMs, W), trend::yFor(in.peak->value, H));
            const auto label = trend::peakLabel(point, QSizeF(metrics.horizontalAdvance(text), metrics.height()), W);
            p.setPen(QPen(withAlpha(in.accentColor, 0.60), 1));
            p.drawLine(label.leaderFrom, label.leaderTo);
            p.setFont(font);
            p.setPen(in.accentColor);
            p.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop, text);
        }
    }

    // Outside the segments branch and last, so the playhead lies over the curves and also shows on
    // an empty chart.
    if (in.playheadMs) {
        const double x = trend::xForMs(*in.playheadMs, in.durationMs, W);
        if (in.playheadActive) {
            QPen pen(withAlpha(kPlayheadInk, 0.55), 1.5);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(QPointF(x, 0), QPointF(x, H));
            // Centre and radius are both 2.5, so the dot touches the top edge without being cut
            // off.
            dot(p, {x, 2.5}, 2.5, withAlpha(kPlayheadInk, 0.75));
        } else {
            QPen pen(withAlpha(kBaselineGrey, 0.45), 1);
            pen.setCapStyle(Qt::FlatCap);
            // No dot at its foot: parked at 0 s below the band, it read as a measured point.
            dashedLine(p, {x, 0}, {x, H}, 3, 6, pen);
        }
    }
}

TrendPainter::TrendPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Suggests a height only; the width has to be set from outside.
    setImplicitHeight(80);
}

void TrendPainter::paint(QPainter *painter)
{
    paintTrend(*painter, size(), _in);
}

// All properties share this signal, so nothingKept, which is derived from the segments, is re-read
// without a signal of its own.
void TrendPainter::_changed()
{
    Q_EMIT changed();
    update();
}

void TrendPainter::setSegments(const QVariant &v)
{
    const TrendSeries s = v.value<TrendSeries>();
    if (s == _in.segments) return;
    _in.segments = s;
    _changed();
}

void TrendPainter::setDurationMs(qint64 v)
{
    if (v == _in.durationMs) return;
    _in.durationMs = v;
    _changed();
}

void TrendPainter::setLineColor(const QColor &c)
{
    if (c == _in.lineColor) return;
    _in.lineColor = c;
    _changed();
}

void TrendPainter::setAccentColor(const QColor &c)
{
    if (c == _in.accentColor) return;
    _in.accentColor = c;
    _changed();
}

void TrendPainter::setHighIsConcern(bool v)
{
    if (v == _in.highIsConcern) return;
    _in.highIsConcern = v;
    _changed();
}

QVariant TrendPainter::peak() const
{
    return _in.peak ? QVariant::fromValue(*_in.peak) : QVariant();
}

void TrendPainter::setPeak(const QVariant &v)
{
    std::optional<TrendSegment> peak;
    // The exact type is checked as well, because canConvert also accepts types that merely
    // convert. Anything else, null included, clears the peak.
    if (v.canConvert<TrendSegment>() && v.metaType() == QMetaType::fromType<TrendSegment>()) peak = v.value<TrendSegment>();
    if (peak == _in.peak) return;
    _in.peak = peak;
    _changed();
}

QVariant TrendPainter::playheadMs() const
{
    return _in.playheadMs ? QVariant::fromValue(qint64(*_in.playheadMs)) : QVariant();
}

void TrendPainter::setPlayheadMs(const QVariant &v)
{
    std::optional<std::int64_t> ms;
    // Null or undefined clears the playhead, while 0 is a real position and stays set. A value
    // that cannot be converted reads as 0.
    if (v.isValid() && !v.isNull()) ms = v.toLongLong();
    if (ms == _in.playheadMs) return;
    _in.playheadMs = ms;
    _changed();
}

void TrendPainter::setPlayheadActive(bool v)
{
    if (v == _in.playheadActive) return;
    _in.playheadActive = v;
    _changed();
}

bool TrendPainter::nothingKept() const
{
    return _in.segments && !_in.segments->empty() && !keptRange(*_in.segments);
}

// Only the time axis counts: a tap far above or below a point still selects it, and the signal
// carries the segment's own time, not the tapped one.
void TrendPainter::tapAt(qreal x)
{
    if (!_in.segments || width() <= 0) return;
    const auto hit = nearestKeptSegment(*_in.segments, msForX(_in.durationMs, x, width()));
    if (hit) Q_EMIT segmentTapped(hit->tMs);
}
