// SPDX-License-Identifier: MIT
#include "utils/text/formatting.h"

#include "utils/text/time.h"

#include <QTimeZone>

namespace {
// Turns an instant into the short clock and day texts shown for a check-in. Both formatters take
// their fields from atCapture, so the two texts agree on one wall clock. The month table is
// indexed directly by QDate::month(), 1 to 12, which is why slot 0 is filled with an empty text.
constexpr const char *kMonths[] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

QDateTime atCapture(const QDateTime &instant, std::optional<int> offsetMinutes)
{
    if (offsetMinutes) {
        const QDateTime shifted = instant.toUTC().addSecs(qint64(*offsetMinutes) * 60);
        return QDateTime(shifted.date(), shifted.time(), QTimeZone::utc());
    }
    return instant.toLocalTime();
}

QString fmtClock12(const QDateTime &instant, std::optional<int> offsetMinutes)
{
    const QTime t = atCapture(instant, offsetMinutes).time();
    const int hour = t.hour();
    // Midnight and noon both show 12: hour 0 becomes 12 with AM, hour 12 stays 12 with PM, and 23
    // becomes 11.
    const int shown = hour == 0 ? 12 : (hour <= 12 ? hour : hour - 12);
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString fmtDayShort(const QDateTime &instant, std::optional<int> offsetMinutes)
{
    const QDate d = atCapture(instant, offsetMinutes).date();
    QString text = QStringLiteral("%1 %2").arg(d.day()).arg(QLatin1String(kMonths[d.month()]));
    if (d.year() != Clock::now().toLocalTime().date().year()) text += QStringLiteral(" %1").arg(d.year());
    return text;
}
