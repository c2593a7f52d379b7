// SPDX-License-Identifier: MIT
// Small time helpers for the notification tests: instants from UTC or local text, and local
// ISO text with its offset for comparing scheduled times.
#pragma once

#include <QDateTime>
#include <QString>

#include <ostream>

inline QDateTime utcAt(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// "2024-03-30T09:00" read as local wall-clock time.
inline QDateTime localAt(const char *text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::LocalTime);
    return t;
}

// "2024-03-31T09:00:00+02:00"
inline QString localIso(const QDateTime &t)
{
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// Readable QString values in gtest failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
