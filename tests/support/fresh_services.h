// SPDX-License-Identifier: MIT
// Fresh process-wide services for every test: the listener that test_main installs resets them
// before each test starts and again after it ends, so no test sees what another one left (an
// open database in a folder that is gone, a cached baseline of other rows, a pinned clock, a
// signed-in token store), in whatever order the tests run and whether they share a process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

// Closes the database, forgets the owner id, the baseline bundle and the account, sync and
// usage-event services, unpins the clock and takes every test seam back to the real one.
// Tests may call it to start over within one case (a second folder, a restart).
void resetProcessWideServices();

class FreshServicesListener : public ::testing::EmptyTestEventListener
{
public:
    // A shuffled run names its seed (also with --gtest_brief), so its order can be repeated.
    void OnTestIterationStart(const ::testing::UnitTest &unitTest, int) override
    {
        if (GTEST_FLAG_GET(shuffle)) std::printf("Tests shuffled with --gtest_random_seed=%d\n", unitTest.random_seed());
    }
    void OnTestStart(const ::testing::TestInfo &) override { resetProcessWideServices(); }
    void OnTestEnd(const ::testing::TestInfo &) override { resetProcessWideServices(); }
};
