// SPDX-License-Identifier: MIT
// The zone chart: one marker's day means over the last 7 or 30 days that have readings (the
// window ends on the latest day with one), against the usual band of the whole history (mean ±
// one sample standard deviation). Out-of-band days are coloured by whether they moved the
// marker's worse or better way and labelled; gaps between days are dashed. A label stays inside
// the chart: stacked away from its dot, else on the dot's other side, else (a month of crowded
// out-of-band days) left out.
#pragma once

#include "services/dashboard/dashboard_source.h"
#include "insights/charts/chart_painter.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZoneChartPainter : public ChartPainter
{
public:
    ZoneChartPainter(std::shared_ptr<const std::vector<DayRow>> rows, std::string marker, int days)
        : rows(std::move(rows)), marker(std::move(marker)), days(days)
    {
    }

    DisplayList layout(QSizeF size) const override { return layout(*rows, marker, days, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const std::vector<DayRow> &rows, const std::string &marker, int days, QSizeF size);
    // "No readings for this dial yet." when no row has the marker; otherwise none.
    static std::optional<QString> emptyNote(const std::vector<DayRow> &rows, const std::string &marker, int days);

    const std::shared_ptr<const std::vector<DayRow>> rows;
    const std::string marker;
    const int days;
};
