// SPDX-License-Identifier: MIT
#include "onboarding/flow/onboarding_flow_state.h"

#include "ui/app_routes.h"
#include "services/analytics/analytics_service.h"
#include "services/voice/audio_recording_service.h"
#include "services/checkin/checkin_recorder.h"
#include "services/vad/speech_vad_service.h"
#include "services/voice/voice_signal_pipeline.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/diagnostics/memory_probe.h"
#include "utils/files/app_files.h"
#include "utils/files/own_files.h"
#include "utils/text/time.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

QString describe(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}

// Fills in only a missing `analyze`. It runs in the flow's constructor and again in
// saveOnboardingCaptures, where the second pass changes nothing if the first has set it; a direct
// caller of the save gets the default there. `afterSaved` may stay empty and is tested before use.
OnboardingSaveDeps completeSaveDeps(OnboardingSaveDeps deps)
{
    if (!deps.analyze) {
        deps.analyze = [](QString path, std::int64_t id) { return analyzeWavClip(std::move(path), id); };
    }
    return deps;
}

} // namespace

std::optional<QString> materializeOnboardingClip(const std::optional<QString> &source)
{
    if (!source || source->isEmpty()) return std::nullopt;
    const QFileInfo info(*source);
    if (!info.exists()) return std::nullopt;
    try {
        const QString folder = ensureAppFolder(AppFolder::voiceClips);
        const QString suffix = info.suffix();
        // QFileInfo::suffix() gives what follows the last dot, without the dot, so the dot is put
        // back: "a.b.wav" yields "wav" and then ".wav".
        const QString extension = suffix.isEmpty() ? QStringLiteral(".opus") : u'.' + suffix;
        // Answers saved within one millisecond would share a name: take the next free one.
        for (std::int64_t stamp = Clock::nowMs();; ++stamp) {
            const QString target = folder + QStringLiteral("/onboarding_") + QString::number(stamp) + extension;
            // False moves on to the next stamp: with 1000 and 1001 taken, the copy becomes
            // onboarding_1002. An exception ends the loop through the catch below.
            if (copyToNewFile(*source, target)) return target;
        }
    } catch (const std::exception &e) {
        logWarning("⚠️", "onboarding", QStringLiteral("clip copy failed, keeping the recording: %1").arg(QString::fromUtf8(e.what())));
        // The caller still gets a usable path, but the check-in then points at the original
        // recording instead of a copy in the voice clips folder.
        return *source;
    }
}

// Both parameters are taken by value, so they live in the coroutine's frame and stay valid across
// the awaits even if the flow that passed them is destroyed. Answers are saved strictly one at a
// time, and one that fails does not stop the rest.
QCoro::Task<CaptureSaveReport> saveOnboardingCaptures(std::vector<OnboardingCapture> captures, OnboardingSaveDeps deps)
{
    deps = completeSaveDeps(std::move(deps));
    CheckInRecorderDeps recorderDeps;
    recorderDeps.repository = deps.repository;
    CheckInRecorder recorder(recorderDeps);
    // An answer has no session: no frames, so no qualification; and no shell is there yet.
    CheckInSaveSteps steps;
    steps.qualification = CheckInSaveSteps::Qualification::none;
    steps.notifyIntervention = false;
    steps.announce = false;
    CaptureSaveReport report;
    for (const OnboardingCapture &capture : captures) {
        // An answer skipped here leaves no entry in the report, so report indexes need not match
        // those of `captures`.
        if (!capture.clipPath || capture.clipPath->isEmpty()) continue;
        SavedCapture saved{.label = capture.label};
        // None when the file has gone missing. The answer is still handed to the recorder with its
        // transcript, but without a clip or an analysis.
        saved.clip = materializeOnboardingClip(capture.clipPath);
        CheckInRecording recording;
        recording.description = capture.transcript.trimmed();
        recording.clipPath = saved.clip;
        // Shared with the analysis callback so that its signals can still be read here after the
        // recorder has taken the recording.
        auto signals = std::make_shared<std::optional<VoiceSignals>>();
        if (saved.clip) {
            // The analysis is given id 0 because the row has no id yet; the real one is filled in
            // on the report's copy after the save.
            recording.features = [analyze = deps.analyze, path = *saved.clip, signals]() -> QCoro::Task<std::optional<VoiceSignals>> {
                *signals = co_await analyze(path, 0);
                co_return std::optional<VoiceSignals>(*signals);  // a copy: QCoro moves from an lvalue
            };
        }
        const CheckInSaveResult result = co_await recorder.save(std::move(recording), steps);
        if (result.saved()) {
            saved.id = result.id;
            saved.signals = *signals;
            if (saved.signals) saved.signals->observationId = result.id;
        }
        // Once a row is stored only an analysis error counts, otherwise the save error does.
        // Example: row 7 is stored but its analysis throws, so the entry has id 7 and an error,
        // `saved` stays false and the total does not grow.
        if (const std::exception_ptr error = result.saved() ? result.featuresError : result.error) {
            saved.error = describe(error);
            logLine(result.saved() ? LogLevel::warning : LogLevel::critical, "❌", "onboarding", QStringLiteral("failed to save capture \"%1\": %2").arg(capture.label, *saved.error));
        } else {
            saved.saved = true;
            ++report.saved;
        }
        // Depends on the row being stored, not on the answer being counted, so a row without
        // features triggers it too. It is awaited before the next answer starts.
        if (result.saved() && deps.afterSaved) co_await deps.afterSaved();
        report.captures.push_back(std::move(saved));
    }
    co_return report;
}

