// SPDX-License-Identifier: MIT
// The one holder of the SQLite connection to "quorvane_poc.db" in application support. The
// open is lazy: the first `db()` ensures the owner id, opens the file (owner-only, waiting up to
// kBusyTimeoutMs for another process's lock), refuses a damaged file (see DamageCheck), turns
// foreign keys on and brings the schema to the current version in one exclusive transaction.
// A file of a newer version is opened as it is, with a log line.
#pragma once

#include "utils/async/async.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace SQLite {
class Database;
}

class AppDatabase
{
public:
    static constexpr const char *kFileName = "quorvane_poc.db";
    static constexpr int kBusyTimeoutMs = 10'000;

    // How much of the file an open reads to find damage. Both refuse a file that is not a
    // database, one cut shorter than its header says and damage in its schema pages, so
    // nothing is ever written to such a file.
    enum class DamageCheck {
        // Also every other page (SQLite's quick check), read on the compute lane through a
        // connection of its own, so the loop is not held for the O(size) read. The app's (once
        // per start) and the default.
        wholeFile,
        // Only the header and the schema, O(1) in the store's size, unless the open is to
        // upgrade the schema (then the whole file first). For commands that only read: damage
        // elsewhere fails the statements that meet it ("damaged").
        headerAndSchema,
    };

    static AppDatabase &instance();
    AppDatabase();
    ~AppDatabase();

    // The open connection, opening it on the first call; overlapping first callers share one
    // open. An open error reaches the caller and nothing stays half-open: the next call retries.
    QCoro::Task<SQLite::Database *> db();

    // Closes the connection (errors ignored), then deletes the file and its "-wal" and "-shm"
    // companions. The next `db()` creates a fresh file.
    QCoro::Task<> closeAndDelete();
    // Closes the connection and leaves the file as it is; the next `db()` opens it again.
    void close();

    // For the opens after this call.
    void setDamageCheck(DamageCheck check) { _damageCheck = check; }

    // Path of the database file.
    static QString path();

    // The text for a failed statement: a store of a newer version whose tables this build's
    // statements do not fit is said to be so (versions and file named); any other error is
    // its own message.
    QString describeError(const std::exception &error) const;

private:
    QCoro::Task<SQLite::Database *> _open();

    std::unique_ptr<SQLite::Database> _db;
    int _storedVersion = 0;  // user_version of the open file
    DamageCheck _damageCheck = DamageCheck::wholeFile;
    SharedRequest<SQLite::Database *> _opening;
};
