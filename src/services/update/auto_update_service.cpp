// SPDX-License-Identifier: MIT
#include "services/update/auto_update_service.h"

#include "platform/update_facility.h"
#include "services/cloud/cloud_config.h"
#include "data/app_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {
const QString kKey = QStringLiteral("auto_update_enabled");
} // namespace

QString AutoUpdateService::feedUrl()
{
    return withoutTrailingSlash(cloudSiteBase()) + QStringLiteral("/downloads/mac/appcast.xml");
}

QCoro::Task<bool> AutoUpdateService::isEnabled()
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement query(*db, "SELECT value FROM sync_state WHERE key = ? LIMIT 1");
    query.bind(1, kKey.toStdString());
    if (!query.executeStep()) co_return true;
    co_return query.getColumn(0).getString() != "0";
}

QCoro::Task<> AutoUpdateService::_applyInterval(bool on)
{
    co_await UpdateFacility::instance().setScheduledCheckInterval(on ? kIntervalSeconds : 0);
}

QCoro::Task<> AutoUpdateService::init()
{
    co_await UpdateFacility::instance().setFeedUrl(QUrl(feedUrl()));
    co_await _applyInterval(co_await isEnabled());
    if (co_await isEnabled()) co_await UpdateFacility::instance().checkForUpdatesInBackground();
}

QCoro::Task<> AutoUpdateService::setEnabled(bool on)
{
    {
        SQLite::Database *db = co_await AppDatabase::instance().db();
        SQLite::Statement insert(*db, "INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)");
        insert.bind(1, kKey.toStdString());
        insert.bind(2, on ? "1" : "0");
        insert.exec();
    }
    co_await _applyInterval(on);
    if (on) co_await UpdateFacility::instance().checkForUpdatesInBackground();
}
