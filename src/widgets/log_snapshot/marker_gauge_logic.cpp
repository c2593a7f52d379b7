// SPDX-License-Identifier: MIT
#include "widgets/log_snapshot/marker_gauge_logic.h"

#include "services/wellness/dimensions/dimension_polarity.h"
#include "theme/theme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gauge {

// Turns a dimension's gauge and trend into the words, colour and time ticks of its card, keeping
// no state between calls. The list from plottedSegments feeds the peak search done elsewhere, and
// both then go into readLineFor, which narrows its cases from no kept point to one, all in band,
// no peak and finally a peak. For the axis, axisTicks takes its spacing from axisStep and its
// texts from axisLabel.
bool highIsConcern(const std::string &key)
{
    return toneFor(key, std::string_view("up")) == "gentle";
}

Verdict verdictFor(const std::optional<std::string> &band)
{
    // An empty optional equals neither text, so a missing band falls through to "In range", as
    // does any other value.
    if (band == "down") return {QStringLiteral("Below usual"), QStringLiteral("down")};
    if (band == "up") return {QStringLiteral("Above usual"), QStringLiteral("up")};
    return {QStringLiteral("In range"), QStringLiteral("flat")};
}

QColor toneColor(std::string_view tone)
{
    if (tone == "good") return Theme::toneGood();
    if (tone == "gentle") return Theme::toneGentle();
    return Theme::toneNeutral();
}

std::vector<TrendSegment> plottedSegments(std::span<const TrendSegment> segments, double value)
{
    if (segments.empty()) return {TrendSegment{std::clamp(value, 0.0, 1.0), 1.0, 0}};
    return {segments.begin(), segments.end()};
}

namespace {
// Both limits count as inside, which matches the strict comparisons in isConcernPoint.
bool inBand(double v) { return v >= kBandLow && v <= kBandHigh; }
} // namespace

std::optional<QString> readLineFor(bool highIsConcern, const MarkerGaugeData &gauge, const std::optional<TrendSegment> &peak,
                                   std::span<const TrendSegment> plotted, std::int64_t sessionLengthMs)
{
    std::vector<TrendSegment> kept;
    std::copy_if(plotted.begin(), plotted.end(), std::back_inserter(kept), isKept);
    if (kept.empty()) return std::nullopt;
    if (kept.size() == 1) {
        const double v = kept.front().value;
        if (inBand(v)) return QStringLiteral("Right in your usual range for the moment captured.");
        return v > kBandHigh ? QStringLiteral("Above usual for the moment captured.")
                             : QStringLiteral("Below usual for the moment captured.");
    }
    const auto inBandCount = std::count_if(kept.begin(), kept.end(), [](const TrendSegment &s) { return inBand(s.value); });
    if (std::size_t(inBandCount) == kept.size()) return QStringLiteral("Right in your usual range the whole time.");

    const QString name = QString::fromStdString(gauge.name).toLower();
    if (!peak) {
        // No peak means fewer than three kept points, or none past the band on the concern side.
        // The points can still be outside on the other side, so only the change from first to last
        // kept point is told: 0.70 to 0.90 is a rise of 0.20 and takes the "up" verb.
        const double change = kept.back().value - kept.front().value;
        if (std::abs(change) < 0.05) {
            // The card's verdict reads the check-in as a whole (its gauge band): under "In range"
            // the sentence must not call it outside.
            if (gauge.band.value_or("steady") == "steady") return QStringLiteral("In your usual range overall, and held fairly steady.");
            return QStringLiteral("Outside your usual range, but held fairly steady.");
        }
        const auto verb = trendVerb(gauge.key, std::string_view(change > 0 ? "up" : "down"));
        return QStringLiteral("Your %1 %2 over the session.").arg(name, QString::fromUtf8(verb.data(), qsizetype(verb.size())));
    }
    // Without a session length the peak counts as "partway through", which also avoids dividing by
    // zero. A peak at 45 s of 60 s gives 0.75, "toward the end".
    const double position = sessionLengthMs < 1 ? 0.5 : double(peak->tMs) / double(sessionLengthMs);
    const QString where = position < 0.33   ? QStringLiteral("early on")
                          : position > 0.66 ? QStringLiteral("toward the end")
                                            : QStringLiteral("partway through");
    // The share counts kept points, not time: 7 of 10 in band is 0.7 and reads as mostly steady.
    const QString lead = double(inBandCount) / double(kept.size()) >= 0.6
                             ? QStringLiteral("Steady for most of the session")
                             : QStringLiteral("Outside your usual range for part of the session");
    // The texts go into one arg call, so a percent marker inside the name is not replaced in turn.
    return QStringLiteral("%1, with your %2 %3 %4.")
        .arg(lead, name, highIsConcern ? QStringLiteral("highest") : QStringLiteral("lowest"), where);
}

std::int64_t axisStep(std::int64_t totalSeconds)
{
    // The steps must stay ascending, since the first one giving at most five intervals wins: 60 s
    // is six steps of 10 but four of 15, so 15 is used. Totals above 54000 s get the six-hour
    // step.
    constexpr std::array<std::int64_t, 12> steps{10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800};
    for (const std::int64_t step : steps)
        if (double(totalSeconds) / double(step) <= 5) return step;
    return 21600;
}

QString axisLabel(std::int64_t s)
{
    if (s < 60) return QStringLiteral("%1s").arg(s);
    if (s < 3600) return QStringLiteral("%1m").arg(s / 60);
    // Minutes are left out on the full hour: 5400 gives 1h30m and 7200 gives 1h.
    const std::int64_t minutes = (s % 3600) / 60;
    return minutes ? QStringLiteral("%1h%2m").arg(s / 3600).arg(minutes) : QStringLiteral("%1h").arg(s / 3600);
}

std::vector<AxisTick> axisTicks(std::int64_t totalSeconds)
{
    std::vector<AxisTick> ticks;
    if (totalSeconds <= 0) return ticks;
    const std::int64_t step = axisStep(totalSeconds);
    // The last tick may fall short of the right edge: for 70 s the step is 15, and the tick at 60
    // sits at about 0.86.
    for (std::int64_t s = 0; s <= totalSeconds; s += step)
        ticks.push_back({s, axisLabel(s), double(s) / double(totalSeconds)});
    return ticks;
}

} // namespace gauge
