// SPDX-License-Identifier: MIT
// Stored instants: UTC text "2026-03-01T23:30:00.000Z" (three more fraction digits only when
// the microseconds are not zero), compared as text in SQL; ISO-8601 reading of stored times;
// the local calendar (one zone, `localZone`); an injectable clock for tests. The plain-C++
// face for the scoring code is utils/micro_instant.h.
#pragma once

#include "utils/text/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <cstdint>
#include <optional>

// The instant as stored UTC text, millisecond precision.
QString formatUtc(const QDateTime &instant);
// Microseconds since the epoch as stored UTC text ("…00.123456Z" when the microseconds are not
// a whole number of milliseconds).
QString formatUtcMicros(std::int64_t epochMicros);
// Parses ISO-8601 text with "Z" or a "+hh:mm" offset, with 0 to 9 fraction digits; none when the
// text is not such a time. Precision below a millisecond is dropped.
std::optional<QDateTime> parseUtc(QStringView text);

// ISO-8601 text: with "Z" or an offset a UTC instant, without a zone designator a local
// wall-clock one (the reset completion time); none when the text is not a date and time.
std::optional<QDateTime> parseIsoDateTime(QStringView text);
// The value's text parsed as ISO-8601; the current local time when it is not text or does not
// parse (a stored time that cannot be read is never an error).
QDateTime isoDateTimeOrNow(const Json &value);

// The process time zone (TZ), read afresh on every call: every local-calendar question goes
// through it.
QTimeZone localZone();
// Local ISO-8601 text without a zone designator ("2026-03-01T23:30:00.000").
QString formatLocalIso(const QDateTime &instant);

// Minutes east of UTC of the local wall clock at this instant.
int localUtcOffsetMinutes(const QDateTime &instant);
// The local calendar date of an instant, and the instant at which a local day starts.
QDate localDate(const QDateTime &instant);
QDateTime localStartOfDay(QDate day);

// The one source of "now"; tests pin it. `startAt` shifts it instead: from then on "now" runs
// from that instant with real elapsed time (VELSA_NOW for screens on known data).
class Clock
{
public:
    static QDateTime now();
    static std::int64_t nowMs() { return now().toMSecsSinceEpoch(); }
    static void setNowForTest(std::optional<QDateTime> pinned);
    static std::optional<QDateTime> pinnedForTest();
    // Makes now() equal `instant` at this moment and advance in real time; none goes back to
    // the system clock.
    static void startAt(std::optional<QDateTime> instant);
    // Reads VELSA_NOW (ISO-8601 with "Z" or an offset). False with a log line when it is set
    // but not such a time; the system clock then stays in use.
    static bool applyEnvironment();
};
