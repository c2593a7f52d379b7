// SPDX-License-Identifier: MIT
// A moment shortly before now that still falls on today's local date (and `daysBack` days
// earlier on theirs), so a check-in seeded "a few minutes ago" shows under Today even when the
// test runs just after midnight.
#pragma once

#include <QDateTime>

inline QDateTime earlierToday(qint64 secondsAgo, int daysBack = 0)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate day = now.date().addDays(-daysBack);
    const QDateTime at = now.addDays(-daysBack).addSecs(-secondsAgo);
    return (at.date() == day ? at : QDateTime(day, QTime(0, 0, 1))).toUTC();
}
