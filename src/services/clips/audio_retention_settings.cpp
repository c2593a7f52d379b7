// SPDX-License-Identifier: MIT
#include "services/clips/audio_retention_settings.h"

#include "data/app_database.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <limits>

AudioRetentionSettings::AudioRetentionSettings(AppDatabase *database)
    : _database(database ? *database : AppDatabase::instance())
{
}

std::optional<std::chrono::days> AudioRetentionSettings::parse(const std::optional<QString> &value)
{
    if (!value) return kDefault;
    if (*value == QLatin1String(kKeepAll)) return std::nullopt;
    bool ok = false;
    const qlonglong days = value->toLongLong(&ok);
    if (!ok || days <= 0 || days > std::numeric_limits<std::chrono::days::rep>::max()) return kDefault;
    return std::chrono::days(static_cast<std::chrono::days::rep>(days));
}

QString AudioRetentionSettings::format(std::optional<std::chrono::seconds> retention)
{
    if (!retention) return QLatin1String(kKeepAll);
    return QString::number(std::chrono::duration_cast<std::chrono::days>(*retention).count());
}

QCoro::Task<std::optional<std::chrono::days>> AudioRetentionSettings::get()
{
    SQLite::Database *db = co_await _database.db();
    SQLite::Statement query(*db, "SELECT value FROM sync_state WHERE key = ?");
    query.bind(1, kKey);
    std::optional<QString> value;
    if (query.executeStep()) value = QString::fromStdString(query.getColumn(0).getString());
    co_return parse(value);
}

QCoro::Task<> AudioRetentionSettings::set(std::optional<std::chrono::seconds> retention)
{
    SQLite::Database *db = co_await _database.db();
    SQLite::Statement write(*db, "INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)");
    write.bind(1, kKey);
    write.bind(2, format(retention).toStdString());
    write.exec();
}
