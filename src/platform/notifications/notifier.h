// SPDX-License-Identifier: MIT
// Local notifications (the platform's notification facility). Implementations:
// FreedesktopNotifier (org.freedesktop.Notifications over D-Bus, daily repeats by our own timer)
// and FakeNotifier (records calls, for tests and velsa-cli).
//
// Ids are ours: an implementation maps them to whatever the server hands out. Every operation
// throws std::runtime_error when the facility fails. Loop-affine.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct NotificationAction {
    QString id;     // e.g. "start_reset"
    QString title;  // e.g. "Start reset"
};

// A set of buttons registered once; a notification names it by id.
struct NotificationCategory {
    QString id;
    std::vector<NotificationAction> actions;
};

struct NotificationRequest {
    int id = 0;
    QString title;
    QString body;
    QString payload;                  // opaque text handed back with a response
    std::optional<QString> category;  // none: no buttons
};

// What the user did with a notification.
struct NotificationResponse {
    std::optional<QString> actionId;  // none for a tap on the body
    std::optional<QString> payload;
};

class Notifier
{
public:
    using ResponseHandler = std::function<void(const NotificationResponse &)>;

    virtual ~Notifier() = default;

    // Registers the categories and the response handler; asks the user nothing.
    virtual QCoro::Task<> initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse) = 0;
    // Shows (or replaces) notification `request.id` now.
    virtual QCoro::Task<> show(NotificationRequest request) = 0;
    // Shows `request` at `first`, then every day at the local hour and minute of `first`.
    // Replaces an earlier schedule of the same id.
    virtual QCoro::Task<> scheduleDaily(NotificationRequest request, QDateTime first) = 0;
    // Drops the schedule of `id` and closes it when it is on screen.
    virtual QCoro::Task<> cancel(int id) = 0;
    // Whether notifications can be shown; none when the facility cannot tell.
    virtual QCoro::Task<std::optional<bool>> permission() = 0;
    // Asks for permission; false when refused or when no answer comes.
    virtual QCoro::Task<bool> requestPermission() = 0;
};
