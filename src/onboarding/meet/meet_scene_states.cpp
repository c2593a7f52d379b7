// SPDX-License-Identifier: MIT
#include "onboarding/meet/meet_scene_states.h"

#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"
#include "onboarding/common/scene_clock.h"
#include "utils/async/async.h"

#include <QPointer>
#include <QVariantMap>

using namespace std::chrono_literals;

// Speaks a list of lines through KivoVoice while revealing them one at a time, and builds the meet
// scene's own line list. start() launches _runSpoken(), which waits the start delay, collects the
// texts and raises _revealed from the voice's callback. Lines must be set before start(), which
// componentComplete() calls once the QML properties are in.
SpeakingLinesState::SpeakingLinesState(QObject *parent) : QObject(parent) {}

SpeakingLinesState::~SpeakingLinesState()
{
    if (_started) spawn(KivoVoice::instance().stop(), "persona stop");
}

void SpeakingLinesState::setLines(const QVariantList &lines)
{
    if (_started) return; // the lines are fixed once speaking began
    _lines = lines;
    Q_EMIT linesChanged();
}

void SpeakingLinesState::start()
{
    if (_started) return;
    _started = true;
    spawn(_runSpoken(), "speaking lines");
}

QCoro::Task<> SpeakingLinesState::_runSpoken()
{
    QPointer<SpeakingLinesState> self(this);
    co_await SceneClock::sleep(std::chrono::milliseconds(_startDelayMs));
    if (!self) co_return;
    QStringList texts;
    for (const QVariant &line : _lines) texts.append(line.toMap().value(QStringLiteral("text")).toString());
    co_await KivoVoice::instance().speakSequence(texts, std::chrono::milliseconds(_gapMs), [self](int i) {
        // i counts from zero and _revealed from one, so i = 0 gives 1; a repeated or lower index
        // changes nothing.
        if (!self || i + 1 <= self->_revealed) return;
        self->_revealed = i + 1;
        Q_EMIT self->revealedChanged();
    });
    if (!self || _done) co_return;
    _done = true;
    Q_EMIT doneChanged();
    Q_EMIT finished();
}

QVariantList MeetKivoSceneState::lines()
{
    QVariantList out;
    for (std::size_t i = 0; i < persona::kMeetLines.size(); ++i) {
        // Index 0 is the title, index 1 plain, and index 2 onward muted.
        out.append(QVariantMap{{QStringLiteral("text"), QString::fromUtf8(persona::kMeetLines[i])},
                               {QStringLiteral("title"), i == 0},
                               {QStringLiteral("muted"), i >= 2}});
    }
    return out;
}

void MeetKivoSceneState::markReady()
{
    if (_ready) return;
    _ready = true;
    Q_EMIT readyChanged();
}
