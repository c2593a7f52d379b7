// SPDX-License-Identifier: MIT
#include "data/app_database_schema.h"

#include "models/voice_signal_columns.h"
#include "utils/diagnostics/log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <string>

// Creates the tables and indexes of a fresh store, one step after another on the connection it is
// given. AppDatabase::_open calls createAll for a file whose stored version is 0, inside an
// exclusive transaction, and stamps kVersion only afterwards, so an error thrown by a step rolls
// the whole schema back. The full-text step is the one wrapped to survive a failure. The voice
// signal table's SQL is generated from a column table, while the other statements are literals. A
// column added to a CREATE here does not reach a table that already exists: older files need an
// upgrade step and a higher kVersion as well.
void AppDatabaseSchema::createAll(SQLite::Database &db)
{
    createRecords(db);
    _tolerateMissingFts([&] { createRecordsFts(db); });
    createActiveConditions(db);
    createAllergies(db);
    createHealthObservations(db);
    createVoiceSignals(db);
    createLanguageSignals(db);
    applyV32SyncTables(db);
}

// AUTOINCREMENT keeps SQLite from giving a deleted record's id to a later one, so an id kept
// elsewhere cannot come to mean another record.
void AppDatabaseSchema::createRecords(SQLite::Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS records ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "owner_id TEXT NOT NULL DEFAULT '', "
            "type TEXT NOT NULL, "
            "title TEXT NOT NULL, "
            "source_text TEXT NOT NULL, "
            "file_path TEXT, "
            "created_at TEXT NOT NULL, "
            "summary_json TEXT, "
            "added_date_ts INTEGER NOT NULL DEFAULT 0, "
            "text_hash TEXT, "
            "document_type TEXT, "
            "provider_name TEXT, "
            "doctor_name TEXT, "
            "identity_status TEXT NOT NULL DEFAULT 'verified', "
            "identity_reason TEXT)");
}

void AppDatabaseSchema::createRecordsFts(SQLite::Database &db)
{
    // An external-content index: it holds the search terms and reads the text itself from records,
    // matching its rowid to records.id. SQLite does not update such an index when records changes,
    // and no trigger for that is created here.
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS records_fts USING fts5("
            "title, source_text, content='records', content_rowid='id')");
}

void AppDatabaseSchema::createActiveConditions(SQLite::Database &db)
{
    // Deleting a record keeps its conditions and sets their record_id to NULL, so readers must
    // accept a condition without a record. SQLite does this only on connections with foreign_keys
    // on, a per-connection setting that AppDatabase turns on for each connection it writes
    // through.
    db.exec("CREATE TABLE IF NOT EXISTS active_conditions ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "owner_id TEXT NOT NULL DEFAULT '', "
            "record_id INTEGER REFERENCES records(id) ON DELETE SET NULL, "
            "description TEXT NOT NULL, "
            "description_normalized TEXT, "
            "providers TEXT NOT NULL DEFAULT '[]', "
            "status TEXT NOT NULL DEFAULT 'active', "
            "icd10_hint TEXT, "
            "dedup_hash TEXT, "
            "medical_date TEXT, "
            "extracted_at TEXT NOT NULL)");
}

void AppDatabaseSchema::createAllergies(SQLite::Database &db)
{
    // record_id behaves as in active_conditions. Reaction, severity and category left out of an
    // insert become empty text, not NULL. dedup_hash has no UNIQUE constraint, so the table itself
    // accepts duplicates and whoever inserts has to look for them.
    db.exec("CREATE TABLE IF NOT EXISTS allergies ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "owner_id TEXT NOT NULL DEFAULT '', "
            "record_id INTEGER REFERENCES records(id) ON DELETE SET NULL, "
            "substance TEXT NOT NULL, "
            "reaction TEXT NOT NULL DEFAULT '', "
            "severity TEXT NOT NULL DEFAULT '', "
            "status TEXT NOT NULL DEFAULT 'active', "
            "type TEXT NOT NULL DEFAULT 'allergy', "
            "category TEXT NOT NULL DEFAULT '', "
            "dedup_hash TEXT, "
            "medical_date TEXT, "
            "extracted_at TEXT NOT NULL)");
}

