// SPDX-License-Identifier: MIT
#include "insights/charts/chart_summaries.h"

#include "insights/charts/hour_chart_painter.h"
#include "insights/charts/mat_chart_painter.h"
#include "utils/text/decimal.h"
#include "utils/text/micro_instant.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace chart_summary {
namespace {
// Turns chart data into spoken sentences with free functions that keep no state between calls. The
// ones that read rows or buckets first drop entries without a value and return empty text when
// nothing is left. They then pick the latest or the extreme entries and hand them to the small
// formatting helpers, which settle rounding, month names and ordinals. Rounding comes before
// wording: "steady" and the matrix cut-off are decided on rounded values, so a sentence can't
// contradict the numbers it prints. Lists are expected oldest first, since the last entry is read
// as the latest.
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// llround takes halves away from zero, so 58.5 reads "59". It has no defined result for NaN or
// infinity, so the value must be finite.
QString whole(double v) { return QString::number(std::llround(v)); }
// A 0..1 score as the 0..100 the rest of the app shows.
QString score(double v) { return whole(std::clamp(v, 0.0, 1.0) * 100); }

// Only exactly 1 takes the singular form; 0 reads with the plural.
QString plural(qsizetype n, const char *one, const char *many)
{
    return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
}

QString labelOf(std::string_view key) { return QString::fromStdString(dashboardMarkerLabel(key)); }

QString monthDay(int month, int day)
{
    // A month outside 1..12 falls back to the bare day number instead of indexing past kMonths.
    // The day itself is not checked.
    if (month < 1 || month > 12) return QString::number(day);
    return QString::fromLatin1(kMonths[month - 1]) + u' ' + QString::number(day);
}

// "+0.45", "−0.62" (U+2212), "0.00": two decimals, halves away from zero, as the cells round.
QString signedTwoDecimals(double r)
{
    // The sign comes from the rounded value, not from r: -0.004 rounds to zero and reads "0.00"
    // without a minus. fabs also drops the sign of a negative zero.
    const double rounded = roundToDecimals(r, 2);
    const QString digits = QString::number(std::fabs(rounded), 'f', 2);
    return rounded > 0 ? u'+' + digits : rounded < 0 ? QStringLiteral("\u2212") + digits
                                                     : digits;
}

QString ordinalDay(int day)
{
    // The tens digit is tested first because 11, 12 and 13 take "th" although they end in 1, 2 and
    // 3. For 21, tens is 2 and ones is 1, which gives "the 21st".
    const int tens = day % 100 / 10, ones = day % 10;
    const char *suffix = tens == 1 ? "th" : ones == 1 ? "st"
                                        : ones == 2   ? "nd"
                                        : ones == 3   ? "rd"
                                                      : "th";
    return QStringLiteral("the %1%2").arg(day).arg(QLatin1String(suffix));
}

// Where a cycle bucket sits, with its preposition: "at 10am", "on Monday", "on the 15th".
QString cycleKey(TrendCycle cycle, int key)
{
    // Week keys run from 1 for Monday to 7 for Sunday, hence the key - 1 below; another key is
    // printed as a plain number.
    static const char *const weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    switch (cycle) {
    case TrendCycle::day: return QStringLiteral("at ") + HourChartPainter::hourLabel(key);
    case TrendCycle::week: return key >= 1 && key <= 7 ? QStringLiteral("on ") + QLatin1String(weekdays[key - 1]) : QString::number(key);
    case TrendCycle::month: return QStringLiteral("on ") + ordinalDay(key);
    }
    // Reached only when cycle holds none of the three enumerators.
    return QString::number(key);
}

QString dayOf(MicroInstant day)
{
    const LocalCalendarFields f = localCalendarFields(day);
    return monthDay(f.month, f.day);
}

// Holds copies of the two items, so the result does not depend on the list staying alive.
template<typename T>
struct Extremes {
    T high, low;
};
// The first highest and the first lowest of a non-empty list, by `value`.
template<typename T, typename Value>
Extremes<T> extremes(const std::vector<T> &items, Value value)
{
    // front() needs at least one item, so callers return early on an empty list. The strict
    // comparisons below keep the earlier item on a tie: in 40, 70, 70 the high is the second
    // entry.
    Extremes<T> e{items.front(), items.front()};
    for (const T &item : items) {
        if (value(item) > value(e.high)) e.high = item;
        if (value(item) < value(e.low)) e.low = item;
    }
    return e;
}
} // namespace

