// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_event.h"

#include "models/json_values.h"

// Turns usage events into JSON objects and back. `toJson` writes the form that the outbox stores
// as a line, and `fromJson` rebuilds an event from such an object, with fallbacks for values that
// may be absent and nullopt where an essential one is missing or malformed. The tier travels as
// the text made here; on reading, text other than "reliability" counts as engagement.
QString analyticsTierText(AnalyticsTier tier)
{
    return tier == AnalyticsTier::reliability ? QStringLiteral("reliability")
                                              : QStringLiteral("engagement");
}

Json AnalyticsEvent::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toStdString();
    object["user_id"] = userId.toStdString();
    if (sessionId) object["session_id"] = sessionId->toStdString();
    object["event"] = event.toStdString();
    object["tier"] = analyticsTierText(tier).toStdString();
    object["event_datetime"] = formatLocalIsoMicros(eventDatetime);
    object["created_at"] = formatLocalIsoMicros(createdAt);
    object["app_version"] = appVersion.toStdString();
    object["platform"] = platform.toStdString();
    // Props that are not an object are written as {}, the same replacement `fromJson` makes, so
    // both directions agree on the type.
    object["props"] = props.is_object() ? props : Json::object();
    return object;
}

std::optional<AnalyticsEvent> AnalyticsEvent::fromJson(const Json &object)
{
    if (!object.is_object()) return std::nullopt;
    const std::optional<QString> timeText = jsonTextField(object, "event_datetime") ? jsonTextField(object, "event_datetime")
                                                                                    : jsonTextField(object, "ts");
    if (!timeText) return std::nullopt;
    // Has a value in either case, because `timeText` was checked just above; the dereference below
    // relies on that.
    const std::optional<QString> createdText = jsonTextField(object, "created_at") ? jsonTextField(object, "created_at") : timeText;
    const auto eventTime = parseIsoInstant(timeText->toStdString());
    const auto createdTime = parseIsoInstant(createdText->toStdString());
    const auto id = jsonTextField(object, "id");
    const auto userId = jsonTextField(object, "user_id");
    const auto name = jsonTextField(object, "event");
    if (!eventTime || !createdTime || !id || !userId || !name) return std::nullopt;
    const auto session = object.find("session_id");
    // An absent or null session means the event has none. A value of another type, such as a
    // number, refuses the whole event instead of quietly losing its session.
    if (session != object.end() && !session->is_null() && !session->is_string()) return std::nullopt;

    AnalyticsEvent e;
    e.id = *id;
    e.userId = *userId;
    e.sessionId = jsonTextField(object, "session_id");
    e.event = *name;
    // A missing tier is an empty optional, which equals no text, so it ends as engagement too.
    e.tier = jsonTextField(object, "tier") == QStringLiteral("reliability") ? AnalyticsTier::reliability
                                                                            : AnalyticsTier::engagement;
    e.eventDatetime = *eventTime;
    e.createdAt = *createdTime;
    e.appVersion = jsonTextField(object, "app_version").value_or(QString());
    // An event stored without a platform takes that of the running app, while a missing version
    // stays an empty text.
    e.platform = jsonTextField(object, "platform").value_or(currentPlatform());
    const auto props = object.find("props");
    e.props = props != object.end() && props->is_object() ? *props : Json::object();
    return e;
}
