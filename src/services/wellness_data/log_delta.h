// SPDX-License-Identifier: MIT
// The comparison of two check-ins dimension by dimension, as the Today delta card and the compare
// page show it.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct DimDelta {
    std::string title; // the dimension's display title
    int delta = 0;     // (after − before) × 100, rounded half away from zero
    bool favourable = false;

    friend bool operator==(const DimDelta &, const DimDelta &) = default;
};

// A change as it is heard: the title, then "up" or "down" and the size of the change ("Breathing,
// up 24", "Energy, down 7"), or "no change" for 0, which the eye reads as 0 beside its arrow.
QString spokenDelta(const DimDelta &delta);

struct LogDelta {
    std::int64_t beforeId = 0;
    QDateTime beforeAt;
    std::int64_t afterId = 0;
    QDateTime afterAt;
    std::vector<DimDelta> moved;  // |delta| ≥ 5, largest first (ties in scoring order)
    std::vector<DimDelta> steady; // the other compared dimensions, in scoring order
};
