// SPDX-License-Identifier: MIT
// Helpers shared by the repository's source files (observations, clips, restore, interventions).
#pragma once

#include "data/health_items_repository.h"
#include "data/owner_scope.h"
#include "models/health_observation.h"
#include "models/voice_signals.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace repository_detail {

// Maps query rows to check-ins; a row that cannot be read is logged and left out, so one
// corrupt row never hides the list (the row itself stays in the database).
std::vector<HealthObservation> observationsFromRows(SQLite::Statement &query);

// Deletes the clip file a stored path resolves to on this device and the clip's decoded copy
// in the playback cache. Failures are ignored.
QCoro::Task<> removeClipFiles(QString storedPath);

// Now as stored UTC text.
QString nowUtcText();

// The statements of a check-in's writes on an open scope, without waiting: the asynchronous
// operations and the one-transaction check-in save share them. Nothing is queued for sync here.
SavedCheckInRow insertObservationRow(const OwnerScope &owner, const QString &transcript, const std::optional<QString> &clipPath);
void writeVoiceSignalsRow(SQLite::Database &db, const VoiceSignals &signals);
void writeObservationFrames(const OwnerScope &owner, std::int64_t id, const QString &framesJson);
void writeInterventionQualification(const OwnerScope &owner, std::int64_t id, const Json &qualification);
std::vector<Json> previousInterventionQualifications(const OwnerScope &owner, std::int64_t id);

} // namespace repository_detail
