// SPDX-License-Identifier: MIT
// Steps 15 to 47: the check-in schema. Each adds only what the file lacks, so a table that a
// later CREATE text already built passes through unchanged.
#include "data/schema_ladder.h"

#include "data/app_database_schema.h"
#include "data/schema_ladder_internal.h"
#include "utils/diagnostics/log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

using namespace LadderTables;
using LadderSql::addColumnIfMissing;
using LadderSql::addColumnsIfMissing;
using LadderSql::dropTableIfExists;
using LadderSql::tableExists;

// Takes a file through the check-in part of the upgrade, one method per step. The first steps
// clear away most of the older tables and empty `health_observations`; the later ones mostly widen
// that table, `voice_signals` and `language_signals` column by column. The order matters where a
// step builds on an earlier one: indexes, resets and backfills name columns that must exist by
// then, and the two signal tables have to be created before columns are added to them. Nothing is
// kept between calls, so the database itself is the only state the steps share.
void SchemaLadder::applyV15AgenticCleanup(SQLite::Database &db)
{
    // The search table goes before `transcripts`, the table its text is read from. `prescriptions`
    // and `diagnoses` are not in this list because steps 24 and 25 deal with them.
    for (const char *table : {kLabResults, kClinicalNotes, kImmunizations, kTranscriptsFts, kTranscripts}) {
        dropTableIfExists(db, table);
    }
    AppDatabaseSchema::createHealthObservations(db);
}

void SchemaLadder::applyV16ObservationsEnrichment(SQLite::Database &db)
{
    const LadderSql::ColumnSpec columns[] = {
        {"body_location", "TEXT"}, {"time_of_day", "TEXT"}, {"context_env_json", "TEXT"}};
    // Each column has its own try block, so an SQLite error on one is logged and the next is still
    // attempted. Unlike in most steps, such an error does not reach the caller and does not stop
    // the upgrade.
    for (const auto &column : columns) {
        try {
            addColumnIfMissing(db, kHealthObservations, column);
        } catch (const SQLite::Exception &e) {
            logInfo("ℹ️", "db", std::string("column ") + column.name + " not added: " + e.what());
        }
    }
}

void SchemaLadder::applyV19ConsolidateOnObservations(SQLite::Database &db)
{
    dropTableIfExists(db, kLogEntities);
    dropTableIfExists(db, kDailyLogs);
    // Deliberate: check-ins from before this version are not carried over.
    db.exec("DELETE FROM health_observations");
    // SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default, so 'pending' is
    // required here. It is also the status of any row inserted without one.
    addColumnsIfMissing(db, kHealthObservations, {{"enrichment_status", "TEXT NOT NULL DEFAULT 'pending'"}});
    db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_owner_reported ON health_observations(owner_id, reported_at DESC)");
    // Must follow the column add above, since the index names `enrichment_status`.
    db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_status ON health_observations(enrichment_status, reported_at)");
}

void SchemaLadder::applyV20EnrichmentKinds(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"symptom_kind", "TEXT"}, {"trigger_kind", "TEXT"}});
}

void SchemaLadder::applyV21LanguageSignals(SQLite::Database &db)
{
    // The table comes from the shared schema text, so it may already hold columns that step 28
    // adds; the guarded adds there then find nothing to do.
    AppDatabaseSchema::createLanguageSignals(db);
}

void SchemaLadder::applyV22VoiceSignals(SQLite::Database &db)
{
    AppDatabaseSchema::createVoiceSignals(db);
}

void SchemaLadder::applyV23VoiceClipPath(SQLite::Database &db)
{
    // Later steps rely on this column: the partial index of step 33 covers only rows where it is
    // set.
    addColumnsIfMissing(db, kHealthObservations, {{"voice_clip_path", "TEXT"}});
}

void SchemaLadder::applyV24DropPrescriptions(SQLite::Database &db)
{
    dropTableIfExists(db, kPrescriptions);
}

void SchemaLadder::applyV25RenameDiagnoses(SQLite::Database &db)
{
    // Renaming keeps the rows and needs a free target name. If `active_conditions` already exists,
    // both tables stay as they are and no rows are merged; if `diagnoses` is missing, there is
    // nothing to rename.
    if (tableExists(db, kDiagnoses) && !tableExists(db, kActiveConditions)) {
        db.exec("ALTER TABLE diagnoses RENAME TO active_conditions");
    }
}

void SchemaLadder::applyV26DropContextEnvJson(SQLite::Database &db)
{
    // The column is there when step 16 added it, and absent when the table was created without it.
    if (!_hasColumn(db, kHealthObservations, "context_env_json")) return;
    try {
        // DROP COLUMN is missing from older SQLite libraries and is refused for a column that an
        // index or view still uses. The column is then left in place and the upgrade goes on.
        db.exec("ALTER TABLE health_observations DROP COLUMN context_env_json");
    } catch (const SQLite::Exception &e) {
        logInfo("ℹ️", "db", std::string("context_env_json kept: ") + e.what());
    }
}

void SchemaLadder::applyV27PhraseEnergies(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals, {{"phrase_energies", "TEXT"}});
}

void SchemaLadder::applyV28TextFeatures(SQLite::Database &db)
{
    // None of these has a default, so rows stored before this step hold null, which stays distinct
    // from a measured 0.
    addColumnsIfMissing(db, kLanguageSignals,
                        {{"filler_rate", "REAL"},
                         {"negation_density", "REAL"},
                         {"question_count", "INTEGER"},
                         {"avg_sentence_length", "REAL"},
                         {"first_person_ratio", "REAL"},
                         {"second_person_count", "INTEGER"},
                         {"past_tense_pct", "REAL"},
                         {"present_tense_pct", "REAL"},
                         {"future_tense_pct", "REAL"},
                         {"planning_keyword_count", "INTEGER"},
                         {"social_word_count", "INTEGER"},
                         {"sentiment_score", "REAL"},
                         {"positive_keyword_count", "INTEGER"},
                         {"negative_keyword_count", "INTEGER"}});
}

