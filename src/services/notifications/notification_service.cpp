// SPDX-License-Identifier: MIT
#include "services/notifications/notification_service.h"

#include "platform/notifications/daily_reminder_scheduler.h"
#include "platform/notifications/notifier_freedesktop.h"
#include "utils/lifetime/service_instance.h"
#include "utils/text/time.h"

namespace {
// Sends intervention and daily notifications through a Notifier, and turns the responses to them
// into taps and analytics events. Each call that shows, schedules, cancels or asks for permission
// first awaits initialize, which registers the action buttons and the tap callback. Payloads are
// JSON objects: interventionPayload and scheduleDaily write the keys that readTap later reads, so
// the names must agree on both sides.
QString compact(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// The reported type and, for a readable intervention payload, the tap it carries.
struct ReadTap {
    // Stays "unknown" for an absent or empty payload and for an object without a "type".
    QString type = QStringLiteral("unknown");
    std::optional<InterventionNotificationTap> tap;
};

// The type is settled before the tap, so an intervention with an unusable observation id is still
// reported as "intervention", only without a tap.
ReadTap readTap(const NotificationResponse &response)
{
    ReadTap out;
    if (!response.payload || response.payload->isEmpty()) return out;
    const std::optional<Json> decoded = parseJson(response.payload->toStdString());
    const bool unreadable = !decoded || !decoded->is_object() || (decoded->contains("type") && !(*decoded)["type"].is_string());
    if (unreadable) {
        // Text that is not a JSON object, or has a "type" that is no string, is reported whole as
        // the type.
        out.type = *response.payload;
        return out;
    }
    if (decoded->contains("type")) out.type = QString::fromStdString((*decoded)["type"].get<std::string>());
    if (out.type != u"intervention") return out;
    // `decoded` is const, and operator[] on a const Json must not be given a missing key, hence
    // the contains check; the null used instead fails the integer test below.
    const Json &observationId = decoded->contains("observation_id") ? (*decoded)["observation_id"] : Json();
    if (!observationId.is_number_integer()) return out;
    InterventionNotificationTap tap;
    tap.observationId = observationId.get<std::int64_t>();
    tap.startReset = response.actionId == QStringLiteral("start_reset");
    // The null that interventionPayload writes when there is no exercise is not a string and
    // leaves the field empty.
    if (auto it = decoded->find("reset_exercise_id"); it != decoded->end() && it->is_string()) {
        tap.resetExerciseId = QString::fromStdString(it->get<std::string>());
    }
    out.tap = tap;
    return out;
}
} // namespace

NotificationService &NotificationService::instance()
{
    // Never destroyed: its notifier's timer and bus connection must not outlive the application object.
    return ServiceInstance<NotificationService, ServiceLifetime::process>::get(
        [] { return std::make_shared<NotificationService>(std::make_shared<FreedesktopNotifier>()); });
}

// Without a tracker the events go to AnalyticsService, whose instance is looked up at each event,
// not at construction.
NotificationService::NotificationService(std::shared_ptr<Notifier> notifier, Tracker tracker)
    : _notifier(std::move(notifier)),
      _tracker(tracker ? std::move(tracker) : Tracker([](const QString &event, Json props, AnalyticsTier tier) {
          AnalyticsService::instance().track(event, std::move(props), tier);
      }))
{
}

QCoro::Task<> NotificationService::initialize()
{
    if (_initialized) co_return;
    co_await _initializing.run([this]() -> QCoro::Task<> {
        NotificationCategory intervention{kInterventionCategory,
                                          {{QStringLiteral("start_reset"), QStringLiteral("Start reset")},
                                           {QStringLiteral("view_call"), QStringLiteral("View call")}}};
        // The callback captures `this`, so the service must live as long as the notifier may call
        // it.
        co_await _notifier->initialize({intervention}, [this](const NotificationResponse &response) { _onTap(response); });
        // Set only once the notifier is ready: if its initialize throws, the flag stays false and
        // a later call does not take the early return.
        _initialized = true;
    });
}

int NotificationService::interventionNotificationId(std::int64_t observationId)
{
    // C++ keeps the sign in %, so -1 % 1000 is -1; adding 1000 and reducing again gives 999. The
    // remainder is always 0..999, which fits an int, and check-ins 5 and 1005 share one
    // notification id.
    const std::int64_t remainder = ((observationId % 1000) + 1000) % 1000;
    return notification_ids::kInterventionBase + static_cast<int>(remainder);
}

QString NotificationService::interventionPayload(std::int64_t observationId, const std::optional<QString> &resetExerciseId)
{
    Json payload = Json::object();
    payload["type"] = "intervention";
    payload["observation_id"] = observationId;
    payload["reset_exercise_id"] = resetExerciseId ? Json(resetExerciseId->toStdString()) : Json(nullptr);
    return compact(payload);
}

QCoro::Task<> NotificationService::fireIntervention(QString body, std::int64_t observationId,
                                                    std::optional<QString> resetExerciseId)
{
    co_await initialize();
    co_await _notifier->show(NotificationRequest{interventionNotificationId(observationId), kInterventionTitle, body,
                                                 interventionPayload(observationId, resetExerciseId),
                                                 kInterventionCategory});
}

// `type` is kept as a bare pointer across the awaits, so it has to outlive them; the callers here
// pass literals.
QCoro::Task<> NotificationService::scheduleDaily(int id, const char *type, QDateTime at, QString body, QString title)
{
    co_await initialize();
    // The earlier schedule under this id goes first, so a new call replaces it.
    co_await _notifier->cancel(id);
    // The next calendar day keeps the local hour across a daylight-saving change.
    if (at <= Clock::now()) at = sameLocalTimeNextDay(at);
    Json payload = Json::object();
    payload["type"] = type;
    // No category is given, so unlike an intervention this request names no action buttons.
    co_await _notifier->scheduleDaily(NotificationRequest{id, title, body, compact(payload), std::nullopt}, at);
}

QCoro::Task<> NotificationService::scheduleDailyAnchor(QDateTime at, QString body, QString title)
{
    co_await scheduleDaily(notification_ids::kDailyAnchor, "daily_anchor", at, std::move(body), std::move(title));
}

// Has an id of its own, so rescheduling or cancelling it leaves the daily anchor alone.
QCoro::Task<> NotificationService::scheduleAfternoonBackup(QDateTime at, QString body, QString title)
{
    co_await scheduleDaily(notification_ids::kAfternoonBackup, "afternoon_backup", at, std::move(body), std::move(title));
}

QCoro::Task<> NotificationService::cancelDailyAnchor()
{
    co_await initialize();
    co_await _notifier->cancel(notification_ids::kDailyAnchor);
}

QCoro::Task<> NotificationService::cancelAfternoonBackup()
{
    co_await initialize();
    co_await _notifier->cancel(notification_ids::kAfternoonBackup);
}

QCoro::Task<std::optional<bool>> NotificationService::hasPermission()
{
    co_await initialize();
    co_return co_await _notifier->permission();
}

QCoro::Task<bool> NotificationService::requestPermission()
{
    co_await initialize();
    co_return co_await _notifier->requestPermission();
}

void NotificationService::_onTap(const NotificationResponse &response)
{
    ReadTap read = readTap(response);
    // The tap is stored before the event is tracked, and a response without one leaves an earlier
    // untaken tap in place. The event is sent in both cases.
    if (read.tap) _tapNotifier.set(read.tap);
    Json props = Json::object();
    props["type"] = read.type.toStdString();
    _tracker(QStringLiteral("notification_opened"), std::move(props), AnalyticsTier::engagement);
}
