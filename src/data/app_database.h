// SPDX-License-Identifier: MIT
// The one holder of the SQLite connection to "quorvane_poc.db" in application support. The
// open is lazy: the first `db()` ensures the owner id, opens the file (owner-only, waiting up to
// kBusyTimeoutMs for another process's lock), refuses a damaged file (see DamageCheck), turns
// foreign keys on and brings the schema to the current version in one exclusive transaction.
// A file of a newer version is opened as it is, with a log line.
//
// Long writes that must not hold the loop (the clip-retention prune on a slow disk) run on the
// compute lane over a connection of their own (`runOnLane`). The two connections take SQLite's
// file locks in turn (the file keeps its rollback journal): such a job keeps each transaction
// short, and commits early when the loop's connection waits for the lock, so a statement on
// the loop never waits long for one.
#pragma once

#include "utils/async/async.h"
#include "utils/async/compute_lane.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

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
    // Once another process deleted the store (InstallPresence), a StoreError (`deleted`) until
    // a new install begins: nothing reads the deleted install or makes a new file in its place.
    QCoro::Task<SQLite::Database *> db();

    // Runs `job(connection)` on the compute lane, over a read-write connection of its own to
    // the file, opened for the job and closed at its end (the same busy timeout, foreign keys
    // on). The file must be open here (`db()`, which checks it); the job's result or error
    // reaches the caller. The file is not deleted while a job runs: a job queued while the
    // file is closed, or that would start after `closeAndDelete` began, throws a StoreError.
    template<typename Job>
    auto runOnLane(Job job) -> QCoro::Task<std::invoke_result_t<Job, SQLite::Database &>>;

    // That the loop's connection waits for a lock (its busy handler notes it on every try), and
    // whether it did since this was last taken: a lane job's transaction takes it after each
    // statement and, when it is set, commits what it has at once, so a statement on the loop
    // waits for one of the job's statements and its commit, not for a whole batch.
    static void noteLoopWaitsForLock();
    static bool takeLoopWaitsForLock();

    // Closes the connection (errors ignored), then deletes the file and its "-wal" and "-shm"
    // companions, once a lane job that is running has ended (the loop turns meanwhile). The
    // next `db()` creates a fresh file.
    QCoro::Task<> closeAndDelete();
    // Closes the connection and leaves the file as it is; the next `db()` opens it again.
    void close();

    // For the opens after this call.
    void setDamageCheck(DamageCheck check) { _damageCheck = check; }

    // Path of the database file, and the same as SQLite takes it.
    static QString path();
    static std::string fileName();

    // The text for a failed statement: a store of a newer version whose tables this build's
    // statements do not fit is said to be so (versions and file named); any other error is
    // its own message.
    QString describeError(const std::exception &error) const;

private:
    // What the loop and the lane's jobs share: a job is queued only while no deletion is under
    // way, runs holding `running`, and starts only while `deletions` (begun) is what it was
    // when the job was queued.
    struct LaneUse {
        std::mutex running;
        std::atomic<std::uint64_t> deletions{0};
        std::atomic<int> deleting{0};
    };

    QCoro::Task<SQLite::Database *> _open();
    // Plain blocking work, on the lane.
    static std::unique_ptr<SQLite::Database> _openLaneConnection(const std::string &file);
    [[noreturn]] static void _throwUnavailable(const char *why);
    // A StoreError (`deleted`) once another process deleted the store under this one.
    static void _refuseIfLost();

    std::unique_ptr<SQLite::Database> _db;
    int _storedVersion = 0;  // user_version of the open file
    DamageCheck _damageCheck = DamageCheck::wholeFile;
    SharedRequest<SQLite::Database *> _opening;
    std::chrono::steady_clock::time_point _busySince;  // the loop's connection's lock wait
    std::shared_ptr<LaneUse> _laneUse = std::make_shared<LaneUse>();
};

template<typename Job>
auto AppDatabase::runOnLane(Job job) -> QCoro::Task<std::invoke_result_t<Job, SQLite::Database &>>
{
    if (!_db) _throwUnavailable("the database is not open");
    _refuseIfLost();
    std::shared_ptr<LaneUse> use = _laneUse;
    if (use->deleting.load() > 0) _throwUnavailable("the database is being deleted");
    const std::uint64_t deletions = use->deletions.load();
    co_return co_await ComputeLane::instance().run([use, deletions, file = fileName(), job = std::move(job)]() mutable {
        const std::lock_guard running(use->running);
        if (use->deletions.load() != deletions) _throwUnavailable("the database was deleted");
        const std::unique_ptr<SQLite::Database> connection = _openLaneConnection(file);
        return job(*connection);
    });
}
