// SPDX-License-Identifier: MIT
// A recording Notifier for tests and velsa-cli: keeps every call in order, answers the
// permission it was given, and delivers responses on request.
#pragma once

#include "platform/notifications/notifier.h"
#include "utils/text/json.h"

class FakeNotifier : public Notifier
{
public:
    struct Call {
        QString op;  // "initialize", "show", "schedule_daily", "cancel", "permission", "request_permission"
        std::optional<NotificationRequest> request;
        std::optional<QDateTime> first;
        std::optional<int> cancelledId;
        std::vector<NotificationCategory> categories;  // "initialize" only
    };

    explicit FakeNotifier(std::optional<bool> permission = true) : _permission(permission) {}

    QCoro::Task<> initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse) override;
    QCoro::Task<> show(NotificationRequest request) override;
    QCoro::Task<> scheduleDaily(NotificationRequest request, QDateTime first) override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<std::optional<bool>> permission() override;
    QCoro::Task<bool> requestPermission() override;

    void setPermission(std::optional<bool> permission) { _permission = permission; }
    // Hands a response to the registered handler, as if the user had acted.
    void respond(const NotificationResponse &response);

    const std::vector<Call> &calls() const { return _calls; }
    // Calls that change what is shown or scheduled (no "initialize" or permission queries).
    std::vector<Call> changes() const;
    void clear() { _calls.clear(); }

    // {"op", "id", "first", "hour", "minute", "title", "body", "payload"}; "first" is local ISO
    // text with its offset, fields that do not apply are null.
    static Json callToJson(const Call &call);

private:
    std::optional<bool> _permission;
    ResponseHandler _onResponse;
    std::vector<Call> _calls;
};
