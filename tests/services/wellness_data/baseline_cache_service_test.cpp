// SPDX-License-Identifier: MIT
#include "services/wellness_data/baseline_cache_service.h"

#include "services/wellness/dimensions/scoring_fixtures.h"
#include "support/test_env.h"
#include "utils/async/async.h"
#include "utils/text/time.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <stdexcept>

namespace {
using namespace std::chrono_literals;

// Counts queries; can hold them open (gated) or make them fail.
struct FakeSnapshotSource {
    // Counted on entry, before the gate, so a query that is still held open already shows.
    int calls = 0;
    bool gated = false;
    bool fail = false;
    Waiters gate;
    std::vector<FeatureSnapshot> snapshots;

    // The returned lambda keeps a pointer to this object, so the fake must stay in place for as
    // long as the service can query it.
    BaselineCacheService::SnapshotSource source()
    {
        return [this]() -> QCoro::Task<std::vector<FeatureSnapshot>> {
            ++calls;
            if (gated) co_await gate.wait();
            // Tested after the gate, so a held query fails or succeeds by the flag's value when it
            // is released.
            if (fail) throw std::runtime_error("snapshot query failed");
            co_return std::vector<FeatureSnapshot>(snapshots);  // a copy: QCoro 0.8 moves from a member
        };
    }
    void open()
    {
        // Cleared before the wake-up, so queries started from now on do not wait at the gate.
        gated = false;
        gate.wakeAll();
    }
};

// The error message a task ends with, or none. (QCoro 0.8's waitFor never returns when the
// awaited task throws, so the error is caught inside a coroutine.)
std::optional<std::string> failureOf(QCoro::Task<BaselineBundle> task)
{
    // The task goes in as a parameter, not a capture. Parameters live in the coroutine's own
    // frame, while captures would die with the temporary lambda.
    return runTask([](QCoro::Task<BaselineBundle> t) -> QCoro::Task<std::optional<std::string>> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            co_return std::string(e.what());
        }
        co_return std::nullopt;
    }(std::move(task)));
}

// Gives each test a service over temporary folders, a fixed clock and a fake source with three
// snapshots. A computed bundle therefore has a count of 3 and a time equal to nowInstant(), which
// tells it apart from a stored one with a count of 9.
class BaselineCacheServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::setNowForTest(kNow);
        QDir().mkpath(dirs.appSupport());
        for (const double v : {1.0, 2.0, 3.0}) source.snapshots.push_back(givenSnapshot({{"av_arousal", v / 4}}));
    }
    // The clock override is global, so it is removed here or later tests would keep running at the
    // fixed time.
    void TearDown() override { Clock::setNowForTest(std::nullopt); }

    QString file() const { return dirs.appSupport() + QStringLiteral("/baseline_bundle.json"); }
    QByteArray fileBytes() const
    {
        // A missing file reads as empty bytes, not as a failed test.
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void givenFile(const QByteArray &bytes) const
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A stored bundle computed `age` before now.
    BaselineBundle givenStoredBundle(std::chrono::microseconds age) const
    {
        BaselineBundle bundle;
        // A count of 9 cannot come from the three snapshots, so it proves that the bundle was read
        // from the file.
        bundle.baseline.snapshotCount = 9;
        bundle.snapshotCount = 9;
        bundle.computedAt = nowInstant() - age;
        givenFile(QByteArray::fromStdString(bundle.toJson().dump()));
        return bundle;
    }

    const QDateTime kNow{QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime};
    TempAppDirs dirs;
    // Declared before the service, which takes its query function from it. Members are destroyed
    // in reverse, so the fake also outlives the service.
    FakeSnapshotSource source;
    BaselineCacheService service{source.source()};
};

TEST_F(BaselineCacheServiceTest, Get_NoFile_ComputesAndStoresTheBundle)
{
    const BaselineBundle bundle = runTask(service.get());

    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(bundle.snapshotCount, 3);
    EXPECT_EQ(bundle.computedAt, nowInstant());
    // The file must hold the returned bundle's JSON byte for byte.
    EXPECT_EQ(fileBytes().toStdString(), bundle.toJson().dump());
    runTask(service.get());
    EXPECT_EQ(source.calls, 1) << "served from memory";
}

