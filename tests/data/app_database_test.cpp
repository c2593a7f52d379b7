// SPDX-License-Identifier: MIT
#include "data/app_database.h"
#include "data/app_database_schema.h"
#include "data/owner_profile_service.h"
#include "data/store_error.h"
#include "utils/async/async.h"
#include "utils/async/compute_lane.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace {
class AppDatabaseTest : public ::testing::Test
{
protected:
    // Runs the open to its end and lets its error, if any, reach the test. The reference belongs
    // to the store and must not be used after close or closeAndDelete.
    SQLite::Database &open() { return *runTask(database.db()); }

    // Reads one column of every row as text; a NULL comes back as the word NULL, so it cannot be
    // told from a string of that spelling.
    static std::vector<std::string> column(SQLite::Database &db, const std::string &sql, int index = 0)
    {
        std::vector<std::string> out;
        SQLite::Statement q(db, sql);
        while (q.executeStep()) out.push_back(q.getColumn(index).isNull() ? "NULL" : q.getColumn(index).getString());
        return out;
    }

    // Declared before the store, so the folders are set up first and go away last, after the store
    // is destroyed.
    TempAppDirs dirs;
    AppDatabase database;
};

struct ColumnShape {
    std::string name, type;
    bool notNull;
    std::string defaultValue;  // "" for none
    bool primaryKey;
};

std::vector<ColumnShape> shapeOf(SQLite::Database &db, const std::string &table)
{
    std::vector<ColumnShape> out;
    SQLite::Statement q(db, "PRAGMA table_info(" + table + ")");
    // Columns 1 to 5 are name, type, not-null flag, default and place in the primary key; that
    // place counts from 1, so anything but 0 means the column is part of the key.
    while (q.executeStep())
        out.push_back({q.getColumn(1).getString(), q.getColumn(2).getString(), q.getColumn(3).getInt() != 0,
                       q.getColumn(4).isNull() ? "" : q.getColumn(4).getString(), q.getColumn(5).getInt() != 0});
    return out;
}
} // namespace

