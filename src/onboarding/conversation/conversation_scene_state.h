// SPDX-License-Identifier: MIT
// The onboarding conversation, without a window: Kivo speaks a bridge line and three
// questions, the user answers each out loud (one AnswerCapture over the flow's recorder), each
// answer becomes an OnboardingCapture, and after the closing line "See my results" asks the
// flow to save them (`finishRequested`, once). Every wait runs on SceneClock; the persona is
// KivoVoice::instance(). Releasing the scene cancels its timers, discards a running recording
// and stops the persona. Loop-affine.
#pragma once

#include "onboarding/conversation/answer_capture.h"
#include "onboarding/persona/kivo_orb.h"
#include "onboarding/flow/onboarding_state.h"
#include "onboarding/common/scene_clock.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class AudioRecordingService;

// The conversation's turns as a list model (roles "kind", "text") so a list view grows in place.
class ConversationTurnModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the conversation")
public:
    enum class Kind {
        Kivo,
        User,
        UserListening
    };
    Q_ENUM(Kind)
    struct Turn {
        Kind kind;
        QString text; // empty for the listening turn
        bool operator==(const Turn &) const = default;
    };
    enum Role {
        KindRole = Qt::UserRole + 1,
        TextRole
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Turn> &turns() const { return _turns; }
    void append(Turn turn);
    void removeLast();

private:
    std::vector<Turn> _turns;
};

class ConversationSceneState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // A `RecorderSource` (the flow); without one the scene makes its own recorder.
    Q_PROPERTY(QObject *recorderSource READ recorderSource WRITE setRecorderSource NOTIFY inputsChanged)
    Q_PROPERTY(OnboardingState *onboardingState READ onboardingState WRITE setOnboardingState NOTIFY inputsChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(ConversationTurnModel *turnModel READ turnModel CONSTANT)
    Q_PROPERTY(int answerCount READ answerCount NOTIFY answerCountChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY phaseChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY phaseChanged)
    // What the progress dots show, for assistive technology: "Answered 1 of 3".
    Q_PROPERTY(QString progressName READ progressName NOTIFY answerCountChanged)
    Q_PROPERTY(bool micTappable READ micTappable NOTIFY phaseChanged)
    Q_PROPERTY(KivoOrbState::Value orbState READ orbState NOTIFY phaseChanged)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)

public:
    enum class Phase {
        Typing,
        Speaking,
        AwaitUser,
        Listening,
        Transcribing,
        Done
    };
    Q_ENUM(Phase)
    using TurnKind = ConversationTurnModel::Kind;
    using Turn = ConversationTurnModel::Turn;

    static constexpr std::chrono::milliseconds kTyping{450};
    static constexpr std::chrono::milliseconds kAfterCommit{350};
    static constexpr std::chrono::milliseconds kAutoStop{45000};
    static constexpr int kQuestions = 3;

    explicit ConversationSceneState(QObject *parent = nullptr);
    ~ConversationSceneState() override;

    QObject *recorderSource() const { return _recorderSource; }
    void setRecorderSource(QObject *source);
    // For C++ callers: the recorder itself (wins over a source).
    void setRecorder(std::shared_ptr<AudioRecordingService> recorder) { _recorder = std::move(recorder); }
    OnboardingState *onboardingState() const { return _onboarding; }
    void setOnboardingState(OnboardingState *state);
    // Tests script the capture; set before `start`.
    void setCaptureFactory(AnswerCapture::Factory factory) { _captureFactory = std::move(factory); }
    // The factory of scenes created without one (scenes made by QML in tests); empty restores
    // the live capture.
    static void setDefaultCaptureFactoryForTest(AnswerCapture::Factory factory);

    Phase phase() const { return _phase; }
    ConversationTurnModel *turnModel() { return &_turns; }
    const std::vector<Turn> &turns() const { return _turns.turns(); }
    int scriptIndex() const { return _scriptIndex; }
    int answerCount() const { return _answerCount; }
    bool finishing() const { return _finishing; }
    bool loaded() const { return true; }
    QString statusLine() const;
    QString hint() const;
    QString progressName() const;
    bool micTappable() const { return _phase == Phase::AwaitUser || _phase == Phase::Listening; }
    KivoOrbState::Value orbState() const;
    // The capture is recording an answer (its start gave true and no stop has begun).
    bool answerRecording() const { return _recording; }
    // A step waits on something other than the scene clock (the clip probe at the start, or
    // the capture starting or stopping).
    bool busyOffClock() const { return _preparing || _tapBusy || _captureBusy; }

    static QString _captureLabel(int n);
    static QString phaseName(Phase phase);

    // Starts the conversation once (the view calls it when shown).
    void start();
    // Ends the scene as a release does: timers, recording and persona stop. Later calls do nothing.
    void release();

    Q_INVOKABLE void tapMic();
    Q_INVOKABLE void seeResults() { _onSeeResults(); }

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void inputsChanged();
    void phaseChanged();
    void answerCountChanged();
    void finishingChanged();
    // "See my results": the flow saves the answers; emitted once.
    void finishRequested();
    // The list should move to its end after the next frame.
    void scrollToBottomRequested();

private:
    QCoro::Task<> _prepareThenBegin();
    void _speakBridgeThenBegin();
    QCoro::Task<> _speakLine(QString line, bool bridge);
    void _startNextKivoTurn();
    QCoro::Task<> _tapMic();
    QCoro::Task<> _stopAndCommit();
    QCoro::Task<> _commitUserTurn(QString transcript, std::optional<QString> clipPath);
    void _prewarmRestOnce();
    void _onSeeResults();
    void _finish() { _setPhase(Phase::Done); }
    void _setPhase(Phase phase);
    void _appendTurn(Turn turn);
    void _scrollToBottom() { Q_EMIT scrollToBottomRequested(); }
    // Cancels, then disposes, keeping the capture (and its recorder) alive until the cancel ends.
    static QCoro::Task<> _releaseCapture(std::shared_ptr<AnswerCapture> capture);

    QPointer<QObject> _recorderSource;
    std::shared_ptr<AudioRecordingService> _recorder;
    QPointer<OnboardingState> _onboarding;
    AnswerCapture::Factory _captureFactory;
    std::shared_ptr<AnswerCapture> _voice;

    Phase _phase = Phase::Typing;
    ConversationTurnModel _turns;
    int _scriptIndex = 0;
    int _answerCount = 0;
    SceneTimer _typingTimer;
    SceneTimer _autoStopTimer;
    bool _finishing = false;
    bool _prewarmedRest = false;

    bool _started = false;
    bool _mounted = false;
    bool _preparing = false;
    // A tap's own steps (the persona stop, the capture start) are under way: taps are ignored.
    bool _tapBusy = false;
    // A start or stop of the capture is under way; on a release, that step ends the capture.
    bool _captureBusy = false;
    bool _recording = false;
};
