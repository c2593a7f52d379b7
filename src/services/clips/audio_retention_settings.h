// SPDX-License-Identifier: MIT
// How long recorded clips stay on the device: the "audio_retention_days" row of sync_state,
// holding "keep_all" or a whole number of days. No row, or a value that does not parse as a
// positive whole number, means 180 days. Clips are pruned by this setting elsewhere.
#pragma once

#include "data/sync_state_repository.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class AudioRetentionSettings
{
public:
    static constexpr const char *kKey = "audio_retention_days";
    static constexpr const char *kKeepAll = "keep_all";
    static constexpr std::chrono::days kDefault{180};

    // Over the app's database by default; tests pass their own.
    explicit AudioRetentionSettings(AppDatabase *database = nullptr);

    // The retention period, or none for keep all. A database error reaches the caller.
    QCoro::Task<std::optional<std::chrono::days>> get();
    // Stores "keep_all" for none, else the whole days (truncated) as decimal text.
    QCoro::Task<> set(std::optional<std::chrono::seconds> retention);

    // The period a stored value stands for (none in: no row).
    static std::optional<std::chrono::days> parse(const std::optional<QString> &value);
    static QString format(std::optional<std::chrono::seconds> retention);

private:
    SyncStateRepository _rows;
};
