// SPDX-License-Identifier: MIT
#include "data/sync_outbox.h"

#include "data/app_database.h"
#include "utils/text/time.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {
// Keeps the queue of record changes waiting to be pushed, holding only a uuid, an operation and a
// queue time. Changes enter through enqueueOn or in bulk through backfillAll, pending hands them
// out oldest first in batches of at most this size, and an acknowledgement deletes them. Rows stay
// queued until acknowledged, so an interrupted push is offered again by the next pending call.
constexpr int kPendingBatch = 200;

// These texts are stored in the op column; pending and the SQL in backfillAll spell them out
// again, so all three must agree.
const char *opText(SyncOp op) { return op == SyncOp::delete_ ? "delete" : "upsert"; }
} // namespace

QCoro::Task<> SyncOutbox::enqueueUpsert(QString uuid)
{
    co_await _enqueue(std::move(uuid), SyncOp::upsert);
}

QCoro::Task<> SyncOutbox::enqueueDelete(QString uuid)
{
    co_await _enqueue(std::move(uuid), SyncOp::delete_);
}

QCoro::Task<> SyncOutbox::_enqueue(QString uuid, SyncOp op)
{
    if (uuid.isEmpty()) co_return;
    SQLite::Database *db = co_await AppDatabase::instance().db();
    enqueueOn(*db, uuid, op);
}

// Works on the caller's connection without awaiting, so the queue entry can join a transaction the
// caller has open there. OR REPLACE lets the new operation and time displace a row that conflicts
// on a unique key.
void SyncOutbox::enqueueOn(SQLite::Database &db, const QString &uuid, SyncOp op)
{
    if (uuid.isEmpty()) return;
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO sync_outbox (uuid, op, queued_at) VALUES (?, ?, ?)");
    insert.bind(1, uuid.toStdString());
    insert.bind(2, opText(op));
    insert.bind(3, formatUtc(Clock::now()).toStdString());
    insert.exec();
}

QCoro::Task<std::vector<PendingPush>> SyncOutbox::pending(bool deletesOnly)
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement query(*db, deletesOnly
                                     ? "SELECT uuid, op, queued_at FROM sync_outbox WHERE op = ? ORDER BY queued_at ASC LIMIT ?"
                                     : "SELECT uuid, op, queued_at FROM sync_outbox ORDER BY queued_at ASC LIMIT ?");
    int index = 1;
    // The operation takes parameter 1 only in the filtered query; the limit is then parameter 2,
    // otherwise parameter 1.
    if (deletesOnly) query.bind(index++, "delete");
    query.bind(index, kPendingBatch);
    std::vector<PendingPush> rows;
    while (query.executeStep()) {
        PendingPush push;
        push.uuid = QString::fromStdString(query.getColumn(0).getString());
        push.op = query.getColumn(1).getString() == "delete" ? SyncOp::delete_ : SyncOp::upsert;
        push.queuedAtText = QString::fromStdString(query.getColumn(2).getString());
        // Unparsable time text leaves an invalid QDateTime but does not drop the row, which can
        // still be acknowledged through its original text.
        push.queuedAt = parseIsoDateTime(push.queuedAtText).value_or(QDateTime());
        rows.push_back(std::move(push));
    }
    co_return rows;
}

// Removes the uuids whatever their queue time, including a change queued after the push began;
// ackSent is the stricter form.
QCoro::Task<> SyncOutbox::ack(std::vector<QString> uuids)
{
    if (uuids.empty()) co_return;
    SQLite::Database *db = co_await AppDatabase::instance().db();
    std::string sql = "DELETE FROM sync_outbox WHERE uuid IN (";
    // Only placeholders are added to the SQL: three uuids give "(?, ?, ?)", with the values bound
    // afterwards from index 1.
    for (std::size_t i = 0; i < uuids.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    SQLite::Statement remove(*db, sql);
    for (std::size_t i = 0; i < uuids.size(); ++i) remove.bind(int(i) + 1, uuids[i].toStdString());
    remove.exec();
}

// Deletes a row only if its queue time is still the one that was sent. If a record sent with time
// T1 is queued again at T2 during the push, its row no longer matches and the newer change stays.
// An empty list must return early, as the WHERE clause would have no condition.
QCoro::Task<> SyncOutbox::ackSent(std::vector<PendingPush> sent)
{
    if (sent.empty()) co_return;
    SQLite::Database *db = co_await AppDatabase::instance().db();
    std::string sql = "DELETE FROM sync_outbox WHERE ";
    for (std::size_t i = 0; i < sent.size(); ++i) sql += i == 0 ? "(uuid = ? AND queued_at = ?)" : " OR (uuid = ? AND queued_at = ?)";
    SQLite::Statement remove(*db, sql);
    int index = 1;
    for (const PendingPush &row : sent) {
        remove.bind(index++, row.uuid.toStdString());
        // Binds the text as read, since formatting the parsed time again might not reproduce it
        // exactly. A full batch of 200 rows uses 400 parameters.
        remove.bind(index++, row.queuedAtText.toStdString());
    }
    remove.exec();
}

QCoro::Task<std::int64_t> SyncOutbox::count()
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement query(*db, "SELECT COUNT(*) AS n FROM sync_outbox");
    if (!query.executeStep() || query.getColumn(0).isNull()) co_return 0;
    co_return query.getColumn(0).getInt64();
}

// Queues every observation that has a uuid as an upsert, all with one queue time. The result is
// the size of the whole queue afterwards, including entries that were already waiting, not the
// number added.
QCoro::Task<std::int64_t> SyncOutbox::backfillAll()
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement insert(*db, "INSERT OR REPLACE INTO sync_outbox (uuid, op, queued_at) "
                                  "SELECT uuid, 'upsert', ? FROM health_observations "
                                  "WHERE uuid IS NOT NULL AND uuid != ''");
    insert.bind(1, formatUtc(Clock::now()).toStdString());
    insert.exec();
    co_return co_await count();
}
