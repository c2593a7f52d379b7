// SPDX-License-Identifier: MIT
#include "services/notifications/quiet_hours.h"

namespace {
// Tests the local hour against a night that wraps past midnight, and moves a time inside it to the
// morning that ends that night.
constexpr int kQuietEndHour = 8;
constexpr int kQuietStartHour = 20;
constexpr int kFirstAllowedHour = 9;
} // namespace

bool QuietHours::isQuiet(const QDateTime &time)
{
    const int hour = time.toLocalTime().time().hour();
    return hour < kQuietEndHour || hour >= kQuietStartHour;
}

QDateTime QuietHours::nextAllowedAfter(const QDateTime &time)
{
    if (!isQuiet(time)) return time;
    const QDateTime local = time.toLocalTime();
    // 23:30 on the 5th and 02:00 on the 6th both give the 6th.
    const QDate day = local.time().hour() < kQuietEndHour ? local.date() : local.date().addDays(1);
    return QDateTime(day, QTime(kFirstAllowedHour, 0), Qt::LocalTime);
}
