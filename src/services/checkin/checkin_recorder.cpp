// SPDX-License-Identifier: MIT
#include "services/checkin/checkin_recorder.h"

#include "services/analytics/analytics_service.h"
#include "services/interventions/intervention_qualification.h"
#include "services/interventions/intervention_recommendation.h"
#include "data/log_change_bus.h"
#include "services/notifications/notification_service.h"
#include "services/voice/voice_session.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "utils/async/async.h"
#include "utils/text/decimal.h"
#include "utils/diagnostics/log.h"
#include "utils/files/app_files.h"
#include "utils/text/time.h"

#include <QPointer>

namespace {
// Fills only the callables the caller left empty. The constructor runs it once, so the save steps
// call each of them without testing it. `changeBus` may stay null and is tested where it is used.
void fillDefaults(CheckInRecorderDeps &deps)
{
    if (!deps.write) {
        // Captures a copy of the repository. The dependencies are copied and moved for each save,
        // so a reference into them would dangle.
        deps.write = [repository = deps.repository](CheckInRows rows) mutable { return repository.saveCheckIn(std::move(rows)); };
    }
    if (!deps.fireIntervention) {
        deps.fireIntervention = [](QString text, std::int64_t id, std::optional<QString> reset) -> QCoro::Task<> {
            co_await NotificationService::instance().fireIntervention(std::move(text), id, std::move(reset));
        };
    }
    if (!deps.refreshBaselines) {
        deps.refreshBaselines = [] {
            // The lambda's closure is gone once the statement ends, while its coroutine runs on.
            // That works only because it captures nothing.
            spawn([]() -> QCoro::Task<> { co_await BaselineCacheService::instance().refresh(); }(), "baseline-refresh");
        };
    }
    if (!deps.savedAction) deps.savedAction = [](std::int64_t) {};
    if (!deps.track) {
        deps.track = [](const QString &event, Json props, AnalyticsTier tier) {
            AnalyticsService::instance().track(event, std::move(props), tier);
        };
    }
}

QString describe(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}

// The session frames as the stored JSON text.
QString framesText(const std::vector<Json> &frames)
{
    Json list = Json::array();
    for (const Json &frame : frames) list.push_back(frame);
    return QString::fromStdString(list.dump());
}

// None and "" both mean no clip; callers rely on this before dereferencing the path.
bool hasClip(const std::optional<QString> &path)
{
    return path && !path->isEmpty();
}
} // namespace

CheckInRecorder::CheckInRecorder(CheckInRecorderDeps deps) : _deps(std::move(deps))
{
    fillDefaults(_deps);
}

// Not a coroutine itself: the dependencies are copied during the call, and the static coroutine it
// returns holds no `this`. saveSession and save work the same way.
QCoro::Task<CheckInSaveResult> CheckInRecorder::finishSession(std::shared_ptr<IVoiceSession> session)
{
    return _finish(_deps, std::move(session));
}

QCoro::Task<CheckInSaveResult> CheckInRecorder::saveSession(std::shared_ptr<IVoiceSession> session, CapturedClip clip)
{
    return _saveSession(_deps, std::move(session), std::move(clip));
}

QCoro::Task<CheckInSaveResult> CheckInRecorder::save(CheckInRecording recording, CheckInSaveSteps steps)
{
    return _save(_deps, std::move(recording), std::move(steps));
}

QCoro::Task<CheckInSaveResult> CheckInRecorder::_finish(CheckInRecorderDeps deps, std::shared_ptr<IVoiceSession> session)
{
    CapturedClip clip = co_await session->stopAndTranscribe();
    co_return co_await _saveSession(std::move(deps), std::move(session), std::move(clip));
}

QCoro::Task<CheckInSaveResult> CheckInRecorder::_saveSession(CheckInRecorderDeps deps, std::shared_ptr<IVoiceSession> session,
                                                             CapturedClip clip)
{
    // Read after the session has stopped. The limit itself passes: 1499 ms is refused, 1500 ms is
    // saved.
    const std::int64_t speechMs = session->speechMs();
    if (speechMs < kMinSpeechMs) {
        // Nothing is stored, so nothing may keep the recording; a failing delete is ignored.
        if (hasClip(clip.wavPath)) removeAppFile(*clip.wavPath);
        CheckInSaveResult result;
        result.outcome = CheckInSaveOutcome::tooLittleSpeech;
        result.speechMs = speechMs;
        co_return result;
    }
    CheckInRecording recording;
    recording.clipPath = clip.wavPath;
    recording.clipError = clip.error;
    recording.durationMs = session->recordedDurationMs();
    recording.frames = session->liveFrames();
    // The observation id of the signals is set by the write.
    recording.features = [session]() { return session->buildAcousticSignals(0); };
    CheckInSaveResult result = co_await _save(std::move(deps), std::move(recording), CheckInSaveSteps{});
    // Added here because _save knows nothing of the live session.
    result.speechMs = speechMs;
    co_return result;
}

