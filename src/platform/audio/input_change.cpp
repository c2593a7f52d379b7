// SPDX-License-Identifier: MIT
#include "platform/audio/input_change.h"

namespace {
// Decides what a change of a recording's input means and words it for people.
// describeInputChange() asks decideInputChange() again about the same change, so the text and the
// action agree. Both ignore and goOn imply that `to` is set, which the goOn texts rely on when
// they dereference it.
QString quoted(const InputSource &source)
{
    return QStringLiteral("\"%1\"").arg(source.label.isEmpty() ? source.id : source.label);
}
} // namespace

InputChangeAction decideInputChange(const InputChange &change)
{
    if (change.to && change.to->id == change.from.id) return InputChangeAction::ignore;
    // A monitor is refused only as the replacement for an input that is gone. A move to a monitor
    // while the old input is still present goes on; the same move with fromGone set ends the
    // recording.
    if (change.to && (!change.to->monitor || !change.fromGone)) return InputChangeAction::goOn;
    return InputChangeAction::end;
}

QString describeInputChange(const InputChange &change)
{
    const QString from = quoted(change.from);
    switch (decideInputChange(change)) {
    case InputChangeAction::ignore: return QStringLiteral("input %1 is back").arg(from);
    case InputChangeAction::goOn:
        if (change.fromGone) return QStringLiteral("input %1 went away and the sound server moved its stream to %2 — listening on through %2").arg(from, quoted(*change.to));
        return QStringLiteral("the sound server moved the stream from input %1 to %2 — listening on through %2").arg(from, quoted(*change.to));
    case InputChangeAction::end:
        if (!change.to && !change.fromGone) return QStringLiteral("the sound server ended the stream of input %1 — the microphone stopped").arg(from);
        if (!change.to) return QStringLiteral("input %1 went away and no other input took its stream — the microphone stopped").arg(from);
        return QStringLiteral("input %1 went away and the sound server moved its stream to %2, a monitor of an output, not a microphone — the microphone stopped")
            .arg(from, quoted(*change.to));
    }
    return {};
}
