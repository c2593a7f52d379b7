// SPDX-License-Identifier: MIT
// Single steps and step ranges of the upgrade ladder, run on stored old-version dumps.
#include "data/app_database.h"
#include "data/app_database_schema.h"
#include "data/schema_ladder.h"
#include "data/schema_ladder_text.h"
#include "data/ladder_test_support.h"
#include "data/owner_profile_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace LadderTest;

namespace {

// The owner passed to every ladder run here. The rebuild case later expects this exact text in the
// owner_id columns.
const QString kOwner = QStringLiteral("ownerUnderTest00000000");

// Cases reach the ladder by two routes. Most load a stored dump and call SchemaLadder::run on the
// open connection, which fixes the exact steps under test; the intervention case lets the
// application open the file and upgrade it. In run, the first number is the version the file
// stands at and the last is the final step to run, so 5 and 10 run steps 6 to 10.
class SchemaLadderSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SQLite creates a database file but not its parent folders, so the folder has to exist
        // before a fixture is written there.
        QDir().mkpath(dirs.appSupport());
    }

    // The extra SQL is handed over with the dump, so a case can bend the stored shape, such as a
    // column that is already there, without a dump of its own. The caller owns the returned
    // connection.
    std::unique_ptr<SQLite::Database> givenFile(const char *fixture, const std::string &extraSql = {})
    {
        givenDatabaseFromFixture(AppDatabase::path(), fixture, extraSql);
        return openFile();
    }
    std::unique_ptr<SQLite::Database> openFile() const
    {
        // Without OPEN_CREATE a missing file throws here, rather than turning into an empty
        // database that a case would then examine.
        return std::make_unique<SQLite::Database>(QFile::encodeName(AppDatabase::path()).toStdString(),
                                                  SQLite::OPEN_READWRITE);
    }
    // Runs the upgrade the way the application does, by awaiting its database. Callers drop their
    // own connection first and reopen the file afterwards to look at the result.
    void openThroughApp() const
    {
        AppDatabase app;
        runTask(app.db());
        // Closed as this process closes its store: a case's new file by the same name is no loss.
        app.close();
    }

    TempAppDirs dirs;
};

// Reads the first result column of each row as text, in query order. A NULL reads as "NULL", the
// same as that word stored as text. In SQLite one NULL operand makes a whole || chain NULL, so
// queries wrap columns that may be NULL in IFNULL to keep the rest of the row visible.
std::vector<std::string> column(SQLite::Database &db, const std::string &sql)
{
    std::vector<std::string> values;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) values.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
    return values;
}

} // namespace

