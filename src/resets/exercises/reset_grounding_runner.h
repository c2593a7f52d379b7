// SPDX-License-Identifier: MIT
// The tap-driven 5-4-3-2-1 grounding exercise: five things seen, four felt, three heard, two
// smelled, one tasted, one tap each. Each new sense is asked for through onCue; the 15th tap
// speaks the closing line and reports completion. Listeners are told after begin(), after a
// stop that ran and after every tap while running.
#pragma once

#include "resets/exercises/reset_exercise.h"
#include "resets/exercises/reset_listeners.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct ResetSense {
    int count = 0; // things to name
    QString title;
    QString hint;
    QString voiceLine; // spoken when the sense begins

    bool operator==(const ResetSense &) const = default;
};

class ResetGroundingRunner : public ResetListeners
{
public:
    static constexpr const char *kClosingLine = "Well done. You are here. Tell me how you feel now.";
    static constexpr int kTotalThings = 15; // 5 + 4 + 3 + 2 + 1

    // The five senses in order.
    static const std::vector<ResetSense> &senses();
    // The five sense lines, then the closing line.
    static QStringList cues();

    // Restarts at the first sense whatever the state.
    void begin();
    // Ignored unless running.
    void tap();
    // Back to idle without a word.
    void stop();

    GroundingStatus status() const { return _status; }
    int step() const; // the current sense, 0..4
    const ResetSense &sense() const { return senses()[std::size_t(step())]; }
    int remaining() const { return _remaining; }
    // Things named so far over all 15: 0 when idle, 1 when done.
    double progress() const;

    std::function<void(const QString &line)> onCue;
    std::function<void()> onFinished;

private:
    GroundingStatus _status = GroundingStatus::idle;
    int _step = 0;
    int _remaining = 5;
};
