// SPDX-License-Identifier: MIT
// The correlation matrix chart: the seven markers against each other, each cell tinted teal
// (positive) or red (negative) by strength and labelled with its two-decimal value; pairs whose
// scores share inputs carry a dashed ring. Column heads wider than their cells are set smaller
// (never below 7.5), so that neighbours never run together.
#pragma once

#include "services/dashboard/dashboard_source.h"
#include "insights/charts/chart_painter.h"

#include <memory>

class MatChartPainter : public ChartPainter
{
public:
    explicit MatChartPainter(std::shared_ptr<const CorrelationMatrix> matrix) : matrix(std::move(matrix)) {}

    DisplayList layout(QSizeF size) const override { return layout(*matrix, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const CorrelationMatrix &matrix, QSizeF size);
    // max((width − 50) / markers, 34)
    static double rowHeight(double width);
    // markers × rowHeight + 26
    static double heightFor(double width);
    // "+.45", "-.32", ".00", "+1.00"
    static QString valueText(double r);
    // Whether the two markers' scores share inputs, by the matrix's own pairs
    // (kMatrixSharedInputPairs: every pair within confidence, energy, fatigue and breathing).
    static bool sharesInputs(std::string_view a, std::string_view b);

    const std::shared_ptr<const CorrelationMatrix> matrix;
};
