// SPDX-License-Identifier: MIT
#include "resets/exercises/reset_grounding_runner.h"

#include <algorithm>

// Walks through a fixed table of senses, counting down one tap at a time. begin() loads the first
// count, tap() lowers it and moves to the next sense at zero, and the last tap ends the run. _step
// and _remaining together hold the position, from which progress() is worked out. State is updated
// before a cue goes out, and listeners are told last.
const std::vector<ResetSense> &ResetGroundingRunner::senses()
{
    // The counts must add up to kTotalThings, or progress() would not reach 1 smoothly. The first
    // count also matches the initial value of _remaining.
    static const std::vector<ResetSense> list = {
        {5, QStringLiteral("5 things you can see"), QStringLiteral("Small things count. A shadow, a corner, a color."),
         QStringLiteral("Look around you. Name five things you can see.")},
        {4, QStringLiteral("4 things you can feel"), QStringLiteral("Your feet on the floor. Fabric. The air on your skin."),
         QStringLiteral("Now four things you can feel.")},
        {3, QStringLiteral("3 things you can hear"), QStringLiteral("Near or far. The quietest one counts double."),
         QStringLiteral("Three things you can hear.")},
        {2, QStringLiteral("2 things you can smell"), QStringLiteral("Or two smells you like, from memory."),
         QStringLiteral("Two things you can smell.")},
        {1, QStringLiteral("1 thing you can taste"), QStringLiteral("Coffee, mint, or just the inside of your mouth."),
         QStringLiteral("And one thing you can taste.")},
    };
    return list;
}

QStringList ResetGroundingRunner::cues()
{
    QStringList lines;
    for (const ResetSense &sense : senses()) lines << sense.voiceLine;
    lines << QString::fromLatin1(kClosingLine);
    return lines;
}

void ResetGroundingRunner::begin()
{
    _status = GroundingStatus::running;
    _step = 0;
    _remaining = senses()[0].count;
    if (onCue) onCue(senses()[0].voiceLine);
    notifyListeners();
}

void ResetGroundingRunner::tap()
{
    if (_status != GroundingStatus::running) return;
    // With 5 remaining, four taps just count down to 1; the fifth reaches 0 and falls through to
    // the next sense.
    if (--_remaining > 0) {
        notifyListeners();
        return;
    }
    ++_step;
    const int senseCount = int(senses().size());
    if (_step < senseCount) {
        _remaining = senses()[std::size_t(_step)].count;
        if (onCue) onCue(senses()[std::size_t(_step)].voiceLine);
    } else {
        // Steps back onto the last sense, so step() and sense() still describe a real entry once
        // done. All fields are final before the callbacks run, so a begin() called from one of
        // them is not overwritten here.
        _step = senseCount - 1;
        _remaining = 0;
        _status = GroundingStatus::done;
        if (onCue) onCue(QString::fromLatin1(kClosingLine));
        if (onFinished) onFinished();
    }
    notifyListeners();
}

void ResetGroundingRunner::stop()
{
    if (_status != GroundingStatus::running) return;
    _status = GroundingStatus::idle;
    _step = 0;
    _remaining = senses()[0].count;
    notifyListeners();
}

int ResetGroundingRunner::step() const
{
    return std::clamp(_step, 0, int(senses().size()) - 1);
}

double ResetGroundingRunner::progress() const
{
    if (_status == GroundingStatus::idle) return 0;
    if (_status == GroundingStatus::done) return 1;
    // After seven taps _step is 1 and _remaining is 2: the finished sense gives 5, the current one
    // 4 - 2 = 2, and 7 / 15 is about 0.47.
    int named = 0;
    for (int i = 0; i < step(); ++i) named += senses()[std::size_t(i)].count;
    named += sense().count - _remaining;
    return double(named) / kTotalThings;
}
