// SPDX-License-Identifier: MIT
#include "data/schema_ladder.h"

#include "data/app_database_schema.h"
#include "data/schema_ladder_internal.h"
#include "utils/diagnostics/log.h"
#include "utils/text/uuid.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <iterator>
#include <stdexcept>
#include <string>

namespace LadderSql {

// Returns true only when the column was added. SQLite has no "ADD COLUMN IF NOT EXISTS", so
// without the check a repeated step would throw on a duplicate column. A missing table also
// reports no column, and then the ALTER throws. Table, name and type go into the SQL unquoted, so
// they must be constants from the code.
bool addColumnIfMissing(SQLite::Database &db, const char *table, const ColumnSpec &column)
{
    if (SchemaLadder::_hasColumn(db, table, column.name)) return false;
    db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column.name + " " + column.type);
    return true;
}

void addColumnsIfMissing(SQLite::Database &db, const char *table, std::initializer_list<ColumnSpec> columns)
{
    // Each column is checked by itself, so a table that already has some of them gains just the
    // rest.
    for (const ColumnSpec &column : columns) addColumnIfMissing(db, table, column);
}

bool tableExists(SQLite::Database &db, const char *table)
{
    // Virtual tables count as type 'table' here, views do not. The name match is case-sensitive.
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    return query.executeStep();
}

void dropTableIfExists(SQLite::Database &db, const char *table)
{
    db.exec(std::string("DROP TABLE IF EXISTS ") + table);
}

} // namespace LadderSql

// Compares names case-sensitively although SQLite itself does not: spell a column exactly as it
// was created, or it is reported missing and adding it fails as a duplicate.
bool SchemaLadder::_hasColumn(SQLite::Database &db, const char *table, const char *column)
{
    SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
    while (info.executeStep()) {
        const SQLite::Column name = info.getColumn("name");
        if (!name.isNull() && name.getString() == column) return true;
    }
    return false;
}

QString SchemaLadder::_newUuidV4()
{
    return newUuidV4();
}

