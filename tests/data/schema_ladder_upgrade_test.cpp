// SPDX-License-Identifier: MIT
// Upgrades stored dumps of old schema versions through the real open and checks, for each, the
// old shape, the rows afterwards and that the result has the shape of a fresh file.
#include "data/app_database.h"
#include "data/app_database_schema.h"
#include "data/ladder_test_support.h"
#include "data/owner_profile_service.h"
#include "support/case_names.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace LadderTest;

namespace {

constexpr const char *kLanguageColumnsOfStep28[] = {
    "filler_rate REAL", "negation_density REAL", "question_count INTEGER", "avg_sentence_length REAL",
    "first_person_ratio REAL", "second_person_count INTEGER", "past_tense_pct REAL", "present_tense_pct REAL",
    "future_tense_pct REAL", "planning_keyword_count INTEGER", "social_word_count INTEGER", "sentiment_score REAL",
    "positive_keyword_count INTEGER", "negative_keyword_count INTEGER"};
constexpr const char *kVoicePendingIndex =
    "CREATE INDEX idx_health_obs_voice_pending ON health_observations(voice_clip_uploaded_at) "
    "WHERE voice_clip_path IS NOT NULL";

class SchemaLadderOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(dirs.appSupport());
    }

    QString dbPath() const { return AppDatabase::path(); }
    std::unique_ptr<SQLite::Database> openRaw() const
    {
        return std::make_unique<SQLite::Database>(QFile::encodeName(dbPath()).toStdString(), SQLite::OPEN_READWRITE);
    }
    // Opens the file the way the app does (owner id, transaction, upgrade) and closes it again.
    void openThroughApp() const
    {
        AppDatabase app;
        runTask(app.db());
    }
    QString ownerId() const { return runTask(OwnerProfileService().ensureOwnerId()); }

    // A fresh file's shape plus what an upgraded file keeps of the steps it went through.
    SchemaShape upgradedShape(bool wentThroughStep28, bool wentThroughStep33) const
    {
        SchemaShape shape = freshShape(dirs.root());
        if (wentThroughStep28) {
            for (const char *column : kLanguageColumnsOfStep28) {
                shape.tables["language_signals"].columns.insert(std::string(column) + " notnull=0 default=NULL pk=0");
            }
        }
        if (wentThroughStep33) shape.indexes["idx_health_obs_voice_pending"] = kVoicePendingIndex;
        return shape;
    }

    TempAppDirs dirs;
};

void expectSameShape(const SchemaShape &actual, const SchemaShape &expected)
{
    std::set<std::string> names;
    for (const auto &[name, _] : actual.tables) names.insert(name);
    for (const auto &[name, _] : expected.tables) names.insert(name);
    for (const std::string &name : names) {
        const auto a = actual.tables.find(name);
        const auto e = expected.tables.find(name);
        ASSERT_TRUE(a != actual.tables.end()) << "missing table " << name;
        ASSERT_TRUE(e != expected.tables.end()) << "unexpected table " << name;
        EXPECT_EQ(a->second.columns, e->second.columns) << "columns of " << name;
        EXPECT_EQ(a->second.foreignKeys, e->second.foreignKeys) << "foreign keys of " << name;
    }
    EXPECT_EQ(actual.indexes, expected.indexes);
}

struct UpgradeCase {
    const char *name;
    const char *fixture;
    int version;
    std::vector<std::string> oldHas;   // "table" or "table.column" the old file has
    std::vector<std::string> oldLacks; // … and lacks
    std::vector<std::pair<std::string, long long>> rowsAfter;
    std::vector<std::string> wiped;                          // tables emptied on purpose
    std::vector<std::pair<std::string, std::string>> renamed; // old name → new name
    std::vector<std::string> rewritten;                       // "table.column" the upgrade changes
};

VELSA_PRINT_CASE_NAME(UpgradeCase)

const UpgradeCase kUpgradeCases[] = {
    {"V01", "v01.sql", 1, {"transcripts"}, {"records"}, {{"records", 0}, {"active_conditions", 0}, {"health_observations", 0}}, {}, {}, {}},
    {"V05", "v05.sql", 5, {"records.added_date_ts", "transcripts_fts"}, {"prescriptions", "records.owner_id"}, {{"records", 4}, {"active_conditions", 2}, {"allergies", 0}}, {}, {}, {}},
    {"V10", "v10.sql", 10, {"prescriptions.dedup_hash", "clinical_notes"}, {"prescriptions.owner_id", "health_observations"}, {{"records", 1}, {"active_conditions", 2}}, {}, {{"diagnoses", "active_conditions"}}, {}},
    {"V18", "v18.sql", 18, {"log_entities", "health_observations.context_env_json"}, {"health_observations.enrichment_status", "voice_signals"}, {{"health_observations", 0}}, {"health_observations"}, {}, {}},
    {"V24", "v24.sql", 24, {"diagnoses", "health_observations.context_env_json"}, {"active_conditions", "prescriptions"}, {{"health_observations", 2}, {"active_conditions", 1}}, {}, {{"diagnoses", "active_conditions"}}, {}},
    {"V27", "v27.sql", 27, {"voice_signals.phrase_energies"}, {"language_signals.filler_rate", "voice_signals.zcr_mean"}, {{"health_observations", 2}, {"voice_signals", 2}, {"language_signals", 1}}, {}, {}, {}},
    {"V30", "v30.sql", 30, {"voice_signals.cpp"}, {"health_observations.uuid", "sync_outbox"}, {{"health_observations", 3}, {"voice_signals", 1}}, {}, {}, {}},
    {"V33", "v33.sql", 33, {"health_observations.voice_clip_bytes", "sync_state"}, {"voice_signals.spectral_tilt"}, {{"health_observations", 3}, {"sync_outbox", 1}, {"sync_state", 1}}, {}, {}, {"health_observations.voice_clip_uploaded_at", "health_observations.voice_clip_bytes"}},
    {"V37", "v37.sql", 37, {"voice_signals.rms_decay_rate"}, {"health_observations.marker_ratings"}, {{"health_observations", 2}, {"voice_signals", 2}}, {}, {}, {}},
    {"V46", "v46.sql", 46, {"health_observations.intervention_qualification"}, {"health_observations.intervention_action_status"}, {{"health_observations", 2}, {"voice_signals", 1}}, {}, {}, {}},
};