TEST_F(SchemaLadderSteps, SummaryCopy_Version5Records_FillsLegacyTablesAndBackfills)
{
    // GIVEN a version-5 file whose summaries hold good, malformed and non-object data
    auto db = givenFile("v05.sql");

    // WHEN steps 6 to 10 run
    SchemaLadder::run(*db, 5, kOwner, 10);

    // THEN object elements are copied, other elements skipped, and the step 9 and 10 backfills hold
    EXPECT_EQ(column(*db, "SELECT name || '|' || dose || '|' || dose_normalized || '|' || frequency || '|' || "
                          "prescriber || '|' || medical_date || '|' || extracted_at FROM prescriptions ORDER BY id"),
              (std::vector<std::string>{"Lisinopril|10 MG|10mg|daily||2024-02-01|2024-03-01T10:00:00.000Z",
                                        "Metformin|500 mg / 5 mL|500mg/5ml||Dr B|2024-02-28|2024-03-01T10:00:00.000Z"}));
    // Only a leading "Serum " with a space is dropped: "Serum Sodium" becomes sodium and gets a
    // LOINC code, while "Serum-Sodium" is merely lowercased and gets none. The third row's test
    // name is two spaces, which normalizes to empty text but still keeps its row.
    EXPECT_EQ(column(*db, "SELECT test || '|' || value || '|' || unit || '|' || flag || '|' || test_normalized || '|' || "
                          "IFNULL(loinc_code, 'NULL') || '|' || medical_date FROM lab_results ORDER BY id"),
              (std::vector<std::string>{"Serum Sodium|140|mmol/L|unknown|sodium|2951-2|2024-02-28",
                                        "Serum-Sodium|141||high|serum-sodium|NULL|2024-02-28",
                                        "  |||unknown||NULL|2024-02-28"}));
    // The second description is the JSON text of an object, kept whole instead of being dropped.
    // In the provider list 7 appears as a string.
    EXPECT_EQ(column(*db, "SELECT description || '|' || providers || '|' || medical_date FROM diagnoses ORDER BY id"),
              (std::vector<std::string>{"Hypertension|[\"Dr A\",\"7\"]|2024-02-28",
                                        "{\"code\":\"E11\"}|[\"Dr A\",\"7\"]|2024-02-28"}));
    // UNION removes duplicates, so the single "1" proves that the rows of all three tables point
    // to the same record.
    EXPECT_EQ(column(*db, "SELECT DISTINCT record_id FROM prescriptions UNION SELECT record_id FROM lab_results "
                          "UNION SELECT record_id FROM diagnoses"),
              std::vector<std::string>{"1"});

    // The hash is built from the normalized test name, the value and the medical date, so "sodium"
    // goes in and not "Serum Sodium".
    EXPECT_EQ(column(*db, "SELECT dedup_hash FROM lab_results WHERE id = 1"),
              std::vector<std::string>{LegacyText::dedupHash({"sodium", "140", "2024-02-28"}).toStdString()});
    // The first part is empty although this row's name is Metformin, so at this step the raw name
    // does not enter the hash.
    EXPECT_EQ(column(*db, "SELECT dedup_hash FROM prescriptions WHERE id = 2"),
              std::vector<std::string>{LegacyText::dedupHash({"", "500mg/5ml", "2024-02-28"}).toStdString()});
    // Two different descriptions share one hash here, so at this step the hash cannot tell these
    // diagnoses apart.
    EXPECT_EQ(column(*db, "SELECT DISTINCT dedup_hash FROM diagnoses"), std::vector<std::string>{"1_0_5381"});
}

TEST_F(SchemaLadderSteps, EarlySteps_Version1File_BackfillsTimesAndFullText)
{
    // GIVEN a version-1 file with one parseable and one unparseable creation time
    auto db = givenFile("v01.sql");

    // WHEN the steps of the earlier design run (2 to 14)
    SchemaLadder::run(*db, 1, kOwner, 14);

    // THEN the times are epoch milliseconds or 0, and the transcripts are searchable
    EXPECT_EQ(column(*db, "SELECT added_date_ts FROM transcripts ORDER BY id"),
              (std::vector<std::string>{"1709287200000", "0"}));
    // The match returns the rowid, which shows that the stored text is indexed under the id of its
    // transcript.
    EXPECT_EQ(column(*db, "SELECT rowid FROM transcripts_fts WHERE transcripts_fts MATCH 'tired'"),
              std::vector<std::string>{"2"});
    EXPECT_TRUE(hasObject(*db, "records.identity_status"));
}

TEST_F(SchemaLadderSteps, Rebuild_Version10Tables_KeepsEveryValueInItsColumnAndTakesOwner)
{
    // GIVEN a version-10 file whose legacy tables grew column by column
    auto db = givenFile("v10.sql");
    // Guards the premise of the case: if the old column order already matched, a rebuild that
    // copied by position would pass unnoticed.
    ASSERT_NE(columnsOf(*db, "prescriptions")[3], "name_normalized"); // stored order is historical

    // WHEN steps 11 to 13 run
    SchemaLadder::run(*db, 10, kOwner, 13);

    // THEN each value is still under its own column name, and the owner is set
    EXPECT_EQ(column(*db, "SELECT name || '|' || name_normalized || '|' || dose || '|' || dose_normalized || '|' || "
                          "dose_amount || '|' || dose_unit || '|' || route || '|' || indication || '|' || status || '|' || "
                          "end_date || '|' || dedup_hash || '|' || prescriber || '|' || owner_id FROM prescriptions"),
              std::vector<std::string>{"Lisinopril|lisinopril|10 MG|10mg|10|mg|oral|bp|stopped|2024-06-01|rx-hash|Dr A|" + kOwner.toStdString()});
    // SQLite prints a REAL with a decimal point, so 140.0 shows that value_numeric is stored as a
    // real number, while 135 shows that reference_low is not.
    EXPECT_EQ(column(*db, "SELECT test_normalized || '|' || loinc_code || '|' || value_numeric || '|' || category || '|' || "
                          "reference_low || '|' || flag FROM lab_results"),
              std::vector<std::string>{"sodium|2951-2|140.0|chemistry|135|normal"});
    // The Asthma row has no record and must keep that NULL through the rebuild; IFNULL stops it
    // from blanking the whole line.
    EXPECT_EQ(column(*db, "SELECT description || '|' || status || '|' || icd10_hint || '|' || dedup_hash || '|' || "
                          "IFNULL(record_id, 'NULL') FROM diagnoses ORDER BY id"),
              (std::vector<std::string>{"Hypertension|resolved|I10|dx-hash-1|1", "Asthma|active|J45|dx-hash-2|NULL"}));
    EXPECT_EQ(column(*db, "SELECT summary_norm || '|' || key_findings || '|' || follow_up FROM clinical_notes"),
              std::vector<std::string>{"visit|[\"bp\"]|3 months"});
    EXPECT_EQ(column(*db, "SELECT DISTINCT owner_id FROM records"), std::vector<std::string>{kOwner.toStdString()});
}

