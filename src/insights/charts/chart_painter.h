// SPDX-License-Identifier: MIT
// A chart painter: immutable inputs, a pure layout for a canvas size, and the rule that says
// whether a new painter must lay out again (another data object or another selection).
#pragma once

#include "insights/charts/display_list.h"

#include <QMetaType>
#include <QSizeF>
#include <QVariant>
#include <memory>

class ChartPainter
{
public:
    virtual ~ChartPainter() = default;
    virtual DisplayList layout(QSizeF size) const = 0;
    // True when this painter would draw differently from `old` at the same size.
    virtual bool shouldRepaint(const ChartPainter &old) const = 0;
};

// A painter as QML passes it around (inside a QVariant) to a DashCanvas.
struct ChartHandle {
    std::shared_ptr<const ChartPainter> painter;
};
Q_DECLARE_METATYPE(ChartHandle)

// Wraps a painter for a QML property.
template<typename P, typename... Args>
QVariant chartHandle(Args &&...args)
{
    return QVariant::fromValue(ChartHandle{std::make_shared<const P>(std::forward<Args>(args)...)});
}
