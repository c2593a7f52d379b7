// SPDX-License-Identifier: MIT
#include "services/clips/audio_retention_settings.h"

#include <limits>

// Translates the clip retention period between its stored text and a chrono value: get() passes
// the row through parse(), and set() writes what format() returns.
AudioRetentionSettings::AudioRetentionSettings(AppDatabase *database) : _rows(database) {}

std::optional<std::chrono::days> AudioRetentionSettings::parse(const std::optional<QString> &value)
{
    if (!value) return kDefault;
    if (*value == QLatin1String(kKeepAll)) return std::nullopt;
    bool ok = false;
    const qlonglong days = value->toLongLong(&ok);
    // The range is checked before the cast below, which could otherwise change the number. "0",
    // "-5" and "abc" all give kDefault.
    if (!ok || days <= 0 || days > std::numeric_limits<std::chrono::days::rep>::max()) return kDefault;
    return std::chrono::days(static_cast<std::chrono::days::rep>(days));
}

QString AudioRetentionSettings::format(std::optional<std::chrono::seconds> retention)
{
    if (!retention) return QLatin1String(kKeepAll);
    // The cast drops part days: 36 hours becomes "1".
    return QString::number(std::chrono::duration_cast<std::chrono::days>(*retention).count());
}

QCoro::Task<std::optional<std::chrono::days>> AudioRetentionSettings::get()
{
    co_return parse(co_await _rows.get(QLatin1String(kKey)));
}

QCoro::Task<> AudioRetentionSettings::set(std::optional<std::chrono::seconds> retention)
{
    co_await _rows.set(QLatin1String(kKey), format(retention));
}
