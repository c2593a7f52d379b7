// SPDX-License-Identifier: MIT
// Upgrades a database file from an older schema version to the current one by running numbered
// steps in order: step N runs when the file's version is below N. Runs inside the open's
// exclusive transaction, so an error rolls every step back and the file keeps its old version.
//
// Steps 2 to 14 belong to the earlier medical-records design (its tables are dropped again at
// steps 15 and 24 or kept unused); from step 15 on they build the check-in schema. Every step
// that adds a column checks first that it is missing, and every CREATE is "IF NOT EXISTS", so a
// file that already has what a step adds still upgrades.
#pragma once

#include <QString>

namespace SQLite {
class Database;
}

class SchemaLadder
{
public:
    // Runs steps fromVersion + 1 up to toVersion. A failing step throws (a SQLite::Exception
    // keeps its error code) with the step's number and name in the message.
    static void run(SQLite::Database &db, int fromVersion, const QString &ownerId, int toVersion);

    // True when the table has the column; false also when the table does not exist.
    static bool _hasColumn(SQLite::Database &db, const char *table, const char *column);
    static QString _newUuidV4();

    // Earlier design.
    static void createTranscriptsFts(SQLite::Database &db);
    static void backfillFts(SQLite::Database &db);
    static void addSummaryJsonColumn(SQLite::Database &db);
    static void addAddedDateTs(SQLite::Database &db);
    static void createPrescriptions(SQLite::Database &db);
    static void createLabResults(SQLite::Database &db);
    static void createDiagnoses(SQLite::Database &db);
    static void migrateExistingSummaryJson(SQLite::Database &db);
    static void addDedupColumns(SQLite::Database &db);
    static void addV8Columns(SQLite::Database &db);
    static void addV9Columns(SQLite::Database &db);
    static void addV10Columns(SQLite::Database &db);
    static void addV11Columns(SQLite::Database &db);
    static void addV12Tables(SQLite::Database &db);
    static void addV13OwnerColumns(SQLite::Database &db, const QString &ownerId);
    static void addV14RecordIdentityColumns(SQLite::Database &db);

    // Check-in schema.
    static void applyV15AgenticCleanup(SQLite::Database &db);
    static void applyV16ObservationsEnrichment(SQLite::Database &db);
    static void applyV19ConsolidateOnObservations(SQLite::Database &db);
    static void applyV20EnrichmentKinds(SQLite::Database &db);
    static void applyV21LanguageSignals(SQLite::Database &db);
    static void applyV22VoiceSignals(SQLite::Database &db);
    static void applyV23VoiceClipPath(SQLite::Database &db);
    static void applyV24DropPrescriptions(SQLite::Database &db);
    static void applyV25RenameDiagnoses(SQLite::Database &db);
    static void applyV26DropContextEnvJson(SQLite::Database &db);
    static void applyV27PhraseEnergies(SQLite::Database &db);
    static void applyV28TextFeatures(SQLite::Database &db);
    static void applyV29AcousticExpansion(SQLite::Database &db);
    static void applyV30F0DecompositionAndCpp(SQLite::Database &db);
    static void applyV31HealthObsUuid(SQLite::Database &db);
    static void applyV33VoiceClipUpload(SQLite::Database &db);
    static void applyV34ResetEmptyVoiceUploads(SQLite::Database &db);
    static void applyV35SpectralVoiceSource(SQLite::Database &db);
    static void applyV36FormantsAndRespiratory(SQLite::Database &db);
    static void applyV37BreathEnvelope(SQLite::Database &db);
    static void applyV38MarkerRatings(SQLite::Database &db);
    static void applyV39GainInvariantEffort(SQLite::Database &db);
    static void applyV40SessionFrames(SQLite::Database &db);
    static void applyV41ArvominiAffect(SQLite::Database &db);
    static void applyV42VoiceClipPrunedAt(SQLite::Database &db);
    static void applyV43ObservationNote(SQLite::Database &db);
    static void applyV44ResetContext(SQLite::Database &db);
    static void applyV45LocalUtcOffset(SQLite::Database &db);
    static void applyV46InterventionQualification(SQLite::Database &db);
    static void applyV47InterventionAction(SQLite::Database &db);
};

// The open's upgrade hook: brings a file at version 1–46 to the current version.
void upgradeSchema(SQLite::Database &db, int fromVersion, const QString &ownerId);
