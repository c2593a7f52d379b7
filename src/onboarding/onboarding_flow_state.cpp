// SPDX-License-Identifier: MIT
#include "onboarding/onboarding_flow_state.h"

#include "app/app_routes.h"
#include "services/analytics/analytics_service.h"
#include "services/audio_recording_service.h"
#include "services/vad/speech_vad_service.h"
#include "services/voice_signal_pipeline.h"
#include "ui/navigator.h"
#include "utils/async.h"
#include "utils/log.h"
#include "utils/memory_probe.h"
#include "utils/file_modes.h"
#include "utils/paths.h"
#include "utils/time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

// Drives the onboarding steps and stores what was recorded on the way. start() launches the
// warm-up and builds the first scene; scenes answer through sceneCallback(), which either moves
// _step forward or starts one of two finishing coroutines. The conversation finish first saves the
// captures by copying a clip, inserting its observation and applying the analysed signals, while
// the restore finish skips saving. Both then mark onboarding done, track completion and replace
// the navigation stack with the shell. _finishing blocks further steps once either has begun.
QString describe(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}

OnboardingSaveDeps completeSaveDeps(OnboardingSaveDeps deps)
{
    if (!deps.analyze) {
        deps.analyze = [](QString path, std::int64_t id) { return analyzeWavClip(std::move(path), id); };
    }
    return deps;
}

} // namespace

// Returns the path to store: nullopt without an existing source file, the new copy on success, or
// the original path if the copy fails, so a recording is not lost to a failed copy.
std::optional<QString> materializeOnboardingClip(const std::optional<QString> &source)
{
    if (!source || source->isEmpty()) return std::nullopt;
    const QFileInfo info(*source);
    if (!info.exists()) return std::nullopt;
    try {
        const QString folder = AppPaths::ensurePrivateDir(AppPaths::documentsFile(QStringLiteral("voice_clips")));
        const QString suffix = info.suffix();
        const QString extension = suffix.isEmpty() ? QStringLiteral(".opus") : u'.' + suffix;
        // Answers saved within one millisecond would share a name: take the next free one.
        std::int64_t stamp = Clock::nowMs();
        QString target;
        // If stamp 1000 is taken, the loop tries 1001 next; QFile::copy does not overwrite, so the
        // target must be free.
        do {
            target = folder + QStringLiteral("/onboarding_") + QString::number(stamp++) + extension;
        } while (QFileInfo::exists(target));
        if (!QFile::copy(*source, target)) throw std::runtime_error("copy to " + target.toStdString() + " failed");
        makeOwnerOnly(target);  // a copy takes its source's mode
        return target;
    } catch (const std::exception &e) {
        logLine("⚠️", "onboarding", QStringLiteral("clip copy failed, keeping the recording: %1").arg(QString::fromUtf8(e.what())));
        return *source;
    }
}

// The captures and deps are taken by value so that they live in the coroutine frame across the
// awaits. A failure is recorded in its own entry and the loop goes on, so the report can hold more
// entries than its saved count.
QCoro::Task<CaptureSaveReport> saveOnboardingCaptures(std::vector<OnboardingCapture> captures, OnboardingSaveDeps deps)
{
    deps = completeSaveDeps(std::move(deps));
    CaptureSaveReport report;
    for (const OnboardingCapture &capture : captures) {
        // Captures without a clip path are skipped and get no entry in the report.
        if (!capture.clipPath || capture.clipPath->isEmpty()) continue;
        SavedCapture saved{.label = capture.label};
        try {
            saved.clip = materializeOnboardingClip(capture.clipPath);
            saved.id = co_await deps.repository.insertRawObservation(capture.transcript.trimmed(), saved.clip);
            // A clip file that has vanished leaves saved.clip empty; the transcript is still
            // inserted, without analysis.
            if (saved.clip) {
                saved.signals = co_await deps.analyze(*saved.clip, saved.id);
                if (saved.signals) co_await deps.repository.applyVoiceSignals(*saved.signals);
            }
            // Reached when no step above threw: if analysis throws, the entry keeps its id but
            // counts as unsaved.
            saved.saved = true;
            ++report.saved;
        } catch (...) {
            saved.error = describe(std::current_exception());
            logLine("❌", "onboarding", QStringLiteral("failed to save capture \"%1\": %2").arg(capture.label, *saved.error));
        }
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
    // A second call would otherwise track the start twice and rebuild the scene.
    if (_started) return;
    _started = true;
    _deps.track(QStringLiteral("onboarding_started"), Json::object());
    spawn(_warmupAsr(), "onboarding warm-up");
    _build();
}

QCoro::Task<> OnboardingFlowState::_warmupAsr()
{
    // The local copy keeps the callable alive while its coroutine is suspended, even if the flow
    // is destroyed.
    const auto warmup = _deps.warmup;
    try {
        co_await warmup();
    } catch (...) {
        logLine("❌", "onboarding", QStringLiteral("VAD warmup failed: ") + describe(std::current_exception()));
    }
}

void OnboardingFlowState::sceneCallback(int fromStep, const QString &what)
{
    // fromStep names the step the sender belonged to, so a late signal from a replaced scene
    // cannot advance the current one.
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
    // Moves go forward: a request for the current or an earlier step is ignored, so a repeated
    // signal builds no second scene.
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
    // Must be tested before _beginFinishing() and with no await between, so that two finish
    // signals cannot both pass.
    if (_finishing) co_return;
    _beginFinishing();
    QPointer<OnboardingFlowState> self(this);
    // Copied before the await because the members may be gone afterwards; the saved count is
    // tracked even if the flow was released.
    const auto track = _deps.track;
    const CaptureSaveReport report = co_await saveOnboardingCaptures(_state->captures(), _deps.save);
    if (report.saved > 0) track(QStringLiteral("onboarding_logs_saved"), Json{{"count", report.saved}});
    if (!self) co_return;
    co_await _finishOnboarding();
}

QCoro::Task<> OnboardingFlowState::_finishOnboarding()
{
    QPointer<OnboardingFlowState> self(this);
    const auto track = _deps.track;
    const auto markDone = _deps.markDone;
    try {
        co_await markDone(MarkOnboardingOptions{});
    } catch (...) {
        logLine("❌", "onboarding", QStringLiteral("markOnboardingDone failed: ") + describe(std::current_exception()));
    }
    // Tracked after a failed markDone too, and before the self check, so completion is reported
    // without the flow.
    track(QStringLiteral("onboarding_completed"), Json::object());
    if (!self) co_return;
    _goToShell();
}

QCoro::Task<> OnboardingFlowState::_finishRestore()
{
    if (_finishing) co_return;
    _beginFinishing();
    QPointer<OnboardingFlowState> self(this);
    const auto track = _deps.track;
    const auto markDone = _deps.markDone;
    try {
        // Restoring turns coachmark off, where the conversation path passes the default options.
        co_await markDone(MarkOnboardingOptions{.coachmark = false});
    } catch (...) {
        logLine("❌", "onboarding", QStringLiteral("markOnboardingDone failed: ") + describe(std::current_exception()));
    }
    track(QStringLiteral("onboarding_completed"), Json{{"via", "restore"}});
    if (!self) co_return;
    _goToShell();
}

void OnboardingFlowState::_goToShell()
{
    Navigator::instance().replaceAll(AppRoutes::mainShell());
}
