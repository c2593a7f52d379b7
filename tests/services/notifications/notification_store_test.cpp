// SPDX-License-Identifier: MIT
#include "services/notifications/notification_store.h"

#include "services/notifications/notification_test_support.h"
#include "support/test_env.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// The tests run NotificationStore against a JSON file in a temporary directory and check both the
// bytes on disk and the values its getters return. State passes from one store to another only
// through that file: loaded() builds a store and runs load(), so a file written beforehand is
// parsed as it would be at startup. Tests of in-memory behaviour skip loading and call the setters
// directly. The hour getter also depends on the clock, which is why tests that read it pin the
// time first.
class NotificationStoreTest : public ::testing::Test
{
protected:
    void TearDown() override { Clock::setNowForTest(std::nullopt); }

    QString path() const { return dirs.root() + QStringLiteral("/notifications_state.json"); }
    // The function returns void because ASSERT macros need that. A failure leaves only this
    // helper, not the calling test. The file is closed and flushed when it goes out of scope,
    // before a store reads it.
    void givenFile(const QByteArray &text)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
    // comparison.
    QByteArray fileText() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::unique_ptr<NotificationStore> loaded()
    {
        auto store = std::make_unique<NotificationStore>(path());
        runTask(store->load());
        return store;
    }

    TempAppDirs dirs;
};
} // namespace

TEST_F(NotificationStoreTest, Writes_RoundTripInKeyOrderWithoutTmp)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1768000000123, Qt::UTC);
    // One minute after the cache time, so the hour of 9 loaded further down is still fresh enough
    // for typicalHour() to return it.
    Clock::setNowForTest(at.addSecs(60));
    {
        auto store = loaded();
        runTask(store->setTypicalHour(8, at));
        runTask(store->markPrompted());
    }
    // The comparison is byte for byte, so it fixes the key order, the compact form and the
    // millisecond precision: the trailing 123 must survive.
    EXPECT_EQ(fileText(), QByteArray(R"({"version":1,"prompted":true,"typical_hour":8,"typical_hour_cached_at":1768000000123,"fire_history":[]})"));
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".tmp")));

    givenFile(R"({"version":1,"prompted":false,"typical_hour":9,"typical_hour_cached_at":1768000000123,"fire_history":[5,6]})");
    auto again = loaded();
    EXPECT_FALSE(again->prompted());
    EXPECT_EQ(again->typicalHour(), 9);
    ASSERT_EQ(again->fireHistory().size(), 2u);
    EXPECT_EQ(again->fireHistory()[1].toMSecsSinceEpoch(), 6);
    // Fire history is written back unchanged.
    runTask(again->markPrompted());
    EXPECT_EQ(fileText(), QByteArray(R"({"version":1,"prompted":true,"typical_hour":9,"typical_hour_cached_at":1768000000123,"fire_history":[5,6]})"));
}

