// SPDX-License-Identifier: MIT
// The app's own window as the session host: compact mode shrinks it below its minimum size and
// full mode gives back what the user had, keeping a size the user chose during the check-in.
#include "platform/host/host_channel_app_window.h"

#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
struct AfterCompactCase {
    const char *name;
    QRect saved;
    QRect current;
    QRect expected;
};
} // namespace

TEST(AppWindowHost, GeometryAfterCompact_SavedUnlessThePanelWasResized)
{
    const QSize panel(AppWindowHost::kCompactWidth, AppWindowHost::kCompactHeight);
    const AfterCompactCase cases[] = {
        {"untouched panel: the saved geometry", QRect(40, 50, 800, 900), QRect(10, 10, 360, 240), QRect(40, 50, 800, 900)},
        {"resized panel: kept as it is", QRect(40, 50, 800, 900), QRect(10, 10, 520, 700), QRect(10, 10, 520, 700)},
        {"nothing saved: as it is", QRect(), QRect(10, 10, 360, 240), QRect(10, 10, 360, 240)},
    };
    for (const AfterCompactCase &c : cases) EXPECT_EQ(AppWindowHost::geometryAfterCompact(c.saved, panel, c.current), c.expected) << c.name;
}

TEST(AppWindowHost, CompactLiftsTheMinimum_FullRestoresItAndTheSize)
{
    QWindow window;
    window.setMinimumSize(QSize(360, 560));
    window.resize(700, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    HostChannel channel(QStringLiteral("test/session"));
    AppWindowHost host(channel, [&] { return &window; });

    channel.invokeMethod(QStringLiteral("windowMode"), "compact");
    EXPECT_TRUE(host.compact());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(360, 240); })) << window.width() << "x" << window.height();
    EXPECT_EQ(window.minimumSize(), QSize(360, 240));
    EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);

    channel.invokeMethod(QStringLiteral("windowMode"), "full");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(700, 800); })) << window.width() << "x" << window.height();
    EXPECT_EQ(window.minimumSize(), QSize(360, 560));
    EXPECT_FALSE(window.flags() & Qt::WindowStaysOnTopHint);

    // The user makes the panel larger during the next check-in: that size stays afterwards.
    channel.invokeMethod(QStringLiteral("windowMode"), "compact");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(360, 240); }));
    window.resize(500, 620);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(500, 620); }));
    channel.invokeMethod(QStringLiteral("windowMode"), "full");
    QTest::qWait(20);
    EXPECT_EQ(window.size(), QSize(500, 620));
}
