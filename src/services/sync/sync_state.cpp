// SPDX-License-Identifier: MIT
#include "services/sync/sync_state.h"

#include "data/app_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {
const QString kEnabled = QStringLiteral("enabled");
const QString kBackfillDone = QStringLiteral("backfill_done");
const QString kFramesRepushDone = QStringLiteral("frames_repush_done");
const QString kLastPulledAt = QStringLiteral("last_pulled_at");
const QString kOn = QStringLiteral("1");
} // namespace

QCoro::Task<bool> SyncState::isEnabled() { co_return co_await _flag(kEnabled); }

QCoro::Task<> SyncState::setEnabled(bool enabled)
{
    co_await _set(kEnabled, enabled ? kOn : QStringLiteral("0"));
}

QCoro::Task<bool> SyncState::isBackfillDone() { co_return co_await _flag(kBackfillDone); }
QCoro::Task<> SyncState::markBackfillDone() { co_await _set(kBackfillDone, kOn); }

QCoro::Task<bool> SyncState::isFramesRepushDone() { co_return co_await _flag(kFramesRepushDone); }
QCoro::Task<> SyncState::markFramesRepushDone() { co_await _set(kFramesRepushDone, kOn); }

QCoro::Task<std::optional<QString>> SyncState::getLastPulledAt() { co_return co_await _get(kLastPulledAt); }
QCoro::Task<> SyncState::setLastPulledAt(QString serverNow) { co_await _set(kLastPulledAt, std::move(serverNow)); }

QCoro::Task<bool> SyncState::_flag(QString key)
{
    const auto value = co_await _get(std::move(key));
    co_return value == kOn;
}

QCoro::Task<std::optional<QString>> SyncState::_get(QString key)
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement query(*db, "SELECT value FROM sync_state WHERE key = ? LIMIT 1");
    query.bind(1, key.toStdString());
    if (!query.executeStep()) co_return std::nullopt;
    co_return QString::fromStdString(query.getColumn(0).getString());
}

QCoro::Task<> SyncState::_set(QString key, QString value)
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement insert(*db, "INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)");
    insert.bind(1, key.toStdString());
    insert.bind(2, value.toStdString());
    insert.exec();
}
