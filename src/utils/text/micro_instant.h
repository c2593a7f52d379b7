// SPDX-License-Identifier: MIT
// Instants of the scoring records (a snapshot's capture time, a bundle's computation time) as
// microseconds since the Unix epoch, with their ISO-8601 text forms and their local calendar.
// The plain-C++ face of utils/text/time.h (implemented there, over QTimeZone), so the scoring and
// pattern maths can hold instants without Qt.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using MicroInstant = std::chrono::sys_time<std::chrono::microseconds>;

// ISO-8601 date and time: with "Z" or a "+hh:mm" offset it names that instant; without a zone
// designator it is local wall-clock time. Fraction digits beyond the sixth are dropped; none when
// the text is not such a time.
std::optional<MicroInstant> parseIsoInstant(std::string_view text);

// Local ISO-8601 text without a zone designator: "2026-03-01T23:30:00.000", with three more
// digits ("…00.000123") only when the microseconds are not zero.
std::string formatLocalIsoMicros(MicroInstant instant);

// Clock::now() as a MicroInstant (pinnable in tests through Clock::setNowForTest).
MicroInstant nowInstant();

// The local calendar of an instant in the process time zone (TZ), for bucketing check-ins by
// hour, weekday, day of month and calendar day.
struct LocalCalendarFields {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int weekday = 0; // Monday 1 .. Sunday 7
};
LocalCalendarFields localCalendarFields(MicroInstant instant);

// The first instant of a valid local calendar day (where midnight falls in a daylight-saving
// gap, the first time after the gap).
MicroInstant localMidnight(int year, int month, int day);
