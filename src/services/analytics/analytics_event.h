// SPDX-License-Identifier: MIT
// One usage event as it is queued in the outbox and posted to the service. Its JSON object keeps
// the keys in the order "id", "user_id", "session_id" (only when there is one), "event", "tier",
// "event_datetime", "created_at", "app_version", "platform", "props". Times are local wall-clock
// text without a zone designator, milliseconds, and microseconds only when they are not zero.
#pragma once

#include "utils/text/json.h"
#include "utils/text/micro_instant.h"

#include <QString>
#include <optional>

enum class AnalyticsTier {
    reliability,
    engagement
};

QString analyticsTierText(AnalyticsTier tier);

struct AnalyticsEvent {
    QString id;
    QString userId;
    std::optional<QString> sessionId;
    QString event;
    AnalyticsTier tier = AnalyticsTier::engagement;
    MicroInstant eventDatetime;
    MicroInstant createdAt;
    QString appVersion;
    QString platform;
    Json props = Json::object();

    static QString currentPlatform() { return QStringLiteral("macos"); }

    Json toJson() const;
    // None when a required value is missing or of the wrong type, or a time does not parse.
    // A missing "event_datetime" falls back to the older "ts"; a missing "created_at" to the
    // event time's text.
    static std::optional<AnalyticsEvent> fromJson(const Json &object);
};
