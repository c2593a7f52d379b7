// SPDX-License-Identifier: MIT
// The little the reminders remember between launches, in "notifications_state.json" under
// application support: whether the permission prompt was answered, the cached habit hour and
// when it was computed, and a fire history that is kept but never added to.
//
// A missing, blank or unreadable file means defaults; reading stops at the first bad value and
// keeps what was read before it. An unreadable file, or one with a bad value, is logged and kept
// aside ("notifications_state.json.bad-<time>") before a write replaces it. Every change is written through at once (atomic replace); a
// failed write reaches the caller and the in-memory value stays changed.
#pragma once

#include "utils/async/async.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class NotificationStore
{
public:
    static constexpr qint64 kTypicalHourMaxAgeSeconds = 7 * 24 * 3600;

    // The process's store, created and loaded on first use.
    static QCoro::Task<NotificationStore *> instance();
    // The next instance() makes a new store at the then current path.
    static void resetInstanceForTest();

    explicit NotificationStore(QString path);

    // Loads the file once; concurrent callers share the one load.
    QCoro::Task<> load();

    bool prompted() const { return _prompted; }
    // The cached hour while it was computed at most 7 days before now (and not after now, as
    // when the clock was set back); none otherwise.
    std::optional<int> typicalHour() const;
    const std::vector<QDateTime> &fireHistory() const { return _fireHistory; }

    QCoro::Task<> setTypicalHour(int hour, QDateTime at);
    QCoro::Task<> markPrompted();

    const QString &path() const { return _path; }
    // The file's content for the current fields, keys in file order.
    Json toJson() const;

private:
    void _load();
    void _flush() const;

    QString _path;
    bool _prompted = false;
    std::optional<int> _typicalHour;
    std::optional<QDateTime> _typicalHourCachedAt;
    std::vector<QDateTime> _fireHistory;
    bool _loaded = false;
    SharedRequest<void> _loading{true};
};
