// SPDX-License-Identifier: MIT
// The texts and geometry behind the check-in overlay's views, as plain functions: marker rows
// and their status thirds, the "m:ss" elapsed time, the latest-window label, the mini waveform.
#pragma once

#include "services/realtime/realtime_frame.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The label of a dimension key in the live panel ("articulation" → "Speech Clarity"); the key
// itself for any other key.
QString liveMarkerLabel(const std::string &key);
// Compact: energy, stress, fatigue. Expanded: all seven, breathing only once the frame has it.
std::vector<std::string> shownLiveMarkers(const RealtimeFrame &frame, bool expanded);

struct LiveMarkerRowModel {
    std::string key;
    QString label;
    std::optional<double> score;
    double position = 0.5;            // dot centre as a fraction of the track, 0..1
    std::optional<std::string> band;  // "down" below 1/3, "up" above 2/3, else "steady"; none while waiting
    std::string tone;                 // "good", "gentle" or "neutral"
    QString status;                   // "Waiting", "In range", "Below usual", "Above usual"
};

LiveMarkerRowModel liveMarkerRow(const std::string &key, std::optional<double> score);
std::vector<LiveMarkerRowModel> liveMarkerRows(const RealtimeFrame &frame, bool expanded);

// Whole minutes, ":", whole seconds with two digits: 65 s → "1:05". Negative reads 0:00.
QString elapsedText(std::chrono::milliseconds elapsed);

// "Waiting for first window" without a change; "Latest window · just now" up to 1 whole second
// after it; "Latest window · N seconds ago" from 2 seconds on.
QString latestWindowLabel(const std::optional<QDateTime> &markersChangedAt, const QDateTime &now);

// "key:value|key:value" in map order; the overlay stamps a change when it differs.
QString markerSignature(const RealtimeFrame &frame);

inline constexpr int kWaveformBars = 6;
// Heights in px (3 + 8 × level clamped to 0..1) of the last six levels, oldest first; six
// zero-level bars for an empty list.
std::vector<double> waveformBarHeights(std::span<const double> levels);
// "owner" (amber) while the owner speaks, "other" (cream) for another speaker, else "idle" (muted teal).
QString waveformTone(bool speaking, bool isUser);