TEST_F(BaselineCacheServiceTest, Get_FromMemory_EveryCallerGetsTheWholeBundle)
{
    const Json first = runTask(service.get()).toJson();
    // Makes sure there is content to lose; two emptied bundles would also compare equal.
    ASSERT_FALSE(first["baseline"]["byFeature"].empty());
    // Repeated reads show that get() hands out copies: if a call moved the cached bundle out, the
    // next one would come back empty.
    for (int call = 0; call < 3; ++call) EXPECT_EQ(runTask(service.get()).toJson(), first) << "call " << call;
    EXPECT_EQ(service.cached()->toJson(), first);
}

TEST_F(BaselineCacheServiceTest, Refresh_AnnouncesEachCachedBundle_NotAFailedOne_NorOneForgottenMeanwhile)
{
    QSignalSpy replaced(&service, &BaselineCacheService::replaced);
    runTask(service.refresh());
    EXPECT_EQ(replaced.count(), 1);

    source.fail = true;
    EXPECT_TRUE(failureOf(service.refresh()));
    EXPECT_EQ(replaced.count(), 1);

    // The account wipe forgets the bundle while a refresh is under way: nothing comes back.
    source.fail = false;
    source.gated = true;
    // The file from the first refresh is removed, so finding one at the end would mean that the
    // forgotten refresh had written it.
    QFile::remove(file());
    // A QCoro task starts running at the call, so the query is already waiting at the gate when
    // forget() comes.
    auto running = service.refresh();
    service.forget();
    source.open();
    // The overtaken refresh still finishes without an error; its result is just not cached, stored
    // or announced.
    runTask(std::move(running));
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_FALSE(service.cached());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(runTask(service.get()).snapshotCount, 3) << "the next get() starts afresh";
}