TEST_F(AppDatabaseTest, Db_FreshInstall_CreatesVersion47Schema)
{
    SQLite::Database &db = open();
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 47);
    // SQLite keeps this setting per connection and not in the file, so cascades work only over
    // connections that have it on.
    EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);

    // Leaves out SQLite's own tables and those the full-text index keeps for itself; records_fts
    // stays, since the pattern wants at least one more character.
    const auto tables = column(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                                   "AND name NOT LIKE 'records_fts_%' ORDER BY name");
    EXPECT_EQ(tables, (std::vector<std::string>{"active_conditions", "allergies", "health_observations", "language_signals",
                                                "records", "records_fts", "sync_outbox", "sync_state", "voice_signals"}));
    const auto indexes = column(db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name");
    EXPECT_EQ(indexes, (std::vector<std::string>{"idx_health_obs_owner_reported", "idx_health_obs_status", "idx_health_obs_uuid",
                                                 "idx_sync_outbox_queued_at"}));

    // In declaration order, since the comparison goes by position. The id counts as nullable here
    // because table_info reports only a NOT NULL written in the column's declaration.
    const std::vector<ColumnShape> expected = {
        {"id", "INTEGER", false, "", true},
        {"owner_id", "TEXT", true, "''", false},
        {"type", "TEXT", true, "'symptom'", false},
        {"description", "TEXT", true, "", false},
        {"severity", "INTEGER", false, "", false},
        {"duration", "TEXT", false, "", false},
        {"triggers", "TEXT", false, "", false},
        {"body_location", "TEXT", false, "", false},
        {"symptom_kind", "TEXT", false, "", false},
        {"trigger_kind", "TEXT", false, "", false},
        {"time_of_day", "TEXT", false, "", false},
        {"event_date", "TEXT", false, "", false},
        {"voice_clip_path", "TEXT", false, "", false},
        {"voice_clip_uploaded_at", "TEXT", false, "", false},
        {"voice_clip_bytes", "INTEGER", false, "", false},
        {"voice_clip_pruned_at", "TEXT", false, "", false},
        {"reported_at", "TEXT", true, "", false},
        {"utc_offset_minutes", "INTEGER", false, "", false},
        {"extracted_at", "TEXT", true, "", false},
        {"enrichment_status", "TEXT", true, "'pending'", false},
        {"uuid", "TEXT", false, "", false},
        {"marker_ratings", "TEXT", false, "", false},
        {"frames", "TEXT", false, "", false},
        {"user_note", "TEXT", false, "", false},
        {"reset_exercise_id", "TEXT", false, "", false},
        {"reset_completed_at", "TEXT", false, "", false},
        {"intervention_qualification", "TEXT", false, "", false},
        {"intervention_action_status", "TEXT", false, "", false},
        {"intervention_action_at", "TEXT", false, "", false},
    };
    const auto actual = shapeOf(db, "health_observations");
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(actual[i].notNull, expected[i].notNull) << expected[i].name;
        EXPECT_EQ(actual[i].defaultValue, expected[i].defaultValue) << expected[i].name;
        EXPECT_EQ(actual[i].primaryKey, expected[i].primaryKey) << expected[i].name;
    }

    const auto voice = shapeOf(db, "voice_signals");
    ASSERT_EQ(voice.size(), 39u);
    EXPECT_EQ(voice[0].name, "observation_id");
    EXPECT_TRUE(voice[0].primaryKey);
    EXPECT_EQ(voice[5].name, "pause_count");
    EXPECT_EQ(voice[5].defaultValue, "0");
    EXPECT_EQ(voice[37].name, "phrase_energies");
    EXPECT_EQ(voice[38].name, "extracted_at");
    EXPECT_TRUE(voice[38].notNull);
    EXPECT_EQ(shapeOf(db, "language_signals").size(), 10u);
    EXPECT_EQ(shapeOf(db, "sync_outbox")[1].defaultValue, "'upsert'");

    for (const char *table : {"voice_signals", "language_signals"}) {
        // In foreign_key_list, column 2 is the table referred to and column 6 the action on
        // delete.
        SQLite::Statement fk(db, std::string("PRAGMA foreign_key_list(") + table + ")");
        ASSERT_TRUE(fk.executeStep()) << table;
        EXPECT_EQ(fk.getColumn(2).getString(), "health_observations");
        EXPECT_EQ(fk.getColumn(6).getString(), "CASCADE");
    }
}

TEST_F(AppDatabaseTest, Db_DeleteObservation_CascadesToFeatureRows)
{
    SQLite::Database &db = open();
    db.exec("INSERT INTO health_observations(description, reported_at, extracted_at) VALUES('', 'a', 'b')");
    const auto id = db.getLastInsertRowid();
    SQLite::Statement ins(db, "INSERT INTO voice_signals(observation_id, duration_ms, word_count, speech_ms, extracted_at) VALUES(?, 1, 0, 1, 'x')");
    ins.bind(1, id);
    ins.exec();
    SQLite::Statement lang(db, "INSERT INTO language_signals(observation_id, overall_sentiment, extracted_at) VALUES(?, 'n', 'x')");
    lang.bind(1, id);
    lang.exec();
    // Only the parent row is deleted; the two counts below fall to 0 through the foreign keys.
    db.exec("DELETE FROM health_observations");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM voice_signals").getInt(), 0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM language_signals").getInt(), 0);
}

TEST_F(AppDatabaseTest, CreateAll_Again_ChangesNothing)
{
    SQLite::Database &db = open();
    // Compares the stored CREATE statements, so an added, dropped or altered object would show.
    // Automatic indexes have no statement and read as NULL.
    const auto before = column(db, "SELECT sql FROM sqlite_master ORDER BY name");
    AppDatabaseSchema::createAll(db);
    EXPECT_EQ(column(db, "SELECT sql FROM sqlite_master ORDER BY name"), before);
}