QString spokenDay(const QString &isoDay)
{
    // Needs three parts split by dashes, with a numeric month in 1..12 and a numeric day;
    // otherwise the input comes back unchanged. toInt drops leading zeros, so "2026-03-04" becomes
    // "Mar 4". The year is not examined.
    const QStringList parts = isoDay.split(u'-');
    bool monthOk = false, dayOk = false;
    if (parts.size() != 3) return isoDay;
    const int month = parts[1].toInt(&monthOk), day = parts[2].toInt(&dayOk);
    if (!monthOk || !dayOk || month < 1 || month > 12) return isoDay;
    return monthDay(month, day);
}

QString zone(const std::vector<DayRow> &rows, const std::string &marker, int days)
{
    struct Day {
        QString day;
        std::int64_t ordinal;
        double value;
    };
    // Days with a reading for this marker, in row order. The last one serves as the latest day and
    // as the end of the counting window, so rows must be in ascending date order.
    std::vector<Day> kept;
    for (const DayRow &row : rows)
        if (auto v = meanFor(row.means, marker)) kept.push_back({row.day, dayOrdinal(row.day), *v});
    if (kept.empty()) return {};
    std::vector<double> all;
    for (const Day &d : kept) all.push_back(d.value);
    // Mean and deviation use every kept day, also those before the window; only the count of days
    // outside the zone is limited to the last `days` days.
    const double mean = statMean(all), sd = statSd(all);
    const std::int64_t last = kept.back().ordinal;

    QString text = QStringLiteral("%1, one dot per day over the %2 days to %3: latest %4")
                       .arg(labelOf(marker))
                       .arg(days)
                       .arg(spokenDay(kept.back().day), whole(kept.back().value));
    // With one or two days the sentence ends here, before any zone is worded.
    if (kept.size() < 3) return text + QStringLiteral("; a usual range shows from 3 days with readings.");

    int worse = 0, better = 0;
    // The marker decides which side is bad: above the zone is worse when lower is better, below it
    // is worse otherwise.
    const bool worseWhenHigh = lowerIsBetter(marker);
    for (const Day &d : kept) {
        // Keeps exactly `days` calendar days, counted back from the last reading and not from
        // today. With last = 100 and days = 30, ordinals 71 to 100 count and 70 is skipped.
        if (d.ordinal <= last - days) continue;
        // A day exactly on the edge is inside. With mean 50 and deviation 8 the zone is 42 to 58,
        // so 58 is inside and 59 is above. The test uses unrounded values.
        const bool above = d.value > mean + sd, below = d.value < mean - sd;
        if (!above && !below) continue;
        ((above && worseWhenHigh) || (below && !worseWhenHigh) ? worse : better) += 1;
    }
    text += QStringLiteral("; usual %1, zone %2 to %3; ").arg(whole(mean), whole(mean - sd), whole(mean + sd));
    if (worse + better == 0) return text + QStringLiteral("every day inside the zone.");
    QStringList why;
    if (worse > 0) why << QStringLiteral("%1 the wrong way").arg(worse);
    if (better > 0) why << QStringLiteral("%1 better than usual").arg(better);
    return text + plural(worse + better, "day", "days") + QStringLiteral(" outside the zone (") + why.join(QStringLiteral(", ")) +
           QStringLiteral(").");
}

