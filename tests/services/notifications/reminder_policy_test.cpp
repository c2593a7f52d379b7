// SPDX-License-Identifier: MIT
#include "services/notifications/reminder_policy.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"
#include "platform/notifications/notifier_fake.h"
#include "services/notifications/notification_test_support.h"
#include "services/notifications/quiet_hours.h"
#include "utils/files/paths.h"
#include "utils/text/time.h"
#include "support/daily_reminder_scheduler_peer.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// The tests run ReminderPolicy on top of the repository test database, a NotificationStore file
// and a FakeNotifier, then compare the recorded notifier changes as short text lines. A test pins
// the local time, adds check-ins, an onboarding marker or a cached hour, and calls
// rescheduleReminders(). The clock has to be set first, because the marker's age and the cache's
// age are both counted back from it. The policy and the fixture share one store, so its state can
// be inspected after a run. The two suites at the end check the text choice and the quiet hours on
// their own.
class ReminderPolicyTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        store = std::make_unique<NotificationStore>(dirs.appSupport() + QStringLiteral("/notifications_state.json"));
    }

    void givenNowLocal(const char *local) { Clock::setNowForTest(localAt(local).toUTC()); }
    // Times are given as Berlin wall-clock time but stored as UTC text, so 07:10 in January is
    // saved as 06:10. The policy must convert back to get the habit hour 7.
    void givenCheckInsAtLocal(const std::vector<const char *> &times)
    {
        for (const char *t : times) givenCheckIn({.reportedAt = formatUtc(localAt(t)).toStdString()});
    }
    // The onboarding marker, last modified `days` before now; none: no marker.
    void givenMarkerAgeDays(std::optional<double> days)
    {
        const QString path = AppPaths::appSupportFile(QStringLiteral(".onboarding_done"));
        QFile::remove(path);
        if (!days) return;
        QFile marker(path);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        // Age comes from the file's modification time, not its contents, so an empty file will do.
        // Qt sets file times only on an open file. Three days means 259200 seconds before the
        // pinned now.
        ASSERT_TRUE(marker.setFileTime(Clock::now().addSecs(static_cast<qint64>(-*days * 86400)),
                                       QFileDevice::FileModificationTime));
    }
    // A negative age puts the cache time in the future. The hour goes through the store's own
    // setter, so it is also written to disk.
    void givenCachedHour(int hour, qint64 ageSeconds)
    {
        runTask(store->setTypicalHour(hour, Clock::now().addSecs(-ageSeconds)));
    }
    // Clears what one table row could leave for the next. The marker is not touched here because
    // givenMarkerAgeDays() removes it itself. Replacing the store destroys the old one, so a
    // policy has to be built after this call.
    void resetWorld()
    {
        db().exec("DELETE FROM health_observations");
        QFile::remove(store->path());
        store = std::make_unique<NotificationStore>(store->path());
        notifier->clear();
    }

    // "cancel 1001", "schedule 1001 2026-01-11T09:00:00+01:00 Good morning"
    std::vector<std::string> changes() const
    {
        std::vector<std::string> out;
        for (const FakeNotifier::Call &call : notifier->changes()) {
            if (call.op == u"cancel") {
                out.push_back("cancel " + std::to_string(*call.cancelledId));
            } else {
                // This branch takes whatever is not a cancel to be a daily schedule and reads its
                // request and first time. The body text is left out, so a changed body would not
                // be noticed here.
                out.push_back(QStringLiteral("schedule %1 %2 %3")
                                  .arg(call.request->id)
                                  .arg(localIso(*call.first), call.request->title)
                                  .toStdString());
            }
        }
        return out;
    }

    // Held for the whole test, so that localAt(), localIso() and the policy work in the same zone.
    ScopedTimeZone tz{"Europe/Berlin"};
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    NotificationService service{notifier, [](const QString &, Json, AnalyticsTier) {}};
    std::unique_ptr<NotificationStore> store;
};

// Doubles as a marker for daily(): passing it as the backup leaves out the second schedule line.
const std::string kNoBackup = "cancel 1002";
// Builds the expected sequence. Both ids are cancelled even when nothing follows, so an outdated
// backup is removed when it is no longer wanted. Order matters, since the vectors are compared
// element by element.
std::vector<std::string> daily(const char *first, const char *title, std::string backup)
{
    std::vector<std::string> out{"cancel 1001", std::string("schedule 1001 ") + first + " " + title, "cancel 1002"};
    if (backup != kNoBackup) out.push_back("schedule 1002 " + backup + " How did today land?");
    return out;
}
} // namespace

