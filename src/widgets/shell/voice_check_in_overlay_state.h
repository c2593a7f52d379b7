// SPDX-License-Identifier: MIT
// One voice check-in from start to finish: opens a live voice session, keeps the display awake,
// reports recording to the host window (compact while open), shows the live markers, ends on
// End, on the host's "stop" or at 45 minutes, saves the check-in and what is derived from it in
// a fixed order, and closes. Phases: opening → listening → processing → captured, or error.
//
// Life: construct, `open()`, the view calls `firstFrameDrawn()` once it has been drawn; the
// close action runs when the check-in is over and the owner then calls `dispose()`. A session
// whose start is still running at dispose is cancelled and released by that start. Loop-affine.
#pragma once

#include "platform/keep_awake.h"
#include "services/analytics/analytics_service.h"
#include "services/voice_session.h"
#include "utils/async.h"
#include "widgets/shell/check_in_store.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LogChangeBus;

struct VoiceCheckInDeps {
    std::shared_ptr<IVoiceSession> session;
    std::shared_ptr<CheckInStore> store;
    LogChangeBus *changeBus = nullptr;  // outlives the overlay
    std::function<void()> closeAction;
    std::function<void(std::int64_t observationId)> savedAction;
    std::shared_ptr<KeepAwake> keepAwake;
    // Shows the intervention notification; its errors are ignored. Default: the notification service.
    std::function<QCoro::Task<>(QString text, std::int64_t observationId, std::optional<QString> resetExerciseId)> fireIntervention;
    // Not awaited. Default: the process's baseline cache.
    std::function<void()> refreshBaselines;
    // The three models leave memory. Default: speaker gate, affect model, speech activity.
    std::function<void()> unloadModels;
    // Default: the usage-event service.
    std::function<void(const QString &event, Json props, AnalyticsTier tier)> track;
    // An unexpected error for crash capture. Default: through `spawn`'s error handler.
    std::function<void(std::exception_ptr error)> reportError;
    // Default: a QCoro timer.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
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

public:
    enum class Phase { opening, listening, processing, captured, error };

    static constexpr std::chrono::seconds kSessionCap{2700};
    static constexpr std::chrono::milliseconds kFinishDelay{32};
    static constexpr std::chrono::milliseconds kCapturedHold{1200};
    static constexpr std::chrono::milliseconds kErrorHold{1400};
    static constexpr std::int64_t kMinSpeechMs = 1500;
    static inline const QString kStartFailureText = QStringLiteral("Microphone permission required.");
    static inline const QString kSaveIncompleteText = QStringLiteral("Your check-in was saved, but not all of it could be stored.");

    explicit VoiceCheckInOverlayState(VoiceCheckInDeps deps, QObject *parent = nullptr);
    ~VoiceCheckInOverlayState() override;

    // The opening steps: listeners, baseline load, keep-awake, ticker, stop request, host reports.
    void open();
    // Starts the live session (once), as soon as the overlay's first frame has been drawn.
    Q_INVOKABLE void firstFrameDrawn();
    // The end and close buttons; safe to call any number of times.
    Q_INVOKABLE void endSession() { spawn(_endSession(), "voice-checkin-end"); }
    Q_INVOKABLE void expandMonitoring();
    Q_INVOKABLE void collapseMonitoring();
    void dispose();

    Phase phase() const { return _phase; }
    QString phaseName() const;
    QString errorText() const { return _errorText; }
    bool expanded() const { return _expanded; }
    bool mounted() const { return _mounted; }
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

    bool _mounted = false;
    bool _started = false;       // firstFrameDrawn ran
    bool _startPending = false;  // the session's start is being awaited
    int _stopToken = 0;
};
