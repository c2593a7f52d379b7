// SPDX-License-Identifier: MIT
#include "services/patterns/local_calendar.h"

#include <chrono>
#include <ctime>

// Converts between instants and local calendar fields through the C library, shifting its year,
// month and Sunday numbering to the ranges of LocalCalendarFields.
LocalCalendarFields localCalendarFields(MicroInstant instant)
{
    using namespace std::chrono;
    // Rounds down, not towards zero: half a second before 1970 becomes -1, which keeps it in the
    // previous day.
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(instant).time_since_epoch().count());
    std::tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_wday == 0 ? 7 : local.tm_wday};
}

MicroInstant localMidnight(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1; // let the zone rules decide
    const std::time_t seconds = std::mktime(&local);
    return MicroInstant(std::chrono::seconds(seconds));
}