TEST_F(BaselineCacheServiceTest, Get_ReadableFile_LoadsWithoutQuerying)
{
    const BaselineBundle stored = givenStoredBundle(1h);
    const QByteArray before = fileBytes();

    const BaselineBundle bundle = runTask(service.get());

    EXPECT_EQ(source.calls, 0);
    EXPECT_EQ(bundle.computedAt, stored.computedAt);
    EXPECT_EQ(bundle.snapshotCount, 9);
    // A load from disk must leave the file untouched.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(BaselineCacheServiceTest, Get_UnreadableFile_RecomputesAndRewrites)
{
    // Broken in different ways: empty, cut short, an array instead of an object, a bad time, a
    // null where a number belongs, and bytes that are not UTF-8. Each must count as no file, not
    // as an error for the caller.
    const char *texts[] = {
        "",
        "{\"baseline\":{\"byFeature\":{}",
        "[1,2]",
        R"({"baseline":{"byFeature":{}},"dimMeans":{},"snapshotCount":1,"computedAt":"not a time"})",
        R"({"baseline":{"byFeature":{}},"dimMeans":{"energy":null},"snapshotCount":1,"computedAt":"2026-03-01T23:30:00.000"})",
        "\xff\xfe not json",
    };
    for (const char *text : texts) {
        givenFile(QByteArray(text));
        // A new source and service per text, as a service that has already loaded would answer
        // from memory and not read the file.
        FakeSnapshotSource fresh;
        fresh.snapshots = source.snapshots;
        BaselineCacheService cache{fresh.source()};

        const BaselineBundle bundle = runTask(cache.get());

        EXPECT_EQ(fresh.calls, 1) << text;
        EXPECT_EQ(bundle.snapshotCount, 3) << text;
        EXPECT_EQ(fileBytes().toStdString(), bundle.toJson().dump()) << text;
    }
}

TEST_F(BaselineCacheServiceTest, Get_TwoCallersOnEmptyCache_ShareOneLoad)
{
    source.gated = true;
    // Both calls are made while the query is held, so the second finds a load under way and has to
    // join it instead of starting its own.
    auto first = service.get();
    auto second = service.get();
    EXPECT_EQ(source.calls, 1);
    source.open();

    EXPECT_EQ(runTask(std::move(first)).computedAt, runTask(std::move(second)).computedAt);
    EXPECT_EQ(source.calls, 1);
}

TEST_F(BaselineCacheServiceTest, Get_StaleBundle_ServesItAndStartsOneRefresh)
{
    const BaselineBundle stale = givenStoredBundle(24h + 1min);
    runTask(service.get()); // the load itself does not test the age
    source.gated = true;

    // The refresh is held at the gate, yet get() returns, so callers do not wait for it and
    // receive the old bundle meanwhile.
    const BaselineBundle served = runTask(service.get());
    const BaselineBundle servedAgain = runTask(service.get());

    EXPECT_EQ(served.computedAt, stale.computedAt);
    EXPECT_EQ(servedAgain.computedAt, stale.computedAt);
    EXPECT_EQ(source.calls, 1) << "one refresh for both calls";
    // No event loop runs between this and the checks below, so they rely on the released refresh
    // completing within this call.
    source.open();
    ASSERT_TRUE(service.cached());
    EXPECT_EQ(service.cached()->computedAt, nowInstant());
    EXPECT_EQ(service.cached()->snapshotCount, 3);
    EXPECT_EQ(fileBytes().toStdString(), service.cached()->toJson().dump());
}

TEST_F(BaselineCacheServiceTest, Get_BundleExactlyADayOld_NoRefresh)
{
    // The age limit is strict: a bundle of exactly 24 hours is still fresh. The first get() loads
    // it and the second is the one that tests its age.
    givenStoredBundle(24h);
    runTask(service.get());
    runTask(service.get());
    EXPECT_EQ(source.calls, 0);
}

TEST_F(BaselineCacheServiceTest, Refresh_ConcurrentCalls_ShareOneRun)
{
    source.gated = true;
    // The second refresh starts while the first is held at the gate, so both share one query.
    // Sharing ends once that run is done.
    auto first = service.refresh();
    auto second = service.refresh();
    source.open();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(source.calls, 1);
    runTask(service.refresh());
    EXPECT_EQ(source.calls, 2) << "a later refresh runs again";
}

TEST_F(BaselineCacheServiceTest, Refresh_QueryFails_KeepsBundleAndFile)
{
    const BaselineBundle before = runTask(service.get());
    const QByteArray bytes = fileBytes();
    // The clock moves on a minute, so a replaced bundle would carry a different time. Without this
    // the comparison below could not tell old from new.
    Clock::setNowForTest(kNow.addSecs(60));
    source.fail = true;

    EXPECT_EQ(failureOf(service.refresh()), "snapshot query failed");

    ASSERT_TRUE(service.cached());
    EXPECT_EQ(service.cached()->computedAt, before.computedAt);
    EXPECT_EQ(fileBytes(), bytes);
    source.fail = false;
    // A failed run must not stay registered as the running one, or later refreshes would join it
    // and fail as well.
    EXPECT_EQ(runTask(service.refresh()).computedAt, nowInstant()) << "the next refresh runs";
}

TEST_F(BaselineCacheServiceTest, Get_QueryFailsOnEmptyCache_FailsThenRetries)
{
    source.fail = true;
    EXPECT_EQ(failureOf(service.get()), "snapshot query failed");
    EXPECT_FALSE(service.cached());
    // A failed load leaves neither a bundle in memory nor a file on disk that a later start would
    // read.
    EXPECT_FALSE(QFile::exists(file()));

    source.fail = false;
    EXPECT_EQ(runTask(service.get()).snapshotCount, 3);
    // The failure is not remembered: the second get() queries again.
    EXPECT_EQ(source.calls, 2);
}

TEST_F(BaselineCacheServiceTest, WarmUp_FailingQuery_IsLoggedNotThrown)
{
    source.fail = true;
    // warmUp() hands back nothing to await, so an error has nowhere to go but the log. The query
    // has already run when it returns, as the count shows.
    service.warmUp();
    EXPECT_EQ(source.calls, 1);
    EXPECT_FALSE(service.cached());
}
} // namespace
