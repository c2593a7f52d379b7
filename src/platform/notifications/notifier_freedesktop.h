// SPDX-License-Identifier: MIT
// Notifier over the desktop's notification server (org.freedesktop.Notifications on the
// session bus). The server picks its own ids: ours map to (server id, payload) for replacing,
// closing and taps, and a mapping is forgotten when the server reports the notification closed.
// Actions are offered only when the server lists the "actions" capability. Daily repeats run on
// an in-process DailyReminderScheduler, so they fire only while the app runs.
//
// Permission: the server answering GetServerInformation within 2 s means yes; without a bus or
// a server the answer is none. Signals are accepted only from the owner of the server's name.
#pragma once

#include "platform/notifications/daily_reminder_scheduler.h"
#include "platform/notifications/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>

class FreedesktopNotifier : public QObject, public Notifier
{
    Q_OBJECT
public:
    static constexpr int kPermissionTimeoutMs = 2000;

    // What was last handed to the server for one of our ids.
    struct Posted {
        uint serverId = 0;
        QStringList actions;
        QVariantMap hints;
        QString payload;
    };

    // What a tap does to the program's windows before its response is handed on (a program
    // with windows raises them); nothing unless set.
    static void setRaiseWindows(std::function<void()> raise);

    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 DailyReminderScheduler::WallClock wallClock = {}, QObject *parent = nullptr);

    QCoro::Task<> initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse) override;
    QCoro::Task<> show(NotificationRequest request) override;
    QCoro::Task<> scheduleDaily(NotificationRequest request, QDateTime first) override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<std::optional<bool>> permission() override;
    QCoro::Task<bool> requestPermission() override;

    std::optional<Posted> posted(int id) const;
    DailyReminderScheduler &scheduler() { return _scheduler; }

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    QCoro::Task<QDBusMessage> callServer(const QString &method, QVariantList args, int timeoutMs = -1);
    QCoro::Task<bool> serverHasActions();
    void onScheduledFired(int id);

    QDBusConnection _bus;
    std::vector<NotificationCategory> _categories;
    ResponseHandler _onResponse;
    std::map<int, Posted> _posted;
    std::map<int, NotificationRequest> _scheduled;
    std::optional<bool> _hasActions;
    bool _signalsConnected = false;
    DailyReminderScheduler _scheduler;
};
