// SPDX-License-Identifier: MIT
// The dashboard's data: every scored moment of the owner's check-ins of the last 90 days as a
// marker window (one time-stamped set of 0..100 marker values), and the questions the dashboard
// asks of them. An immutable value once loaded (DashboardSourceLoader::load builds it); every
// question is recomputed from the windows when asked and never fails.
#pragma once

#include "services/dashboard/dashboard_markers.h"
#include "services/dashboard/dashboard_stats.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One day of the dashboard.
struct DayRow {
    QString day;      // YYYY-MM-DD shared by the day's windows
    int count = 0;    // windows of the day
    MarkerMeans means; // in kDashboardMarkers order; markers no window carries are absent
};

// One hour of the day.
struct HourRow {
    int hour = 0;      // 0..23
    int count = 0;     // all windows of the hour, whatever markers they carry
    MarkerMeans means; // the requested markers only, in the requested order
};

// One row and one column per marker, in kDashboardMarkers order, symmetric, diagonal 1.
using CorrelationMatrix = std::vector<std::vector<double>>;

struct DashboardSource {
    struct Window {
        QDateTime reportedAt;        // the check-in's time in local time (shared by its windows)
        std::int64_t reportedAtMs = 0; // the same instant as epoch milliseconds
        QString eventDate;           // YYYY-MM-DD
        int hour = 0;                // local hour of reportedAt
        std::int64_t observationId = 0;
        std::optional<double> tMs;   // frame time from the start of speech; none for feature scores
        MarkerValues markers;        // at least one present
    };

    std::vector<Window> windows; // ascending by reportedAt
    int sessionCount = 0;        // check-ins that gave at least one window
    std::optional<QDateTime> lastAt; // latest reportedAt among them not after the load (local)

    bool isEmpty() const { return windows.empty(); }

    // One row per day with windows, ascending by day.
    std::vector<DayRow> dayRows() const;
    // Rows of the hours with 3 or more windows in the last `days` × 24 hours, ascending.
    std::vector<HourRow> hoursFor(int days, const std::vector<std::string> &markers) const;
    // Pearson correlations over the windows of the last 90 days, two decimals.
    CorrelationMatrix matrix() const;
    // Stress spikes inside check-ins of the last `days` days and how long they took to settle.
    Recovery recoveryFor(int days) const;

    // The windows whose reportedAt lies strictly after Clock::now() − days × 24 h.
    std::vector<const Window *> _inRange(int days) const;
    // For each key in order, the mean over the windows that carry it; absent keys left out.
    static MarkerMeans _meansOf(std::span<const Window *const> windows, const std::vector<std::string> &keys);
};
