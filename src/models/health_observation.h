// SPDX-License-Identifier: MIT
// One stored check-in (a row of `health_observations`) as the screens and read-outs use it.
#pragma once

#include "utils/text/json.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

struct HealthObservation {
    std::int64_t id = 0;
    // The transcript text; "" when the column is null.
    QString description;
    // As stored: may name a file on another machine (resolved by the clip path helpers).
    std::optional<QString> voiceClipPath;
    // The capture instant (UTC when stored with "Z").
    QDateTime reportedAt;
    // Signed minutes east of UTC at capture; none means unknown.
    std::optional<int> utcOffsetMinutes;
    // The self-report, rating key to integer; empty when unrated or undecodable.
    QMap<QString, int> markerRatings;
    std::optional<QString> userNote;

    // Builds the record from a row keyed by column name (a full row or any subset; a missing key
    // reads as null). Throws RecordTypeError when "id" is missing or not an integer, when
    // "severity" is neither integer nor null, or when one of "type", "duration", "triggers",
    // "body_location", "symptom_kind", "trigger_kind", "time_of_day", "event_date",
    // "extracted_at", "reset_exercise_id", "reset_completed_at" is neither text nor null.
    // An unreadable "reported_at" becomes the current local time.
    static HealthObservation fromMap(const Json &row);

private:
    friend struct HealthObservationTestPeer;
    friend class HealthItemsRepository;
    // The "marker_ratings" text as a map: numeric entries only, truncated toward zero. Null,
    // empty, malformed or non-object text gives an empty map.
    static QMap<QString, int> _parseMarkerRatings(const Json &stored);
};
