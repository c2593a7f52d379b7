// SPDX-License-Identifier: MIT
// The Today page's greeting by the hour of the local time.
#pragma once

#include <QString>
#include <QTime>

struct HomeHeader {
    // "Good morning" before 12:00, "Good afternoon" 12:00–17:59, "Good evening" from 18:00.
    static QString greetingFor(const QTime &localTime)
    {
        const int hour = localTime.hour();
        if (hour < 12) return QStringLiteral("Good morning");
        if (hour < 18) return QStringLiteral("Good afternoon");
        return QStringLiteral("Good evening");
    }
};
