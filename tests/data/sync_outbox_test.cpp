// SPDX-License-Identifier: MIT
#include "data/sync_outbox.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"

#include <QTimeZone>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace {

class SyncOutboxTest : public RepositoryTest
{
protected:
    std::vector<QString> uuidsOf(const std::vector<PendingPush> &rows)
    {
        std::vector<QString> out;
        for (const auto &r : rows) out.push_back(r.uuid);
        return out;
    }

    static QString name(int i) { return QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0')); }
};

} // namespace

TEST_F(SyncOutboxTest, Enqueue_EmptyUuid_WritesNothing)
{
    runTask(SyncOutbox::enqueueUpsert(QString()));
    runTask(SyncOutbox::enqueueDelete(QString()));
    EXPECT_EQ(runTask(SyncOutbox::count()), 0);
}

TEST_F(SyncOutboxTest, Enqueue_TwoOpsForOneUuid_LatestOpAndTimeWin)
{
    const struct {
        bool deleteFirst;
        const char *expectedOp;
    } cases[] = {{false, "delete"}, {true, "upsert"}};
    for (const auto &c : cases) {
        // GIVEN one operation queued at 10:00
        const QString uuid = QStringLiteral("same-%1").arg(c.deleteFirst);
        givenNow("2026-03-01T10:00:00.000Z");
        runTask(c.deleteFirst ? SyncOutbox::enqueueDelete(uuid) : SyncOutbox::enqueueUpsert(uuid));

        // WHEN the other is queued at 10:05
        givenNow("2026-03-01T10:05:00.123Z");
        runTask(c.deleteFirst ? SyncOutbox::enqueueUpsert(uuid) : SyncOutbox::enqueueDelete(uuid));

        // THEN one row holds the later operation and time
        std::vector<Json> rows;
        for (const Json &r : outbox())
            if (r["uuid"] == uuid.toStdString()) rows.push_back(r);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["op"], c.expectedOp);
        EXPECT_EQ(rows[0]["queued_at"], "2026-03-01T10:05:00.123Z");
    }
}

TEST_F(SyncOutboxTest, Pending_250Rows_Oldest200AndDeletesOnly)
{
    // GIVEN 250 rows queued a second apart, every tenth a delete (one transaction keeps it quick)
    db().exec("BEGIN");
    for (int i = 0; i < 250; ++i) {
        givenNow(QStringLiteral("2026-03-01T10:%1:%2.000Z").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1().constData());
        runTask(i % 10 == 0 ? SyncOutbox::enqueueDelete(name(249 - i)) : SyncOutbox::enqueueUpsert(name(249 - i)));
    }
    db().exec("COMMIT");

    // WHEN / THEN all pending rows: the 200 oldest, oldest first
    const auto all = runTask(SyncOutbox::pending(false));
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front().uuid, name(249));
    EXPECT_EQ(all.front().op, SyncOp::delete_);
    EXPECT_EQ(all.front().queuedAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));
    EXPECT_EQ(all.back().uuid, name(50));
    EXPECT_EQ(all[1].op, SyncOp::upsert);
    // AND deletes only
    const auto deletes = runTask(SyncOutbox::pending(true));
    ASSERT_EQ(deletes.size(), 25u);
    for (const auto &d : deletes) EXPECT_EQ(d.op, SyncOp::delete_);
}

TEST_F(SyncOutboxTest, Pending_UnknownStoredOp_ReadsAsUpsert)
{
    db().exec("INSERT INTO sync_outbox (uuid, op, queued_at) VALUES ('odd', 'merge', '2026-03-01T10:00:00.000Z')");
    const auto rows = runTask(SyncOutbox::pending(false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].op, SyncOp::upsert);
}

TEST_F(SyncOutboxTest, Ack_Lists_RemoveOnlyThoseRows)
{
    for (const char *u : {"a", "b", "c"}) runTask(SyncOutbox::enqueueUpsert(QString::fromLatin1(u)));
    runTask(SyncOutbox::ack({}));
    runTask(SyncOutbox::ack({QStringLiteral("not-queued")}));
    EXPECT_EQ(runTask(SyncOutbox::count()), 3);
    runTask(SyncOutbox::ack({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(uuidsOf(runTask(SyncOutbox::pending(false))), std::vector<QString>{QStringLiteral("b")});
}

TEST_F(SyncOutboxTest, BackfillAll_CheckInsOfAnyOwner_QueuesThoseWithUuidAndCountsAll)
{
    // GIVEN a delete already waiting, and check-ins with and without UUIDs under two owners
    givenNow("2026-03-01T09:00:00.000Z");
    runTask(SyncOutbox::enqueueDelete(QStringLiteral("waiting")));
    givenCheckIn({.uuid = "mine"});
    givenCheckIn({.ownerId = "someone-else", .uuid = "theirs"});
    givenCheckIn({.uuid = ""});
    givenCheckIn({});
    givenCheckIn({.uuid = "waiting"});

    // WHEN every check-in is backfilled
    givenNow("2026-03-01T10:00:00.000Z");
    const auto waiting = runTask(SyncOutbox::backfillAll());

    // THEN the three UUIDs are queued for upsert at one time, replacing the waiting delete
    EXPECT_EQ(waiting, 3);
    for (const Json &r : outbox()) {
        EXPECT_EQ(r["op"], "upsert") << r;
        EXPECT_EQ(r["queued_at"], "2026-03-01T10:00:00.000Z") << r;
    }
}
