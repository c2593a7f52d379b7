// SPDX-License-Identifier: MIT
// One voice check-in from start to finish: opens a live voice session, keeps the display awake,
// reports recording to the host window (compact while open), shows the live markers, ends on
// End, on the host's "stop" or at 45 minutes, saves the check-in through the check-in recorder
// (the row and what is derived from it in one transaction), and closes. Phases: opening →
// listening → processing → captured, or error (a failed start, which closes after a moment; a
// save that failed or lost part of the check-in, or a microphone lost mid-session, with the
// reason: that one stays until the user dismisses it, and is posted to `CheckInNotice` so the
// Today list still says it afterwards). A lost microphone ends the session as End does (one
// replaced by another goes on, and the listening panel says through which), and so does the
// deletion of the install by another process (InstallLoss): that save fails, saying why, and a
// start that failed for it closes without a microphone message.
//
// Life: construct, `open()`, the view calls `firstFrameDrawn()` once it has been drawn; the
// close action runs when the check-in is over and the owner then calls `dispose()`. From
// `open()` to `dispose()` the check-in is open in `CheckInActivity`; the session starts only
// once its holds have quieted the app's own sound. A session
// whose start is still running at dispose is cancelled and released by that start. Loop-affine.
#pragma once

#include "platform/system/keep_awake.h"
#include "services/checkin/checkin_recorder.h"
#include "services/voice/voice_session.h"
#include "utils/async/async.h"
#include "widgets/shell/check_in_store.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct VoiceCheckInDeps {
    std::shared_ptr<IVoiceSession> session;
    std::shared_ptr<CheckInStore> store;  // the frame baseline's snapshots
    // The save (the repository, the change signal, the saved action, the notification, …).
    CheckInRecorderDeps save;
    std::function<void()> closeAction;
    std::shared_ptr<KeepAwake> keepAwake;
    // The three models leave memory. Default: speaker gate, affect model, speech activity.
    std::function<void()> unloadModels;
    // Default: a QCoro timer.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
    // What the check-in lost, for the Today list. Default: `CheckInNotice::instance().post`.
    std::function<void(const QString &text)> postNotice;
};

class VoiceCheckInOverlayState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedTextNow NOTIFY changed)
    Q_PROPERTY(QString latestWindowLabel READ latestWindowLabelNow NOTIFY changed)
    Q_PROPERTY(QVariantList markerRows READ markerRows NOTIFY changed)
    Q_PROPERTY(QVariantList waveHeights READ waveHeights NOTIFY changed)
    Q_PROPERTY(QString waveTone READ waveToneNow NOTIFY changed)
    Q_PROPERTY(bool anotherSpeaker READ anotherSpeaker NOTIFY changed)
    Q_PROPERTY(bool awaitingDismissal READ awaitingDismissal NOTIFY changed)
    Q_PROPERTY(QString inputNotice READ inputNotice NOTIFY changed)

