// SPDX-License-Identifier: MIT
// A start-up chore for check-ins an older build left incomplete. Its save wrote the row, then
// the features, the frames and the qualification, each committed on its own, and queued the row
// for sync in a commit of its own: a kill in between left a check-in with its clip but without
// the rest, and killed right after the row, missing from the sync outbox. Each such check-in
// (no feature row, frames or qualification) is completed where it can be: the features are
// analysed from its clip and it is queued for sync, together in one transaction. What cannot be
// restored (the session frames, and so the intervention qualification; the features of a clip
// that is gone or gives none) is reported in the log. This build saves a check-in in one
// transaction, so the chore runs once per database ("checkin_repair_done" in `sync_state`, set
// when a run ends). Loop-affine.
#pragma once

#include "data/health_items_repository.h"
#include "models/voice_signals.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

struct CheckInRepairDeps {
    HealthItemsRepository repository;
    // A stored clip path as a file on this device, none when gone. Default resolveLocalClipPath.
    std::function<QCoro::Task<std::optional<QString>>(QString storedPath)> resolveClip;
    // The features of a clip file. Default analyzeWavClip.
    std::function<QCoro::Task<std::optional<VoiceSignals>>(QString path)> analyze;
    // The once-per-database flag. Default: the "checkin_repair_done" row of sync_state.
    std::function<QCoro::Task<bool>()> isDone;
    std::function<QCoro::Task<>()> markDone;
};

struct CheckInRepairReport {
    int found = 0;          // incomplete check-ins
    int featuresRestored = 0;
    int queued = 0;         // put back into the sync outbox
    bool ran = false;       // false when an earlier run had already finished
};

// Runs the chore unless it has run to its end before. Errors of one check-in are logged and the
// next is taken; errors reading the store reach the caller (the next start tries again).
QCoro::Task<CheckInRepairReport> repairIncompleteCheckIns(CheckInRepairDeps deps = {});
