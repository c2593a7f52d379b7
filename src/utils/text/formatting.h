// SPDX-License-Identifier: MIT
// A check-in's time as the wall clock showed it at capture: the stored offset (minutes east of
// UTC) when there is one, else the device's current local time.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Wall-clock date and time of capture, as plain fields (the result's zone carries no meaning).
QDateTime atCapture(const QDateTime &instant, std::optional<int> offsetMinutes);
// "1:05 PM", "12:00 AM".
QString fmtClock12(const QDateTime &instant, std::optional<int> offsetMinutes = std::nullopt);
// "5 Mar", or "5 Mar 2024" when the capture year is not the current local year.
QString fmtDayShort(const QDateTime &instant, std::optional<int> offsetMinutes);
