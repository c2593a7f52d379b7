// SPDX-License-Identifier: MIT
// The app's one gateway to local notifications: the intervention notification after a check-in,
// the two daily reminders, the permission, and taps turned into InterventionNotificationTap.
//
// Ids: 1001 daily reminder, 1002 evening backup, 3000 + (check-in id mod 1000) interventions.
// Facility errors reach the caller. Loop-affine.
#pragma once

#include "platform/notifications/notifier.h"
#include "services/analytics/analytics_service.h"
#include "services/notifications/intervention_notification_tap.h"
#include "utils/async/async.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace notification_ids {
inline constexpr int kDailyAnchor = 1001;
inline constexpr int kAfternoonBackup = 1002;
inline constexpr int kInterventionBase = 3000;
} // namespace notification_ids

class NotificationService
{
public:
    using Tracker = std::function<void(const QString &event, Json props, AnalyticsTier tier)>;

    static inline const QString kInterventionCategory = QStringLiteral("velsa_intervention");
    static inline const QString kInterventionTitle = QStringLiteral("Take a moment before what\u2019s next");

    // Over the desktop's notification server, tracking through AnalyticsService.
    static NotificationService &instance();

    // `tracker` defaults to AnalyticsService::instance().track.
    explicit NotificationService(std::shared_ptr<Notifier> notifier, Tracker tracker = {});

    // Registers the intervention category and the tap handler once; later calls return at once.
    QCoro::Task<> initialize();
    QCoro::Task<> fireIntervention(QString body, std::int64_t observationId, std::optional<QString> resetExerciseId);
    // Replace 1001 / 1002 by a daily notification at the local time of `at` (the next calendar
    // day at that time when `at` is not after now).
    QCoro::Task<> scheduleDailyAnchor(QDateTime at, QString body, QString title);
    QCoro::Task<> scheduleAfternoonBackup(QDateTime at, QString body, QString title);
    QCoro::Task<> cancelDailyAnchor();
    QCoro::Task<> cancelAfternoonBackup();
    QCoro::Task<std::optional<bool>> hasPermission();
    QCoro::Task<bool> requestPermission();

    InterventionTapNotifier &tapNotifier() { return _tapNotifier; }
    Notifier &notifier() { return *_notifier; }

    // The notifier's response handler: publishes intervention taps, tracks every tap.
    void _onTap(const NotificationResponse &response);

    static int interventionNotificationId(std::int64_t observationId);
    // {"type": "intervention", "observation_id": …, "reset_exercise_id": … or null}, keys in order.
    static QString interventionPayload(std::int64_t observationId, const std::optional<QString> &resetExerciseId);

private:
    QCoro::Task<> scheduleDaily(int id, const char *type, QDateTime at, QString body, QString title);

    std::shared_ptr<Notifier> _notifier;
    Tracker _tracker;
    InterventionTapNotifier _tapNotifier;
    SharedRequest<void> _initializing{true};
    bool _initialized = false;
};
