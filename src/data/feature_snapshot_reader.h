// SPDX-License-Identifier: MIT
// Reads the owner's recent check-ins as FeatureSnapshots: health_observations LEFT JOIN
// voice_signals, newest first, so a check-in without a feature row comes back with every
// feature none. A check-in dated more than a day after now is left out (data/checkins_dated_ahead.h).
#pragma once

#include "models/feature_snapshot.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class AppDatabase;
namespace SQLite {
class Database;
}

struct SnapshotQuery {
    std::chrono::seconds window = std::chrono::days(30); // check-ins reported since now − window
    std::optional<int> limit;                            // newest first; no limit when none
};

class FeatureSnapshotReader
{
public:
    // Reads through the given database holder; by default the app's one.
    explicit FeatureSnapshotReader(AppDatabase *database = nullptr) : _database(database) {}

    // On the app database, scoped to the install's owner id. Database errors reach the caller.
    QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots(SnapshotQuery query = {}) const;

    // The same query on a given connection, for a given owner and "now".
    static std::vector<FeatureSnapshot> fetchFrom(SQLite::Database &db, const QString &ownerId, const QDateTime &now,
                                                  const SnapshotQuery &query);

private:
    AppDatabase *_database;
};
