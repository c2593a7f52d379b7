// SPDX-License-Identifier: MIT
#include "data/app_database.h"

#include "data/app_database_schema.h"
#include "data/schema_ladder.h"
#include "data/owner_profile_service.h"
#include "data/store_error.h"
#include "utils/async/async.h"
#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"
#include "utils/files/install_presence.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {
const AppDatabase *g_instance = nullptr;  // plain pointer: read while the statics go
std::atomic<bool> g_loopWaitsForLock{false};
} // namespace

AppDatabase &AppDatabase::instance()
{
    AppDatabase &holder = ServiceInstance<AppDatabase>::get();
    if (!g_instance) {
        g_instance = &holder;
        setErrorDescriber([](const std::exception &e) { return g_instance->describeError(e).toStdString(); });
    }
    return holder;
}

AppDatabase::AppDatabase() = default;

AppDatabase::~AppDatabase()
{
    if (this == g_instance) setErrorDescriber(nullptr);
}

QString AppDatabase::path()
{
    return AppPaths::appSupportFile(QString::fromLatin1(kFileName));
}

std::string AppDatabase::fileName()
{
    return QFile::encodeName(path()).toStdString();
}

QCoro::Task<SQLite::Database *> AppDatabase::db()
{
    // Another process deleted the file under this connection: its reads would show the deleted
    // install, and an open would make a new store in its place.
    _refuseIfLost();
    if (_db) co_return _db.get();
    co_return co_await _opening.run([this]() { return _open(); });
}

namespace {

// The first line of PRAGMA quick_check over its own read-only connection, "ok" for a sound
// file. A file too damaged to be read at all throws instead. Plain blocking work.
std::string wholeFileCheck(const std::string &file)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    db.setBusyTimeout(AppDatabase::kBusyTimeoutMs);
    SQLite::Statement check(db, "PRAGMA quick_check(1)");
    return check.executeStep() ? check.getColumn(0).getString() : std::string("no answer");
}

// The loop's connection waits for a lock in 1-ms steps, up to kBusyTimeoutMs in all: SQLite's
// own timeout sleeps ever longer between tries (up to 100 ms), and on the loop each such sleep
// past the lock's release is time the window does not answer. `since` is when the wait began.
int waitForLock(void *since, int tries)
{
    AppDatabase::noteLoopWaitsForLock();
    auto &began = *static_cast<std::chrono::steady_clock::time_point *>(since);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) began = now;
    if (now - began >= std::chrono::milliseconds(AppDatabase::kBusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

} // namespace

void AppDatabase::noteLoopWaitsForLock()
{
    g_loopWaitsForLock.store(true, std::memory_order_relaxed);
}

bool AppDatabase::takeLoopWaitsForLock()
{
    return g_loopWaitsForLock.exchange(false, std::memory_order_relaxed);
}

std::unique_ptr<SQLite::Database> AppDatabase::_openLaneConnection(const std::string &file)
{
    // No create: the loop's open made (and checked) the file.
    auto db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE);
    db->setBusyTimeout(kBusyTimeoutMs);
    db->exec("PRAGMA foreign_keys = ON");
    return db;
}

void AppDatabase::_throwUnavailable(const char *why)
{
    throw StoreError(StoreFailure::other, why);
}

void AppDatabase::_refuseIfLost()
{
    if (InstallPresence::instance().lost())
        throw StoreError(StoreFailure::deleted, "the store " + fileName() + " is not used: " + InstallPresence::kLostReason);
}

