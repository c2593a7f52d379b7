// SPDX-License-Identifier: MIT
#include "services/update/auto_update_service.h"

#include "platform/update/update_facility.h"

#include "data/repository_test_support.h"

#include <QStringList>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each call is recorded as a text in one shared list, so a test compares order and arguments
// across all three methods at once.
class FakeUpdateFacility : public UpdateFacility
{
public:
    QCoro::Task<> setFeedUrl(QUrl url) override
    {
        calls << QStringLiteral("feed ") + url.toString();
        co_return;
    }
    QCoro::Task<> setScheduledCheckInterval(int seconds) override
    {
        calls << QStringLiteral("interval %1").arg(seconds);
        co_return;
    }
    QCoro::Task<> checkForUpdatesInBackground() override
    {
        // Thrown before the call is recorded, so a failed check leaves no "check" entry. In a
        // coroutine the exception reaches the caller when the task is awaited.
        if (failCheck) throw std::runtime_error("facility down");
        calls << QStringLiteral("check");
        co_return;
    }
    QStringList calls;
    bool failCheck = false;
};

class AutoUpdateServiceTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // The trailing slash is deliberate input: the expected feed address has a single slash
        // before "downloads", so joining must not double it.
        qputenv("VELSA_SITE_BASE", "http://site.test/");
        UpdateFacility::setInstanceForTest(&fake);
    }
    void TearDown() override
    {
        // The facility was given a pointer to a member of this fixture, so it has to be taken back
        // before the fixture is destroyed.
        UpdateFacility::setInstanceForTest(nullptr);
        qunsetenv("VELSA_SITE_BASE");
        qunsetenv("VELSA_API_BASE");
        RepositoryTest::TearDown();
    }
    std::string storedChoice()
    {
        // Reads the row with plain SQL, so the check does not lean on the service's own reading.
        // "(none)" tells a missing row from an empty value.
        SQLite::Statement q(db(), "SELECT value FROM sync_state WHERE key = 'auto_update_enabled'");
        return q.executeStep() ? q.getColumn(0).getString() : std::string("(none)");
    }
    FakeUpdateFacility fake;
};

} // namespace

TEST_F(AutoUpdateServiceTest, Init_FollowsTheStoredChoice)
{
    // The default is on, and only the exact text "0" turns it off: no row, an empty value, "yes"
    // and a 0 with a leading space all stay on.
    const struct {
        std::optional<const char *> stored;
        bool on;
    } cases[] = {{std::nullopt, true}, {"1", true}, {"0", false}, {"yes", true}, {"", true}, {" 0", true}};
    for (const auto &c : cases) {
        // Emptied for each case, so the insert meets no earlier row and the first case really has
        // none.
        db().exec("DELETE FROM sync_state");
        if (c.stored) db().exec("INSERT INTO sync_state (key, value) VALUES ('auto_update_enabled', '" + std::string(*c.stored) + "')");
        fake.calls.clear();
        EXPECT_EQ(runTask(AutoUpdateService::isEnabled()), c.on) << c.stored.value_or("(no row)");
        runTask(AutoUpdateService::init());
        // The order matters: feed address first, then the interval, then a check only when on.
        // 21600 seconds are 6 hours; off is sent as interval 0.
        QStringList expected{QStringLiteral("feed http://site.test/downloads/mac/appcast.xml"),
                             c.on ? QStringLiteral("interval 21600") : QStringLiteral("interval 0")};
        if (c.on) expected << QStringLiteral("check");
        EXPECT_EQ(fake.calls, expected) << c.stored.value_or("(no row)");
    }
}

// A store that cannot be read at start is logged by the update switch, which keeps its default;
// nothing escapes to crash capture.
TEST_F(AutoUpdateServiceTest, Init_SettingUnreadable_DefaultOnAndNoError)
{
    db().exec("DROP TABLE sync_state");
    EXPECT_NO_THROW(runTask(AutoUpdateService::init()));
    EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("feed http://site.test/downloads/mac/appcast.xml"),
                                       QStringLiteral("interval 21600"), QStringLiteral("check")}));
}

TEST_F(AutoUpdateServiceTest, SetEnabled_StoresThenApplies)
{
    runTask(AutoUpdateService::setEnabled(false));
    EXPECT_EQ(storedChoice(), "0");
    // No feed entry here: setting the address belongs to init, and a switch change sends only the
    // interval and, when on, a check.
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("interval 0")});
    EXPECT_FALSE(runTask(AutoUpdateService::isEnabled()));

    fake.calls.clear();
    runTask(AutoUpdateService::setEnabled(true));
    EXPECT_EQ(storedChoice(), "1");
    EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("interval 21600"), QStringLiteral("check")}));
    EXPECT_EQ(countRows("sync_state"), 1);

    // A facility failure ends the call with it; the stored choice stays.
    fake.failCheck = true;
    EXPECT_THROW(runTask(AutoUpdateService::setEnabled(true)), std::runtime_error);
    EXPECT_TRUE(runTask(AutoUpdateService::isEnabled()));
}

// An empty service address turns the cloud off, the update feed with it: the choice is kept,
// nothing is checked.
TEST_F(AutoUpdateServiceTest, CloudOff_ReadsNoFeed)
{
    qputenv("VELSA_API_BASE", "");
    runTask(AutoUpdateService::init());
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("interval 0")});

    fake.calls.clear();
    runTask(AutoUpdateService::setEnabled(true));
    EXPECT_EQ(storedChoice(), "1");
    // The stored choice is "1", yet the interval is 0 and no check follows: the cloud being off
    // outranks the choice without overwriting it.
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("interval 0")});
}
