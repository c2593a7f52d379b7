// SPDX-License-Identifier: MIT
// The sync rows of the key/value table `sync_state`: the sync switch, the one-time chores and
// the pull cursor. A missing row means the default; a flag is set only when it holds "1".
// Static operations over the one database handle; database errors reach the caller.
#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class SyncState
{
public:
    static QCoro::Task<bool> isEnabled();
    static QCoro::Task<> setEnabled(bool enabled);

    static QCoro::Task<bool> isBackfillDone();
    static QCoro::Task<> markBackfillDone();

    static QCoro::Task<bool> isFramesRepushDone();
    static QCoro::Task<> markFramesRepushDone();

    // The server's "server_now" of the last successful pull, as received; none if never pulled.
    static QCoro::Task<std::optional<QString>> getLastPulledAt();
    static QCoro::Task<> setLastPulledAt(QString serverNow);

    // Any other setting row of the table ("auto_update_enabled", …); none when missing.
    static QCoro::Task<std::optional<QString>> setting(QString key) { return _get(std::move(key)); }
    static QCoro::Task<> setSetting(QString key, QString value) { return _set(std::move(key), std::move(value)); }

private:
    friend struct SyncStateTestPeer;
    static QCoro::Task<std::optional<QString>> _get(QString key);
    static QCoro::Task<> _set(QString key, QString value);

    static QCoro::Task<bool> _flag(QString key);
};