TEST_F(ReminderPolicyTest, Reschedule_HabitHourQuietHoursAndBackup)
{
    // The hour comes from the first source that applies: a cached hour that is still valid, then
    // the middle of the check-in hours if there are at least five, then 9 for a recent install.
    // With none of these, both reminders are cancelled and nothing is scheduled.
    struct Case {
        const char *name;
        const char *now;  // local
        std::vector<const char *> checkIns;
        // An install counts as recent below seven days or when there is no marker; exactly 7 is
        // already too old.
        std::optional<double> markerAgeDays;
        // The shift out of quiet hours comes before the test for a past time. At 07:30 an hour of
        // 6 becomes 09:00 and is still ahead, so it fires today. Testing 06:00 first would push it
        // to tomorrow. At 10:00 the shifted 09:00 has passed, so it moves on a day.
        std::optional<int> cachedHour;
        qint64 cachedAgeSeconds;
        std::vector<std::string> expected;
    };
    const char *morning = "Good morning";
    // Local hours 7, 8, 8, 9 and 22 have the middle value 8, so one late evening does not shift
    // the habit. The mean would be 10.8.
    const std::vector<const char *> habit{"2026-01-05T07:10", "2026-01-06T08:05", "2026-01-07T08:50", "2026-01-08T09:20",
                                          "2026-01-09T22:40"};
    // With the six hours 7 to 12 the upper middle is 10, still ahead at 09:30; the lower middle,
    // 9, would land on the next day. The backup is due at 18:00 today, or tomorrow once that has
    // passed, and a check-in today removes it. The title follows the hour at which the reminder
    // fires, after any shift.
    const Case cases[] = {
        {"fresh install at 10:00", "2026-01-10T10:00", {}, 3, {}, 0, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"no marker counts as fresh", "2026-01-10T10:00", {}, std::nullopt, {}, 0, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"install 7 days old, no history", "2026-01-10T10:00", {}, 7, {}, 0, {"cancel 1001", "cancel 1002"}},
        {"habit 7 8 8 9 22 gives 8", "2026-01-10T10:00", habit, 30, {}, 0, daily("2026-01-11T08:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"four check-ins fall back to 9", "2026-01-10T10:00", {habit.begin(), habit.begin() + 4}, 3, {}, 0, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"even count takes the upper middle", "2026-01-10T09:30", {"2026-01-04T07:00", "2026-01-05T08:00", "2026-01-06T09:00", "2026-01-07T10:00", "2026-01-08T11:00", "2026-01-09T12:00"}, 30, {}, 0, daily("2026-01-10T10:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"hour 21 is quiet: 09:00 next morning", "2026-01-10T10:00", {}, 30, 21, 0, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"hour 6 at 07:30: today 09:00", "2026-01-10T07:30", {}, 30, 6, 0, daily("2026-01-10T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"hour 6 at 10:00: tomorrow 09:00", "2026-01-10T10:00", {}, 30, 6, 0, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"08:00 is allowed", "2026-01-10T07:30", {}, 30, 8, 0, daily("2026-01-10T08:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"hour 12 at 12:00 sharp: tomorrow", "2026-01-10T12:00", {}, 30, 12, 0, daily("2026-01-11T12:00:00+01:00", "A pause in the middle?", "2026-01-10T18:00:00+01:00")},
        {"a check-in today cancels the backup", "2026-01-10T10:00", {"2026-01-10T08:15"}, 30, 9, 0, daily("2026-01-11T09:00:00+01:00", morning, kNoBackup)},
        {"after 18:00 the backup is tomorrow", "2026-01-10T19:00", {}, 30, 9, 0, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-11T18:00:00+01:00")},
        {"cache exactly 7 days old is used", "2026-01-10T10:00", {}, 3, 14, 604800, daily("2026-01-10T14:00:00+01:00", "How's the afternoon treating you?", "2026-01-10T18:00:00+01:00")},
        {"cache a second older is recomputed", "2026-01-10T10:00", {}, 3, 14, 604801, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"cache from the future is stale", "2026-01-10T10:00", {}, 3, 14, -3600, daily("2026-01-11T09:00:00+01:00", morning, "2026-01-10T18:00:00+01:00")},
        {"spring change keeps 09:00", "2024-03-30T10:00", {}, 30, 9, 0, daily("2024-03-31T09:00:00+02:00", morning, "2024-03-30T18:00:00+01:00")},
        {"spring change, quiet hour moved on", "2024-03-30T10:00", {}, 30, 21, 0, daily("2024-03-31T09:00:00+02:00", morning, "2024-03-30T18:00:00+01:00")},
        {"spring change, backup after 18:00", "2024-03-30T19:00", {}, 30, 9, 0, daily("2024-03-31T09:00:00+02:00", morning, "2024-03-31T18:00:00+02:00")},
        {"autumn change keeps 09:00", "2024-10-26T10:00", {}, 30, 9, 0, daily("2024-10-27T09:00:00+01:00", morning, "2024-10-26T18:00:00+02:00")},
    };
    for (const Case &c : cases) {
        resetWorld();
        // The clock comes before the marker and the cached hour, since both helpers subtract their
        // age from it.
        givenNowLocal(c.now);
        givenCheckInsAtLocal(c.checkIns);
        givenMarkerAgeDays(c.markerAgeDays);
        if (c.cachedHour) givenCachedHour(*c.cachedHour, c.cachedAgeSeconds);
        ReminderPolicy policy(HealthItemsRepository(), service, *store);
        runTask(policy.rescheduleReminders());
        EXPECT_EQ(changes(), c.expected) << c.name;
    }
}

TEST_F(ReminderPolicyTest, Reschedule_CachesAComputedHourButNeverTheFallback)
{
    givenNowLocal("2026-01-10T10:00");
    givenCheckInsAtLocal({"2026-01-05T07:10", "2026-01-06T08:05", "2026-01-07T08:50", "2026-01-08T09:20", "2026-01-09T22:40"});
    ReminderPolicy policy(HealthItemsRepository(), service, *store);
    runTask(policy.rescheduleReminders());
    // The computed hour is stored with the current time, so later runs can reuse it for up to
    // seven days.
    EXPECT_EQ(store->toJson()["typical_hour"], 8);
    EXPECT_EQ(store->toJson()["typical_hour_cached_at"], Clock::nowMs());

    resetWorld();
    // A one-day-old marker and no check-ins lead to the fallback of 9. Storing that would hide a
    // real habit until the cache expired, so the store file must not even be created.
    givenMarkerAgeDays(1);
    runTask(ReminderPolicy(HealthItemsRepository(), service, *store).rescheduleReminders());
    EXPECT_EQ(store->toJson()["typical_hour"], nullptr);
    EXPECT_FALSE(QFile::exists(store->path()));
}

TEST_F(ReminderPolicyTest, Reschedule_WithoutPermissionTouchesNothing)
{
    givenNowLocal("2026-01-10T10:00");
    givenCheckInsAtLocal({"2026-01-05T07:10", "2026-01-06T08:05", "2026-01-07T08:50", "2026-01-08T09:20", "2026-01-09T22:40"});
    // A refusal and an unknown answer both stop the run. The five check-ins would otherwise give
    // an hour of 8, so an empty list shows that permission decided it. Not even the cancels are
    // sent.
    for (const std::optional<bool> permission : {std::optional<bool>(false), std::optional<bool>()}) {
        notifier->setPermission(permission);
        runTask(ReminderPolicy(HealthItemsRepository(), service, *store).rescheduleReminders());
        EXPECT_TRUE(changes().empty());
        EXPECT_FALSE(QFile::exists(store->path()));
    }
}

TEST_F(ReminderPolicyTest, MidnightReschedule_RestoresTheBackupOnTheNextDay)
{
    givenNowLocal("2026-01-10T20:00");
    givenCheckInsAtLocal({"2026-01-10T08:15"});
    givenCachedHour(9, 0);
    ReminderPolicy policy(HealthItemsRepository(), service, *store);
    runTask(policy.rescheduleReminders());
    // Today's check-in has suppressed the backup. This is the state that the midnight run has to
    // undo.
    ASSERT_EQ(changes().back(), kNoBackup);

    QDateTime wall = Clock::now();
    // The scheduler reads the time through this callback, which captures wall by reference, so
    // assigning to wall later moves the scheduler's time forward.
    policy.startMidnightReschedule([&] { return wall; });
    EXPECT_EQ(localIso(*DailyReminderSchedulerTestPeer::nextDue(*policy.midnightScheduler(), 0)), QStringLiteral("2026-01-11T00:00:00+01:00"));
    // Both time sources move to five seconds past midnight: Clock for the policy and wall for the
    // scheduler. Clearing the fake first leaves only the midnight run's changes to count.
    notifier->clear();
    givenNowLocal("2026-01-11T00:00:05");
    wall = Clock::now();
    policy.midnightScheduler()->check();
    // check() does not wait for the reschedule it starts, so the loop is pumped until two cancels
    // and two schedules have arrived.
    ASSERT_TRUE(pumpUntil([&] { return changes().size() == 4; }, 10'000));
    // The 08:15 check-in now belongs to yesterday, so the backup returns for 18:00. The cached
    // hour of 9 is about four hours old and still applies.
    EXPECT_EQ(changes(), daily("2026-01-11T09:00:00+01:00", "Good morning", "2026-01-11T18:00:00+01:00"));
}

TEST_F(ReminderPolicyTest, Priming_OfferedFromFiveCheckInsUntilAnswered)
{
    givenNowLocal("2026-01-10T10:00");
    ReminderPolicy policy(HealthItemsRepository(), service, *store);
    // The first date is 101 days before now and does not count, which leaves four check-ins and no
    // offer. The one added below makes five.
    givenCheckInsAtLocal({"2025-10-01T09:00", "2025-12-01T09:00", "2025-12-02T09:00", "2026-01-01T09:00",
                          "2026-01-02T09:00"});  // the first is more than 90 days back
    EXPECT_FALSE(runTask(policy.shouldShowPriming()));
    givenCheckInsAtLocal({"2026-01-03T09:00"});
    EXPECT_TRUE(runTask(policy.shouldShowPriming()));

    // A refusal is an answer too: the prompted flag is saved and the offer is not repeated,
    // although there are still enough check-ins.
    notifier->setPermission(false);
    EXPECT_FALSE(runTask(policy.requestPermissionAndPersistPrompted()));
    EXPECT_TRUE(store->prompted());
    EXPECT_FALSE(runTask(policy.shouldShowPriming()));
    // A separate store reads the file, which proves that the flag reached the disk and not just
    // memory.
    NotificationStore reread(store->path());
    runTask(reread.load());
    EXPECT_TRUE(reread.prompted());
}

TEST(ReminderTexts, TitleByFireHour)
{
    // The pairs sit on the edges of the bands: the text changes at 11, 14 and 18, and hours 0 and
    // 23 close the range.
    const std::pair<int, const char *> cases[] = {
        {0, "Good morning"},
        {10, "Good morning"},
        {11, "A pause in the middle?"},
        {13, "A pause in the middle?"},
        {14, "How's the afternoon treating you?"},
        {17, "How's the afternoon treating you?"},
        {18, "How did today land?"},
        {23, "How did today land?"},
    };
    for (const auto &[hour, title] : cases) EXPECT_EQ(ReminderPolicy::textsForHour(hour).title, QString::fromLatin1(title)) << hour;
    EXPECT_EQ(ReminderPolicy::textsForHour(18).body,
              QStringLiteral("A quick check-in before you wind down keeps your read honest \u2014 and recovery loves a slow finish."));
}

TEST(QuietHoursTest, QuietFrom20To0759AndMovedTo0900)
{
    // These tests have no fixture, so the zone is set locally.
    ScopedTimeZone tz("Europe/Berlin");
    struct Case {
        const char *time;
        bool quiet;
        const char *next;
    };
    // Quiet time includes 20:00 and ends just before 08:00. A time outside it is returned
    // unchanged. Inside it, 07:59 moves to 09:00 the same day and 20:00 to 09:00 the next. On the
    // night of the spring change the target is still 09:00 on the wall clock, nine hours after
    // 23:00 instead of ten.
    const Case cases[] = {
        {"2026-01-10T07:59", true, "2026-01-10T09:00:00+01:00"},
        {"2026-01-10T08:00", false, "2026-01-10T08:00:00+01:00"},
        {"2026-01-10T19:59", false, "2026-01-10T19:59:00+01:00"},
        {"2026-01-10T20:00", true, "2026-01-11T09:00:00+01:00"},
        {"2024-03-30T23:00", true, "2024-03-31T09:00:00+02:00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QuietHours::isQuiet(localAt(c.time)), c.quiet) << c.time;
        EXPECT_EQ(localIso(QuietHours::nextAllowedAfter(localAt(c.time))), QString::fromLatin1(c.next)) << c.time;
    }
}
