// SPDX-License-Identifier: MIT
#include "insights/charts/dash_canvas.h"

#include "insights/charts/design_text.h"

#include <QPainter>
#include <QPainterPath>

// Paints a chart in two stages: layout builds a display list, and painting replays it. A new chart
// or size marks the list dirty and requests a polish; updatePolish then rebuilds the list and
// schedules the repaint. Paint itself never lays out, so a repaint without a change reuses the
// stored list.
DashCanvas::DashCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DashCanvas::setChart(const QVariant &chart)
{
    const auto next = chart.value<ChartHandle>().painter;
    // Must be worked out before _painter is replaced. A missing painter on either side forces a
    // layout, so clearing the chart also clears the old drawing.
    const bool relayout = !next || !_painter || next->shouldRepaint(*_painter);
    _chart = chart;
    _painter = next;
    Q_EMIT chartChanged();
    if (relayout) _invalidate();
}

void DashCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) _invalidate();
}

void DashCanvas::_invalidate()
{
    // Several changes before the next polish share one layout.
    _dirty = true;
    polish();
}

void DashCanvas::updatePolish()
{
    if (!_dirty) return;
    _dirty = false;
    // Without a painter or an area the list becomes empty; this still counts as a layout.
    _list = _painter && width() > 0 && height() > 0 ? _painter->layout(QSizeF(width(), height())) : DisplayList{};
    ++_layoutCount;
    Q_EMIT laidOut();
    update();
}

void DashCanvas::paint(QPainter *painter)
{
    replay(*painter, _list);
}

namespace {
QColor colorOf(Argb argb, double opacity = 1)
{
    QColor c = QColor::fromRgba(argb);
    // Multiplies the colour's own alpha: half transparent at opacity 0.5 gives 0.25.
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

QPen penOf(Argb color, double width, const Dash &dash, double opacity = 1)
{
    QPen pen(colorOf(color, opacity), width);
    // Qt's default square cap would lengthen lines and dashes by half a pen width at each end.
    pen.setCapStyle(Qt::FlatCap);
    // For on 4, off 3 and width 2 the pattern is {2, 1.5}. The width check avoids dividing by
    // zero.
    if (dash.on > 0 && width > 0) pen.setDashPattern({dash.on / width, dash.off / width}); // in pen widths
    return pen;
}

// Pen and brush carry over between operations, so each overload sets those it depends on.
struct Replayer {
    QPainter &p;
    void operator()(const LineOp &o) const
    {
        p.setPen(penOf(o.color, o.width, o.dash, o.opacity));
        p.drawLine(o.from, o.to);
    }
    void operator()(const RectOp &o) const
    {
        if (o.fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(colorOf(o.color));
        } else {
            p.setPen(penOf(o.color, o.strokeWidth, o.dash));
            p.setBrush(Qt::NoBrush);
        }
        if (o.radius > 0) p.drawRoundedRect(o.rect, o.radius, o.radius);
        else p.drawRect(o.rect);
    }
    void operator()(const CircleOp &o) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(colorOf(o.color));
        p.drawEllipse(o.center, o.radius, o.radius);
    }
    void operator()(const PathOp &o) const
    {
        // front() below needs a point.
        if (o.points.empty()) return;
        QPainterPath path(o.points.front());
        for (size_t i = 1; i < o.points.size(); ++i) path.lineTo(o.points[i]);
        QPen pen(colorOf(o.color), o.width);
        pen.setJoinStyle(o.roundJoin ? Qt::RoundJoin : Qt::MiterJoin);
        if (o.roundCap) pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    void operator()(const TextOp &o) const
    {
        p.setFont(designFont(o.size, o.weight));
        p.setPen(colorOf(o.color));
        p.drawText(QPointF(o.left, o.baseline), o.text);
    }
};
} // namespace

void DashCanvas::replay(QPainter &painter, const DisplayList &list)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const DrawOp &op : list.ops) std::visit(Replayer{painter}, op);
}
