// SPDX-License-Identifier: MIT
// The stateless repository of check-ins over the one database handle. Its operations form two
// groups: ObservationsRepository (check-ins, feature rows, frames, notes, ratings, clip
// bookkeeping, cloud restore) and InterventionRepository (qualification and action status).
//
// Every read of check-ins and every update of a check-in row is scoped to the owner id, except:
// the feature row is written by row id alone, the UUID of a check-in is looked up by row id
// alone before a change is queued for sync, and restore matches rows by UUID.
// Database errors reach the caller. Rows that cannot be read (a value of the wrong kind) are
// logged and left out of lists; stored frames, ratings and qualifications that do not decode
// read as none or empty.
#pragma once

#include "models/health_observation.h"
#include "models/pending_voice_download.h"
#include "models/pending_voice_upload.h"
#include "models/session_qualification_input.h"
#include "models/voice_signals.h"
#include "data/feature_snapshot_reader.h"
#include "models/feature_snapshot.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One check-in as its save writes it: the row and what is derived from it.
struct CheckInRows {
    QString description;
    std::optional<QString> clipPath;
    std::optional<VoiceSignals> signals;  // the feature row; its observation id is set by the write
    std::optional<QString> framesJson;    // none leaves frames NULL
    // The qualification to store, given the earlier ones of the same capture day (newest first,
    // at most two); none stores none. Runs inside the transaction: it must not wait.
    std::function<std::optional<Json>(const std::vector<Json> &previous)> qualification;
};

struct SavedCheckInRow {
    std::int64_t id = 0;
    QString uuid;
};

// A check-in an interrupted save left with its row only (no feature row, frames or
// qualification); `queued` tells whether it waits in the sync outbox.
struct IncompleteCheckIn {
    std::int64_t id = 0;
    QString uuid;
    std::optional<QString> clipPath;
    bool queued = false;
};

// What one page of cloud documents did. Every document left out or cut is named once in the
// log, by the check that refused it.
struct HydrationResult {
    std::int64_t written = 0;  // documents that wrote something (inserted, filled in, deleted)
    int leftOut = 0;           // documents not applied at all: malformed, or refused by the store
    int cut = 0;               // documents applied with a part of the wrong kind dropped
};

// A check-in's stored frames as read: the column's text, or null (decodeStoredFrames gives the
// frames getObservationFrames gives).
struct StoredFramesOf {
    std::int64_t id = 0;
    Json stored;
};

// What a check-in card shows of interventions, as stored: the frames as read (see
// StoredFramesOf), the qualification and the action status as getInterventionQualification and
// getInterventionActionStatus give them.
struct InterventionPreviewRow {
    std::int64_t id = 0;
    Json storedFrames;
    std::optional<Json> qualification;
    std::optional<QString> actionStatus;
};

struct ObservationsSince {
    std::chrono::milliseconds since = std::chrono::days(90);
    std::int64_t limit = 500;
};

class HealthItemsRepository
{
public:
    // ---- ObservationsRepository: writing a check-in ----

    // The whole check-in in one transaction with no wait inside it (so no other coroutine's
    // statement can land in it): the row saved now (type "note", UTC text times, the local
    // offset, time of day and date, a new v4 UUID, enrichment "done"), its feature row, frames
    // (text unchanged) and qualification, and its sync-outbox row. All of it is stored or none; a failure throws a StoreError that
    // says why (no space, a damaged store, another error).
    QCoro::Task<SavedCheckInRow> saveCheckIn(CheckInRows rows);

    // The completion time is stored exactly as given (local text without a zone designator).
    QCoro::Task<> setResetContext(std::int64_t id, QString exerciseId, QString completedAt);
    // Trimmed; empty text stores NULL. Queues the check-in.
    QCoro::Task<> setObservationNote(std::int64_t id, QString note);
    // Sets "__session_fit" to 1, 0 or -1, or removes it when none; other numeric keys survive.
    // NULL when the object would be empty. Queues the check-in; nothing at all for a missing row.
    QCoro::Task<> setMarkerRating(std::int64_t id, std::optional<int> answer);
    // Deletes the row (its feature and language rows cascade), its clip file and the clip's
    // decoded playback copy, and queues a tombstone for its UUID.
    QCoro::Task<> deleteObservation(std::int64_t id);

    // ---- ObservationsRepository: reading check-ins ----

    // Check-ins since local midnight, newest first.
    QCoro::Task<std::vector<HealthObservation>> fetchTodayObservations();
    // Check-ins reported since now minus `since`, newest first, at most `limit`; none dated more
    // than a day after now (a wrong clock: kept, and named once in the log).
    QCoro::Task<std::vector<HealthObservation>> fetchObservationsSince(ObservationsSince args = {});
    QCoro::Task<std::optional<HealthObservation>> fetchObservationById(std::int64_t id);
    // The stored frames' JSON objects in order; empty when missing or undecodable.
    QCoro::Task<std::vector<Json>> getObservationFrames(std::int64_t id);
    // The stored frames of the owner's check-ins among `ids`, in id order; ids of no check-in of
    // the owner have no entry. A list's frames are large: the rows are read a few at a time with
    // a turn of the loop between them, and are best decoded off the loop (ComputeLane).
    QCoro::Task<std::vector<StoredFramesOf>> fetchStoredFrames(std::vector<std::int64_t> ids);
    // Check-ins of the window left-joined with their feature rows, newest first (the snapshot
    // reader's query; none dated more than a day after now).
    QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots(SnapshotQuery query = {});

