// SPDX-License-Identifier: MIT
// What each chart shows, in one sentence for assistive technology: its series, the latest (or
// highest and lowest) value and the usual range, from the same inputs and with the same rounding
// as the painters (whole numbers, halves away from zero; detail scores 0..1 read as 0..100).
// Days are spoken as "Mar 14", hours as "10am" and "noon". Empty text when the chart draws
// nothing (its section then shows a note instead).
#pragma once

#include "services/dashboard/dashboard_source.h"
#include "services/dashboard/dashboard_stats.h"
#include "services/patterns/dimension_cycle.h"
#include "services/patterns/dimension_progression.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace chart_summary {
// "Stress, one dot per day over the 30 days to Mar 14: latest 59; usual 50, zone 42 to 58;
// 3 days outside the zone (2 the wrong way, 1 better than usual)."
QString zone(const std::vector<DayRow> &rows, const std::string &marker, int days);
// "Confidence and Breathing by hour of the day, last 30 days pooled, 7am to 10pm: Confidence
// highest at 10am (72), lowest at 9pm (55); Breathing highest at 2pm (58), lowest at 7am (44)."
QString hour(const std::vector<HourRow> &rows, const std::string &factor, int rangeDays);
// The three strongest pairs: "How the seven markers move together: strongest Energy and
// Fatigue −0.62, Stress and Confidence −0.48, Confidence and Energy +0.45 (shared inputs)."
QString matrix(const CorrelationMatrix &matrix);
// "12 stress spikes by how long they took to come down: Back within ~40 seconds 50%, …"
QString recovery(const BuiltRecovery &built);
// "Stress over the last 10 days with readings: lowest 42, highest 58, latest 51."
QString spark(const std::vector<SparkPoint> &points, const QString &label);
// "Stress by hour of the day: highest at 10am (72), lowest at 6pm (40); your baseline 55, your
// usual range 45 to 65."
QString cycle(const DimensionCycle &cycle, const QString &title);
// "Stress, daily average from Mar 14 to Apr 12: latest 62, lowest 40, highest 70, 24 check-ins."
QString progression(const DimensionProgression &progression, const QString &title);
// "Score 64 out of 100." or "No score yet."
QString ring(std::optional<double> score);

// "Mar 14" from "2026-03-14"; the text itself when it is not a date.
QString spokenDay(const QString &isoDay);
} // namespace chart_summary
