// SPDX-License-Identifier: MIT
// In-process daily repeats at a local wall-clock time, for notifiers whose server has no
// scheduling of its own. An occurrence is a calendar date plus an hour and minute in the
// system time zone, so a daylight-saving change keeps the local time.
//
// QTimer counts no suspended time: the timer never runs longer than 60 s and each expiry re-reads
// the wall clock. A due time missed by at most the entry's late limit (60 min by default, as
// after a wake from suspend) fires once; an older one is skipped. Either way the next due time
// is the first occurrence after now. Schedules live only as long as the process.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

// The first occurrence of local time `time` strictly after `after`.
QDateTime nextLocalOccurrence(const QDateTime &after, QTime time);
// The next calendar day at the same local wall-clock time.
QDateTime sameLocalTimeNextDay(const QDateTime &instant);

class DailyReminderScheduler : public QObject
{
    Q_OBJECT
public:
    using WallClock = std::function<QDateTime()>;
    static constexpr std::chrono::milliseconds kMaxTimerStep{60'000};
    static constexpr std::chrono::minutes kDefaultLateLimit{60};

    // `wallClock` defaults to Clock::now.
    explicit DailyReminderScheduler(WallClock wallClock = {}, QObject *parent = nullptr);

    // Fires `id` at `first`, then every day at the local hour and minute of `first` (seconds
    // dropped). Replaces an earlier schedule of `id`. A `lateLimit` of none fires a missed
    // occurrence however late.
    void schedule(int id, const QDateTime &first,
                  std::optional<std::chrono::minutes> lateLimit = kDefaultLateLimit);
    void cancel(int id);

    // Re-reads the wall clock, fires what is due and re-arms the timer (the timer's slot;
    // tests call it after moving their clock).
    void check();

Q_SIGNALS:
    void fired(int id);

private:
    friend struct DailyReminderSchedulerTestPeer;

    struct Entry {
        QDateTime due;
        QTime time;
        std::optional<std::chrono::minutes> lateLimit;
    };
    void arm(const QDateTime &now);

    WallClock _wallClock;
    std::map<int, Entry> _entries;
    QTimer _timer;
};
