// SPDX-License-Identifier: MIT
// The key/value table `sync_state`: one text value a key (the sync switch and chores, the pull
// cursor, the clip retention, other settings). A missing row reads as none; writing a key
// replaces its row. Database errors reach the caller.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class AppDatabase;

class SyncStateRepository
{
public:
    // Over the app's database by default; tests pass their own.
    explicit SyncStateRepository(AppDatabase *database = nullptr);

    QCoro::Task<std::optional<QString>> get(QString key) const;
    QCoro::Task<> set(QString key, QString value) const;

private:
    AppDatabase &_database;
};
