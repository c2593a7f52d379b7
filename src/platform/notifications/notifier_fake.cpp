// SPDX-License-Identifier: MIT
#include "platform/notifications/notifier_fake.h"

// Each Notifier operation appends one Call to a shared list and finishes without suspending or
// reaching a server. Permission answers come from a stored value, and responses go straight to the
// handler that initialize kept. The recorded list can then be narrowed to the calls that matter to
// the user, or turned into JSON one call at a time.
QCoro::Task<> FakeNotifier::initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse)
{
    _onResponse = std::move(onResponse);
    _calls.push_back(Call{QStringLiteral("initialize"), {}, {}, {}, std::move(categories)});
    co_return;
}

QCoro::Task<> FakeNotifier::show(NotificationRequest request)
{
    _calls.push_back(Call{QStringLiteral("show"), std::move(request), {}, {}, {}});
    co_return;
}

QCoro::Task<> FakeNotifier::scheduleDaily(NotificationRequest request, QDateTime first)
{
    _calls.push_back(Call{QStringLiteral("schedule_daily"), std::move(request), first, {}, {}});
    co_return;
}

QCoro::Task<> FakeNotifier::cancel(int id)
{
    _calls.push_back(Call{QStringLiteral("cancel"), {}, {}, id, {}});
    co_return;
}

QCoro::Task<std::optional<bool>> FakeNotifier::permission()
{
    _calls.push_back(Call{QStringLiteral("permission"), {}, {}, {}, {}});
    co_return std::optional<bool>(_permission);
}

QCoro::Task<bool> FakeNotifier::requestPermission()
{
    _calls.push_back(Call{QStringLiteral("request_permission"), {}, {}, {}, {}});
    // An unknown permission counts as refused here, while permission() passes the none on.
    co_return _permission.value_or(false);
}

void FakeNotifier::respond(const NotificationResponse &response)
{
    // A response given before initialize, or after one with an empty handler, is dropped.
    if (_onResponse) _onResponse(response);
}

std::vector<FakeNotifier::Call> FakeNotifier::changes() const
{
    std::vector<Call> out;
    for (const Call &call : _calls) {
        if (call.op == u"show" || call.op == u"schedule_daily" || call.op == u"cancel") out.push_back(call);
    }
    return out;
}

Json FakeNotifier::callToJson(const Call &call)
{
    Json out = Json::object();
    out["op"] = call.op.toStdString();
    // A request's own id comes first, then that of a cancel; "initialize" and the permission calls
    // have neither and get null.
    if (call.request) {
        out["id"] = call.request->id;
    } else if (call.cancelledId) {
        out["id"] = *call.cancelledId;
    } else {
        out["id"] = nullptr;
    }
    if (call.first) {
        const QDateTime local = call.first->toLocalTime();
        // Qt writes no offset for a plain local time, so the value is first given its offset
        // explicitly: 08:30 two hours ahead of UTC then ends in "+02:00".
        out["first"] = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString();
        out["hour"] = local.time().hour();
        out["minute"] = local.time().minute();
    } else {
        out["first"] = nullptr;
        out["hour"] = nullptr;
        out["minute"] = nullptr;
    }
    auto text = [&](const QString NotificationRequest::*field) -> Json {
        // A call without a request gives null for all three texts, which stays distinct from an
        // empty string.
        return call.request ? Json((call.request.value().*field).toStdString()) : Json(nullptr);
    };
    out["title"] = text(&NotificationRequest::title);
    out["body"] = text(&NotificationRequest::body);
    out["payload"] = text(&NotificationRequest::payload);
    return out;
}
