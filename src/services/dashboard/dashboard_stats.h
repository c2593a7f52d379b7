// SPDX-License-Identifier: MIT
// The dashboard's small statistics: which markers moved away from their usual level in the last
// week (triage), the recent day values of one marker (spark points), and the stress-recovery
// result with its five-bucket bar model. Pure functions of their arguments; none fails.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct DayRow;

// Arithmetic mean; 0 for an empty list.
double statMean(std::span<const double> values);
// Sample standard deviation (n − 1); 0 for fewer than two values.
double statSd(std::span<const double> values);
// Whole days from 1970-01-01 to a YYYY-MM-DD date (both UTC midnights). Text that is not of
// that form reads its digits as far as they go (non-digits count 0), so it never fails.
std::int64_t dayOrdinal(const QString &day);

// One marker's verdict on the last week against the days before it.
struct Triage {
    std::string key;
    std::string label;
    double recentMean = 0;
    double priorMean = 0;
    double diff = 0; // recentMean − priorMean
    int level = 0;   // 0 within the usual swing, 1 drifting, 2 well off
};

// Day rows ascending → verdicts in kDashboardMarkers order; empty with fewer than 3 rows, no
// recent row or fewer than 2 prior rows. Recent = the 7 calendar days ending on the last row.
std::vector<Triage> triage(std::span<const DayRow> dayRows);

struct SparkPoint {
    QString d; // YYYY-MM-DD
    double v = 0;
};
// The marker's day means in day order, the last 10 at most.
std::vector<SparkPoint> sparkPoints(std::span<const DayRow> dayRows, const std::string &key);

struct Recovery {
    int episodes = 0;             // settled plus unsettled spikes
    std::vector<double> durations; // seconds, ascending, settled spikes only
    double stepSeconds = 10;      // typical spacing of scored windows, whole, ≥ 1
    int unsettled = 0;            // spikes that never came back to the mean in their check-in
};

struct RecoveryBucket {
    QString label;
    int n = 0;
    std::uint32_t color = 0; // ARGB
    int pct = 0;             // rounded share of all spikes
};

struct BuiltRecovery {
    int floorSeconds = 0; // rounded step
    int total = 1;        // sum of the bucket counts, 1 when that is 0
    std::vector<RecoveryBucket> buckets; // the five, in bar order
};

// Durations into "Back within ~x", "Within ~3x", "Within ~6x", "Took longer", then unsettled.
BuiltRecovery buildRecovery(const Recovery &recovery);
