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
#include <functional>
#include <optional>
#include <string>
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

// Check-ins in one statement of a list's reads by id: each row may carry its frames (about 55 KB
// for a 45-minute check-in), so one statement copies at most about 1 MB on the loop.
constexpr std::size_t kRowsPerListStatement = 16;

// Steps `select`, which names the columns to read "FROM health_observations", over the owner's
// check-ins among `ids`: kRowsPerListStatement distinct ids a statement, in id order, with a turn
// of the loop between statements. `read` takes each row as it is stepped.
QCoro::Task<> readCheckInsById(std::vector<std::int64_t> ids, std::string select, std::function<void(SQLite::Statement &)> read);

} // namespace repository_detail
