// SPDX-License-Identifier: MIT
// State of the timed reset player page and of the grounding page: the runner, the controls,
// the voice and ambience calls, and what the page shows, as properties. The QML pages read
// these and call the invokables; nothing here needs a window.
//
// A voice check-in holds a running reset still before its microphone opens (the pages add a
// hold to `CheckInActivity`): the page pauses where it is (no tick, tap or cue moves it on),
// its voice and ambience fall silent and keep-awake goes off. It stays paused after the
// check-in until the user resumes it from there ("Resume") or stops it. Neither Begin nor
// Resume starts anything while a check-in is open.
#pragma once

#include "platform/system/frame_ticker.h"
#include "resets/exercises/reset_grounding_runner.h"
#include "resets/player/reset_handoff.h"
#include "resets/exercises/reset_runner.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <functional>
#include <memory>
#include <optional>

class KeepAwake;
// The keep-awake the timed player switches (the system's unless a test installed one).
void setResetKeepAwakeForTest(std::shared_ptr<KeepAwake> keepAwake);

class ResetPageStateBase : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString exerciseId READ exerciseId WRITE setExerciseId NOTIFY exerciseChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY exerciseChanged)
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY exerciseChanged)
    Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY exerciseChanged)
    Q_PROPERTY(QString doneBody READ doneBody NOTIFY exerciseChanged)
    Q_PROPERTY(ResetPalette palette READ palette NOTIFY exerciseChanged)
    Q_PROPERTY(bool voiceEnabled READ voiceEnabled NOTIFY voiceChanged)
    Q_PROPERTY(QDateTime completedAt READ completedAtOrNull NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool checkInOpen READ checkInOpen NOTIFY checkInOpenChanged)
public:
    explicit ResetPageStateBase(QObject *parent = nullptr);
    ~ResetPageStateBase() override;
    void classBegin() override {}

    QString exerciseId() const { return _exercise ? _exercise->id : QString(); }
    void setExerciseId(const QString &id);
    bool loaded() const { return _exercise.has_value(); }
    QString eyebrow() const { return _exercise ? _exercise->eyebrow : QString(); }
    QString doneTitle() const { return _exercise ? _exercise->doneTitle : QString(); }
    QString doneBody() const { return _exercise ? _exercise->doneBody : QString(); }
    ResetPalette palette() const { return _exercise ? ResetPalette::forExercise(*_exercise) : ResetPalette::lightSet(); }
    bool voiceEnabled() const;
    QDateTime completedAtOrNull() const { return _completedAt.value_or(QDateTime()); }
    const std::optional<QDateTime> &completedAt() const { return _completedAt; }
    // Held still by a check-in while running; Resume goes on from there.
    bool paused() const { return _paused; }
    bool checkInOpen() const;

    // "Close this reset" and "Back to resets": pops with no result once the voice is quiet.
    Q_INVOKABLE void close();
    // "Tell me how you feel now": pops with the hand-over.
    Q_INVOKABLE void checkIn();
    Q_INVOKABLE virtual void toggleVoice();
    // The primary button: Begin, Stop, Resume (while paused), Begin again.
    Q_INVOKABLE virtual void toggleRun() = 0;
    // "Stop", also while paused: back to idle.
    Q_INVOKABLE virtual void stopRun() = 0;

    // The pop the page makes (the navigator's by default).
    std::function<void(const QVariant &)> popForTest;
    ResetHandoff handoff() const;

Q_SIGNALS:
    void exerciseChanged();
    void voiceChanged();
    void changed();
    void checkInOpenChanged();

protected:
    virtual void setUp() = 0;
    virtual QCoro::Task<> stopAudioForLeaving();
    // A check-in opens: pauses a running reset at once, then ends when the page's sound is silent.
    virtual QCoro::Task<> holdForCheckIn() = 0;
    // Begin and Resume wait for no check-in: while one is open they do nothing.
    bool startRefused() const;
    void logPaused() const;
    void pop(const QVariant &result);

    std::optional<ResetExercise> _exercise;
    std::optional<QDateTime> _completedAt;
    bool _leaving = false;
    bool _paused = false;

