// SPDX-License-Identifier: MIT
// velsa-cli reminders over a seeded history, VELSA_NOW and a time zone.
#include "data/repository_test_support.h"
#include "services/notifications/notification_test_support.h"
#include "utils/files/paths.h"
#include "support/json_printer.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// Runs the built velsa-cli as a child process and compares the JSON it prints with the
// notification calls expected at one fixed moment. A test first prepares state on disk, by dating
// a marker file or seeding check-ins, then calls run, which hands its arguments to cli. Expected
// calls are built as whole objects, so a changed hour, text or payload fails the comparison. State
// left by one child is read by the next, so the order of runs within a test matters.
constexpr const char *kNow = "2026-01-10T09:00:00.000Z";  // 10:00 in Berlin

class RemindersCliTest : public RepositoryTest
{
protected:
    Json run(const QStringList &args, int expectedExit = 0) { return cli(QStringList{QStringLiteral("reminders")} + args, expectedExit); }
    Json cli(const QStringList &args, int expectedExit = 0)
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These two override whatever the machine has set; without them the first dates and local
        // hours would depend on where and when the test runs.
        env.insert(QStringLiteral("VELSA_NOW"), QString::fromLatin1(kNow));
        env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
        EXPECT_TRUE(cli.waitForFinished(60'000));
        EXPECT_EQ(cli.exitCode(), expectedExit) << cli.readAllStandardError().toStdString();
        // A run that is expected to fail gives a null Json, and its output is not parsed.
        return expectedExit == 0 ? Json::parse(cli.readAllStandardOutput().toStdString()) : Json();
    }
    void givenMarkerTouched(const char *when)
    {
        const QString path = AppPaths::appSupportFile(QStringLiteral(".onboarding_done"));
        // The marker's modification time serves as the install date. touch creates a missing file
        // and redates an existing one, so a test can call this twice.
        ASSERT_EQ(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), QString::fromLatin1(when), path}), 0);
    }
    static Json schedule(int id, const char *first, int hour, const char *title, const char *body, const char *type)
    {
        // The payload is text that itself holds JSON, so it is compared as a string, not as a
        // nested object.
        return Json{{"op", "schedule_daily"}, {"id", id}, {"first", first}, {"hour", hour}, {"minute", 0}, {"title", title}, {"body", body}, {"payload", std::string(R"({"type":")") + type + "\"}"}};
    }
    static Json cancel(int id)
    {
        return Json{{"op", "cancel"}, {"id", id}, {"first", nullptr}, {"hour", nullptr}, {"minute", nullptr}, {"title", nullptr}, {"body", nullptr}, {"payload", nullptr}};
    }

    const char *morningBody = "A few seconds \u2014 how are you waking up? Your morning check-ins are where the day's read begins.";
    const char *eveningBody = "A quick check-in before you wind down keeps your read honest \u2014 and recovery loves a slow finish.";
};
} // namespace

TEST_F(RemindersCliTest, FreshInstall_FallbackHourAndBackup)
{
    givenMarkerTouched("2026-01-07T09:00:00Z");
    const Json out = run({});
    // At 10:00 local time nine o'clock has passed, so the morning reminder first fires on the
    // 11th, while 18:00 is still ahead on the 10th. Both ids are cancelled before they are
    // scheduled, and the array comparison checks that order too.
    EXPECT_EQ(out["calls"], (Json{cancel(1001),
                                  schedule(1001, "2026-01-11T09:00:00+01:00", 9, "Good morning", morningBody, "daily_anchor"),
                                  cancel(1002),
                                  schedule(1002, "2026-01-10T18:00:00+01:00", 18, "How did today land?", eveningBody, "afternoon_backup")}));
    EXPECT_EQ(out["typical_hour"], nullptr);
    EXPECT_EQ(out["state"], (Json{{"version", 1}, {"prompted", false}, {"typical_hour", nullptr}, {"typical_hour_cached_at", nullptr}, {"fire_history", Json::array()}}));
    EXPECT_EQ(out["priming"], false);

    // An install a week old with no history: both cancelled.
    givenMarkerTouched("2026-01-03T09:00:00Z");
    EXPECT_EQ(run({})["calls"], (Json{cancel(1001), cancel(1002)}));
}

TEST_F(RemindersCliTest, SeededHistory_HabitHourCachedPrimingUntilPrompted)
{
    Json rows = Json::array();
    // At +60 minutes these fall in local hours 7, 8, 8, 9 and 22. Hour 8 is both the middle and
    // the most frequent value, while the late entry would pull a plain average to 10.8.
    for (const char *at : {"2026-01-05T06:10:00.000Z", "2026-01-06T07:05:00.000Z", "2026-01-07T07:50:00.000Z",
                           "2026-01-08T08:20:00.000Z", "2026-01-09T21:40:00.000Z"}) {
        rows.push_back(Json{{"reported_at", at}, {"utc_offset_minutes", 60}, {"description", "seeded"}});
    }
    const QString seedPath = dirs.root() + QStringLiteral("/history.json");
    {
        // The inner scope closes and so flushes the file before the child process reads it.
        QFile seed(seedPath);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(QByteArray::fromStdString(Json{{"checkins", rows}}.dump()));
    }
    EXPECT_EQ(cli({QStringLiteral("seed"), seedPath})["seeded"], 5);

    const Json out = run({});
    EXPECT_EQ(out["calls"], (Json{cancel(1001),
                                  schedule(1001, "2026-01-11T08:00:00+01:00", 8, "Good morning", morningBody, "daily_anchor"),
                                  cancel(1002),
                                  schedule(1002, "2026-01-10T18:00:00+01:00", 18, "How did today land?", eveningBody, "afternoon_backup")}));
    EXPECT_EQ(out["typical_hour"], 8);
    // VELSA_NOW starts the clock, which then runs: cached within moments of it.
    const qint64 cachedAt = out["state"]["typical_hour_cached_at"];
    const qint64 now = parseUtc(QString::fromLatin1(kNow))->toMSecsSinceEpoch();
    EXPECT_GE(cachedAt, now);
    EXPECT_LT(cachedAt, now + 60'000);
    EXPECT_EQ(out["priming"], true);

    EXPECT_EQ(run({QStringLiteral("mark-prompted")})["state"]["prompted"], true);
    const Json again = run({});
    EXPECT_EQ(again["priming"], false);
    EXPECT_EQ(again["state"]["typical_hour_cached_at"], cachedAt);  // the cache is reused, not recomputed
    // Without permission the list is empty: not even cancels are issued, yet the command exits
    // with 0.
    EXPECT_EQ(run({QStringLiteral("--permission"), QStringLiteral("denied")})["calls"], Json::array());
    EXPECT_EQ(run({QStringLiteral("--permission"), QStringLiteral("none")})["calls"], Json::array());
    run({QStringLiteral("--permission"), QStringLiteral("maybe")}, 1);
}
