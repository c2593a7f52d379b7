// SPDX-License-Identifier: MIT
// When the reminders fire: the daily reminder at the user's habit hour (kept out of the night),
// an 18:00 backup on days without a check-in, and whether to offer the permission priming
// sheet. Decisions come from the check-in history; the store keeps the cached habit hour.
//
// Without notification permission nothing is scheduled or cancelled. Query and facility errors
// reach the caller. The policy must outlive the reschedules it starts.
#pragma once

#include "data/health_items_repository.h"
#include "platform/notifications/daily_reminder_scheduler.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

struct ReminderTexts {
    QString title;
    QString body;
};

class ReminderPolicy
{
public:
    static constexpr int kFallbackHour = 9;
    static constexpr int kBackupHour = 18;

    ReminderPolicy(HealthItemsRepository repository, NotificationService &service, NotificationStore &store);
    ~ReminderPolicy();

    QCoro::Task<> rescheduleReminders();
    QCoro::Task<bool> shouldShowPriming();
    QCoro::Task<bool> requestPermissionAndPersistPrompted();
    QCoro::Task<bool> hasPermission();

    // Reschedules after every local midnight while the policy lives, so a backup exists again
    // on the day after one with a check-in. `wallClock` defaults to Clock::now.
    void startMidnightReschedule(DailyReminderScheduler::WallClock wallClock = {});
    DailyReminderScheduler *midnightScheduler() { return _midnight.get(); }

    // The texts of a daily reminder firing at this local hour.
    static ReminderTexts textsForHour(int hour);

    // Steps of the reschedule.
    QCoro::Task<std::optional<int>> _resolveMorningHour(QDateTime now);
    QCoro::Task<std::optional<int>> _computeTypicalHour();
    static int _installAgeDays(const QDateTime &now);
    static QDateTime _nextDailyFireAt(const QDateTime &now, int hour);
    QCoro::Task<bool> _hasLoggedToday();

private:
    HealthItemsRepository _repository;
    NotificationService &_service;
    NotificationStore &_store;
    std::unique_ptr<DailyReminderScheduler> _midnight;
};