TEST_F(NotificationStoreTest, Load_BadFilesKeepWhatWasReadBeforeTheFault)
{
    // Fields are read in a fixed order and reading stops at the first bad value. With a text
    // typical_hour, prompted stays true because it was read before, while the hour and the history
    // [1] are lost. A bad prompted loses everything.
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        bool prompted;
        std::optional<int> hour;
        std::vector<qint64> history;
        bool keptAside = false;  // unreadable or a bad value: moved beside before a write replaces it
    };
    // Blank text and an empty object count as no data, not as damage, so the file stays in place.
    // Two other oddities are tolerated too: non-integers in the history are skipped, leaving 1 and
    // 3, and an hour of 99 is clamped to 23.
    const Case cases[] = {
        {"missing", std::nullopt, false, std::nullopt, {}},
        {"blank", QByteArray(" \n\t"), false, std::nullopt, {}},
        {"{}", QByteArray("{}"), false, std::nullopt, {}},
        {"not JSON", QByteArray("{\"prompted\": tr"), false, std::nullopt, {}, true},
        {"random bytes", QByteArray("\xff\xd8\xff\x00garbage", 11), false, std::nullopt, {}, true},
        {"not an object", QByteArray("[true]"), false, std::nullopt, {}, true},
        {"text hour stops after prompted", QByteArray(R"({"prompted":true,"typical_hour":"8","typical_hour_cached_at":1000,"fire_history":[1]})"), true, std::nullopt, {}, true},
        {"text prompted stops at once", QByteArray(R"({"prompted":"yes","typical_hour":8,"typical_hour_cached_at":1000})"), false, std::nullopt, {}, true},
        {"history keeps integers only", QByteArray(R"({"fire_history":[1,"x",2.5,null,3]})"), false, std::nullopt, {1, 3}},
        {"history not a list", QByteArray(R"({"prompted":true,"fire_history":{"a":1}})"), true, std::nullopt, {}, true},
        {"missing fields default", QByteArray(R"({"version":7})"), false, std::nullopt, {}},
        {"nulls", QByteArray(R"({"prompted":true,"typical_hour":null,"typical_hour_cached_at":null})"), true, std::nullopt, {}},
        {"hour out of range is clamped", QByteArray(R"({"typical_hour":99,"typical_hour_cached_at":1000})"), false, 23, {}},
    };
    // A cache time of 1000 ms is then one second old. Under the real clock it would be far past
    // seven days and the clamped hour would read as empty.
    Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));
    for (const Case &c : cases) {
        QFile::remove(path());
        // Files set aside by earlier rows are removed too, or the count below would include them.
        for (const QString &name : QDir(dirs.root()).entryList({QStringLiteral("notifications_state.json.bad-*")}))
            QFile::remove(dirs.root() + u'/' + name);
        if (c.file) givenFile(*c.file);
        auto store = loaded();
        const QStringList aside = QDir(dirs.root()).entryList({QStringLiteral("notifications_state.json.bad-*")});
        EXPECT_EQ(aside.size(), c.keptAside ? 1 : 0) << c.name;
        // A file set aside is moved, not copied, so the original path must be vacant. Loading also
        // must not create a file where there was none.
        EXPECT_EQ(QFile::exists(path()), c.file && !c.keptAside) << c.name;
        EXPECT_EQ(store->prompted(), c.prompted) << c.name;
        EXPECT_EQ(store->typicalHour(), c.hour) << c.name;
        std::vector<qint64> history;
        for (const QDateTime &t : store->fireHistory()) history.push_back(t.toMSecsSinceEpoch());
        EXPECT_EQ(history, c.history) << c.name;
    }
}

TEST_F(NotificationStoreTest, TypicalHour_ValidForSevenDaysInclusiveAndNeverFromTheFuture)
{
    struct Case {
        const char *name;
        qint64 ageSeconds;
        std::optional<int> hour;
    };
    // Seven days are 7 * 86400 = 604800 seconds, and that age still counts. An age of -1 puts the
    // cache time one second after now, which is rejected however small the gap.
    const Case cases[] = {
        {"fresh", 0, 8},
        {"exactly seven days", 604800, 8},
        {"a second older", 604801, std::nullopt},
        {"cached a second in the future", -1, std::nullopt},
    };
    const QDateTime now = utcAt("2026-01-10T12:00:00Z");
    for (const Case &c : cases) {
        Clock::setNowForTest(now);
        NotificationStore store(path());
        runTask(store.setTypicalHour(8, now.addSecs(-c.ageSeconds)));
        EXPECT_EQ(store.typicalHour(), c.hour) << c.name;
    }
}

TEST_F(NotificationStoreTest, SetTypicalHour_ClampsAndAFailedWritePropagatesKeepingTheValue)
{
    const QDateTime now = utcAt("2026-01-10T12:00:00Z");
    Clock::setNowForTest(now);
    NotificationStore store(path());
    // Hours are held to 0 through 23 when set: 25 becomes 23 and -3 becomes 0. Both use the
    // current time, so age cannot hide the result.
    runTask(store.setTypicalHour(25, now));
    EXPECT_EQ(store.typicalHour(), 23);
    runTask(store.setTypicalHour(-3, now));
    EXPECT_EQ(store.typicalHour(), 0);

    // A folder where the file should be: the rename over it fails.
    const QString blocked = dirs.root() + QStringLiteral("/blocked/notifications_state.json");
    // The nested folder makes the target a directory that is not empty, which a rename cannot
    // replace.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    NotificationStore unwritable(blocked);
    EXPECT_THROW(runTask(unwritable.markPrompted()), std::runtime_error);
    // The value is set in memory before the write, and a failed write does not roll it back. The
    // caller gets the exception, yet this store goes on reporting that the user was prompted.
    EXPECT_TRUE(unwritable.prompted());
}