void AppDatabaseSchema::createHealthObservations(SQLite::Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS health_observations ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "owner_id TEXT NOT NULL DEFAULT '', "
            "type TEXT NOT NULL DEFAULT 'symptom', "
            "description TEXT NOT NULL, "
            "severity INTEGER, "
            "duration TEXT, "
            "triggers TEXT, "
            "body_location TEXT, "
            "symptom_kind TEXT, "
            "trigger_kind TEXT, "
            "time_of_day TEXT, "
            "event_date TEXT, "
            "voice_clip_path TEXT, "
            "voice_clip_uploaded_at TEXT, "
            "voice_clip_bytes INTEGER, "
            "voice_clip_pruned_at TEXT, "
            "reported_at TEXT NOT NULL, "
            "utc_offset_minutes INTEGER, "
            "extracted_at TEXT NOT NULL, "
            "enrichment_status TEXT NOT NULL DEFAULT 'pending', "
            "uuid TEXT, "
            "marker_ratings TEXT, "
            "frames TEXT, "
            "user_note TEXT, "
            "reset_exercise_id TEXT, "
            "reset_completed_at TEXT, "
            "intervention_qualification TEXT, "
            "intervention_action_status TEXT, "
            "intervention_action_at TEXT)");
    // Serves queries for one owner with a range or order on reported_at, such as the one in
    // noteCheckInsDatedAhead; SQLite can walk it backwards for ascending order. The dates are text
    // and compare as strings, so they must be stored in a form that sorts by time.
    db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_owner_reported ON health_observations(owner_id, reported_at DESC)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_status ON health_observations(enrichment_status, reported_at)");
    // Not unique, and uuid may be NULL: the index speeds up the lookup but does not stop two rows
    // from sharing a uuid.
    db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_uuid ON health_observations(uuid)");
}

void AppDatabaseSchema::createVoiceSignals(SQLite::Database &db)
{
    db.exec(voiceSignalsCreateSql());
}

// Joins one "key TYPE" piece per entry of the column table. The comma depends on the entry's own
// number, so the first entry in table order must be number 0 and the later ones above it, or the
// SQL is malformed.
std::string AppDatabaseSchema::voiceSignalsCreateSql()
{
    std::string sql = "CREATE TABLE IF NOT EXISTS voice_signals (";
    for (const VoiceSignalColumn &column : kVoiceSignalColumnsInTableOrder) {
        if (column.column > 0) sql += ", ";
        sql.append(column.key).append(" ");
        // Each kind needs its case here: one without would add the bare column name, which SQLite
        // accepts as a column with no declared type.
        switch (column.kind) {
        case VoiceSignalKind::observationKey:
            // The key is also the reference, so an observation has at most one row here, under the
            // same id, and deleting the observation deletes that row.
            sql += "INTEGER PRIMARY KEY REFERENCES health_observations(id) ON DELETE CASCADE";
            break;
        case VoiceSignalKind::requiredInt: sql += "INTEGER NOT NULL"; break;
        case VoiceSignalKind::countInt: sql += "INTEGER NOT NULL DEFAULT 0"; break;
        case VoiceSignalKind::number:
        // Retired columns keep their place and type but allow NULL, so an insert can leave them
        // out.
        case VoiceSignalKind::retiredReal: sql += "REAL"; break;
        case VoiceSignalKind::time: sql += "TEXT NOT NULL"; break;
        case VoiceSignalKind::retiredText: sql += "TEXT"; break;
        }
    }
    return sql + ")";
}

void AppDatabaseSchema::createLanguageSignals(SQLite::Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS language_signals ("
            "observation_id INTEGER PRIMARY KEY REFERENCES health_observations(id) ON DELETE CASCADE, "
            "overall_sentiment TEXT NOT NULL, "
            "sleep_signal TEXT, "
            "energy_signal TEXT, "
            "stress_signal TEXT, "
            "exercise_mentioned INTEGER NOT NULL DEFAULT 0, "
            "social_mentioned INTEGER NOT NULL DEFAULT 0, "
            "positive_experience INTEGER NOT NULL DEFAULT 0, "
            "primary_topic TEXT, "
            "extracted_at TEXT NOT NULL)");
}

void AppDatabaseSchema::applyV32SyncTables(SQLite::Database &db)
{
    // With uuid as the key, an item waits in the queue at most once; queueing it again has to
    // replace or skip the existing row, as a plain insert fails.
    db.exec("CREATE TABLE IF NOT EXISTS sync_outbox ("
            "uuid TEXT PRIMARY KEY, "
            "op TEXT NOT NULL DEFAULT 'upsert', "
            "queued_at TEXT NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_sync_outbox_queued_at ON sync_outbox(queued_at)");
    db.exec("CREATE TABLE IF NOT EXISTS sync_state ("
            "key TEXT PRIMARY KEY, "
            "value TEXT NOT NULL)");
}

void AppDatabaseSchema::_tolerateMissingFts(const std::function<void()> &step)
{
    try {
        step();
    } catch (const SQLite::Exception &e) {
        // Missing modules have no error code of their own, so the message decides. "no such
        // module: fts5" contains "fts" and is skipped, while "disk I/O error" is rethrown and ends
        // the open. Lowercasing first makes "FTS5" match too.
        std::string text = e.what();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (text.find("fts") == std::string::npos) throw;
        logInfo("ℹ️", "db", "FTS5 unavailable on this platform — skipping (unused).");
    }
}
