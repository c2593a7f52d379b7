// SPDX-License-Identifier: MIT
#include "services/clips/audio_retention_settings.h"

#include "data/app_database.h"
#include "support/test_env.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

using namespace std::chrono;

// Only the exact word keep_all or a positive whole number is accepted. Everything else falls back
// to 180 days, including zero, negatives, fractions, other letter case and a number too large for
// 64 bits.
TEST(AudioRetentionSettings, Parse_Table)
{
    // The two empty optionals mean different things: in stored, that there is no row; in expected,
    // that recordings are kept without limit.
    const struct {
        std::optional<QString> stored;
        std::optional<days> expected;
    } cases[] = {
        {std::nullopt, days(180)},
        {QStringLiteral("keep_all"), std::nullopt},
        {QStringLiteral("30"), days(30)},
        {QStringLiteral("365"), days(365)},
        {QStringLiteral("0"), days(180)},
        {QStringLiteral("-7"), days(180)},
        {QStringLiteral("thirty"), days(180)},
        {QStringLiteral("2.5"), days(180)},
        {QStringLiteral(""), days(180)},
        {QStringLiteral("KEEP_ALL"), days(180)},
        {QStringLiteral("99999999999999999999"), days(180)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<no row>")).toStdString());
        EXPECT_EQ(AudioRetentionSettings::parse(c.stored), c.expected);
    }
}

TEST(AudioRetentionSettings, Format_Table)
{
    EXPECT_EQ(AudioRetentionSettings::format(std::nullopt), QStringLiteral("keep_all"));
    // 36 hours are a day and a half; the part day is dropped, which gives "1".
    EXPECT_EQ(AudioRetentionSettings::format(hours(36)), QStringLiteral("1"));
    EXPECT_EQ(AudioRetentionSettings::format(days(90)), QStringLiteral("90"));
}

TEST(AudioRetentionSettings, GetSet_Database_RoundTripsThroughSyncState)
{
    // Declared first, so the folders outlive the database that has its file in them.
    TempAppDirs dirs;
    AppDatabase database;
    AudioRetentionSettings settings(&database);

    EXPECT_EQ(runTask(settings.get()), days(180));
    runTask(settings.set(days(90)));
    EXPECT_EQ(runTask(settings.get()), days(90));
    runTask(settings.set(std::nullopt));
    EXPECT_EQ(runTask(settings.get()), std::nullopt);
    runTask(settings.set(hours(36)));
    EXPECT_EQ(runTask(settings.get()), days(1));

    SQLite::Database *db = runTask(database.db());
    // Three values were set by now, yet one row remains: set() replaces the value instead of
    // adding a row.
    SQLite::Statement rows(*db, "SELECT COUNT(*), MAX(value) FROM sync_state WHERE key = 'audio_retention_days'");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getInt(), 1);
    EXPECT_EQ(rows.getColumn(1).getString(), "1");

    // The value is changed behind the settings object's back. The next get() returns 180 days, not
    // the 1 day read before, so it reads the table again.
    SQLite::Statement corrupt(*db, "UPDATE sync_state SET value = 'soon' WHERE key = 'audio_retention_days'");
    corrupt.exec();
    EXPECT_EQ(runTask(settings.get()), days(180));
}
