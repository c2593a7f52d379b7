// SPDX-License-Identifier: MIT
// Dashboard page tests: sources built in memory and a loader whose loads the test finishes (or
// fails) one by one, in any order.
#pragma once

#include "insights/dashboard/dashboard_page_state.h"
#include "services/dashboard/dashboard_source.h"
#include "utils/async/async.h"
#include "utils/text/time.h"

#include <QDateTime>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

// Day d (0 = 2026-03-01) with one window per value, at 09:00 local.
struct GivenDay {
    int day;
    std::vector<std::pair<const char *, double>> values;
    // The number of windows in this check-in. Each window carries all of the values, so readings
    // are flat within a check-in unless a test edits a window afterwards.
    int windows = 1;
};

// Noon local time, so a check-in on day 29 (30 March, 09:00) counts as yesterday.
inline const QDateTime kDashNow = QDateTime(QDate(2026, 3, 31), QTime(12, 0));

inline DashboardSource givenDashboard(const std::vector<GivenDay> &days)
{
    DashboardSource s;
    std::int64_t id = 0;
    for (const GivenDay &g : days) {
        // One id per entry, starting at 1: windows of the same entry belong to one check-in.
        ++id;
        for (int k = 0; k < g.windows; ++k) {
            DashboardSource::Window w;
            w.reportedAt = QDateTime(QDate(2026, 3, 1).addDays(g.day), QTime(9, 0));
            w.reportedAtMs = w.reportedAt.toMSecsSinceEpoch();
            w.eventDate = w.reportedAt.date().toString(QStringLiteral("yyyy-MM-dd"));
            w.hour = 9;
            w.observationId = id;
            w.tMs = k * 10000.0;
            for (const auto &[key, v] : g.values) w.markers[dashboardMarkerIndex(key)] = v;
            s.windows.push_back(w);
        }
        ++s.sessionCount;
        // The last entry wins, so days must be listed in ascending order. An empty list leaves
        // lastAt as it was constructed.
        s.lastAt = QDateTime(QDate(2026, 3, 1).addDays(g.day), QTime(9, 0));
    }
    return s;
}

// Loads that stay pending until the test settles them.
class ManualLoads
{
public:
    struct Load {
        bool done = false;
        std::optional<DashboardSource> result;
        bool failed = false;
        Waiters waiters;
    };

    ManualLoads()
    {
        DashboardPageState::setLoaderForTest([this]() -> QCoro::Task<DashboardSource> {
            // The coroutine shares ownership of its Load, so the entry stays alive while it is
            // suspended.
            auto load = std::make_shared<Load>();
            // The size before the push is this load's own index, which is how a plan finds its
            // load.
            if (auto planned = _planned.find(_loads.size()); planned != _planned.end()) *load = std::move(planned->second);
            _loads.push_back(load);
            if (!load->done) co_await load->waiters.wait();
            if (load->failed) throw std::runtime_error("database is locked");
            co_return DashboardSource(*load->result);
        });
    }
    // The hook captures this object, so it must not outlive it.
    ~ManualLoads() { DashboardPageState::setLoaderForTest({}); }

    size_t started() const { return _loads.size(); }
    // Settles load i (counted from 0) with this result as soon as it starts.
    void plan(size_t i, DashboardSource source)
    {
        _planned[i].result = std::move(source);
        _planned[i].done = true;
    }
    void planFailure(size_t i)
    {
        _planned[i].failed = true;
        _planned[i].done = true;
    }
    void finish(size_t i, DashboardSource source)
    {
        // at() throws if load i has not started. The result and done are set before waking,
        // because the resumed coroutine reads them.
        _loads.at(i)->result = std::move(source);
        _loads[i]->done = true;
        _loads[i]->waiters.wakeAll();
    }
    void fail(size_t i)
    {
        _loads.at(i)->failed = true;
        _loads[i]->done = true;
        _loads[i]->waiters.wakeAll();
    }

private:
    std::vector<std::shared_ptr<Load>> _loads;
    std::map<size_t, Load> _planned;
};

struct PinnedDashNow {
    PinnedDashNow() { Clock::setNowForTest(kDashNow); }
    // Clears the override, so the pinned time does not leak into later tests.
    ~PinnedDashNow() { Clock::setNowForTest(std::nullopt); }
};
