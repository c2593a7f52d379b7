// SPDX-License-Identifier: MIT
#include "utils/text/time.h"

#include "utils/diagnostics/log.h"
#include "utils/text/micro_instant.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>

namespace {
// Converts between instants and their text forms, answers local-calendar questions and supplies
// the current time. parseUtc is the strict reader that parseIsoDateTime, parseIsoInstant and
// Clock::applyEnvironment build on; the first two add their own handling of text without a zone
// designator. The calendar functions take their zone from localZone(), so they agree with each
// other. Clock::now() depends on two process-wide values, this pin and the shift below, and the
// pin wins while it is set.
std::optional<QDateTime> g_pinnedNow;
std::int64_t g_shiftMs = 0;  // added to the system clock (VELSA_NOW)

// Reads exactly `count` digits from `at`. It clears *ok on failure and leaves it alone on success,
// so a caller can run several reads on one flag and test it once afterwards.
int digits(QStringView s, qsizetype at, int count, bool *ok)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (at + i >= s.size() || !s[at + i].isDigit()) {
            *ok = false;
            return 0;
        }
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
    // Division truncates towards zero, so an instant before the epoch needs a borrow: -1 µs gives
    // ms 0 and rest -1, corrected to ms -1 and rest 999, which prints as 23:59:59.999999.
    if (rest < 0) {
        rest += 1000;
        ms -= 1;
    }
    QString text = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (rest != 0) text += QStringLiteral("%1").arg(int(rest), 3, 10, QLatin1Char('0'));
    return text + u'Z';
}

std::optional<QDateTime> parseUtc(QStringView s)
{
    bool ok = true;
    // The length test comes first because the fixed positions after it are indexed directly; 19
    // characters reach through the seconds.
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
            // Digits past the third are counted but not used, so the value is cut, not rounded:
            // .9999 stays 999 ms. Short fractions are scaled up below, so .5 becomes 500.
            if (n < 3) ms = ms * 10 + s[i].digitValue();
            ++n;
            ++i;
        }
        if (n == 0 || n > 9) return std::nullopt;
        for (int k = n; k < 3; ++k) ms *= 10;
    }
    int offsetSeconds = 0;
    if (i < s.size() && s[i] == u'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        const int sign = s[i] == u'-' ? -1 : 1;
        const int oh = digits(s, i + 1, 2, &ok);
        qsizetype j = i + 3;
        // The colon is optional: +05:30 and +0530 both give 19800 seconds.
        if (j < s.size() && s[j] == u':') ++j;
        const int om = digits(s, j, 2, &ok);
        if (!ok) return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
        i = j + 2;
    } else {
        // Text without a designator is refused here, and parseIsoDateTime and parseIsoInstant rely
        // on that to recognise local times.
        return std::nullopt;
    }
    // Anything left after the designator rejects the whole text.
    if (i != s.size()) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // The digit checks accept any number, so impossible fields such as 30 February or minute 75
    // are caught here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    QDateTime utc(date, time, QTimeZone::utc());
    // The fields are wall-clock time at the offset, so the offset is subtracted: 10:00+02:00
    // becomes 08:00 UTC.
    return utc.addSecs(-offsetSeconds);
}

QTimeZone localZone()
{
    return QTimeZone::systemTimeZone();
}

