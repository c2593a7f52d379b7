// SPDX-License-Identifier: MIT
#include "platform/notifications/daily_reminder_scheduler.h"

#include "utils/text/time.h"

#include <algorithm>
#include <vector>

// Keeps one due time per id in a map and serves them all from a single one-shot timer. Scheduling,
// cancelling and expiry each end by re-arming that timer for the soonest entry. On expiry the due
// ids are collected and their entries moved to the next local occurrence before anything is
// emitted. Due times are built from calendar dates, not by adding 24 hours.
QDateTime nextLocalOccurrence(const QDateTime &after, QTime time)
{
    const QDate today = localDate(after);
    QDateTime candidate(today, time, Qt::LocalTime);
    if (candidate <= after) candidate = QDateTime(today.addDays(1), time, Qt::LocalTime);
    return candidate;
}

QDateTime sameLocalTimeNextDay(const QDateTime &instant)
{
    const QDateTime local = instant.toLocalTime();
    return QDateTime(local.date().addDays(1), local.time(), Qt::LocalTime);
}

DailyReminderScheduler::DailyReminderScheduler(WallClock wallClock, QObject *parent)
    : QObject(parent), _wallClock(wallClock ? std::move(wallClock) : WallClock([] { return Clock::now(); }))
{
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &DailyReminderScheduler::check);
}

void DailyReminderScheduler::schedule(int id, const QDateTime &first, std::optional<std::chrono::minutes> lateLimit)
{
    const QTime local = first.toLocalTime().time();
    // The first due time keeps its seconds, the repeats do not: a `first` of 08:30:45 is followed
    // by 08:30:00 the next day.
    _entries[id] = Entry{first, QTime(local.hour(), local.minute()), lateLimit};
    arm(_wallClock());
}

void DailyReminderScheduler::cancel(int id)
{
    _entries.erase(id);
    arm(_wallClock());
}

void DailyReminderScheduler::check()
{
    const QDateTime now = _wallClock();
    std::vector<int> due;
    for (auto &[id, entry] : _entries) {
        if (entry.due > now) continue;
        const qint64 lateMs = entry.due.msecsTo(now);
        // With a limit of 60 min, an entry due at 08:00 still fires at 09:00 but is skipped at
        // 09:01.
        if (!entry.lateLimit || lateMs <= std::chrono::milliseconds(*entry.lateLimit).count()) due.push_back(id);
        // Done before any signal goes out, so a handler's own schedule() for this id is not
        // overwritten.
        entry.due = nextLocalOccurrence(now, entry.time);
    }
    arm(now);
    // Handlers may schedule or cancel: fire only what is still scheduled.
    for (int id : due) {
        if (_entries.count(id)) Q_EMIT fired(id);
    }
}

void DailyReminderScheduler::arm(const QDateTime &now)
{
    if (_entries.empty()) {
        _timer.stop();
        return;
    }
    qint64 soonest = kMaxTimerStep.count();
    for (const auto &[id, entry] : _entries) soonest = std::min(soonest, now.msecsTo(entry.due));
    // An overdue entry gives a negative distance; 0 makes it fire on the next pass of the event
    // loop.
    _timer.start(static_cast<int>(std::max<qint64>(soonest, 0)));
}