private:
    static QCoro::Task<> hold(QPointer<ResetPageStateBase> self);
    int _holdToken = 0;
};

class ResetPlayerState : public ResetPageStateBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString instruction READ instruction NOTIFY changed)
    Q_PROPERTY(QString countdown READ countdown NOTIFY changed)
    Q_PROPERTY(QString roundText READ roundText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString visual READ visual NOTIFY exerciseChanged)
    Q_PROPERTY(bool showCounter READ showCounter NOTIFY exerciseChanged)
    Q_PROPERTY(double level READ level NOTIFY changed)
    Q_PROPERTY(int side READ side NOTIFY changed)
    Q_PROPERTY(double edgeProgress READ edgeProgress NOTIFY changed)
    Q_PROPERTY(int activeRow READ activeRow NOTIFY changed)
    Q_PROPERTY(bool tensing READ tensing NOTIFY changed)
    Q_PROPERTY(int position READ position NOTIFY changed)
    Q_PROPERTY(bool butterflyActive READ butterflyActive NOTIFY changed)
public:
    explicit ResetPlayerState(QObject *parent = nullptr);
    ~ResetPlayerState() override;
    void componentComplete() override;

    // The runner's frame as of its last change: every change reaches the listener that keeps it,
    // so the properties read it instead of building it again.
    const ResetFrame &frame() const { return _lastFrame; }
    QString status() const;
    QString label() const { return frame().label; }
    QString instruction() const { return frame().instruction; }
    QString countdown() const { return frame().countdown; }
    QString roundText() const { return frame().roundText; }
    double progress() const { return frame().progress; }
    QString progressText() const;
    QString buttonLabel() const;
    QString visual() const;
    bool showCounter() const { return !_exercise || _exercise->visual != ResetVisual::rings; }
    double level() const;
    int side() const;
    double edgeProgress() const;
    int activeRow() const;
    bool tensing() const;
    int position() const { return side(); }
    bool butterflyActive() const;

    void toggleRun() override;
    void stopRun() override;
    void toggleVoice() override;

    FrameTicker *ticker() const { return _ticker.get(); }
    ResetRunner *runner() const { return _runner.get(); }
    bool awake() const { return _awake; }

protected:
    void setUp() override;
    QCoro::Task<> stopAudioForLeaving() override;
    QCoro::Task<> holdForCheckIn() override;

private:
    void onTick(std::chrono::microseconds elapsed);
    void onFinished();
    void setAwake(bool on);
    void tearDown();
    void pause();
    void resume();

    std::unique_ptr<FrameTicker> _ticker;
    std::unique_ptr<ResetRunner> _runner;
    int _listener = 0;
    bool _awake = false;
    ResetFrame _lastFrame;
    // The ticker counts from its last start; a resumed run adds where it was paused.
    std::chrono::microseconds _resumedFrom{0};
    std::chrono::microseconds _position{0};
};

class ResetGroundingState : public ResetPageStateBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(int remaining READ remaining NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
public:
    explicit ResetGroundingState(QObject *parent = nullptr);
    ~ResetGroundingState() override;
    void componentComplete() override;

    QString status() const;
    QString title() const;
    QString body() const;
    int step() const { return _runner.step(); }
    int remaining() const { return _runner.remaining(); }
    double progress() const { return _runner.progress(); }
    QString progressText() const;
    QString buttonLabel() const;

    // One thing named; counts only while running and not paused.
    Q_INVOKABLE void tap();
    void toggleRun() override;
    void stopRun() override;
    void toggleVoice() override;
    ResetGroundingRunner &runner() { return _runner; }

protected:
    void setUp() override;
    QCoro::Task<> holdForCheckIn() override;

private:
    ResetGroundingRunner _runner;
    int _listener = 0;
};

// "40 percent through this reset".
QString resetProgressText(double progress);
// The box dot's share of the current side, in whole-second steps of the countdown.
double resetEdgeProgress(const ResetExercise &exercise, const ResetFrame &frame);
