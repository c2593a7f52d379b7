// SPDX-License-Identifier: MIT
#include "data/stored_clip_paths.h"

#include "data/app_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

// Reads and rewrites the clip paths held in health_observations, without filtering by owner. Paths
// are compared as exact text, so an old path must be passed just as allStoredClipPaths returned
// it.
QCoro::Task<QStringList> allStoredClipPaths()
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement query(*db, "SELECT voice_clip_path FROM health_observations "
                                 "WHERE voice_clip_path IS NOT NULL AND voice_clip_path != ''");
    QStringList paths;
    while (query.executeStep()) paths << QString::fromStdString(query.getColumn(0).getString());
    co_return paths;
}

QCoro::Task<std::int64_t> replaceStoredClipPaths(std::vector<std::pair<QString, QString>> oldToNew)
{
    if (oldToNew.empty()) co_return 0;
    SQLite::Database *db = co_await AppDatabase::instance().db();
    // Takes the write lock at once rather than at the first update. If an update throws, the
    // destructor rolls everything back.
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement update(*db, "UPDATE health_observations SET voice_clip_path = ? WHERE voice_clip_path = ?");
    std::int64_t changed = 0;
    // Pairs apply in order: with a→b before b→c, a row holding a ends as c and is counted twice.
    for (const auto &[from, to] : oldToNew) {
        update.bind(1, to.toStdString());
        update.bind(2, from.toStdString());
        changed += update.exec();
        // SQLite refuses new bindings on a stepped statement until it is reset.
        update.reset();
    }
    transaction.commit();
    co_return changed;
}
