// SPDX-License-Identifier: MIT
#include "utils/time.h"

#include "utils/log.h"

#include <QTimeZone>

namespace {
// Formats and parses UTC text, derives local dates and offsets through Qt's local time, and
// supplies the current time. parseUtc requires a zone designator and returns the instant in UTC;
// Clock::applyEnvironment uses it to read the start time and hands the result to startAt.
// Clock::now() then combines the system clock with the stored shift, unless a pin replaces both.
std::optional<QDateTime> g_pinnedNow;
std::int64_t g_shiftMs = 0;  // added to the system clock (VELSA_NOW)

// Returns 0 on a missing or non-digit character, which is also a valid value, so callers must look
// at *ok before using the result.
int digits(QStringView s, qsizetype at, int count, bool *ok)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (at + i >= s.size() || !s[at + i].isDigit()) { *ok = false; return 0; }
        value = value * 10 + s[at + i].digitValue();
    }
    return value;
}
} // namespace

QString formatUtc(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QString formatUtcMicros(std::int64_t epochMicros)
{
    std::int64_t ms = epochMicros / 1000;
    std::int64_t rest = epochMicros % 1000;
    // Keeps the remainder in 0..999 for the three-digit suffix: -1500 µs splits into -1 ms and
    // -500, then becomes -2 ms and 500.
    if (rest < 0) { rest += 1000; ms -= 1; }
    QString text = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (rest != 0) text += QStringLiteral("%1").arg(int(rest), 3, 10, QLatin1Char('0'));
    return text + u'Z';
}

std::optional<QDateTime> parseUtc(QStringView s)
{
    bool ok = true;
    // Guards the fixed positions read next; either T or a space may separate date and time.
    if (s.size() < 19 || s[4] != u'-' || s[7] != u'-' || (s[10] != u'T' && s[10] != u' ') || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    const int year = digits(s, 0, 4, &ok), month = digits(s, 5, 2, &ok), day = digits(s, 8, 2, &ok);
    const int hour = digits(s, 11, 2, &ok), minute = digits(s, 14, 2, &ok), second = digits(s, 17, 2, &ok);
    if (!ok) return std::nullopt;
    qsizetype i = 19;
    int ms = 0;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        int n = 0;
        while (i < s.size() && s[i].isDigit()) {
            if (n < 3) ms = ms * 10 + s[i].digitValue();
            ++n; ++i;
        }
        // A dot needs one to nine digits after it, so "00.Z" is rejected.
        if (n == 0 || n > 9) return std::nullopt;
        // Scales a short fraction to milliseconds: .25 is read as 25 and becomes 250.
        for (int k = n; k < 3; ++k) ms *= 10;
    }
    int offsetSeconds = 0;
    if (i < s.size() && s[i] == u'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        const int sign = s[i] == u'-' ? -1 : 1;
        const int oh = digits(s, i + 1, 2, &ok);
        qsizetype j = i + 3;
        if (j < s.size() && s[j] == u':') ++j;
        const int om = digits(s, j, 2, &ok);
        if (!ok) return std::nullopt;
        // The sign applies to hours and minutes together: -03:30 is -12600 seconds, and
        // subtracting it below moves 10:00 to 13:30 UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
        i = j + 2;
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // Rejects fields that are digits but no real date or time, such as month 13.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    QDateTime utc(date, time, QTimeZone::utc());
    return utc.addSecs(-offsetSeconds);
}

QString formatLocalIso(const QDateTime &instant)
{
    return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

int localUtcOffsetMinutes(const QDateTime &instant)
{
    return instant.toLocalTime().offsetFromUtc() / 60;
}

QDate localDate(const QDateTime &instant)
{
    return instant.toLocalTime().date();
}

QDateTime localStartOfDay(QDate day)
{
    return day.startOfDay(Qt::LocalTime);
}

QDateTime Clock::now()
{
    // The pin is tested first, so a shift has no effect until the pin is cleared.
    if (g_pinnedNow) return *g_pinnedNow;
    const QDateTime system = QDateTime::currentDateTimeUtc();
    return g_shiftMs == 0 ? system : system.addMSecs(g_shiftMs);
}

std::optional<QDateTime> Clock::pinnedForTest()
{
    return g_pinnedNow;
}

void Clock::startAt(std::optional<QDateTime> instant)
{
    // Stores a difference, not the instant, so time keeps running; none resets it to 0.
    g_shiftMs = instant ? QDateTime::currentDateTimeUtc().msecsTo(instant->toUTC()) : 0;
}

bool Clock::applyEnvironment()
{
    const QString text = qEnvironmentVariable("VELSA_NOW").trimmed();
    if (text.isEmpty()) return true;
    const auto instant = parseUtc(text);
    if (!instant) {
        logLine("⚠️", "clock", QStringLiteral("VELSA_NOW is not an ISO-8601 instant: %1 — using the system clock").arg(text));
        // Returning before startAt leaves the shift untouched when the text cannot be read.
        return false;
    }
    startAt(instant);
    logLine("🕰️", "clock", QStringLiteral("clock starts at %1").arg(formatUtc(*instant)));
    return true;
}

void Clock::setNowForTest(std::optional<QDateTime> pinned)
{
    g_pinnedNow = std::move(pinned);
}