class UpgradeFromFixture : public SchemaLadderOpen, public ::testing::WithParamInterface<UpgradeCase>
{
};

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST_P(UpgradeFromFixture, Open_OldVersion_UpgradesToFreshShapeKeepingRows)
{
    const UpgradeCase &c = GetParam();

    // GIVEN the old file, in its old shape, and an untouched copy of it to compare with
    givenDatabaseFromFixture(dbPath(), c.fixture);
    const QString copyPath = dirs.root() + QStringLiteral("/old.db");
    givenDatabaseFromFixture(copyPath, c.fixture);
    SQLite::Database old(QFile::encodeName(copyPath).toStdString());
    ASSERT_EQ(userVersion(old), c.version);
    for (const std::string &object : c.oldHas) EXPECT_TRUE(hasObject(old, object)) << object;
    for (const std::string &object : c.oldLacks) EXPECT_FALSE(hasObject(old, object)) << object;

    // WHEN the app opens it
    openThroughApp();

    // THEN it is at the current version, in the fresh shape, with its rows
    auto db = openRaw();
    EXPECT_EQ(userVersion(*db), AppDatabaseSchema::kVersion);
    // Every dump's history starts at version 1, so each went through steps 28 and 33.
    expectSameShape(shapeOf(*db), upgradedShape(true, true));
    for (const auto &[table, count] : c.rowsAfter) EXPECT_EQ(rowCount(*db, table), count) << table;

    for (const auto &[oldName, _] : shapeOf(old).tables) {
        if (oldName.find("_fts") != std::string::npos) continue;
        std::string table = oldName;
        for (const auto &[from, to] : c.renamed) {
            if (from == oldName) table = to;
        }
        if (!hasTable(*db, table)) continue;
        if (contains(c.wiped, table)) {
            EXPECT_EQ(rowCount(*db, table), 0) << table;
            continue;
        }
        std::vector<std::string> kept;
        const std::vector<std::string> now = columnsOf(*db, table);
        for (const std::string &column : columnsOf(old, oldName)) {
            if (contains(now, column) && !contains(c.rewritten, table + "." + column)) kept.push_back(column);
        }
        EXPECT_EQ(rowsOf(*db, table, kept), rowsOf(old, oldName, kept)) << "rows of " << oldName;
    }
}

INSTANTIATE_TEST_SUITE_P(SchemaLadder, UpgradeFromFixture, ::testing::ValuesIn(kUpgradeCases), CaseName());

TEST_F(SchemaLadderOpen, Open_StepFails_FileKeepsOldVersionAndOpensOnceRepaired)
{
    // GIVEN a version-37 file without the voice_signals table that step 39 alters
    givenDatabaseFromFixture(dbPath(), "v37.sql", "DROP TABLE voice_signals;");
    SchemaShape shapeBefore;
    std::vector<std::string> rowsBefore;
    {
        auto db = openRaw();
        shapeBefore = shapeOf(*db);
        rowsBefore = rowsOf(*db, "health_observations", columnsOf(*db, "health_observations"));
    }

    // WHEN the app opens it
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(openThroughApp(), std::exception);
    const std::string log = ::testing::internal::GetCapturedStderr();

    // THEN nothing of steps 38 and 39 remains, the version is unchanged and the error is logged once
    {
        auto db = openRaw();
        EXPECT_EQ(userVersion(*db), 37);
        expectSameShape(shapeOf(*db), shapeBefore);
        EXPECT_FALSE(hasObject(*db, "health_observations.marker_ratings"));
        EXPECT_EQ(rowsOf(*db, "health_observations", columnsOf(*db, "health_observations")), rowsBefore);
    }
    size_t errorLines = 0;
    for (size_t at = log.find("❌ [db]"); at != std::string::npos; at = log.find("❌ [db]", at + 1)) ++errorLines;
    EXPECT_EQ(errorLines, 1u) << log;
    EXPECT_NE(log.find("step 39 (applyV39GainInvariantEffort)"), std::string::npos) << log;
    EXPECT_NE(log.find("voice_signals"), std::string::npos) << log;

    // AND the next open runs the ladder again: it fails while the table is missing, then succeeds
    EXPECT_THROW(openThroughApp(), std::exception);
    {
        auto db = openRaw();
        AppDatabaseSchema::createVoiceSignals(*db);
    }
    openThroughApp();
    auto db = openRaw();
    EXPECT_EQ(userVersion(*db), AppDatabaseSchema::kVersion);
    EXPECT_TRUE(hasObject(*db, "health_observations.marker_ratings"));
    EXPECT_EQ(rowCount(*db, "health_observations"), 2);
}
