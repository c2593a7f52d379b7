// SPDX-License-Identifier: MIT
#include "insights/charts/rec_bar_painter.h"

#include "insights/charts/design_text.h"
#include "insights/charts/chart_palette.h"

#include <algorithm>

// Turns recovery buckets and day points into lists of drawing operations. Each static layout works
// from plain data and a size and touches no painter state, while shouldRepaint compares the shared
// pointers (and the spark's colour), not the contents, so changed data is noticed only when it
// arrives as a new object.
bool RecBarPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const RecBarPainter *>(&old);
    return !o || o->built != built;
}

DisplayList RecBarPainter::layout(const BuiltRecovery &built, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    const double W = size.width();
    std::vector<const RecoveryBucket *> taken;
    for (const RecoveryBucket &b : built.buckets)
        if (b.n > 0) taken.push_back(&b);
    // Without a filled bucket the captions are left out too.
    if (taken.empty()) return out;

    double s = 2;
    for (const RecoveryBucket *b : taken) {
        const double w = static_cast<double>(b->n) / built.total * (W - 4);
        // Each bar is inset by 1 on both sides of its slot. At width 304, 3 spikes of 10 give a
        // slot of 90 and a bar of 88; the floor of 3 keeps a tiny share visible.
        out.ops.push_back(filledRect(QRectF(QPointF(s + 1, 6), QPointF(s + 1 + std::max(w - 2, 3.0), 44)), b->color, 6));
        if (w > 34)
            drawAnchored(out, QStringLiteral("%1%").arg(b->pct), chart_palette::white, s + w / 2, 30, 12.5, TextAnchor::middle, 700);
        s += w;
    }
    drawAnchored(out, QStringLiteral("← settled fastest"), chart_palette::muted, 2, 64, 11.5, TextAnchor::start);
    drawAnchored(out, QStringLiteral("slowest, or never →"), chart_palette::muted, W - 2, 64, 11.5, TextAnchor::end);
    return out;
}

bool SparkPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const SparkPainter *>(&old);
    return !o || o->points != points || o->color != color;
}

DisplayList SparkPainter::layout(const std::vector<SparkPoint> &points, Argb color, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    if (points.size() < 2) return out;
    double lo = points.front().v, hi = points.front().v;
    for (const SparkPoint &p : points) {
        lo = std::min(lo, p.v);
        hi = std::max(hi, p.v);
    }
    // The margin of 3 centres a flat line: with all values at 50 the range is 47 to 53.
    const double bottom = lo - 3, top = hi + 3;
    const double vSpan = top - bottom == 0 ? 1 : top - bottom;
    const double d0 = static_cast<double>(dayOrdinal(points.front().d));
    // Points that all share one day would otherwise divide by zero.
    const double dSpan = std::max(1.0, static_cast<double>(dayOrdinal(points.back().d)) - d0);
    PathOp path{{}, color, 1.6, true};
    for (const SparkPoint &p : points)
        path.points.emplace_back(2 + (static_cast<double>(dayOrdinal(p.d)) - d0) / dSpan * (size.width() - 4),
                                 2 + (1 - (p.v - bottom) / vSpan) * (size.height() - 4));
    // Copied before the path is moved away.
    const QPointF lastPoint = path.points.back();
    out.ops.push_back(std::move(path));
    out.ops.push_back(CircleOp{lastPoint, 2.4, color});
    return out;
}
