// SPDX-License-Identifier: MIT
// The first run: meet → email → mic → convo, then the main shell alone (or email → shell
// after a restore). The flow owns the answers holder, its own recorder (handed to the scenes
// as a RecorderSource) and its own repository. It acts only on the current step's callbacks,
// so a second tap on a scene that is fading out does nothing.
#pragma once

#include "data/health_items_repository.h"
#include "models/voice_signals.h"
#include "onboarding/flow/onboarding_state.h"
#include "utils/text/json.h"
#include "utils/files/marker_files.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioRecordingService;

// What saving the answers needs; every field has a working default.
struct OnboardingSaveDeps {
    HealthItemsRepository repository;
    // The clip analysis; default analyzeWavClip.
    std::function<QCoro::Task<std::optional<VoiceSignals>>(QString path, std::int64_t observationId)> analyze;
    // Awaited after each answer that was stored (the flow writes the first-run markers then).
    std::function<QCoro::Task<>()> afterSaved;
};

// One answer after saving: `id` is 0 and `error` set when it failed before a row was stored.
struct SavedCapture {
    QString label;
    std::optional<QString> clip;  // the copy the check-in points at
    std::int64_t id = 0;
    std::optional<VoiceSignals> signals;
    bool saved = false;
    std::optional<QString> error;
};

struct CaptureSaveReport {
    int saved = 0;
    std::vector<SavedCapture> captures;  // the answers that had a clip, in order
};

// Copies an answer's clip to documents/voice_clips as "onboarding_<epoch ms><ext>" (".opus"
// without an extension). None for no source or a missing file; the source itself when the
// folder or the copy fails.
std::optional<QString> materializeOnboardingClip(const std::optional<QString> &source);

// The saving steps: each answer with a clip, one after another, gets a copied clip and is saved
// by the check-in recorder: the row with, when the analysis gives signals, its feature row, in
// one transaction (no frames, qualification, notification or change notice: an answer has no
// session). A failing answer is logged with its label and not counted: a failed save stores
// nothing (its copy deleted), a failed analysis leaves the row without features.
QCoro::Task<CaptureSaveReport> saveOnboardingCaptures(std::vector<OnboardingCapture> captures, OnboardingSaveDeps deps);

struct OnboardingFlowDeps {
    std::shared_ptr<AudioRecordingService> recorder;  // default: a new one over the microphone
    OnboardingSaveDeps save;
    // The speech-activity warm-up; default: the detector's assets, then a memory probe line.
    std::function<QCoro::Task<>()> warmup;
    // Usage events (engagement tier); default AnalyticsService.
    std::function<void(const QString &event, Json props)> track;
    // The first-run markers; default markOnboardingDone.
    std::function<QCoro::Task<>(MarkOnboardingOptions)> markDone;
};

class OnboardingFlowState : public QObject, public QQmlParserStatus, public RecorderSource
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int step READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(OnboardingState *onboardingState READ onboardingState CONSTANT)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)

public:
    enum class Step {
        meet,
        email,
        mic,
        convo
    };

    explicit OnboardingFlowState(QObject *parent = nullptr);
    explicit OnboardingFlowState(OnboardingFlowDeps deps, QObject *parent = nullptr);
    ~OnboardingFlowState() override;

    Step step() const { return _step; }
    int stepIndex() const { return static_cast<int>(_step); }
    QString stepName() const;
    OnboardingState *onboardingState() const { return _state; }
    bool finishing() const { return _finishing; }
    bool loaded() const { return true; }
    std::shared_ptr<AudioRecordingService> sharedRecorder() const override { return _recorder; }
    // The scene step currently built (tests).
    int builds() const { return _builds; }

    // Tracks "onboarding_started" and starts the warm-up; once (QML calls it on creation).
    void start();

    // A scene's callback; `fromStep` is the step the scene was built for. Acted on only while
    // that step is current and the flow has not begun to finish:
    //   meet "next", email "done", mic "done" move on; email "restored" finishes through the
    //   restore path; convo "finish" saves the answers and finishes.
    Q_INVOKABLE void sceneCallback(int fromStep, const QString &what);

    // The steps themselves (public so the state can be driven without a window).
    QCoro::Task<> _finishConversation();
    QCoro::Task<> _finishRestore();
    static std::optional<QString> _materializeWav(const std::optional<QString> &source)
    {
        return materializeOnboardingClip(source);
    }

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void stepChanged();
    void finishingChanged();
    // The view builds the current step's scene (emitted by each move, after stepChanged).
    void buildRequested(int step);

private:
    void _goto(Step step);
    void _build();
    QCoro::Task<> _warmupAsr();
    // The markers, "onboarding_completed" and the hand-over; the first two whatever becomes of
    // the flow meanwhile (`self` gone: no hand-over).
    static QCoro::Task<> _finishOnboarding(QPointer<OnboardingFlowState> self, OnboardingFlowDeps deps,
                                           MarkOnboardingOptions options, Json completedProps, bool markersWritten);
    void _goToShell();
    void _beginFinishing();

    OnboardingFlowDeps _deps;
    std::shared_ptr<AudioRecordingService> _recorder;
    OnboardingState *_state;
    Step _step = Step::meet;
    bool _started = false;
    bool _finishing = false;
    int _builds = 0;
};
