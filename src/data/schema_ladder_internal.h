// SPDX-License-Identifier: MIT
// Shared pieces of the upgrade steps: table names and the guarded column add.
#pragma once

#include <initializer_list>
#include <string>

namespace SQLite {
class Database;
}

namespace LadderTables {
inline constexpr const char *kRecords = "records";
inline constexpr const char *kRecordsFts = "records_fts";
inline constexpr const char *kTranscripts = "transcripts";
inline constexpr const char *kTranscriptsFts = "transcripts_fts";
inline constexpr const char *kPrescriptions = "prescriptions";
inline constexpr const char *kLabResults = "lab_results";
inline constexpr const char *kDiagnoses = "diagnoses";
inline constexpr const char *kClinicalNotes = "clinical_notes";
inline constexpr const char *kImmunizations = "immunizations";
inline constexpr const char *kAllergies = "allergies";
inline constexpr const char *kActiveConditions = "active_conditions";
inline constexpr const char *kHealthObservations = "health_observations";
inline constexpr const char *kVoiceSignals = "voice_signals";
inline constexpr const char *kLanguageSignals = "language_signals";
inline constexpr const char *kLogEntities = "log_entities";
inline constexpr const char *kDailyLogs = "daily_logs";
} // namespace LadderTables

namespace LadderSql {

// A column to add: its name and the type text that follows it in "ADD COLUMN".
struct ColumnSpec {
    const char *name;
    const char *type;
};

// Adds the column when the table lacks it; true when it was added.
bool addColumnIfMissing(SQLite::Database &db, const char *table, const ColumnSpec &column);
// Guarded adds in the order given.
void addColumnsIfMissing(SQLite::Database &db, const char *table, std::initializer_list<ColumnSpec> columns);

bool tableExists(SQLite::Database &db, const char *table);
void dropTableIfExists(SQLite::Database &db, const char *table);

} // namespace LadderSql