TEST_F(SchemaLadderSteps, UuidBackfill_Version30_GivesEachMissingRowADistinctUuid)
{
    // The step must cope with a file that lacks the column and with one where the column exists
    // but is only partly filled.
    const struct
    {
        const char *name;
        std::string extraSql;
        std::vector<std::string> keptUuids;
    } cases[] = {
        {"no uuid column", "", {}},
        {"column with one uuid set",
         "ALTER TABLE health_observations ADD COLUMN uuid TEXT; "
         "UPDATE health_observations SET uuid = 'kept-uuid' WHERE id = 2;",
         {"kept-uuid"}},
    };
    // Version 4 form in lowercase: the third group starts with 4 and the fourth with 8, 9, a or b.
    static const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds use the same path, so the file of the previous round has to go. Its
        // connection was closed when that round's scope ended.
        QFile::remove(AppDatabase::path());
        auto db = givenFile("v30.sql", c.extraSql);

        SchemaLadder::run(*db, 30, kOwner, 31);

        const std::vector<std::string> uuids = column(*db, "SELECT uuid FROM health_observations ORDER BY id");
        ASSERT_EQ(uuids.size(), 3u);
        // A set drops repeats, so a uuid shared by two rows, or two rows left NULL, would make it
        // smaller than 3.
        EXPECT_EQ(std::set<std::string>(uuids.begin(), uuids.end()).size(), 3u);
        for (const std::string &uuid : uuids) {
            // The preset value does not have the version 4 form, so it is accepted by name instead
            // of by pattern.
            const bool kept = std::find(c.keptUuids.begin(), c.keptUuids.end(), uuid) != c.keptUuids.end();
            EXPECT_TRUE(kept || v4.match(QString::fromStdString(uuid)).hasMatch()) << uuid;
        }
        // The loop above would also pass if the preset uuid had been replaced by a fresh one; this
        // check proves it survived.
        for (const std::string &uuid : c.keptUuids) EXPECT_NE(std::find(uuids.begin(), uuids.end(), uuid), uuids.end());
        EXPECT_TRUE(hasObject(*db, "health_observations.uuid"));
    }
}

TEST_F(SchemaLadderSteps, ResetEmptyUploads_Version33_ClearsOnlyZeroByteRows)
{
    auto db = givenFile("v33.sql");

    SchemaLadder::run(*db, 33, kOwner, 34);

    // Rows 1 and 3 lose both the upload time and the size, while row 2, with 2 bytes, keeps both.
    EXPECT_EQ(column(*db, "SELECT IFNULL(voice_clip_uploaded_at, 'NULL') || '|' || IFNULL(voice_clip_bytes, 'NULL') "
                          "FROM health_observations ORDER BY id"),
              (std::vector<std::string>{"NULL|NULL", "2025-01-02T00:00:00.000Z|2", "NULL|NULL"}));
}