QString hour(const std::vector<HourRow> &rows, const std::string &factor, int rangeDays)
{
    if (rows.empty()) return {};
    const std::string confidence(dimensionKey(Dimension::confidence));
    // Confidence is fixed as the first series and the chosen factor is the second; the sentence's
    // opening relies on this order.
    const std::pair<std::string, QString> series[2] = {{confidence, labelOf(confidence)}, {factor, HourChartPainter::factorName(factor)}};
    QStringList parts;
    bool any = false;
    for (const auto &[key, name] : series) {
        std::vector<std::pair<int, double>> points;
        for (const HourRow &row : rows)
            if (auto v = meanFor(row.means, key)) points.emplace_back(row.hour, *v);
        // A series without values is still named, so the listener learns why it is absent. It
        // leaves `any` false, and when both series are empty the whole text is dropped.
        if (points.empty()) {
            parts << name + QStringLiteral(" has no hour with enough readings");
            continue;
        }
        any = true;
        // One hour would be both highest and lowest, so it is worded on its own.
        if (points.size() == 1) {
            parts << QStringLiteral("%1 %2 at %3").arg(name, whole(points[0].second), HourChartPainter::hourLabel(points[0].first));
            continue;
        }
        const auto e = extremes(points, [](const std::pair<int, double> &p) { return p.second; });
        // Compares the printed text: 54.6 and 55.4 both read "55" and become "steady at 55".
        if (whole(e.high.second) == whole(e.low.second)) {
            parts << QStringLiteral("%1 steady at %2").arg(name, whole(e.high.second));
            continue;
        }
        parts << QStringLiteral("%1 highest at %2 (%3), lowest at %4 (%5)")
                     .arg(name, HourChartPainter::hourLabel(e.high.first), whole(e.high.second), HourChartPainter::hourLabel(e.low.first),
                          whole(e.low.second));
    }
    if (!any) return {};
    // The span comes from the first and last row, whether or not either series has a value there,
    // so rows must be in hour order.
    const int h0 = rows.front().hour, hLast = rows.back().hour;
    const QString span = h0 == hLast ? QStringLiteral("at ") + HourChartPainter::hourLabel(h0)
                                     : HourChartPainter::hourLabel(h0) + QStringLiteral(" to ") + HourChartPainter::hourLabel(hLast);
    return QStringLiteral("%1 and %2 by hour of the day, last %3 days pooled, %4: ")
               .arg(series[0].second, series[1].second)
               .arg(rangeDays)
               .arg(span) +
           parts.join(QStringLiteral("; ")) + u'.';
}

QString matrix(const CorrelationMatrix &m)
{
    struct Pair {
        int i, j;
        double r;
    };
    // Only cells above the diagonal are taken, so each pair appears once and no marker is paired
    // with itself; seven markers give 21 pairs. A cell the matrix doesn't have counts as 0, so an
    // empty matrix ends in the "no two move together" sentence.
    std::vector<Pair> pairs;
    for (int i = 0; i < kDashboardMarkerCount; ++i)
        for (int j = i + 1; j < kDashboardMarkerCount; ++j)
            pairs.push_back({i, j, size_t(i) < m.size() && size_t(j) < m[size_t(i)].size() ? m[size_t(i)][size_t(j)] : 0.0});
    // Sorts by strength regardless of sign, so −0.62 comes before +0.45. The stable sort keeps
    // equal strengths in marker order, which makes the sentence repeatable.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return std::fabs(a.r) > std::fabs(b.r); });
    const QString head = QStringLiteral("How the seven markers move together: ");
    // The strongest pair decides for all. The cut is made on two decimals, as printed: 0.094
    // becomes 0.09 and is too weak.
    if (pairs.empty() || std::fabs(roundToDecimals(pairs.front().r, 2)) < 0.1) return head + QStringLiteral("no two move together much yet.");
    QStringList strongest;
    for (size_t k = 0; k < pairs.size() && strongest.size() < 3; ++k) {
        const Pair &p = pairs[k];
        // Stopping is enough, as the pairs after this one are no stronger. The list may therefore
        // hold fewer than three.
        if (std::fabs(roundToDecimals(p.r, 2)) < 0.1) break;
        const std::string_view a = kDashboardMarkers[size_t(p.i)], b = kDashboardMarkers[size_t(p.j)];
        strongest << QStringLiteral("%1 and %2 %3%4").arg(labelOf(a), labelOf(b), signedTwoDecimals(p.r), MatChartPainter::sharesInputs(a, b) ? QStringLiteral(" (shared inputs)") : QString());
    }
    return head + QStringLiteral("strongest ") + strongest.join(QStringLiteral(", ")) + u'.';
}

