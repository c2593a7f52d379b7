// SPDX-License-Identifier: MIT
// The clock-free model of a timed reset: the exercise's intro and rounds laid out on a
// timeline, driven by the player page with the time since begin(), answering what to show as a
// ResetFrame. Each phase is announced once through onCue when it is reached; completion is
// reported once per begin(). Listeners are told after every seek that ran (begin included) and
// after a stop that ran.
#pragma once

#include "resets/exercises/reset_exercise.h"
#include "resets/exercises/reset_listeners.h"

#include <QString>
#include <chrono>
#include <functional>
#include <vector>

struct ResetFrame {
    ResetStatus status = ResetStatus::idle;
    QString label;       // "Ready" when not running
    QString instruction; // the hint when idle, empty when done
    QString countdown;   // whole seconds left in the phase, at least "1"; empty when not running
    QString roundText;   // "Round 2 of 6", "Starting soon" in the intro; empty when not running
    double level = 0;    // eased visual level 0..1
    double progress = 0; // 0..1 through the rounds
    int phaseIndex = -1; // within the round; −1 for the intro and when not running

    bool operator==(const ResetFrame &) const = default;
};

class ResetRunner : public ResetListeners
{
public:
    static constexpr const char *kClosingLine = "Well done. Take a moment, then tell me how you feel.";

    struct Segment {
        ResetPhase phase;
        double start = 0; // seconds into the timeline
        int round = -1;   // from 0; −1 for the intro
        int index = -1;   // within the round; −1 for the intro
    };

    explicit ResetRunner(ResetExercise exercise);

    // Restarts from 0 and announces the first segment; an exercise without intro and phases
    // finishes at once.
    void begin();
    // `elapsed` since begin(); ignored unless running. Announces only the segment landed on.
    void seek(std::chrono::microseconds elapsed);
    // Back to idle without a word; the announced segment is kept until the next begin().
    void stop();
    ResetFrame frame() const;

    // Cosine ease-in-out 0 → 1 over x clamped to 0..1.
    static double ease(double x);

    const ResetExercise &exercise() const { return _exercise; }
    const std::vector<Segment> &segments() const { return _segments; }
    double total() const { return _total; }
    ResetStatus status() const { return _status; }
    double elapsed() const { return _elapsed; }
    int segmentIndex() const { return _segmentIndex; }

    std::function<void(const QString &line)> onCue;
    std::function<void()> onFinished;

private:
    std::size_t currentSegment() const;

    ResetExercise _exercise;
    std::vector<Segment> _segments;
    double _total = 0;
    ResetStatus _status = ResetStatus::idle;
    double _elapsed = 0;
    int _segmentIndex = -1;
    bool _finished = false;
};
