// SPDX-License-Identifier: MIT
#include "services/sync/sync_state.h"

#include "data/sync_state_repository.h"

namespace {
// Maps named settings to string rows of one key/value store. Flag readers go through `_flag`,
// which reads with `_get`, and writers go through `_set`, so each key is spelled once, here. Rows
// already stored are found by these exact strings; a changed key would read as a missing row.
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
    // An empty optional compares unequal to a QString, so a missing row gives false without a test
    // of its own; "0" and "true" give false as well.
    co_return value == kOn;
}

QCoro::Task<std::optional<QString>> SyncState::_get(QString key)
{
    co_return co_await SyncStateRepository().get(std::move(key));
}

QCoro::Task<> SyncState::_set(QString key, QString value)
{
    co_await SyncStateRepository().set(std::move(key), std::move(value));
}