QString recovery(const BuiltRecovery &built)
{
    QStringList parts;
    int spikes = 0;
    for (const RecoveryBucket &b : built.buckets) {
        spikes += b.n;
        // Empty buckets are left out of the sentence. The percentage is the bucket's own, not
        // worked out here; the last % in the pattern has no digit after it, so it prints as a
        // percent sign.
        if (b.n > 0) parts << QStringLiteral("%1, %2 (%3%)").arg(b.label).arg(b.n).arg(b.pct);
    }
    if (spikes == 0) return {};
    return plural(spikes, "stress spike", "stress spikes") + QStringLiteral(", by how long they took to come down: ") +
           parts.join(QStringLiteral("; ")) + u'.';
}

QString spark(const std::vector<SparkPoint> &points, const QString &label)
{
    // A single point has no range to describe, so it gives empty text just as an empty list does.
    if (points.size() < 2) return {};
    const auto e = extremes(points, [](const SparkPoint &p) { return p.v; });
    return QStringLiteral("%1 over the last %2 days with readings: lowest %3, highest %4, latest %5.")
        .arg(label)
        .arg(points.size())
        .arg(whole(e.low.v), whole(e.high.v), whole(points.back().v));
}

QString cycle(const DimensionCycle &c, const QString &title)
{
    // Only buckets with a mean are copied, which is what allows the unchecked *b.mean in the steps
    // below.
    std::vector<CycleBucket> scored;
    for (const CycleBucket &b : c.buckets)
        if (b.mean) scored.push_back(b);
    if (scored.empty()) return {};
    const QString view = c.cycle == TrendCycle::day    ? QStringLiteral("by hour of the day")
                         : c.cycle == TrendCycle::week ? QStringLiteral("by day of the week")
                                                       : QStringLiteral("by day of the month");
    QString text = title + u' ' + view + QStringLiteral(": ");
    if (scored.size() == 1) {
        text += QStringLiteral("only %1 so far (%2)").arg(cycleKey(c.cycle, scored[0].key), score(*scored[0].mean));
    } else {
        const auto e = extremes(scored, [](const CycleBucket &b) { return *b.mean; });
        // Compared after scaling and rounding: 0.546 and 0.554 both read "55", so the cycle is
        // called steady.
        if (score(*e.high.mean) == score(*e.low.mean)) text += QStringLiteral("steady at ") + score(*e.high.mean);
        else text += QStringLiteral("highest %1 (%2), lowest %3 (%4)")
                         .arg(cycleKey(c.cycle, e.high.key), score(*e.high.mean), cycleKey(c.cycle, e.low.key), score(*e.low.mean));
    }
    // Baseline and usual range are optional, and each is added only when present.
    if (c.mean) text += QStringLiteral("; your baseline ") + score(*c.mean);
    if (c.band) text += QStringLiteral(", your usual range %1 to %2").arg(score(c.band->low), score(c.band->high));
    return text + u'.';
}

QString progression(const DimensionProgression &p, const QString &title)
{
    std::vector<ProgressBucket> scored;
    for (const ProgressBucket &b : p.buckets)
        if (b.mean) scored.push_back(b);
    if (scored.empty()) return {};
    // Counts single readings with a finite value, not buckets: three check-ins averaged into one
    // bucket count as 3.
    qsizetype checkIns = 0;
    for (const ScoredPoint &point : p.points)
        if (point.value && std::isfinite(*point.value)) ++checkIns;
    // With one scored bucket the from and to dates would be the same, so one date and one value
    // are given.
    if (scored.size() == 1)
        return QStringLiteral("%1, daily average on %2: %3 from %4.").arg(title, dayOf(scored[0].day), score(*scored[0].mean), plural(checkIns, "check-in", "check-ins"));
    const auto e = extremes(scored, [](const ProgressBucket &b) { return *b.mean; });
    return QStringLiteral("%1, daily average from %2 to %3: latest %4, lowest %5, highest %6, %7.")
        .arg(title, dayOf(scored.front().day), dayOf(scored.back().day), score(*scored.back().mean), score(*e.low.mean),
             score(*e.high.mean), plural(checkIns, "check-in", "check-ins"));
}

QString ring(std::optional<double> value)
{
    // Non-finite values must stop here, because the clamp in score lets NaN through to the
    // rounding.
    if (!value || !std::isfinite(*value)) return QStringLiteral("No score yet.");
    return QStringLiteral("Score %1 out of 100.").arg(score(*value));
}
} // namespace chart_summary