namespace {

using StepFn = void (*)(SQLite::Database &, const QString &);

struct Step {
    // The schema version reached once this step has run.
    int version;
    const char *name;
    StepFn run;
};

// Wraps a function that needs no owner id. The lambda captures nothing, which is what lets it
// convert to the plain StepFn pointer; #fn keeps the class prefix, as in
// "SchemaLadder::addDedupColumns".
#define LADDER_STEP(n, fn) \
    { \
        n, #fn, [](SQLite::Database &db, const QString &) { fn(db); } \
    }

// Fills versions 17 and 18, which change nothing but still need an entry for the count check
// below.
void doNothing(SQLite::Database &)
{}

// Keep the entries in ascending order: run() walks them as listed and does not sort.
const Step kSteps[] = {
    {2, "createRecords", [](SQLite::Database &db, const QString &) { AppDatabaseSchema::createRecords(db); }},
    {3, "createRecordsFts", [](SQLite::Database &db, const QString &) {
         // The two creates are wrapped separately, so each is attempted on its own; backfillFts is
         // outside both wrappers, and an exception from it fails the step.
         AppDatabaseSchema::_tolerateMissingFts([&] { AppDatabaseSchema::createRecordsFts(db); });
         AppDatabaseSchema::_tolerateMissingFts([&] { SchemaLadder::createTranscriptsFts(db); });
         SchemaLadder::backfillFts(db);
     }},
    LADDER_STEP(4, SchemaLadder::addSummaryJsonColumn),
    LADDER_STEP(5, SchemaLadder::addAddedDateTs),
    {6, "createPrescriptions", [](SQLite::Database &db, const QString &) {
         SchemaLadder::createPrescriptions(db);
         SchemaLadder::createLabResults(db);
         SchemaLadder::createDiagnoses(db);
         SchemaLadder::migrateExistingSummaryJson(db);
     }},
    LADDER_STEP(7, SchemaLadder::addDedupColumns),
    LADDER_STEP(8, SchemaLadder::addV8Columns),
    LADDER_STEP(9, SchemaLadder::addV9Columns),
    LADDER_STEP(10, SchemaLadder::addV10Columns),
    LADDER_STEP(11, SchemaLadder::addV11Columns),
    LADDER_STEP(12, SchemaLadder::addV12Tables),
    {13, "addV13OwnerColumns", [](SQLite::Database &db, const QString &ownerId) {
         // The one step that passes the owner id on, and so the reason the whole ladder takes it.
         SchemaLadder::addV13OwnerColumns(db, ownerId);
     }},
    LADDER_STEP(14, SchemaLadder::addV14RecordIdentityColumns),
    LADDER_STEP(15, SchemaLadder::applyV15AgenticCleanup),
    LADDER_STEP(16, SchemaLadder::applyV16ObservationsEnrichment),
    LADDER_STEP(17, doNothing),
    LADDER_STEP(18, doNothing),
    LADDER_STEP(19, SchemaLadder::applyV19ConsolidateOnObservations),
    LADDER_STEP(20, SchemaLadder::applyV20EnrichmentKinds),
    LADDER_STEP(21, SchemaLadder::applyV21LanguageSignals),
    LADDER_STEP(22, SchemaLadder::applyV22VoiceSignals),
    LADDER_STEP(23, SchemaLadder::applyV23VoiceClipPath),
    LADDER_STEP(24, SchemaLadder::applyV24DropPrescriptions),
    LADDER_STEP(25, SchemaLadder::applyV25RenameDiagnoses),
    LADDER_STEP(26, SchemaLadder::applyV26DropContextEnvJson),
    LADDER_STEP(27, SchemaLadder::applyV27PhraseEnergies),
    LADDER_STEP(28, SchemaLadder::applyV28TextFeatures),
    LADDER_STEP(29, SchemaLadder::applyV29AcousticExpansion),
    LADDER_STEP(30, SchemaLadder::applyV30F0DecompositionAndCpp),
    LADDER_STEP(31, SchemaLadder::applyV31HealthObsUuid),
    LADDER_STEP(32, AppDatabaseSchema::applyV32SyncTables),
    LADDER_STEP(33, SchemaLadder::applyV33VoiceClipUpload),
    LADDER_STEP(34, SchemaLadder::applyV34ResetEmptyVoiceUploads),
    LADDER_STEP(35, SchemaLadder::applyV35SpectralVoiceSource),
    LADDER_STEP(36, SchemaLadder::applyV36FormantsAndRespiratory),
    LADDER_STEP(37, SchemaLadder::applyV37BreathEnvelope),
    LADDER_STEP(38, SchemaLadder::applyV38MarkerRatings),
    LADDER_STEP(39, SchemaLadder::applyV39GainInvariantEffort),
    LADDER_STEP(40, SchemaLadder::applyV40SessionFrames),
    LADDER_STEP(41, SchemaLadder::applyV41ArvominiAffect),
    LADDER_STEP(42, SchemaLadder::applyV42VoiceClipPrunedAt),
    LADDER_STEP(43, SchemaLadder::applyV43ObservationNote),
    LADDER_STEP(44, SchemaLadder::applyV44ResetContext),
    LADDER_STEP(45, SchemaLadder::applyV45LocalUtcOffset),
    LADDER_STEP(46, SchemaLadder::applyV46InterventionQualification),
    LADDER_STEP(47, SchemaLadder::applyV47InterventionAction),
};

#undef LADDER_STEP

// Versions 2 to 47 make 46 entries, so kVersion must be 47. This checks the count alone, not order
// or duplicates.
static_assert(std::size(kSteps) == AppDatabaseSchema::kVersion - 1, "one step for every version from 2");

// Step 7 becomes "schema upgrade step 7 (addDedupColumns) failed: ..."; a name without "::", such
// as "createRecords", is kept whole.
std::string describe(const Step &step, const char *what)
{
    std::string name = step.name;
    if (const auto colons = name.rfind("::"); colons != std::string::npos) name = name.substr(colons + 2);
    return "schema upgrade step " + std::to_string(step.version) + " (" + name + ") failed: " + what;
}

} // namespace

// Runs the steps above fromVersion up to and including toVersion: from 44 to 47 runs 45, 46 and
// 47, and equal versions run none. The first failure ends the loop. No transaction is opened and
// no version number is stored here, so both are up to the caller or the steps.
void SchemaLadder::run(SQLite::Database &db, int fromVersion, const QString &ownerId, int toVersion)
{
    for (const Step &step : kSteps) {
        if (step.version <= fromVersion || step.version > toVersion) continue;
        try {
            step.run(db, ownerId);
        } catch (const SQLite::Exception &e) {
            // Caught before std::exception, its base class, so that the SQLite error code survives
            // the rewording and callers can still test it.
            throw SQLite::Exception(describe(step, e.what()), e.getErrorCode());
        } catch (const std::exception &e) {
            throw std::runtime_error(describe(step, e.what()));
        }
    }
}

void upgradeSchema(SQLite::Database &db, int fromVersion, const QString &ownerId)
{
    logInfo("🛠️", "db", QStringLiteral("upgrading schema from version %1 to %2").arg(fromVersion).arg(AppDatabaseSchema::kVersion));
    SchemaLadder::run(db, fromVersion, ownerId, AppDatabaseSchema::kVersion);
}