    // ---- ObservationsRepository: clip bookkeeping ----

    QCoro::Task<std::int64_t> countPendingVoiceUploads();
    // At most 20, oldest first.
    QCoro::Task<std::vector<PendingVoiceUpload>> pendingVoiceUploads();
    // Records the upload now with its size, then queues the check-in (the cloud copy gains
    // its clip block).
    QCoro::Task<> markVoiceClipUploaded(std::int64_t id, std::int64_t bytes);
    // At most 100, newest first; clips pruned by the retention setting, and clips recorded with
    // 0 bytes (never held by the service), are left out.
    QCoro::Task<std::vector<PendingVoiceDownload>> pendingVoiceDownloads();
    // The check-in when its clip is in the cloud but not on this device (pruned or not).
    QCoro::Task<std::optional<PendingVoiceDownload>> offloadedVoiceClip(std::int64_t id);
    QCoro::Task<> markVoiceClipDownloaded(std::int64_t id, QString localPath);
    // Removes clip files of check-ins older than `age`; gives the number of rows cleared. The
    // uploaded-only form also records the pruning time so bulk downloads leave them alone.
    // Its statements run on the compute lane over a connection of their own, in short batches
    // (AppDatabase::runOnLane): a long history on a slow disk never holds the loop. A row the
    // loop changes meanwhile keeps what the loop wrote.
    QCoro::Task<std::int64_t> pruneAllClipsOlderThan(std::chrono::milliseconds age);
    QCoro::Task<std::int64_t> pruneUploadedClipsOlderThan(std::chrono::milliseconds age);
    // Runs on the compute lane in every prune batch, once its clip files are gone and before
    // its rows are written; none by default.
    static void setPruneWriteHookForTest(std::function<void()> hook);
    // At most 8 stored clip paths, newest first.
    QCoro::Task<QStringList> fetchRecentClipPaths();
    // At most `n` stored clip paths, oldest first.
    QCoro::Task<QStringList> fetchEarliestClipPaths(std::int64_t n);

    // ---- ObservationsRepository: cloud restore ----

    // Applies one page of cloud observation documents in order: tombstones delete, known UUIDs
    // fill empty frames/ratings/note, new UUIDs insert a check-in with its feature and language
    // rows. Queues nothing. A malformed document is logged and skipped on its own; a part of the
    // wrong kind (a ratings list, a clip block that is text, …) is dropped from a document that
    // is otherwise applied, and the document is logged as cut.
    QCoro::Task<HydrationResult> hydrateObservations(std::vector<Json> documents);

    // ---- ObservationsRepository: check-ins an interrupted save left incomplete ----

    // The owner's check-ins with neither a feature row nor frames nor a qualification, oldest
    // first: what an older build's step-by-step save left when it was killed after the row.
    QCoro::Task<std::vector<IncompleteCheckIn>> fetchIncompleteCheckIns();
    // Stores the feature row (when given) and queues the check-in for sync, in one transaction.
    QCoro::Task<> completeCheckIn(std::int64_t id, std::optional<VoiceSignals> signals);

    // ---- InterventionRepository ----

    QCoro::Task<> setInterventionQualification(std::int64_t id, Json qualification);
    QCoro::Task<std::optional<Json>> getInterventionQualification(std::int64_t id);
    // At most 2 qualifications of earlier check-ins (smaller row id) of the same capture day in
    // the capture's own offset, newest first.
    QCoro::Task<std::vector<Json>> fetchPreviousInterventionQualifications(std::int64_t id);
    // Stores the status ("completed" or "dismissed") with the time it was set.
    QCoro::Task<> setInterventionActionStatus(std::int64_t id, QString status);
    QCoro::Task<std::optional<QString>> getInterventionActionStatus(std::int64_t id);
    // The preview rows of the owner's check-ins among `ids`, read as fetchStoredFrames reads.
    QCoro::Task<std::vector<InterventionPreviewRow>> fetchInterventionPreviewRows(std::vector<std::int64_t> ids);
    // Check-ins of the last 15 days with frames and no qualification, oldest first.
    QCoro::Task<std::vector<SessionQualificationInput>> fetchRecentUnqualifiedSessionInputs();

    // A stored qualification: non-empty text holding a JSON object gives that object; anything
    // else none.
    static std::optional<Json> _decodeIntervention(const Json &value);

private:
    friend struct HealthItemsRepositoryTestPeer;
    // "morning" 5–11, "afternoon" 12–16, "evening" 17–20, "night" otherwise.
    static QString _timeOfDayFor(const QDateTime &localTime);

    // Statics: callers may use a temporary repository, which is gone when the coroutine resumes.
    static QCoro::Task<> _enqueueByLocalId(std::int64_t id);
    static QCoro::Task<std::int64_t> _pruneClipsOlderThan(std::chrono::milliseconds age, bool uploadedOnly);
};
