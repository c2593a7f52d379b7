// SPDX-License-Identifier: MIT
// The screensaver inhibit against a fake service on a private session bus.
#include "platform/system/keep_awake.h"

#include "fake_screensaver.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Tests DbusKeepAwake against FakeScreenSaver over a private bus. Both live in the test process
// but on separate connections, so calls and cookies pass through the daemon and arrive only while
// events are processed. A test switches setActive() on the client side and reads what reached
// `fake.calls`. Where a screensaver service is wanted, givenService() has to run first.
struct KeepAwakeBus : ::testing::Test {
    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> service, client;
    FakeScreenSaver fake;

    void SetUp() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) VELSA_SKIP_WITHOUT_INSTALL("dbus-daemon is missing (scripts/setup.sh installs it)");
        daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(pumpUntil([&] { return daemon.canReadLine(); }, 10000)) << "no bus address";
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("keep-awake-service")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("keep-awake-client")));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
    }
    void TearDown() override
    {
        // Both handles are dropped first, since Qt keeps a connection open while a reference to it
        // remains.
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("keep-awake-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("keep-awake-client"));
        daemon.kill();
        daemon.waitForFinished();
    }
    void givenService()
    {
        // The object is registered before the name, so it can already answer when the name appears
        // on the bus. Exporting the slots is what makes Inhibit and UnInhibit callable.
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
};
} // namespace

TEST_F(KeepAwakeBus, SetActive_OnTwiceThenOff_OneInhibitReleasedByItsCookie)
{
    givenService();
    DbusKeepAwake keepAwake(*client);
    keepAwake.setActive(true);
    // Already on, so this must not send a second Inhibit; the final list would show it.
    keepAwake.setActive(true);
    ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 1; }));
    keepAwake.setActive(false);
    ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls, (QStringList{"Inhibit Velsa: Voice check-in in progress", "UnInhibit 7"}));
}

TEST_F(KeepAwakeBus, SetActive_OffBeforeTheCookieArrives_ReleasedWhenItComes)
{
    givenService();
    DbusKeepAwake keepAwake(*client);
    keepAwake.setActive(true);
    // No events are pumped between the two calls, so the cookie is not known yet. The release has
    // to wait for the reply and then use its cookie, 7.
    keepAwake.setActive(false);
    ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("UnInhibit 7"));
}

TEST_F(KeepAwakeBus, SetActive_NoScreensaverService_DoesNothing)
{
    // givenService() is not called, so nobody owns the screensaver name on this bus.
    DbusKeepAwake keepAwake(*client);
    keepAwake.setActive(true);
    keepAwake.setActive(false);
    keepAwake.setActive(true);
    EXPECT_TRUE(fake.calls.isEmpty());
}
