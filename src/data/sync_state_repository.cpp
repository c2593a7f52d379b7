// SPDX-License-Identifier: MIT
#include "data/sync_state_repository.h"

#include "data/app_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

// Reads and replaces single text values in `sync_state`, awaiting the database handle afresh in
// each call; a null constructor argument selects the app-wide database.
SyncStateRepository::SyncStateRepository(AppDatabase *database)
    : _database(database ? *database : AppDatabase::instance())
{
}

QCoro::Task<std::optional<QString>> SyncStateRepository::get(QString key) const
{
    SQLite::Database *db = co_await _database.db();
    SQLite::Statement query(*db, "SELECT value FROM sync_state WHERE key = ? LIMIT 1");
    query.bind(1, key.toStdString());
    // Only a key without a row gives none. A row holding empty text comes back as an empty string,
    // so callers can tell the two apart.
    if (!query.executeStep()) co_return std::nullopt;
    co_return QString::fromStdString(query.getColumn(0).getString());
}

QCoro::Task<> SyncStateRepository::set(QString key, QString value) const
{
    SQLite::Database *db = co_await _database.db();
    SQLite::Statement insert(*db, "INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)");
    insert.bind(1, key.toStdString());
    insert.bind(2, value.toStdString());
    insert.exec();
}
