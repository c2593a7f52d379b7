// SPDX-License-Identifier: MIT
// The recovery bar: the non-empty buckets of a BuiltRecovery side by side, each as wide as its
// share of all spikes, with its percentage inside when the slot is wider than 34.
#pragma once

#include "services/dashboard/dashboard_stats.h"
#include "insights/charts/chart_painter.h"

#include <memory>

class RecBarPainter : public ChartPainter
{
public:
    explicit RecBarPainter(std::shared_ptr<const BuiltRecovery> built) : built(std::move(built)) {}

    DisplayList layout(QSizeF size) const override { return layout(*built, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const BuiltRecovery &built, QSizeF size);

    const std::shared_ptr<const BuiltRecovery> built;
};

// The dial sparkline: a marker's recent day means as one stroked line with a dot at the end.
struct SparkPoint;
class SparkPainter : public ChartPainter
{
public:
    SparkPainter(std::shared_ptr<const std::vector<SparkPoint>> points, Argb color)
        : points(std::move(points)), color(color)
    {
    }

    DisplayList layout(QSizeF size) const override { return layout(*points, color, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const std::vector<SparkPoint> &points, Argb color, QSizeF size);

    const std::shared_ptr<const std::vector<SparkPoint>> points;
    const Argb color;
};