void SchemaLadder::applyV29AcousticExpansion(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals, {{"zcr_mean", "REAL"}, {"spectral_centroid_mean", "REAL"}});
}

void SchemaLadder::applyV30F0DecompositionAndCpp(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals, {{"f0_var_prosodic", "REAL"}, {"f0_var_perturbation", "REAL"}, {"cpp", "REAL"}});
}

void SchemaLadder::applyV31HealthObsUuid(SQLite::Database &db)
{
    // The index is created only together with the column, while the fill below runs in either case
    // and so also covers rows whose `uuid` was left null in an existing column.
    if (addColumnIfMissing(db, kHealthObservations, {"uuid", "TEXT"})) {
        db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_uuid ON health_observations(uuid)");
    }
    // The ids are collected first and the query is closed at the end of its block, so no read
    // cursor is open on the table while its rows are updated. Rows that already have a `uuid` are
    // not selected and keep it.
    std::vector<std::int64_t> ids;
    {
        SQLite::Statement query(db, "SELECT id FROM health_observations WHERE uuid IS NULL");
        while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
    }
    SQLite::Statement update(db, "UPDATE health_observations SET uuid = ? WHERE id = ?");
    for (const std::int64_t id : ids) {
        update.bind(1, _newUuidV4().toStdString());
        update.bind(2, static_cast<int64_t>(id));
        update.exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next pass depends on this call.
        update.reset();
    }
}

void SchemaLadder::applyV33VoiceClipUpload(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"voice_clip_uploaded_at", "TEXT"}, {"voice_clip_bytes", "INTEGER"}});
    // A partial index: rows without a clip path take no space in it. It needs `voice_clip_path`
    // from step 23 and the upload time added just above.
    db.exec("CREATE INDEX IF NOT EXISTS idx_health_obs_voice_pending ON health_observations(voice_clip_uploaded_at) "
            "WHERE voice_clip_path IS NOT NULL");
}

// Matches only a stored byte count of exactly 0. A null count never equals 0 in SQL, so clips
// without a recorded size are left alone, and the clip path itself is not changed.
void SchemaLadder::applyV34ResetEmptyVoiceUploads(SQLite::Database &db)
{
    // Because clips of zero bytes were once recorded as uploaded, they would never be sent.
    db.exec("UPDATE health_observations SET voice_clip_uploaded_at = NULL, voice_clip_bytes = NULL "
            "WHERE voice_clip_bytes = 0");
}

void SchemaLadder::applyV35SpectralVoiceSource(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals, {{"spectral_tilt", "REAL"}, {"hnr", "REAL"}, {"mfcc_variability", "REAL"}});
}

void SchemaLadder::applyV36FormantsAndRespiratory(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals,
                        {{"vowel_space_area", "REAL"},
                         {"formant_dispersion", "REAL"},
                         {"breath_rate_per_min", "REAL"},
                         {"words_per_breath_group", "REAL"},
                         {"mean_breath_group_duration_ms", "REAL"},
                         {"breath_group_variability", "REAL"},
                         {"mean_breath_pause_duration_ms", "REAL"}});
}

void SchemaLadder::applyV37BreathEnvelope(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals, {{"f0_declination_rate", "REAL"}, {"rms_decay_rate", "REAL"}});
}

void SchemaLadder::applyV38MarkerRatings(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"marker_ratings", "TEXT"}});
}

void SchemaLadder::applyV39GainInvariantEffort(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals, {{"alpha_ratio", "REAL"}, {"hammarberg_index", "REAL"}, {"rms_cv", "REAL"}});
}

void SchemaLadder::applyV40SessionFrames(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"frames", "TEXT"}});
}

void SchemaLadder::applyV41ArvominiAffect(SQLite::Database &db)
{
    addColumnsIfMissing(db, kVoiceSignals,
                        {{"av_arousal", "REAL"}, {"av_dominance", "REAL"}, {"av_valence", "REAL"}, {"av_valence_confidence", "REAL"}});
}

void SchemaLadder::applyV42VoiceClipPrunedAt(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"voice_clip_pruned_at", "TEXT"}});
}

void SchemaLadder::applyV43ObservationNote(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"user_note", "TEXT"}});
}

void SchemaLadder::applyV44ResetContext(SQLite::Database &db)
{
    // Both columns are nullable, so a check-in without a reset exercise, like every row from
    // before this step, simply has null in both.
    addColumnsIfMissing(db, kHealthObservations, {{"reset_exercise_id", "TEXT"}, {"reset_completed_at", "TEXT"}});
}

void SchemaLadder::applyV45LocalUtcOffset(SQLite::Database &db)
{
    // Older rows get null instead of 0, because 0 would claim that they were recorded at UTC.
    addColumnsIfMissing(db, kHealthObservations, {{"utc_offset_minutes", "INTEGER"}});
}

void SchemaLadder::applyV46InterventionQualification(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations, {{"intervention_qualification", "TEXT"}});
}

void SchemaLadder::applyV47InterventionAction(SQLite::Database &db)
{
    addColumnsIfMissing(db, kHealthObservations,
                        {{"intervention_action_status", "TEXT"}, {"intervention_action_at", "TEXT"}});
}
