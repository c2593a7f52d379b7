// SPDX-License-Identifier: MIT
// A headline chip of a check-in row: a dimension that reads above or below its usual range, with
// the colour class of the news.
#pragma once

#include <string>

enum class ChipTone {
    good,
    gentle,
    neutral
};

struct LogMarkerChip {
    std::string title; // the dimension's display title
    bool isUp = false; // reads above its usual range
    ChipTone tone = ChipTone::neutral;

    friend bool operator==(const LogMarkerChip &, const LogMarkerChip &) = default;
};
