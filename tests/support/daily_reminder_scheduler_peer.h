// SPDX-License-Identifier: MIT
// What the tests read of a DailyReminderScheduler's private state: the next due time of an id
// and the running timer's interval.
#pragma once

#include "platform/notifications/daily_reminder_scheduler.h"

#include <QDateTime>
#include <chrono>
#include <optional>

struct DailyReminderSchedulerTestPeer {
    // None when `id` is not scheduled.
    static std::optional<QDateTime> nextDue(const DailyReminderScheduler &scheduler, int id)
    {
        const auto it = scheduler._entries.find(id);
        if (it == scheduler._entries.end()) return std::nullopt;
        return it->second.due;
    }
    // None while nothing is scheduled.
    static std::optional<std::chrono::milliseconds> timerInterval(const DailyReminderScheduler &scheduler)
    {
        if (!scheduler._timer.isActive()) return std::nullopt;
        return std::chrono::milliseconds(scheduler._timer.interval());
    }
};