OnboardingFlowState::OnboardingFlowState(QObject *parent) : OnboardingFlowState(OnboardingFlowDeps{}, parent) {}

OnboardingFlowState::OnboardingFlowState(OnboardingFlowDeps deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _state(new OnboardingState(this))
{
    _recorder = _deps.recorder ? _deps.recorder : std::make_shared<AudioRecordingService>();
    if (!_deps.track) {
        _deps.track = [](const QString &event, Json props) { AnalyticsService::instance().track(event, std::move(props)); };
    }
    if (!_deps.markDone) _deps.markDone = [](MarkOnboardingOptions options) { return markOnboardingDone(options); };
    if (!_deps.warmup) {
        _deps.warmup = []() -> QCoro::Task<> {
            co_await SpeechVadService::instance().initializeFromAssets();
            MemoryProbe::log("after VAD load");
        };
    }
    _deps.save = completeSaveDeps(std::move(_deps.save));
}

OnboardingFlowState::~OnboardingFlowState() = default;

QString OnboardingFlowState::stepName() const
{
    switch (_step) {
    case Step::meet: return QStringLiteral("meet");
    case Step::email: return QStringLiteral("email");
    case Step::mic: return QStringLiteral("mic");
    case Step::convo: return QStringLiteral("convo");
    }
    return {};
}

void OnboardingFlowState::start()
{
    // Must come before any move: _goto refuses to act until `_started` is set.
    if (_started) return;
    _started = true;
    _deps.track(QStringLiteral("onboarding_started"), Json::object());
    spawn(_warmupAsr(), "onboarding warm-up");
    _build();
}

QCoro::Task<> OnboardingFlowState::_warmupAsr()
{
    // A local copy keeps the callable alive while it is suspended. Nothing after the await touches
    // the flow, and a failed warm-up is only logged.
    const auto warmup = _deps.warmup;
    try {
        co_await warmup();
    } catch (...) {
        logWarning("❌", "onboarding", QStringLiteral("VAD warmup failed: ") + describe(std::current_exception()));
    }
}

void OnboardingFlowState::sceneCallback(int fromStep, const QString &what)
{
    // Example: email is step 1, and its first "done" moves to mic, step 2. A second "done" still
    // carries 1, no longer matches and is dropped.
    if (_finishing || fromStep != stepIndex()) return;
    switch (_step) {
    case Step::meet:
        if (what == QLatin1String("next")) _goto(Step::email);
        break;
    case Step::email:
        if (what == QLatin1String("done")) {
            _goto(Step::mic);
        } else if (what == QLatin1String("restored")) {
            spawn(_finishRestore(), "onboarding restore finish");
        }
        break;
    case Step::mic:
        if (what == QLatin1String("done")) _goto(Step::convo);
        break;
    case Step::convo:
        if (what == QLatin1String("finish")) spawn(_finishConversation(), "onboarding finish");
        break;
    }
}

void OnboardingFlowState::_goto(Step step)
{
    // Moves go forward only; the current step or an earlier one is refused.
    if (!_started || _finishing || static_cast<int>(step) <= stepIndex()) return;
    _step = step;
    Q_EMIT stepChanged();
    _build();
}

void OnboardingFlowState::_build()
{
    ++_builds;
    Q_EMIT buildRequested(stepIndex());
}

void OnboardingFlowState::_beginFinishing()
{
    _finishing = true;
    Q_EMIT finishingChanged();
}

QCoro::Task<> OnboardingFlowState::_finishConversation()
{
    // No await separates this test from setting the flag, so a second call finds it set and leaves
    // without saving the answers twice.
    if (_finishing) co_return;
    _beginFinishing();
    QPointer<OnboardingFlowState> self(this);
    // Copied, like the guarded pointer above, because the flow may be destroyed during the awaits
    // below; from there on only locals are used.
    const OnboardingFlowDeps deps = _deps;
    // The first run is over as soon as an answer is stored: the markers follow it at once, so
    // neither the flow going nor the app quitting mid-save brings onboarding back over it.
    auto markersWritten = std::make_shared<bool>(false);
    OnboardingSaveDeps save = deps.save;
    // Runs after each stored answer but stops writing once a write has succeeded. If the write
    // throws after the first answer, the flag stays false and the second answer tries again; if
    // every try fails, _finishOnboarding makes a last one.
    save.afterSaved = [markDone = deps.markDone, markersWritten]() -> QCoro::Task<> {
        if (*markersWritten) co_return;
        try {
            co_await markDone(MarkOnboardingOptions{});
            *markersWritten = true;
        } catch (...) {
            logCritical("❌", "onboarding", QStringLiteral("markOnboardingDone failed: ") + describe(std::current_exception()));
        }
    };
    // The answers are copied into the call's parameter before it first suspends, so later changes
    // to the holder do not reach this save.
    const CaptureSaveReport report = co_await saveOnboardingCaptures(_state->captures(), std::move(save));
    if (report.saved > 0) deps.track(QStringLiteral("onboarding_logs_saved"), Json{{"count", report.saved}});
    co_await _finishOnboarding(self, deps, MarkOnboardingOptions{}, Json::object(), *markersWritten);
}

QCoro::Task<> OnboardingFlowState::_finishOnboarding(QPointer<OnboardingFlowState> self, OnboardingFlowDeps deps,
                                                     MarkOnboardingOptions options, Json completedProps, bool markersWritten)
{
    // Still false when no answer was stored, so a conversation without any saved answer also ends
    // the first run here. A failure is logged and does not hold back the completion event or the
    // hand-over.
    if (!markersWritten) {
        try {
            co_await deps.markDone(options);
        } catch (...) {
            logCritical("❌", "onboarding", QStringLiteral("markOnboardingDone failed: ") + describe(std::current_exception()));
        }
    }
    deps.track(QStringLiteral("onboarding_completed"), std::move(completedProps));
    if (!self) co_return;
    self->_goToShell();
}

QCoro::Task<> OnboardingFlowState::_finishRestore()
{
    if (_finishing) co_return;
    _beginFinishing();
    // No answers are saved on this path, so no marker write has been tried yet and `false` makes
    // _finishOnboarding do it. The dependencies are copied into its parameters, which lets it
    // finish without the flow.
    co_await _finishOnboarding(QPointer<OnboardingFlowState>(this), _deps, MarkOnboardingOptions{.coachmark = false},
                               Json{{"via", "restore"}}, false);
}

void OnboardingFlowState::_goToShell()
{
    Navigator::instance().replaceAll(AppRoutes::mainShell());
}
