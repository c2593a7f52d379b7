// SPDX-License-Identifier: MIT
// The one holder of the SQLite connection to "quorvane_poc.db" in application support. The
// open is lazy: the first `db()` ensures the owner id, opens the file with foreign keys on and
// brings the schema to the current version in one exclusive transaction.
#pragma once

#include "utils/async.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace SQLite {
class Database;
}

class AppDatabase
{
public:
    static constexpr const char *kFileName = "quorvane_poc.db";

    static AppDatabase &instance();
    AppDatabase();
    ~AppDatabase();

    // The open connection, opening it on the first call; overlapping first callers share one
    // open. An open error reaches the caller and nothing stays half-open: the next call retries.
    QCoro::Task<SQLite::Database *> db();

    // Closes the connection (errors ignored), then deletes the file and its "-wal" and "-shm"
    // companions. The next `db()` creates a fresh file.
    QCoro::Task<> closeAndDelete();

    // Path of the database file.
    static QString path();

private:
    QCoro::Task<SQLite::Database *> _open();

    std::unique_ptr<SQLite::Database> _db;
    SharedRequest<SQLite::Database *> _opening;
};
