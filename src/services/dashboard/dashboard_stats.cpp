// SPDX-License-Identifier: MIT
#include "services/dashboard/dashboard_stats.h"

#include "services/dashboard/dashboard_source.h"
#include "utils/text/decimal.h"

#include <QDate>
#include <algorithm>
#include <cmath>

// Condenses day rows and stress recoveries into the figures the dashboard shows. The basic
// statistics return 0 for too few values instead of failing, so callers check sample sizes or
// spread themselves. triage sets the latest week against the earlier days and sparkPoints picks
// the newest values of one marker; both expect day rows in ascending order, as
// DashboardSource::dayRows gives them. buildRecovery sorts the outcome of
// DashboardSource::recoveryFor into five buckets.
double statMean(std::span<const double> values)
{
    if (values.empty()) return 0;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

double statSd(std::span<const double> values)
{
    if (values.size() < 2) return 0;
    const double mean = statMean(values);
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    // Divides by n - 1, the sample form: 2 and 4 give squares of 2 and a deviation of about 1.41.
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

namespace {
// Missing characters and non-digits count as 0, so malformed text still yields a number and never
// reads past the end.
int digitsAt(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = i < text.size() ? text[i] : QChar(u'0');
        value = value * 10 + (c.isDigit() ? c.digitValue() : 0);
    }
    return value;
}
} // namespace

std::int64_t dayOrdinal(const QString &day)
{
    // Days from civil (H. Hinnant's algorithm): proleptic Gregorian, no range limits of QDate.
    const int y0 = digitsAt(day, 0, 4), m = digitsAt(day, 5, 2), d = digitsAt(day, 8, 2);
    // The counting year starts in March, which puts the leap day last; January and February belong
    // to the year before.
    const int y = m <= 2 ? y0 - 1 : y0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (m + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes 1970-01-01 day 0: era 4 gives 584388, the day within the era is 135080, and
    // together they are 719468.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::vector<Triage> triage(std::span<const DayRow> dayRows)
{
    if (dayRows.size() < 3) return {};
    // The recent week is the last day with data and the six calendar days before it, whatever
    // today's date is.
    const std::int64_t cutoff = dayOrdinal(dayRows.back().day) - 6;
    std::vector<const DayRow *> recent, prior;
    for (const DayRow &row : dayRows) (dayOrdinal(row.day) >= cutoff ? recent : prior).push_back(&row);
    if (recent.empty() || prior.size() < 2) return {};

    std::vector<Triage> out;
    for (std::string_view key : kDashboardMarkers) {
        std::vector<double> recentValues, priorValues;
        for (const DayRow *row : recent)
            if (auto v = meanFor(row->means, key)) recentValues.push_back(*v);
        for (const DayRow *row : prior)
            if (auto v = meanFor(row->means, key)) priorValues.push_back(*v);
        if (recentValues.empty() || priorValues.size() < 2) continue;
        Triage t;
        t.key = std::string(key);
        t.label = dashboardMarkerLabel(key);
        t.recentMean = statMean(recentValues);
        t.priorMean = statMean(priorValues);
        t.diff = t.recentMean - t.priorMean;
        const double sd = statSd(priorValues);
        // With a prior deviation of 5, a difference of 6 gives level 2, 4 gives 1 (above 3) and 3
        // gives 0. Identical prior values have no deviation to compare with and give 0.
        t.level = sd > 0 && std::fabs(t.diff) > sd ? 2 : (sd > 0 && std::fabs(t.diff) > 0.6 * sd ? 1 : 0);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<SparkPoint> sparkPoints(std::span<const DayRow> dayRows, const std::string &key)
{
    std::vector<SparkPoint> points;
    for (const DayRow &row : dayRows)
        if (auto v = meanFor(row.means, key)) points.push_back({row.day, *v});
    // Drops the oldest points; the ten kept are days that have this marker, so they may span more
    // than ten calendar days.
    if (points.size() > 10) points.erase(points.begin(), points.end() - 10);
    return points;
}

BuiltRecovery buildRecovery(const Recovery &recovery)
{
    const double x = recovery.stepSeconds == 0 ? 10 : recovery.stepSeconds;
    const auto r1 = std::llround(x), r3 = std::llround(3 * x), r6 = std::llround(6 * x);
    int counts[5] = {0, 0, 0, 0, recovery.unsettled};
    for (double d : recovery.durations) {
        // With a step of 10, 10.5 seconds still falls in the first bucket, 25 in the second, 60 in
        // the third and 61 in the fourth.
        if (d <= x + 0.5) ++counts[0];
        else if (d <= static_cast<double>(r3)) ++counts[1];
        else if (d <= static_cast<double>(r6)) ++counts[2];
        else ++counts[3];
    }
    BuiltRecovery built;
    built.floorSeconds = static_cast<int>(r1);
    const int sum = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
    // A total of 1 for no spikes avoids dividing by zero and leaves every share at 0 percent.
    built.total = sum == 0 ? 1 : sum;
    const QString labels[5] = {
        QStringLiteral("Back within ~%1 seconds").arg(r1), QStringLiteral("Within ~%1 seconds").arg(r3),
        QStringLiteral("Within ~%1 seconds").arg(r6), QStringLiteral("Took longer"),
        QStringLiteral("Never settled that session")};
    constexpr std::uint32_t colors[5] = {0xFF0F766E, 0xFF4FA583, 0xFFB0A98F, 0xFF7E786B, 0xFFB7492F};
    // Each share is rounded alone, so they need not add up to 100: three equal buckets show 33
    // each.
    for (int i = 0; i < 5; ++i)
        built.buckets.push_back({labels[i], counts[i], colors[i],
                                 static_cast<int>(std::llround(double(counts[i]) / built.total * 100.0))});
    return built;
}
