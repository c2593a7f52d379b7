// SPDX-License-Identifier: MIT
// The one painted item of the dashboard: replays the display list of its chart painter. It lays
// out again only when given a painter whose shouldRepaint says so (other data or selection) or
// when its size changes; otherwise the previous list is painted again.
#pragma once

#include "insights/charts/chart_painter.h"

#include <QQuickPaintedItem>
#include <QVariant>
#include <qqmlintegration.h>

class DashCanvas : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A ChartHandle from a state class.
    Q_PROPERTY(QVariant chart READ chart WRITE setChart NOTIFY chartChanged)
    Q_PROPERTY(int layoutCount READ layoutCount NOTIFY laidOut)
public:
    explicit DashCanvas(QQuickItem *parent = nullptr);

    QVariant chart() const { return _chart; }
    void setChart(const QVariant &chart);
    int layoutCount() const { return _layoutCount; }
    const DisplayList &displayList() const { return _list; }

    void paint(QPainter *painter) override;
    // Draws a display list with QPainter (also used for golden images and the CLI).
    static void replay(QPainter &painter, const DisplayList &list);

Q_SIGNALS:
    void chartChanged();
    void laidOut();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    void _invalidate();

    QVariant _chart;
    std::shared_ptr<const ChartPainter> _painter;
    DisplayList _list;
    bool _dirty = true;
    int _layoutCount = 0;
};
