// SPDX-License-Identifier: MIT
// Reminder quiet hours: local 20:00 to 07:59. A quiet time moves to 09:00, the first time a
// reminder is sent after the night (08:00 itself is not quiet).
#pragma once

#include <QDateTime>

class QuietHours
{
public:
    static bool isQuiet(const QDateTime &time);
    // `time` when not quiet; else 09:00 local of the same day (before 08:00) or of the next day.
    static QDateTime nextAllowedAfter(const QDateTime &time);
};
