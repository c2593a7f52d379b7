// SPDX-License-Identifier: MIT
// The charts of the dimension detail page: the cycle chart (hour of day, weekday or day of
// month), the 30-day progression with its one-line reading, and the score ring. Pure layouts
// that produce a display list for DashCanvas.
#pragma once

#include "services/patterns/dimension_cycle.h"
#include "services/patterns/dimension_progression.h"
#include "insights/charts/chart_painter.h"
#include "theme/theme.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The detail charts' colours, all from Theme.
namespace detail_colors {
inline constexpr Argb teal = Theme::primaryArgb;
inline constexpr Argb amber = Theme::amberArgb;
inline constexpr Argb slate = Theme::slateArgb;
inline constexpr Argb lightTeal = Theme::tealLightArgb;
inline constexpr Argb paleTeal = Theme::primaryContainerArgb;
inline constexpr Argb axis = Theme::slateLightArgb;
inline constexpr Argb white = Theme::whiteArgb;
inline constexpr Argb outline = Theme::outlineArgb;
} // namespace detail_colors

// The progression card's reading: colour, icon name ("hourglass", "flat", "trending_up",
// "trending_down") and sentence.
struct Read {
    Argb color = 0;
    QString icon;
    QString text;
    bool operator==(const Read &) const = default;
};

Read readFor(const std::optional<ProgressionTrend> &trend, const std::string &key, const QString &span);

class CyclePainter : public ChartPainter
{
public:
    explicit CyclePainter(std::shared_ptr<const DimensionCycle> cycle) : cycle(std::move(cycle)) {}
    DisplayList layout(QSizeF size) const override { return layout(*cycle, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const DimensionCycle &cycle, QSizeF size);
    // x of a bucket key on a canvas `width` wide.
    static double xOf(TrendCycle cycle, int key, double width);
    static double dotRadius(int count);

    const std::shared_ptr<const DimensionCycle> cycle;

private:
    friend struct CyclePainterTestPeer;
    // (key, text) of the axis labels of a view.
    static std::vector<std::pair<int, QString>> _axisLabels(TrendCycle cycle);
    // 6a, 12p, 10p …
    static QString _clock(int hour);
};

class ProgressionPainter : public ChartPainter
{
public:
    ProgressionPainter(std::shared_ptr<const DimensionProgression> progression, Argb color)
        : progression(std::move(progression)), color(color)
    {
    }
    DisplayList layout(QSizeF size) const override { return layout(*progression, color, size); }
    bool shouldRepaint(const ChartPainter &old) const override;

    static DisplayList layout(const DimensionProgression &progression, Argb color, QSizeF size);
    static double dotRadius(int count);

    const std::shared_ptr<const DimensionProgression> progression;
    const Argb color;

private:
    friend struct ProgressionPainterTestPeer;
    // "3/7": month and day of a local midnight, no leading zeros.
    static QString _md(MicroInstant day);
};

// The 64 × 64 score ring: a light-teal track and, with a score, a teal arc from 12 o'clock.
class RingPainter : public ChartPainter
{
public:
    RingPainter(std::optional<double> score, Argb track = detail_colors::lightTeal, Argb arc = detail_colors::teal)
        : score(score), track(track), arc(arc)
    {
    }
    DisplayList layout(QSizeF size) const override;
    bool shouldRepaint(const ChartPainter &old) const override;

    const std::optional<double> score;
    const Argb track;
    const Argb arc;
};