TEST_F(AppDatabaseTest, Db_NewerVersion_OpensUnchanged)
{
    QDir().mkpath(dirs.appSupport());
    {
        // The inner scope closes this connection before the store opens the file.
        SQLite::Database raw(AppDatabase::path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        raw.exec("CREATE TABLE future(x)");
        raw.exec("PRAGMA user_version = 52");
    }
    SQLite::Database &db = open();
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 52);
    // No table was added, so the open skips the schema creation for version 52.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name='health_observations'").getInt(), 0);
}

TEST_F(AppDatabaseTest, Db_CorruptFile_FailsAndLeavesFileAsItWas)
{
    QDir().mkpath(dirs.appSupport());
    QByteArray junk(8192, '\0');
    for (auto &b : junk) b = char(QRandomGenerator::global()->bounded(256));
    {
        QFile f(AppDatabase::path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    EXPECT_ANY_THROW(runTask(database.db()));
    QFile f(AppDatabase::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
    // A second try fails too: the first left no half-open store to hand out.
    EXPECT_ANY_THROW(runTask(database.db()));
}

TEST_F(AppDatabaseTest, CloseAndDelete_RemovesFilesAndNextOpenIsFresh)
{
    SQLite::Database &db = open();
    db.exec("INSERT INTO sync_state(key, value) VALUES('enabled', '1')");
    // An empty side file put there by hand, to see that the deletion takes it along.
    QFile(AppDatabase::path() + QStringLiteral("-wal")).open(QIODevice::WriteOnly);
    runTask(database.closeAndDelete());
    EXPECT_FALSE(QFile::exists(AppDatabase::path()));
    EXPECT_FALSE(QFile::exists(AppDatabase::path() + QStringLiteral("-wal")));
    // The earlier reference is dead by now; this open creates the file anew, with the schema but
    // without the row.
    SQLite::Database &fresh = open();
    EXPECT_EQ(fresh.execAndGet("SELECT COUNT(*) FROM sync_state").getInt(), 0);
    EXPECT_EQ(fresh.execAndGet("PRAGMA user_version").getInt(), 47);
    // Before any open, it deletes whatever exists and never fails.
    AppDatabase other;
    EXPECT_NO_THROW(runTask(other.closeAndDelete()));
}

// Another writer (a second process, a lane job's connection) holds the write lock for a while:
// the loop's write waits for it rather than failing.
TEST_F(AppDatabaseTest, Db_AnotherWriterHoldsTheLock_WriteWaitsForItsRelease)
{
    SQLite::Database &db = open();
    // Keeps this thread from writing until the other one holds the lock.
    QSemaphore locked;
    std::string otherError;
    std::thread other([&locked, &otherError] {
        try {
            // Its commit may meet the loop's read lock taken between two of its waits: it waits
            // too, as any writer of this file does.
            SQLite::Database writer(AppDatabase::fileName(), SQLite::OPEN_READWRITE, 10000);
            writer.exec("BEGIN IMMEDIATE");
            writer.exec("INSERT INTO sync_state(key, value) VALUES('enabled', '1')");
            locked.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            writer.exec("COMMIT");
        } catch (const std::exception &e) {
            otherError = e.what();
            // Released on failure too, or the acquire below would wait forever.
            locked.release();
        }
    });
    locked.acquire();
    EXPECT_NO_THROW(db.exec("INSERT INTO sync_state(key, value) VALUES('last_pulled_at', 'x')"));
    other.join();
    // Read only after the join, so the two threads never touch the string at once.
    EXPECT_EQ(otherError, "");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sync_state").getInt(), 2);
}

// A lane job runs on the compute lane over a connection of its own to the same file (foreign
// keys on); its result and its error reach the caller; with the store closed it is refused.
TEST_F(AppDatabaseTest, RunOnLane_Job_OwnConnectionOnTheLaneOverTheSameFile)
{
    SQLite::Database &db = open();
    db.exec("INSERT INTO health_observations(description, reported_at, extracted_at) VALUES('', 'a', 'b')");
    db.exec("INSERT INTO voice_signals(observation_id, duration_ms, word_count, speech_ms, extracted_at) VALUES(1, 1, 0, 1, 'x')");
    // The loop's handle is captured to compare with the lane's. The job returns a pair, which
    // comes back as the task's result; the deletion cascades only if foreign keys are on for the
    // lane's connection as well.
    const auto [onLane, ownConnection] = runTask(database.runOnLane([loop = db.getHandle()](SQLite::Database &lane) {
        lane.exec("DELETE FROM health_observations WHERE id = 1");
        return std::pair{ComputeLane::isCurrentThread(), lane.getHandle() != loop};
    }));
    EXPECT_TRUE(onLane);
    EXPECT_TRUE(ownConnection);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM voice_signals").getInt(), 0);  // the delete cascaded

    EXPECT_THROW(runTask(database.runOnLane([](SQLite::Database &lane) { lane.exec("SELECT nothing FROM nowhere"); })),
                 SQLite::Exception);
    database.close();
    EXPECT_THROW(runTask(database.runOnLane([](SQLite::Database &) { return 1; })), StoreError);
}

TEST_F(AppDatabaseTest, Db_OwnerIdUnavailable_OpensNothingUntilItIs)
{
    QDir().mkpath(dirs.appSupport() + QStringLiteral("/owner_profile.json"));  // a folder: the write fails
    EXPECT_ANY_THROW(runTask(database.db()));
    // The file must not exist yet: the owner id is settled before the database is created.
    EXPECT_FALSE(QFile::exists(AppDatabase::path()));
    QDir(dirs.appSupport() + QStringLiteral("/owner_profile.json")).removeRecursively();
    // The same store object opens once the folder is out of the way, so a failed open does not
    // stick.
    EXPECT_EQ(open().execAndGet("PRAGMA user_version").getInt(), 47);
}

namespace {
// A closed store whose sync_state rows span about forty pages; the bytes of the file.
QByteArray givenFilledStore()
{
    {
        // The inner scope closes the store, so the bytes read below are the complete file.
        AppDatabase filler;
        SQLite::Database &db = *runTask(filler.db());
        SQLite::Statement insert(db, "INSERT INTO sync_state(key, value) VALUES(?, ?)");
        for (int i = 0; i < 60; ++i) {
            insert.bind(1, "k" + std::to_string(i));
            // 60 values of 2500 bytes make 150,000, more than 36 pages of 4096, so the pages
            // damaged later exist.
            insert.bind(2, std::string(2500, char('a' + i % 26)));
            insert.exec();
            insert.reset();
        }
    }
    QFile f(AppDatabase::path());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A file that cannot be opened reads as empty, which a comparison with real bytes then reports.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

// Damage inside the file (not only a broken header) is caught before anything is written: the
// open fails naming the file, and the bytes stay exactly as they were, open after open. The
// header-and-schema check (read-only commands) finds a broken header and a short file at once;
// damage deeper in is left to the statements that meet it, unless the open would upgrade the
// schema: then the whole file is checked first.
TEST_F(AppDatabaseTest, Db_CorruptPages_OpenFailsNamingFileAndNothingWritten)
{
    const QByteArray sound = givenFilledStore();
    const qsizetype page = 4096;
    // The deepest damage reaches into the page at offset 30 * 4096, so the file needs more than 30
    // pages.
    ASSERT_GT(sound.size(), 30 * page);
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
        // True where the quick check already refuses the file, false where only the whole-file
        // check does.
        bool foundByHeaderCheck;
    };
    // Pages count from 0 here, so the first three cases hit pages 20, 25 and 30. The scrambled
    // pointers overwrite bytes 8 to 39 of their page with values from 0xF7 down to 0xD8.
    const Case cases[] = {
        {"a table page overwritten", [&](QByteArray &b) { b.replace(20 * page, page, QByteArray(page, '\xA5')); }, false},
        {"a page header zeroed", [&](QByteArray &b) { b.replace(25 * page, 12, QByteArray(12, '\0')); }, false},
        {"cell pointers scrambled", [&](QByteArray &b) { for (qsizetype i = 8; i < 40; ++i) b[30 * page + i] = char(0xFF - i); }, false},
        {"file cut short", [&](QByteArray &b) { b.truncate(b.size() / 2); }, true},
        {"the header scrambled", [&](QByteArray &b) { b.replace(0, 16, QByteArray(16, 'x')); }, true},
    };
    const auto givenFile = [](const QByteArray &bytes) {
        QFile f(AppDatabase::path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Uses a new store object each time, so no state of an earlier attempt carries over, and sets
    // the check before the open that applies it. A failure must also name the file in its message.
    const auto opens = [](AppDatabase::DamageCheck check) {
        AppDatabase store;
        store.setDamageCheck(check);
        try {
            runTask(store.db());
            return true;
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("cannot open database ") + AppDatabase::path()))
                << e.what();
            return false;
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = sound;
        c.damage(damaged);
        givenFile(damaged);
        // Tried twice, since a first attempt that repaired or rewrote anything could let the
        // second through.
        for (int attempt = 0; attempt < 2; ++attempt) EXPECT_FALSE(opens(AppDatabase::DamageCheck::wholeFile));
        // Deep damage passes the quick check, so the open succeeds; a bad header or a short file
        // fails.
        EXPECT_EQ(opens(AppDatabase::DamageCheck::headerAndSchema), !c.foundByHeaderCheck);
        EXPECT_EQ(fileBytes(AppDatabase::path()), damaged);
        EXPECT_FALSE(QFile::exists(AppDatabase::path() + QStringLiteral("-journal")));

        // The same damage in a store of an older version, which the open would upgrade.
        if (c.foundByHeaderCheck) continue;
        QByteArray older = damaged;
        // The version is 47, which fits in the last of the four bytes, so changing offset 63 alone
        // makes it 46.
        older[63] = char(46);  // user_version, big-endian at offset 60
        givenFile(older);
        // The same quick check that let this damage pass above now fails, because version 46 needs
        // an upgrade and so the full check.
        EXPECT_FALSE(opens(AppDatabase::DamageCheck::headerAndSchema));
        EXPECT_EQ(fileBytes(AppDatabase::path()), older);
    }
}

// The store, its journal and the application-support folder are the owner's only.
TEST_F(AppDatabaseTest, Db_Created_OwnerOnlyModes)
{
    open().exec("INSERT INTO sync_state(key, value) VALUES('enabled', '1')");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(AppDatabase::path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dirs.appSupport()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A newer build's store opens as it is; a statement whose table this build does not know fails
// with a message that says so, naming both versions.
TEST_F(AppDatabaseTest, DescribeError_NewerStoreShape_SaysSo)
{
    QDir().mkpath(dirs.appSupport());
    {
        SQLite::Database raw(AppDatabase::path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        AppDatabaseSchema::createAll(raw);
        // Renaming one table gives a store that is complete but for the name this build asks for.
        raw.exec("ALTER TABLE health_observations RENAME TO observations_v2");
        raw.exec("PRAGMA user_version = 52");
    }
    SQLite::Database &db = open();
    try {
        db.exec("SELECT id FROM health_observations");
        FAIL() << "the statement ran";
    } catch (const std::exception &e) {
        EXPECT_EQ(database.describeError(e).toStdString(),
                  "database " + AppDatabase::path().toStdString() + " is version 52, newer than this build (version 47), and its tables have a shape this build does "
                                                                    "not know (no such table: health_observations)");
    }
    // Errors of a current store, or of another kind, keep their own text.
    const std::runtime_error other("disk I/O error");
    // This store is the newer one too, yet an error that is not about a missing table comes back
    // unchanged.
    EXPECT_EQ(database.describeError(other), QStringLiteral("disk I/O error"));

    // The app's log lines word a failed statement on its own database the same way.
    SQLite::Database &appDb = *runTask(AppDatabase::instance().db());
    try {
        appDb.exec("SELECT id FROM health_observations");
        FAIL() << "the statement ran";
    } catch (...) {
        // This free function gets only the exception, not the store, yet its text carries the
        // version as well.
        EXPECT_NE(describeError(std::current_exception()).find("newer than this build (version 47), and its tables have a shape"),
                  std::string::npos);
    }
    EXPECT_EQ(describeError(std::make_exception_ptr(other)), "disk I/O error");
}