public:
    enum class Phase {
        opening,
        listening,
        processing,
        captured,
        error
    };

    static constexpr std::chrono::seconds kSessionCap{2700};
    static constexpr std::chrono::milliseconds kFinishDelay{32};
    static constexpr std::chrono::milliseconds kCapturedHold{1200};
    static constexpr std::chrono::milliseconds kErrorHold{1400};
    static constexpr std::int64_t kMinSpeechMs = 1500;
    static inline const QString kStartFailureText = QStringLiteral("Microphone permission required.");
    static inline const QString kNoMicrophoneText = QStringLiteral("No microphone found. Connect one and try again.");
    static inline const QString kMicrophoneStoppedSavedText =
        QStringLiteral("The microphone stopped. Your check-in was saved up to that moment.");
    static inline const QString kMicrophoneStoppedUnsavedText =
        QStringLiteral("The microphone stopped before Velsa heard enough to save a check-in.");
    static inline const QString kSaveIncompleteText = QStringLiteral("Your check-in was saved, but not all of it could be stored.");
    static inline const QString kSaveFailedText = QStringLiteral("Your check-in could not be saved.");
    static inline const QString kSaveFailedNoSpaceText = QStringLiteral("Your check-in could not be saved — the disk is full.");
    static inline const QString kSaveFailedDamagedText =
        QStringLiteral("Your check-in could not be saved — Velsa's database is damaged.");
    static inline const QString kSaveFailedLostText =
        QStringLiteral("Your check-in could not be saved — your Velsa data was deleted outside this window.");
    static inline const QString kSavedWithoutClipText = QStringLiteral("Your check-in was saved without its recording.");
    static inline const QString kSavedWithoutClipNoSpaceText =
        QStringLiteral("Your check-in was saved without its recording — the disk is full.");
    // "%1": the input device's label.
    static inline const QString kNowListeningThroughText = QStringLiteral("Now listening through %1");

    // What the error phase says after a save: why it was not saved, or what it was saved
    // without; else, after a lost microphone, that it stopped; empty for a whole save and for
    // too little speech.
    static QString saveNoticeText(const CheckInSaveResult &result, bool microphoneLost = false);

    explicit VoiceCheckInOverlayState(VoiceCheckInDeps deps, QObject *parent = nullptr);
    ~VoiceCheckInOverlayState() override;

    // The opening steps: listeners, baseline load, keep-awake, ticker, stop request, host reports.
    void open();
    // Starts the live session (once), as soon as the overlay's first frame has been drawn.
    Q_INVOKABLE void firstFrameDrawn();
    // The end and close buttons; safe to call any number of times. On a notice that waits for
    // the user, it dismisses it, and on "Got it" it closes without the rest of the hold.
    Q_INVOKABLE void endSession();
    Q_INVOKABLE void expandMonitoring();
    Q_INVOKABLE void collapseMonitoring();
    void dispose();

    Phase phase() const { return _phase; }
    QString phaseName() const;
    QString errorText() const { return _errorText; }
    bool expanded() const { return _expanded; }
    bool mounted() const { return _mounted; }
    // The error phase shows a notice that stays until dismissed.
    bool awaitingDismissal() const { return _awaitingDismissal; }
    // Where the listening goes on after the input device changed under it; empty before.
    QString inputNotice() const { return _inputNotice; }
    // Time since the session start; the first read takes the start.
    std::chrono::milliseconds elapsed();
    QString elapsedTextNow();
    QString latestWindowLabelNow() const;
    QVariantList markerRows() const;
    QVariantList waveHeights() const;
    QString waveToneNow() const;
    bool anotherSpeaker() const;
    const std::optional<BaselineSet> &frameBaseline() const { return _frameBaseline; }

    QCoro::Task<> _start();
    QCoro::Task<> _endSession();
    // True when a check-in was saved (whole or not: the error text then says what is missing).
    QCoro::Task<bool> _finishSession();
    void _onChange();
    void _onLiveFrame();
    // One ticker step: a rebuild, or the end at the cap.
    void _tick();

Q_SIGNALS:
    // Rebuild.
    void changed();

private:
    QCoro::Task<std::optional<BaselineSet>> _loadBaseline();
    void _setPhase(Phase phase);

    VoiceCheckInDeps _deps;
    std::shared_ptr<IVoiceSession> _voiceCtrl;
    Phase _phase = Phase::opening;
    QString _errorText;
    bool _finishing = false;
    bool _ended = false;
    bool _expanded = false;
    std::optional<QDateTime> _sessionStart;
    QTimer _ticker;
    std::optional<QDateTime> _markersChangedAt;
    QString _markerSignature;
    std::optional<BaselineSet> _frameBaseline;
    SharedRequest<std::optional<BaselineSet>> _baselineLoad{true};

    // The hold of the captured phase; ended by its timer or by the close button.
    struct CapturedHold {
        bool over = false;
        Waiters waiters;
        void end()
        {
            if (over) return;
            over = true;
            waiters.wakeAll();
        }
    };
    std::shared_ptr<CapturedHold> _capturedHold;

    bool _microphoneLost = false;
    QString _inputNotice;
    bool _awaitingDismissal = false;
    // Shared with the waiting finish, which may outlive this object.
    std::shared_ptr<Waiters> _dismissal = std::make_shared<Waiters>();

    bool _mounted = false;
    bool _started = false;       // firstFrameDrawn ran
    bool _startPending = false;  // the session's start is being awaited
    int _stopToken = 0;
};
