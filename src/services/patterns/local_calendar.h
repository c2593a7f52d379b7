// SPDX-License-Identifier: MIT
// The local calendar of an instant (the process time zone, TZ), for bucketing check-ins by hour,
// weekday, day of month and calendar day. Plain C library time (localtime_r / mktime).
#pragma once

#include "utils/micro_instant.h"

struct LocalCalendarFields {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int weekday = 0; // Monday 1 .. Sunday 7
};

LocalCalendarFields localCalendarFields(MicroInstant instant);

// The instant of local midnight of a valid calendar day. Where midnight falls in a
// daylight-saving gap, the C library's normalisation decides (glibc: the time after the gap).
MicroInstant localMidnight(int year, int month, int day);