TEST_F(SchemaLadderSteps, RenameDiagnoses_BothTablesPresent_RenamesNothing)
{
    // Each table holds a different row, so a rename, merge or overwrite would show up in one of
    // the two checks below.
    auto db = givenFile("v24.sql", "CREATE TABLE active_conditions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "description TEXT NOT NULL, extracted_at TEXT NOT NULL); "
                                   "INSERT INTO active_conditions (description, extracted_at) VALUES ('Asthma', 'x');");

    SchemaLadder::run(*db, 24, kOwner, 25);

    EXPECT_EQ(column(*db, "SELECT description FROM diagnoses"), std::vector<std::string>{"Hypertension"});
    EXPECT_EQ(column(*db, "SELECT description FROM active_conditions"), std::vector<std::string>{"Asthma"});
}

TEST_F(SchemaLadderSteps, InterventionAction_Version46WithSomeColumns_AddsOnlyTheMissing)
{
    const struct
    {
        const char *name;
        std::string extraSql;
    } cases[] = {
        {"both present", "ALTER TABLE health_observations ADD COLUMN intervention_action_status TEXT; "
                         "ALTER TABLE health_observations ADD COLUMN intervention_action_at TEXT; "
                         "UPDATE health_observations SET intervention_action_status = 'completed' WHERE id = 1;"},
        {"status only", "ALTER TABLE health_observations ADD COLUMN intervention_action_status TEXT; "
                        "UPDATE health_observations SET intervention_action_status = 'completed' WHERE id = 1;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(AppDatabase::path());
        // Declared outside the inner block because the connection must close at that block's end,
        // before the application opens the same file, while the column list is still needed
        // afterwards.
        std::vector<std::string> columnsBefore;
        {
            auto db = givenFile("v46.sql", c.extraSql);
            columnsBefore = columnsOf(*db, "health_observations");
        }

        openThroughApp();

        auto db = openFile();
        EXPECT_EQ(userVersion(*db), AppDatabaseSchema::kVersion);
        std::vector<std::string> expected = columnsBefore;
        // ADD COLUMN appends at the end. With both columns present the list already ends in
        // intervention_action_at and must stay as it is; with the status only, it must grow by
        // exactly that one name.
        if (expected.back() != "intervention_action_at") expected.push_back("intervention_action_at");
        EXPECT_EQ(columnsOf(*db, "health_observations"), expected);
        // The value set before the upgrade must survive, which shows that the existing status
        // column was not made anew.
        EXPECT_EQ(column(*db, "SELECT IFNULL(intervention_action_status, 'NULL') FROM health_observations ORDER BY id"),
                  (std::vector<std::string>{"completed", "NULL"}));
    }
}

TEST_F(SchemaLadderSteps, Run_FileAlreadyInCurrentShape_UpgradesWithoutChange)
{
    // A file that already has what the steps add (made by a later CREATE text) still upgrades.
    const struct
    {
        int version;
        bool extraDiagnoses;  // steps 6 to 11 make it; step 25 keeps it beside active_conditions
        bool languageExtras;  // step 28
        bool pendingIndex;    // step 33
    } cases[] = {{5, true, true, true}, {15, false, true, true}, {27, false, true, true}, {40, false, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // The version in the name gives each round a file of its own, so nothing has to be removed
        // between rounds.
        const QString path = dirs.root() + QStringLiteral("/current-%1.db").arg(c.version);
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The tables are made in today's shape, yet the ladder is told an older version below, so
        // its steps meet columns and tables that already exist.
        AppDatabaseSchema::createAll(db);
        const SchemaShape fresh = shapeOf(db);

        SchemaLadder::run(db, c.version, kOwner, AppDatabaseSchema::kVersion);

        const SchemaShape after = shapeOf(db);
        EXPECT_EQ(after.tables.count("diagnoses"), c.extraDiagnoses ? 1u : 0u);
        // Starting at 5, 15 or 27 still runs step 28, which adds 14 columns to the fresh count;
        // starting at 40 is past it and adds none.
        EXPECT_EQ(after.tables.at("language_signals").columns.size(),
                  fresh.tables.at("language_signals").columns.size() + (c.languageExtras ? 14 : 0));
        EXPECT_EQ(after.indexes.count("idx_health_obs_voice_pending"), c.pendingIndex ? 1u : 0u);
        // Walks the fresh tables only, so an extra diagnoses table is not compared here. A fresh
        // table that the upgrade lost would make at() throw.
        for (const auto &[table, shape] : fresh.tables) {
            // Its column count may differ by design and was checked above.
            if (table == "language_signals") continue;
            EXPECT_TRUE(after.tables.at(table) == shape) << table;
        }
    }
}
