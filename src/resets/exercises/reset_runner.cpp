// SPDX-License-Identifier: MIT
#include "resets/exercises/reset_runner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Lays an exercise out as consecutive segments and answers for any elapsed time what to show.
// begin() resets the run and seeks to 0; later seek() calls move the time, announce a newly
// reached segment and detect the end, while frame() only reads the state. No clock is kept here,
// so the caller must supply the time.
ResetRunner::ResetRunner(ResetExercise exercise) : _exercise(std::move(exercise))
{
    double t = 0;
    if (_exercise.intro) {
        _segments.push_back({*_exercise.intro, 0, -1, -1});
        t = _exercise.intro->seconds;
    }
    // For the physiological sigh the intro covers 0 to 6 seconds, the first round starts its
    // phases at 6, 8, 9.5 and 15.5, and the second round begins at 19.5.
    for (int round = 0; round < _exercise.rounds; ++round) {
        for (std::size_t j = 0; j < _exercise.phases.size(); ++j) {
            _segments.push_back({_exercise.phases[j], t, round, int(j)});
            t += _exercise.phases[j].seconds;
        }
    }
    _total = t;
}

void ResetRunner::begin()
{
    _status = ResetStatus::running;
    _elapsed = 0;
    // No real segment has index -1, so the seek below sees a change and announces the first one.
    _segmentIndex = -1;
    _finished = false;
    seek(std::chrono::microseconds(0));
}

void ResetRunner::seek(std::chrono::microseconds elapsed)
{
    if (_status != ResetStatus::running) return;
    _elapsed = double(elapsed.count()) / 1e6;
    if (_elapsed >= _total) {
        _status = ResetStatus::done;
        _elapsed = _total;
        if (!_finished) {
            _finished = true;
            if (onCue) onCue(QString::fromLatin1(kClosingLine));
            if (onFinished) onFinished();
        }
    } else {
        const int index = int(currentSegment());
        // Compares for any difference, so seeking backwards into an earlier segment announces it
        // again.
        if (index != _segmentIndex) {
            _segmentIndex = index;
            if (onCue) onCue(_segments[std::size_t(index)].phase.voiceLine);
        }
    }
    notifyListeners();
}

void ResetRunner::stop()
{
    if (_status != ResetStatus::running) return;
    _status = ResetStatus::idle;
    _elapsed = 0;
    notifyListeners();
}

std::size_t ResetRunner::currentSegment() const
{
    // Searches from the end for the latest start already reached. At an exact boundary the new
    // segment wins, and a zero-length one gives way to its successor.
    for (std::size_t i = _segments.size(); i-- > 0;)
        if (_segments[i].start <= _elapsed) return i;
    return 0;
}

ResetFrame ResetRunner::frame() const
{
    ResetFrame f;
    f.status = _status;
    // The empty check must precede the indexing below, since currentSegment() answers 0 even
    // without segments.
    if (_status != ResetStatus::running || _segments.empty()) {
        f.label = QStringLiteral("Ready");
        if (_status == ResetStatus::idle) f.instruction = _exercise.hint;
        else f.progress = 1;
        return f;
    }
    const Segment &s = _segments[currentSegment()];
    const double length = s.phase.seconds;
    const double t = std::min(_elapsed - s.start, length);
    // A phase of zero length counts as complete, which avoids dividing by zero.
    const double fraction = length == 0 ? 1.0 : t / length;
    f.label = s.phase.label;
    f.instruction = s.phase.instruction;
    // Rounds up, so a 5.5 second phase opens at "6" and its last second shows "1".
    f.countdown = QString::number(std::max(1.0, std::ceil(length - t)), 'f', 0);
    f.roundText = s.round < 0 ? QStringLiteral("Starting soon")
                              : QStringLiteral("Round %1 of %2").arg(s.round + 1).arg(_exercise.rounds);
    f.level = s.phase.levelFrom + (s.phase.levelTo - s.phase.levelFrom) * ease(fraction);
    if (s.round >= 0) {
        const double perRound = double(_exercise.phases.size());
        // Halfway through the third of four phases in round two of six: (1 * 4 + 2 + 0.5) / 24,
        // about 0.27. The intro is left out and keeps progress at 0.
        f.progress = std::clamp((s.round * perRound + s.index + fraction) / (perRound * _exercise.rounds), 0.0, 1.0);
    }
    f.phaseIndex = s.index;
    return f;
}

double ResetRunner::ease(double x)
{
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}
