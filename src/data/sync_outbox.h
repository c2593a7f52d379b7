// SPDX-License-Identifier: MIT
// The queue of check-ins whose cloud copy must be written or deleted (`sync_outbox`): one row
// per check-in UUID, the latest enqueue wins. Static operations over the one database handle;
// database errors reach the caller.
#pragma once

#include <QCoroTask>
#include <QDateTime>

namespace SQLite {
class Database;
}
#include <QString>
#include <cstdint>
#include <vector>

// Stored as "upsert" and "delete" (`delete_` because `delete` is a C++ keyword).
enum class SyncOp {
    upsert,
    delete_
};

// One outbox row as read back; a stored op other than "delete" reads as upsert.
struct PendingPush {
    QString uuid;
    SyncOp op = SyncOp::upsert;
    QDateTime queuedAt;
    QString queuedAtText;  // `queued_at` exactly as stored
};

class SyncOutbox
{
public:
    // Queue the check-in for writing / for a tombstone. Empty text writes nothing.
    static QCoro::Task<> enqueueUpsert(QString uuid);
    static QCoro::Task<> enqueueDelete(QString uuid);
    // The same on an open connection, without waiting: for a write that queues its check-in in
    // its own transaction.
    static void enqueueOn(SQLite::Database &db, const QString &uuid, SyncOp op);

    // At most 200 rows (the largest batch one push sends), oldest queued first; only "delete"
    // rows when `deletesOnly`.
    static QCoro::Task<std::vector<PendingPush>> pending(bool deletesOnly);
    // Removes the rows of these UUIDs in one statement; an empty list issues none.
    static QCoro::Task<> ack(std::vector<QString> uuids);
    // Removes the rows that still hold the `queued_at` read with them, in one statement; a row
    // queued again since it was read stays for the next push. An empty list issues none.
    static QCoro::Task<> ackSent(std::vector<PendingPush> sent);
    // Rows waiting.
    static QCoro::Task<std::int64_t> count();
    // Queues every check-in with a UUID (of any owner) for upsert at one shared time, and
    // returns the number of rows then waiting.
    static QCoro::Task<std::int64_t> backfillAll();

private:
    static QCoro::Task<> _enqueue(QString uuid, SyncOp op);
};
