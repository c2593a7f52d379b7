// SPDX-License-Identifier: MIT
// The save of one check-in, the one sequence behind every way a check-in is made: the check-in
// overlay, `velsa-cli checkin`, the onboarding answers and `velsa-cli seed`. In this order:
//   1. a live session is stopped (the clip path, or none, comes back), and under 1500 ms of
//      measured speech nothing is stored and the clip is deleted;
//   2. the features are computed (their DSP on the compute lane) before anything is written;
//   3. one transaction with no wait inside it: the row with its clip path, the feature row, the
//      session frames, the intervention qualification (from the frames and at most two earlier
//      ones of the same day) and the sync-outbox row. When it fails none of them is stored and
//      the clip is deleted, so no clip is left without its row;
//   4. the intervention notification when the qualification recommends a reset (a failure is
//      logged and ignored);
//   5. the log-change notice, the baseline refresh (not awaited), the saved action with the new
//      row id and "log_created" (engagement tier).
// A caller without input for a step leaves it out through `CheckInSaveSteps`; nobody writes the
// rows of a check-in any other way. A save works on its own copy of the dependencies, so the
// recorder (and the screen that made it) may go while it runs. Loop-affine.
#pragma once

#include "data/health_items_repository.h"
#include "data/store_error.h"
#include "services/analytics/analytics_event.h"
#include "services/voice/voice_input_controller.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IVoiceSession;
class LogChangeBus;

// What a finished recording brings to its save.
struct CheckInRecording {
    QString description;              // "" for a voice check-in
    std::optional<QString> clipPath;  // none (or "") saves the check-in without a clip
    std::exception_ptr clipError;     // why the stop brought back no clip, when it failed
    std::int64_t durationMs = 0;      // the whole recording, not only its speech
    std::vector<Json> frames;         // the session frames; an empty list stores none
    // The features, computed before the write (the write sets their observation id); none
    // stores no feature row. An error saves the check-in without them.
    std::function<QCoro::Task<std::optional<VoiceSignals>>()> features;
};

// The steps a caller leaves out because it has no input for them; a check-in has them all.
struct CheckInSaveSteps {
    enum class Qualification {
        computed,  // from the frames and the day's earlier qualifications
        given,     // `givenQualification`, stored as it is (a seed)
        none,      // nothing stored (onboarding answers, a seed without one)
    };
    Qualification qualification = Qualification::computed;
    Json givenQualification;
    bool notifyIntervention = true;  // only a computed qualification recommends a reset
    bool announce = true;            // change notice, baseline refresh, saved action, "log_created"
};

enum class CheckInSaveOutcome {
    saved,
    tooLittleSpeech,
    failed
};

struct CheckInSaveResult {
    CheckInSaveOutcome outcome = CheckInSaveOutcome::failed;
    std::int64_t id = 0;
    QString uuid;
    std::optional<QString> clipPath;  // the clip the row points at
    std::int64_t speechMs = 0;        // a live session's measured speech
    // Saved, but without its clip (the stop failed) or without its features (their
    // computation failed): why.
    std::exception_ptr clipError;
    std::exception_ptr featuresError;
    // Not saved: why (a StoreError tells no space from a damaged store).
    std::exception_ptr error;

    bool saved() const { return outcome == CheckInSaveOutcome::saved; }
    StoreFailure failure() const { return storeFailureOf(error); }
    StoreFailure clipFailure() const { return storeFailureOf(clipError); }
};

struct CheckInRecorderDeps {
    HealthItemsRepository repository;
    // The one-transaction write. Default: the repository's saveCheckIn.
    std::function<QCoro::Task<SavedCheckInRow>(CheckInRows rows)> write;
    LogChangeBus *changeBus = nullptr;  // told after a save; none: nobody listens
    // Errors are logged and ignored. Default: the notification service.
    std::function<QCoro::Task<>(QString text, std::int64_t observationId, std::optional<QString> resetExerciseId)> fireIntervention;
    // Not awaited. Default: the process's baseline cache.
    std::function<void()> refreshBaselines;
    // Default: nothing (the shell stamps a pending reset hand-over).
    std::function<void(std::int64_t observationId)> savedAction;
    // Default: the usage-event service.
    std::function<void(const QString &event, Json props, AnalyticsTier tier)> track;
};

class CheckInRecorder
{
public:
    static constexpr std::int64_t kMinSpeechMs = 1500;

    explicit CheckInRecorder(CheckInRecorderDeps deps = {});

    // The end of a live check-in: stops the session, then `saveSession`.
    QCoro::Task<CheckInSaveResult> finishSession(std::shared_ptr<IVoiceSession> session);
    // A stopped session and what its stop gave: the speech check, then `save` with the
    // session's frames, whole duration and acoustic signals.
    QCoro::Task<CheckInSaveResult> saveSession(std::shared_ptr<IVoiceSession> session, CapturedClip clip);
    // Steps 2 to 5.
    QCoro::Task<CheckInSaveResult> save(CheckInRecording recording, CheckInSaveSteps steps = {});

private:
    static QCoro::Task<CheckInSaveResult> _finish(CheckInRecorderDeps deps, std::shared_ptr<IVoiceSession> session);
    static QCoro::Task<CheckInSaveResult> _saveSession(CheckInRecorderDeps deps, std::shared_ptr<IVoiceSession> session,
                                                       CapturedClip clip);
    static QCoro::Task<CheckInSaveResult> _save(CheckInRecorderDeps deps, CheckInRecording recording, CheckInSaveSteps steps);

    CheckInRecorderDeps _deps;
};
