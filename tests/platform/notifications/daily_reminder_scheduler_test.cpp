// SPDX-License-Identifier: MIT
#include "platform/notifications/daily_reminder_scheduler.h"

#include "data/repository_test_support.h"
#include "services/notifications/notification_test_support.h"
#include "support/daily_reminder_scheduler_peer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Runs DailyReminderScheduler on a hand-set clock, so no test waits for real time. The scheduler
// reads `now` through a callback; advanceTo() moves `now` and runs one check, and the ids that
// fire collect in `fired`. Next due times and the timer interval are read through the test peer.
// Tests that use the harness set `now` before they schedule, because a default QDateTime is
// invalid. The last test calls the two local-day functions directly.
class SchedulerHarness
{
public:
    SchedulerHarness() : scheduler([this] { return now; })
    {
        // Ids are kept in firing order with repeats, so a test can tell one firing from two.
        QObject::connect(&scheduler, &DailyReminderScheduler::fired, [this](int id) { fired.push_back(id); });
    }
    void advanceTo(const QDateTime &t)
    {
        // The clock has to move first: check() would otherwise compare against the old time.
        now = t;
        scheduler.check();
    }

    QDateTime now;
    DailyReminderScheduler scheduler;
    std::vector<int> fired;
};
} // namespace

TEST(DailyReminderScheduler, NineDailyInBerlinAcrossSpringChange_KeepsLocalHour)
{
    ScopedTimeZone tz("Europe/Berlin");
    SchedulerHarness h;
    h.now = utcAt("2024-03-30T07:58:00Z");
    h.scheduler.schedule(1001, utcAt("2024-03-30T08:00:00Z"));  // 09:00 CET

    // Two minutes ahead: the timer still wakes within a minute to re-read the clock.
    EXPECT_EQ(DailyReminderSchedulerTestPeer::timerInterval(h.scheduler), std::chrono::milliseconds(60'000));
    // Ten seconds remain, less than the one-minute cap, so the interval shrinks to exactly what is
    // left.
    h.advanceTo(utcAt("2024-03-30T07:59:50Z"));
    EXPECT_EQ(DailyReminderSchedulerTestPeer::timerInterval(h.scheduler), std::chrono::milliseconds(10'000));
    EXPECT_TRUE(h.fired.empty());

    h.advanceTo(utcAt("2024-03-30T08:00:00Z"));
    EXPECT_EQ(h.fired, std::vector<int>{1001});
    // The night loses an hour, so the next 09:00 comes 23 hours later; adding 24 hours would land
    // on 10:00 CEST.
    EXPECT_EQ(DailyReminderSchedulerTestPeer::nextDue(h.scheduler, 1001), utcAt("2024-03-31T07:00:00Z"));  // 09:00 CEST

    h.advanceTo(utcAt("2024-03-31T07:00:00Z"));
    EXPECT_EQ(h.fired, (std::vector<int>{1001, 1001}));
    EXPECT_EQ(localIso(*DailyReminderSchedulerTestPeer::nextDue(h.scheduler, 1001)), QStringLiteral("2024-04-01T09:00:00+02:00"));
}

TEST(DailyReminderScheduler, MissedDueTime_FiresOnlyWithinTheHourAndOnce)
{
    ScopedTimeZone tz("Europe/Berlin");
    struct Case {
        const char *name;
        const char *wake;  // local
        bool fires;
        const char *nextDue;
    };
    // The limit is inclusive: with 09:00 due, 10:00 still fires and 10:01 does not. Lateness
    // counts from the missed due time, not the latest 09:00, so waking on the 13th at 09:30 stays
    // silent. A skipped reminder still moves on to the first 09:00 after the wake.
    const Case cases[] = {
        {"suspend of 59 min past due", "2026-01-10T09:59", true, "2026-01-11T09:00:00+01:00"},
        {"exactly an hour late", "2026-01-10T10:00", true, "2026-01-11T09:00:00+01:00"},
        {"61 min late is skipped", "2026-01-10T10:01", false, "2026-01-11T09:00:00+01:00"},
        {"a jump of days", "2026-01-13T09:30", false, "2026-01-14T09:00:00+01:00"},
        {"a jump of days to just before the hour", "2026-01-13T08:59", false, "2026-01-13T09:00:00+01:00"},
    };
    for (const Case &c : cases) {
        SchedulerHarness h;
        h.now = localAt("2026-01-10T08:00");
        h.scheduler.schedule(1002, localAt("2026-01-10T09:00"));
        h.advanceTo(localAt(c.wake));
        h.advanceTo(localAt(c.wake).addSecs(1));  // a second check never fires again
        EXPECT_EQ(h.fired.size(), c.fires ? 1u : 0u) << c.name;
        EXPECT_EQ(localIso(*DailyReminderSchedulerTestPeer::nextDue(h.scheduler, 1002)), QString::fromLatin1(c.nextDue)) << c.name;
    }
}

TEST(DailyReminderScheduler, UnlimitedLateness_FiresOnceAfterALongSuspend)
{
    SchedulerHarness h;
    h.now = localAt("2026-01-10T23:00");
    // Passing nullopt lifts the one-hour limit that applies when the argument is left out.
    h.scheduler.schedule(0, localAt("2026-01-11T00:00"), std::nullopt);
    // Three midnights have passed by now (11th, 12th and 13th), yet they collapse into one firing
    // and the next is the 14th.
    h.advanceTo(localAt("2026-01-13T07:00"));
    h.advanceTo(localAt("2026-01-13T07:01"));
    EXPECT_EQ(h.fired, std::vector<int>{0});
    EXPECT_EQ(DailyReminderSchedulerTestPeer::nextDue(h.scheduler, 0), localAt("2026-01-14T00:00"));
}

TEST(DailyReminderScheduler, CancelAndReplace)
{
    SchedulerHarness h;
    h.now = localAt("2026-01-10T08:00");
    h.scheduler.schedule(1001, localAt("2026-01-10T09:00"));
    h.scheduler.schedule(1001, localAt("2026-01-10T09:30"));  // replaces
    // Had the 09:00 entry survived the replacement, it would fire here, ten minutes late.
    h.advanceTo(localAt("2026-01-10T09:10"));
    EXPECT_TRUE(h.fired.empty());
    h.scheduler.cancel(1001);
    EXPECT_FALSE(DailyReminderSchedulerTestPeer::nextDue(h.scheduler, 1001));
    // With the last entry gone there is nothing to wake for, so no timer interval remains.
    EXPECT_FALSE(DailyReminderSchedulerTestPeer::timerInterval(h.scheduler));
    h.advanceTo(localAt("2026-01-10T09:30"));
    EXPECT_TRUE(h.fired.empty());
}

TEST(DailyReminderScheduler, LocalDayHelpers_KeepWallClockAcrossChanges)
{
    ScopedTimeZone tz("Europe/Berlin");
    // Autumn change: 25 hours between the two 09:00s.
    EXPECT_EQ(localIso(sameLocalTimeNextDay(utcAt("2024-10-26T07:00:00Z"))), QStringLiteral("2024-10-27T09:00:00+01:00"));
    // An occurrence equal to the present is not after it.
    EXPECT_EQ(localIso(nextLocalOccurrence(localAt("2026-01-10T09:00"), QTime(9, 0))),
              QStringLiteral("2026-01-11T09:00:00+01:00"));
    EXPECT_EQ(localIso(nextLocalOccurrence(localAt("2026-01-10T08:59"), QTime(9, 0))),
              QStringLiteral("2026-01-10T09:00:00+01:00"));
}
