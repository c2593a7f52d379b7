// SPDX-License-Identifier: MIT
#include "data/feature_snapshot_reader.h"

#include "data/app_database.h"
#include "data/app_database_schema.h"
#include "data/owner_profile_service.h"
#include "support/test_env.h"
#include "utils/text/time.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QTimeZone>

namespace {
// Checks which stored check-ins the reader returns as feature snapshots, and in what shape. The
// fixture gives each test an in-memory database with the app's full schema and a fixed present
// moment, so ages in days translate to exact timestamps. Tests insert rows through the helper,
// then call the static fetch with that connection, owner, moment and options. The one test outside
// the fixture goes through a real application database, so it has to work with the running clock
// and the install's own owner id.
class FeatureSnapshotReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { AppDatabaseSchema::createAll(db); }

    // A check-in `daysAgo` before now; with a feature row when `cpp` is given.
    std::int64_t givenCheckIn(const char *owner, double daysAgo, std::optional<double> cpp = std::nullopt,
                              int wordCount = 0, int pauseCount = 0)
    {
        SQLite::Statement insert(db, "INSERT INTO health_observations (owner_id, type, description, reported_at, "
                                     "extracted_at) VALUES (?, 'note', '', ?, ?)");
        // Fractions of a day count: 0.5 becomes -43200000 ms, which is 21:00 UTC on the day before
        // the fixed 09:00.
        const std::string at = formatUtc(kNow.addMSecs(qint64(-daysAgo * 86400000))).toStdString();
        insert.bind(1, owner);
        insert.bind(2, at);
        insert.bind(3, at);
        insert.exec();
        // Read before the feature insert, which would replace the connection's last row id with
        // its own.
        const std::int64_t id = db.getLastInsertRowid();
        if (cpp) {
            SQLite::Statement features(db, "INSERT INTO voice_signals (observation_id, duration_ms, word_count, "
                                           "speech_ms, pause_count, cpp, extracted_at) VALUES (?, 30000, ?, 20000, ?, ?, ?)");
            features.bind(1, id);
            features.bind(2, wordCount);
            features.bind(3, pauseCount);
            features.bind(4, *cpp);
            features.bind(5, at);
            features.exec();
        }
        return id;
    }

    const QDateTime kNow{QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()};
    SQLite::Database db{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST(FeatureSnapshotReaderAppTest, FetchRecentFeatureSnapshots_AppDatabase_ReadsTheOwnersRows)
{
    // Declared before the database so that it is destroyed after it.
    TempAppDirs dirs;
    AppDatabase database;
    SQLite::Database &db = *runTask(database.db());
    const QString owner = runTask(OwnerProfileService().ensureOwnerId());
    // An hour before the running clock, because this route takes no moment from the caller.
    const std::string at = formatUtc(Clock::now().addSecs(-3600)).toStdString();
    for (const QString &id : {owner, QStringLiteral("someone-else")}) {
        SQLite::Statement insert(db, "INSERT INTO health_observations (owner_id, type, description, reported_at, "
                                     "extracted_at) VALUES (?, 'note', '', ?, ?)");
        insert.bind(1, id.toStdString());
        insert.bind(2, at);
        insert.bind(3, at);
        insert.exec();
    }

    const auto snapshots = runTask(FeatureSnapshotReader(&database).fetchRecentFeatureSnapshots({.limit = 400}));

    ASSERT_EQ(snapshots.size(), 1u);
    // The owner's row goes in first and gets id 1, the stranger's gets 2, so this also shows which
    // of the two came back.
    EXPECT_EQ(snapshots[0].observationId, 1);
    runTask(database.closeAndDelete());
}

TEST_F(FeatureSnapshotReaderTest, FetchFrom_OwnersRecentCheckIns_NewestFirstWithNullFeaturesWhenNoRow)
{
    const auto older = givenCheckIn("owner-a", 3, 11.0, 10, 4);
    const auto bare = givenCheckIn("owner-a", 1);
    givenCheckIn("owner-a", 31, 9.0);  // outside the 30-day window
    // The newest row of all, so a missing owner filter would put it at the front.
    givenCheckIn("owner-b", 0.5, 8.0); // another owner

    const auto snapshots = FeatureSnapshotReader::fetchFrom(db, QStringLiteral("owner-a"), kNow, {});

    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].observationId, bare);
    EXPECT_EQ(snapshots[0]["cpp"], std::nullopt);
    EXPECT_EQ(snapshots[0]["pause_count"], std::nullopt);
    // A check-in without a feature row still carries the full set of keys, with empty values, so
    // callers can look up a key without checking for the row.
    EXPECT_EQ(snapshots[0].features.size(), kStoredFeatureKeys.size() + 1);
    EXPECT_EQ(snapshots[1].observationId, older);
    EXPECT_EQ(snapshots[1]["cpp"], 11.0);
    EXPECT_EQ(snapshots[1]["pause_count"], 4.0);
    // 4 pauses to 10 words give 0.4.
    EXPECT_EQ(snapshots[1]["speech_fragmentation"], 0.4);
    EXPECT_EQ(snapshots[1].reportedAt,
              MicroInstant(std::chrono::milliseconds(kNow.addDays(-3).toMSecsSinceEpoch())));
}

TEST_F(FeatureSnapshotReaderTest, FetchFrom_WindowAndLimit_BoundTheRows)
{
    // Rows are 0.5, 1.5 up to 5.5 days old and cpp holds the day number, so a value identifies its
    // row. Limit 2 leaves 0 and 1; a three-day window keeps 0.5, 1.5 and 2.5.
    for (int day = 0; day < 6; ++day) givenCheckIn("owner-a", day + 0.5, double(day));

    const auto limited = FeatureSnapshotReader::fetchFrom(db, QStringLiteral("owner-a"), kNow, {.limit = 2});
    const auto week = FeatureSnapshotReader::fetchFrom(db, QStringLiteral("owner-a"), kNow,
                                                       {.window = std::chrono::days(3)});

    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[0]["cpp"], 0.0);
    EXPECT_EQ(limited[1]["cpp"], 1.0);
    EXPECT_EQ(week.size(), 3u);
}

TEST_F(FeatureSnapshotReaderTest, FetchFrom_OwnerIdWithQuotes_IsBoundNotSpliced)
{
    givenCheckIn("owner-a", 1, 5.0);
    // Pasted into the SQL text, this id would make the condition true for owner-a's row too;
    // bound, it is just an owner nobody has.
    EXPECT_TRUE(FeatureSnapshotReader::fetchFrom(db, QStringLiteral("x' OR '1'='1"), kNow, {}).empty());
}
} // namespace
