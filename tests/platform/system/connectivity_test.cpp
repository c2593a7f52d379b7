// SPDX-License-Identifier: MIT
#include "platform/system/connectivity.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

// Whichever backend this machine has (or none), the monitor reports the state once after start.
TEST(ConnectivityDefault, ReportsTheCurrentStateOnceStarted)
{
    auto monitor = createDefaultConnectivityMonitor();
    ASSERT_TRUE(monitor);
    std::vector<QStringList> events;
    QObject::connect(monitor.get(), &ConnectivityMonitor::changed, [&](const QStringList &kinds) { events.push_back(kinds); });
    monitor->start();
    EXPECT_TRUE(events.empty());  // never inside start()
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    EXPECT_FALSE(events.front().isEmpty());
}
