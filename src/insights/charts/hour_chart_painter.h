// SPDX-License-Identifier: MIT
// The hour-of-day chart: confidence and one chosen factor, pooled by local hour over the range's
// hour rows (hours with 3 or more windows), one line per series with a legend at the top left.
#pragma once

#include "services/dashboard/dashboard_source.h"
#include "insights/charts/chart_painter.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HourChartPainter : public ChartPainter
{
public:
    HourChartPainter(std::shared_ptr<const std::vector<HourRow>> rows, std::string factor)
        : rows(std::move(rows)), factor(std::move(factor))
    {
    }

    DisplayList layout(QSizeF size) const override { return layout(*rows, factor, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const std::vector<HourRow> &rows, const std::string &factor, QSizeF size);
    static std::optional<QString> emptyNote(const std::vector<HourRow> &rows, const std::string &factor);
    // "noon", "12am", "1pm".
    static QString hourLabel(int hour);
    // The factor's chip name; the key itself outside the table.
    static QString factorName(const std::string &factor);

    const std::shared_ptr<const std::vector<HourRow>> rows;
    const std::string factor;
};