// Runs features, write, notification and announcement in that order. A failure of the features or
// the notification is logged and the save goes on; a failed write ends it. These errors reach the
// caller inside the result, not as exceptions.
QCoro::Task<CheckInSaveResult> CheckInRecorder::_save(CheckInRecorderDeps deps, CheckInRecording recording, CheckInSaveSteps steps)
{
    // The bus can be destroyed during one of the waits below. QPointer then turns null, where the
    // raw pointer in `deps` would dangle.
    const QPointer<LogChangeBus> changeBus(deps.changeBus);
    CheckInSaveResult result;
    result.clipError = recording.clipError;

    std::optional<VoiceSignals> signals;
    if (recording.features) {
        try {
            // `recording` belongs to this coroutine, so the callable and its captures outlive the
            // wait.
            signals = co_await recording.features();
        } catch (...) {
            result.featuresError = std::current_exception();
            logWarning("⚠️", "checkin", QStringLiteral("features could not be computed — saving the check-in without them: ") + describe(result.featuresError));
        }
    }

    CheckInRows rows;
    rows.description = recording.description;
    rows.clipPath = recording.clipPath;
    rows.signals = std::move(signals);
    // With no frames the field stays unset instead of storing "[]".
    if (!recording.frames.empty()) rows.framesJson = framesText(recording.frames);
    // Filled in inside the transaction, for the notification after it.
    auto qualification = std::make_shared<std::optional<Json>>();
    switch (steps.qualification) {
    case CheckInSaveSteps::Qualification::computed:
        // Called by the write with the earlier qualifications. The frames and duration are copied
        // in, and the shared slot carries the result back here, since `rows` is moved away.
        rows.qualification = [qualification, durationMs = recording.durationMs, frames = recording.frames](const std::vector<Json> &previous) {
            *qualification = qualifyIntervention(durationMs, frames, previous);
            return *qualification;
        };
        break;
    case CheckInSaveSteps::Qualification::given:
        // Leaves the shared slot empty, so a given qualification sends no notification even when
        // `notifyIntervention` is true.
        rows.qualification = [given = steps.givenQualification](const std::vector<Json> &) { return std::optional<Json>(given); };
        break;
    case CheckInSaveSteps::Qualification::none: break;
    }

    try {
        const SavedCheckInRow saved = co_await deps.write(std::move(rows));
        result.outcome = CheckInSaveOutcome::saved;
        result.id = saved.id;
        result.uuid = saved.uuid;
        // Set only after the write succeeds, so a result names a clip only when a row was stored
        // with it.
        result.clipPath = recording.clipPath;
    } catch (...) {
        result.error = std::current_exception();
        result.outcome = CheckInSaveOutcome::failed;
    }
    if (!result.saved()) {
        // No row points at the clip: it goes too, so no clip is left without its check-in (a
        // clip of the app's: a file given from elsewhere stays).
        const bool clipDeleted = hasClip(recording.clipPath) && removeAppFile(*recording.clipPath) == AppFileRemoval::removed;
        const StoreFailure failure = result.failure();
        logCritical("❌", "checkin", QStringLiteral("check-in not saved (%1): %2%3").arg(QString::fromLatin1(storeFailureName(failure)), describe(result.error), clipDeleted ? QStringLiteral(" — its clip was deleted") : QString()));
        // Handled: the caller says so to the user (the overlay, the command line); no crash.
        co_return result;
    }
    // The check-in still counts as saved. The caller can read the reason from `clipError`.
    if (result.clipError)
        logCritical("⚠️", "checkin", QStringLiteral("check-in %1 saved without its recording (%2): %3").arg(result.id).arg(QString::fromLatin1(storeFailureName(result.clipFailure())), describe(result.clipError)));

    // The inner optional is tested, not the shared pointer: it is empty when the step was `given`
    // or `none`, or when the computation gave no qualification.
    if (steps.notifyIntervention && *qualification) {
        if (const auto recommendation = recommendationFor(*qualification, Clock::now().toLocalTime())) {
            try {
                // Awaited, so the announcement below starts only after the notification call has
                // ended. An error here leaves the outcome at `saved`.
                co_await deps.fireIntervention(recommendation->text, result.id, recommendation->resetExerciseId());
            } catch (...) {
                logWarning("⚠️", "interventions", QStringLiteral("notification failed: ") + describe(std::current_exception()));
            }
        }
    }
    // The change notice goes out first, then the baseline refresh is started, then the saved
    // action gets the new row id. All of it follows the write, so listeners that read the store
    // find the new row.
    if (steps.announce) {
        if (changeBus) changeBus->notify();
        deps.refreshBaselines();
        deps.savedAction(result.id);
        deps.track(QStringLiteral("log_created"),
                   Json{{"duration_seconds", roundToDecimals(static_cast<double>(recording.durationMs) / 1000.0, 1)},
                        {"has_voice_clip", hasClip(recording.clipPath)}},
                   AnalyticsTier::engagement);
    }
    co_return result;
}
