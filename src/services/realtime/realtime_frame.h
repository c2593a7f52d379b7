// SPDX-License-Identifier: MIT
// What the live marker engine shows and records: the latest `RealtimeFrame` for the screen and
// one `WindowDecision` per loud 2.5-s window judged against a voiceprint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RealtimeFrame {
    // Dimension key → score 0..1 of the latest analysed segment, in scoring order.
    std::vector<std::pair<std::string, double>> markers;
    bool isUser = false;               // the latest loud window's own vote
    bool speaking = false;             // the latest window was loud
    std::optional<double> similarity;  // that window's speaker similarity
    bool outOfRange = false;           // the latest segment: stress "up" or confidence "down"

    bool operator==(const RealtimeFrame &) const = default;
};

struct WindowDecision {
    bool isUser = false;   // the smoothed decision
    std::int64_t tMs = 0;  // ms since the engine's first chunk
};

// Where a session frame's segment lies in the captured audio, in ms from the first chunk.
struct FrameAudioSpan {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};