QString formatLocalIso(const QDateTime &instant)
{
    return instant.toTimeZone(localZone()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

int localUtcOffsetMinutes(const QDateTime &instant)
{
    return localZone().offsetFromUtc(instant) / 60;
}

QDate localDate(const QDateTime &instant)
{
    return instant.toTimeZone(localZone()).date();
}

QDateTime localStartOfDay(QDate day)
{
    return day.startOfDay(localZone());
}

std::optional<QDateTime> parseIsoDateTime(QStringView text)
{
    if (auto utc = parseUtc(text)) return utc;
    // Only the zone-less form is left to Qt; anything with a designator was parseUtc's to take.
    const QString s = text.toString();
    QDateTime local = QDateTime::fromString(s, Qt::ISODateWithMs);
    // The LocalTime test turns away text that Qt could read with a zone but parseUtc had refused.
    if (!local.isValid() || local.timeSpec() != Qt::LocalTime) return std::nullopt;
    return local;
}

QDateTime isoDateTimeOrNow(const Json &value)
{
    if (value.is_string()) {
        if (auto parsed = parseIsoDateTime(QString::fromStdString(value.get<std::string>()))) return *parsed;
    }
    return Clock::now().toLocalTime();
}

QDateTime Clock::now()
{
    // A pinned time is returned as it was set, without the shift and without advancing.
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
    // The distance to the system clock is measured once and added by each later now(), which makes
    // the time run on from `instant`. A pin set earlier stays in force.
    g_shiftMs = instant ? QDateTime::currentDateTimeUtc().msecsTo(instant->toUTC()) : 0;
}

bool Clock::applyEnvironment()
{
    const QString text = qEnvironmentVariable("VELSA_NOW").trimmed();
    // An unset or blank variable counts as success and leaves the current shift as it is.
    if (text.isEmpty()) return true;
    const auto instant = parseUtc(text);
    if (!instant) {
        logWarning("⚠️", "clock", QStringLiteral("VELSA_NOW is not an ISO-8601 instant: %1 — using the system clock").arg(text));
        return false;
    }
    startAt(instant);
    logInfo("🕰️", "clock", QStringLiteral("clock starts at %1").arg(formatUtc(*instant)));
    return true;
}

void Clock::setNowForTest(std::optional<QDateTime> pinned)
{
    g_pinnedNow = std::move(pinned);
}

// ---- the plain-C++ face (utils/text/micro_instant.h) ----

namespace {
// Fraction digits four to six of the seconds field (the part below a millisecond), 0 without.
int subMillisecondMicros(std::string_view text)
{
    constexpr std::size_t kFractionStart = 20; // "yyyy-MM-ddTHH:mm:ss." is 20 characters
    if (text.size() <= kFractionStart || text[kFractionStart - 1] != '.') return 0;
    int micros = 0;
    std::size_t digits = 0;
    for (std::size_t i = kFractionStart; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (digits >= 3 && digits < 6) micros = micros * 10 + (text[i] - '0');
    }
    // Pads to six fraction digits: .1234 leaves micros at 4 after the loop, and two more steps
    // make it 400. Starting from at least 3 keeps the millisecond digits out of the padding.
    for (std::size_t k = std::max<std::size_t>(digits, 3); k < 6; ++k) micros *= 10;
    return digits > 3 ? micros : 0;
}

MicroInstant fromMs(qint64 ms, int extraMicros)
{
    // The extra microseconds count forwards before the epoch too: a fraction of .999500 in its
    // last second is -1 ms plus 500 µs, or -500 µs.
    return MicroInstant(std::chrono::milliseconds(ms)) + std::chrono::microseconds(extraMicros);
}
} // namespace

std::optional<MicroInstant> parseIsoInstant(std::string_view text)
{
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Taken from the original text because parseUtc keeps no more than milliseconds.
    const int micros = subMillisecondMicros(text);
    if (auto utc = parseUtc(qtext)) return fromMs(utc->toMSecsSinceEpoch(), micros);
    // Without a zone designator: read the wall-clock fields, then place them in local time.
    if (auto fields = parseUtc(QString(qtext + u'Z'))) {
        // The appended Z served just to get the fields through parseUtc; here the same date and
        // time are placed in the local zone, which gives the real instant.
        const QDateTime local(fields->date(), fields->time(), localZone());
        if (!local.isValid()) return std::nullopt;
        return fromMs(local.toMSecsSinceEpoch(), micros);
    }
    return std::nullopt;
}

std::string formatLocalIsoMicros(MicroInstant instant)
{
    using namespace std::chrono;
    const auto sinceEpoch = instant.time_since_epoch();
    auto ms = duration_cast<milliseconds>(sinceEpoch);
    if (ms > sinceEpoch) ms -= milliseconds(1); // floor for instants before the epoch
    // After the floor this lies in 0..999, which the three digits below need; 42 is written as
    // 042.
    const auto rest = (sinceEpoch - ms).count();
    std::string text = formatLocalIso(QDateTime::fromMSecsSinceEpoch(ms.count())).toStdString();
    if (rest != 0) {
        const char digits[] = {char('0' + rest / 100), char('0' + rest / 10 % 10), char('0' + rest % 10)};
        text.append(digits, 3);
    }
    return text;
}

MicroInstant nowInstant()
{
    return fromMs(Clock::now().toMSecsSinceEpoch(), 0);
}

LocalCalendarFields localCalendarFields(MicroInstant instant)
{
    using namespace std::chrono;
    // Floor, not truncation, keeps an instant just before the epoch in its own hour and day: -1 µs
    // becomes -1 ms instead of 0.
    const qint64 ms = floor<milliseconds>(instant).time_since_epoch().count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, localZone());
    const QDate date = local.date();
    return {date.year(), date.month(), date.day(), local.time().hour(), date.dayOfWeek()};
}

MicroInstant localMidnight(int year, int month, int day)
{
    const QDateTime start = QDate(year, month, day).startOfDay(localZone());
    return MicroInstant(std::chrono::milliseconds(start.toMSecsSinceEpoch()));
}