QCoro::Task<SQLite::Database *> AppDatabase::_open()
{
    const QString file = path();
    const QString ownerId = co_await OwnerProfileService().ensureOwnerId();
    if (_db) co_return _db.get();

    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(QFile::encodeName(file).toStdString(),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Check-ins and clips are private: the file (and the journal SQLite gives the same
        // mode) is the owner's only.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Another process (the command line, a second window's tools) or a lane job's own
        // connection may hold the lock for a moment: wait for it instead of failing.
        sqlite3_busy_handler(db->getHandle(), waitForLock, &_busySince);
        // A damaged file is never written to: the user (or support) can still copy it off.
        // Reading the schema makes SQLite check the header (a file that is not a database, one
        // cut shorter than its header says) and read the schema pages; it also rolls back a
        // journal a crash left, before the whole-file check's read-only connection looks.
        db->execAndGet("SELECT count(*) FROM sqlite_master");
        const int stored = db->execAndGet("PRAGMA user_version").getInt();
        const bool willUpgrade = stored < AppDatabaseSchema::kVersion;
        if (QFileInfo(file).size() > 0 && (_damageCheck == DamageCheck::wholeFile || willUpgrade)) {
            const std::string check =
                co_await ComputeLane::instance().run([name = QFile::encodeName(file).toStdString()] { return wholeFileCheck(name); });
            if (check != "ok")
                throw StoreError(StoreFailure::damaged, "the file is damaged (integrity check: " + check + ") and was left as it is");
        }
        db->exec("PRAGMA foreign_keys = ON");
        _storedVersion = stored;
        if (stored != AppDatabaseSchema::kVersion && stored <= AppDatabaseSchema::kVersion) {
            db->exec("BEGIN EXCLUSIVE");
            try {
                if (stored == 0) {
                    AppDatabaseSchema::createAll(*db);
                } else {
                    upgradeSchema(*db, stored, ownerId);
                }
                db->exec("PRAGMA user_version = " + std::to_string(AppDatabaseSchema::kVersion));
                db->exec("COMMIT");
            } catch (...) {
                try {
                    db->exec("ROLLBACK");
                } catch (const std::exception &) {
                }
                throw;
            }
            _storedVersion = AppDatabaseSchema::kVersion;
        } else if (stored > AppDatabaseSchema::kVersion) {
            // A file from a newer build keeps its own version: relabelling it would make that
            // build skip its upgrade steps when the user goes back to it.
            logWarning("⚠️", "db", QStringLiteral("%1 is version %2, newer than this build's version %3 — opened as it is").arg(file).arg(stored).arg(AppDatabaseSchema::kVersion));
        }
    } catch (const std::exception &e) {
        _storedVersion = 0;
        // Its kind (no space, damaged) is kept for the messages that tell the user why.
        const auto *sql = dynamic_cast<const SQLite::Exception *>(&e);
        const StoreFailure failure = sql ? storeFailureOf(*sql, db.get()) : storeFailureOf(std::current_exception());
        const QString message = QStringLiteral("cannot open database %1: %2").arg(file, QString::fromUtf8(e.what()));
        logCritical("❌", "db", message);
        throw StoreError(failure, message.toStdString());
    }
    // Its loss, should another process delete it, is looked for from now on.
    InstallPresence::instance().noteStore(file);
    _db = std::move(db);
    co_return _db.get();
}

QString AppDatabase::describeError(const std::exception &error) const
{
    const auto *sql = dynamic_cast<const SQLite::Exception *>(&error);
    if (!sql || !_db || _storedVersion <= AppDatabaseSchema::kVersion) return QString::fromUtf8(error.what());
    // Statements of this build meet tables or columns a newer build changed.
    const int code = sql->getErrorCode();
    if (code != SQLITE_ERROR && code != SQLITE_CONSTRAINT && code != SQLITE_MISMATCH) return QString::fromUtf8(error.what());
    return QStringLiteral("database %1 is version %2, newer than this build (version %3), and its tables have a shape this "
                          "build does not know (%4)")
        .arg(path())
        .arg(_storedVersion)
        .arg(AppDatabaseSchema::kVersion)
        .arg(QString::fromUtf8(error.what()));
}

void AppDatabase::close()
{
    InstallPresence::instance().forgetStore();
    _opening.reset();
    _db.reset();
    _storedVersion = 0;
}

QCoro::Task<> AppDatabase::closeAndDelete()
{
    // No lane job starts on the file from here on; one that runs ends first (its transactions
    // are short), the loop's connection still open for the loop's statements meanwhile.
    const std::shared_ptr<LaneUse> use = _laneUse;
    use->deleting.fetch_add(1);
    use->deletions.fetch_add(1);
    struct Deleting {
        LaneUse &use;
        ~Deleting() { use.deleting.fetch_sub(1); }
    } const deleting{*use};
    std::unique_lock running(use->running, std::try_to_lock);
    while (!running.owns_lock()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        running.try_lock();
    }
    const QString file = path();
    close();
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString name = file + QLatin1String(suffix);
        if (QFile::exists(name)) QFile::remove(name);
    }
}
