// SPDX-License-Identifier: MIT
#include "data/app_database.h"

#include "data/app_database_schema.h"
#include "data/schema_ladder.h"
#include "data/owner_profile_service.h"
#include "utils/log.h"
#include "utils/paths.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

AppDatabase &AppDatabase::instance()
{
    static AppDatabase holder;
    return holder;
}

AppDatabase::AppDatabase() = default;
AppDatabase::~AppDatabase() = default;

QString AppDatabase::path()
{
    return AppPaths::appSupportFile(QString::fromLatin1(kFileName));
}

QCoro::Task<SQLite::Database *> AppDatabase::db()
{
    if (_db) co_return _db.get();
    co_return co_await _opening.run([this]() { return _open(); });
}

QCoro::Task<SQLite::Database *> AppDatabase::_open()
{
    const QString file = path();
    const QString ownerId = co_await OwnerProfileService().ensureOwnerId();
    if (_db) co_return _db.get();

    auto db = std::make_unique<SQLite::Database>(QFile::encodeName(file).toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    try {
        db->exec("PRAGMA foreign_keys = ON");
        const int stored = db->execAndGet("PRAGMA user_version").getInt();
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
        }
        // A file from a newer build keeps its own version: relabelling it would make that build
        // skip its upgrade steps when the user goes back to it.
    } catch (const std::exception &e) {
        logLine("❌", "db", QStringLiteral("open failed for %1: %2").arg(file, QString::fromUtf8(e.what())));
        throw;
    }
    _db = std::move(db);
    co_return _db.get();
}

QCoro::Task<> AppDatabase::closeAndDelete()
{
    const QString file = path();
    _opening.reset();
    _db.reset();
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString name = file + QLatin1String(suffix);
        if (QFile::exists(name)) QFile::remove(name);
    }
    co_return;
}
