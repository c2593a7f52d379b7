// SPDX-License-Identifier: MIT
// The timed player holds the screensaver inhibit only while a reset runs, seen by a fake
// screensaver on a second connection to a private session bus.
#include "platform/audio/audio_player_fake.h"
#include "platform/system/fake_screensaver.h"
#include "platform/system/frame_ticker.h"
#include "platform/system/keep_awake.h"
#include "resets/player/reset_player_state.h"
#include "resets/player/reset_voice.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Runs the timed player with a DbusKeepAwake on a real bus, so each inhibit and release travels
// over D-Bus and lands in the fake's list of calls. The player goes through Begin and Stop, Begin
// and finish, Begin and destruction, and the test waits for one more call after each step before
// it takes the next. Voice, ambience, ticker and keep-awake are replaced through process-wide
// hooks, which have to be cleared while the objects behind them still exist.
std::unique_ptr<AudioPlayer> fakePlayer() { return std::make_unique<FakeAudioPlayer>(); }
} // namespace

TEST(ResetPlayerKeepAwake, InhibitsOnBeginAndReleasesOnStopFinishAndClose)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) VELSA_SKIP_WITHOUT_INSTALL("dbus-daemon is missing (scripts/setup.sh installs it)");
    QProcess daemon;
    // With --nofork the daemon stays this QProcess's own child, so kill() reaches it;
    // --print-address writes the bus address as a line on standard output.
    daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(pumpUntil([&] { return daemon.canReadLine(); }, 10000)) << "no bus address";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    FakeScreenSaver fake;
    {
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("reset-awake-service"));
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("reset-awake-client"));
        // The object is registered before the name, so whoever finds the service on the bus also
        // finds its object.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        // The asset directory does not exist, so no clip is found and the reset runs without
        // sound.
        ResetVoice voice(&fakePlayer, AssetBundle(QStringLiteral("/nonexistent")));
        ResetAmbience ambience(&fakePlayer, AssetBundle(QStringLiteral("/nonexistent")), &voice);
        ResetVoice::setInstanceForTest(&voice);
        ResetAmbience::setInstanceForTest(&ambience);
        // Follows the ticker made last; the factory writes it each time it makes one.
        FakeFrameTicker *ticker = nullptr;
        FrameTicker::setFactoryForTest([&ticker] {
            auto t = std::make_unique<FakeFrameTicker>();
            // Taken before the move below, which leaves t empty.
            ticker = t.get();
            return std::unique_ptr<FrameTicker>(std::move(t));
        });
        setResetKeepAwakeForTest(std::make_shared<DbusKeepAwake>(client));
        {
            auto player = std::make_unique<ResetPlayerState>();
            player->setExerciseId(QStringLiteral("sigh"));
            player->componentComplete();
            player->toggleRun();
            // The call arrives over the bus some time after toggleRun() returns, hence the wait
            // for the count instead of a direct check.
            ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 1; }));
            player->toggleRun(); // Stop
            ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 2; }));
            player->toggleRun();
            ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 3; }));
            // One millisecond past the end, in microseconds: a total of 60 s would give
            // 60,001,000. This single frame finishes the reset.
            ticker->tick(std::chrono::microseconds(qint64(player->runner()->total() * 1e6) + 1000)); // finish
            ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 4; }));
            player->toggleRun(); // Begin again
            ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 5; }));
            player.reset(); // the page closes mid-run
            ASSERT_TRUE(pumpUntil([&] { return fake.calls.size() == 6; }));
        }
        // Each release must name the number its own inhibit got from the fake, here 7, 8 and 9. A
        // second inhibit or a missed release would shift the list.
        EXPECT_EQ(fake.calls, (QStringList{"Inhibit Velsa: Voice check-in in progress", "UnInhibit 7",
                                           "Inhibit Velsa: Voice check-in in progress", "UnInhibit 8",
                                           "Inhibit Velsa: Voice check-in in progress", "UnInhibit 9"}));
        // The hooks are cleared before voice and ambience go out of scope, or they would point to
        // destroyed objects. The player is gone by now, so nothing uses them.
        setResetKeepAwakeForTest(nullptr);
        FrameTicker::setFactoryForTest({});
        ResetAmbience::setInstanceForTest(nullptr);
        ResetVoice::setInstanceForTest(nullptr);
    }
    // Qt closes a named connection only when no QDBusConnection refers to it any more, so this
    // comes after the block that held both.
    QDBusConnection::disconnectFromBus(QStringLiteral("reset-awake-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reset-awake-client"));
    daemon.kill();
    daemon.waitForFinished();
}
