// SPDX-License-Identifier: MIT
#include "data/feature_snapshot_reader.h"

#include "data/app_database.h"
#include "data/checkins_dated_ahead.h"
#include "data/owner_scope.h"
#include "data/sql_row.h"
#include "data/owner_profile_service.h"
#include "utils/text/time.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {
// ho.id, ho.reported_at, the stored feature columns, then word_count for speech_fragmentation.
std::string selectSql(bool limited)
{
    std::string sql = "SELECT ho.id, ho.reported_at";
    // Column names cannot be bound as parameters, so the keys are spliced into the text; each must
    // name a voice_signals column or preparing the statement throws.
    for (const std::string_view key : kStoredFeatureKeys) {
        sql += ", vs.";
        sql += key;
    }
    // Every WHERE condition is on ho: one on vs would drop the check-ins without a feature row
    // that the LEFT JOIN keeps.
    sql += ", vs.word_count"
           " FROM health_observations ho"
           " LEFT JOIN voice_signals vs ON vs.observation_id = ho.id"
           " WHERE ho.owner_id = ? AND ho.reported_at >= ? AND ho.reported_at <= ?"
           " ORDER BY ho.reported_at DESC";
    // This fourth placeholder exists only with a limit, so fetchFrom must bind index 4 under the
    // same condition.
    if (limited) sql += " LIMIT ?";
    return sql;
}
} // namespace

std::vector<FeatureSnapshot> FeatureSnapshotReader::fetchFrom(SQLite::Database &db, const QString &ownerId,
                                                              const QDateTime &now, const SnapshotQuery &query)
{
    noteCheckInsDatedAhead(db, ownerId, now);
    SQLite::Statement statement(db, selectSql(query.limit.has_value()));
    statement.bind(1, ownerId.toStdString());
    // Both bounds are inclusive and compared as UTC text. At 31 March 12:00 UTC the default 30-day
    // window runs from 1 March 12:00 to 1 April 12:00.
    statement.bind(2, formatUtc(now.addSecs(-query.window.count())).toStdString());
    statement.bind(3, latestListedReportedAt(now).toStdString());
    if (query.limit) statement.bind(4, *query.limit);
    std::vector<FeatureSnapshot> snapshots;
    while (statement.executeStep()) snapshots.push_back(FeatureSnapshot::fromJoinedRow(readRow(statement)));
    return snapshots;
}

QCoro::Task<std::vector<FeatureSnapshot>> FeatureSnapshotReader::fetchRecentFeatureSnapshots(SnapshotQuery query) const
{
    if (!_database) {
        const OwnerScope owner = co_await openOwnerScope();
        // The clock is read after the waits, so time spent opening the database does not shift the
        // window.
        co_return fetchFrom(*owner.db, owner.ownerId, Clock::now(), query);
    }
    const QString ownerId = co_await OwnerProfileService().ensureOwnerId();
    SQLite::Database *db = co_await _database->db();
    co_return fetchFrom(*db, ownerId, Clock::now(), query);
}
