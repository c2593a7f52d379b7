// SPDX-License-Identifier: MIT
// The gate between cloud passes and an account deletion. Each pass and each stop opens the lock
// file on its own, so two of them meet here as they would in two processes.
#include "services/identity/cloud_gate.h"

#include "services/identity/account_identity.h"
#include "services/identity/analytics_store.h"
#include "support/test_env.h"
#include "utils/async/async.h"
#include "utils/files/install_presence.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

class CloudGateTest : public ::testing::Test
{
protected:
    // Enters in the background; `entered` holds the pass once the gate let it through.
    void enterInTheBackground(std::shared_ptr<std::optional<CloudPass>> entered)
    {
        spawn([](std::shared_ptr<std::optional<CloudPass>> out) -> QCoro::Task<> {
            *out = co_await CloudGate::enter(QStringLiteral("test pass"));
        }(std::move(entered)),
              "gate");
    }

    TempAppDirs dirs;
};

} // namespace

// A deletion under way holds passes at the gate; once it is over, a pass whose identity it
// wiped is refused, and a pass of the identity that is stored now goes through.
TEST_F(CloudGateTest, Enter_WaitsForADeletionThenChecksTheIdentity)
{
    const QString identity = runTask(AccountIdentity::instance().userId());
    CloudGate::StopAttempt stop = runTask(CloudGate::stopAll(5s));
    ASSERT_TRUE(stop.stop) << stop.why.toStdString();

    auto entered = std::make_shared<std::optional<CloudPass>>();
    enterInTheBackground(entered);
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(entered->has_value()) << "held while the deletion runs";

    // The deletion wipes the stored identity (in another process: this one still holds it).
    ASSERT_TRUE(QFile::remove(dirs.appSupport() + QStringLiteral("/analytics_state.json")));
    stop.stop.reset();
    ASSERT_TRUE(pumpUntil([&] { return entered->has_value(); }));
    EXPECT_FALSE((*entered)->admitted());
    EXPECT_NE((*entered)->refusal().indexOf(u"deleted or replaced by another process"), -1) << (*entered)->refusal().toStdString();
    EXPECT_EQ(runTask(AccountIdentity::instance().userId()), identity) << "the process keeps what it held";

    // A process whose identity is the stored one goes through (a new process: it has seen no loss).
    InstallPresence::instance().beginNewInstall();
    AnalyticsStore::resetInstanceForTest();
    const CloudPass fresh = runTask(CloudGate::enter(QStringLiteral("test pass")));
    EXPECT_TRUE(fresh.admitted()) << fresh.refusal().toStdString();
    EXPECT_FALSE(fresh.stopping());
}

// A stop raises the flag at once, so the passes under way see it; it waits for them to let go,
// and gives up at its deadline while one still holds on (the flag goes down again).
TEST_F(CloudGateTest, StopAll_StopsThePassesUnderWayAndGivesUpAtItsDeadline)
{
    std::optional<CloudPass> pass = runTask(CloudGate::enter(QStringLiteral("test pass")));
    ASSERT_TRUE(pass->admitted()) << pass->refusal().toStdString();

    std::optional<CloudGate::StopAttempt> attempt;
    spawn([](std::optional<CloudGate::StopAttempt> &out) -> QCoro::Task<> { out = co_await CloudGate::stopAll(600ms); }(attempt), "stop");
    EXPECT_TRUE(pumpUntil([&] { return pass->stopping(); })) << "the pass under way is told to end";
    ASSERT_TRUE(pumpUntil([&] { return attempt.has_value(); }));
    EXPECT_FALSE(attempt->stop);
    EXPECT_NE(attempt->why.indexOf(u"did not end its cloud requests within"), -1) << attempt->why.toStdString();
    EXPECT_FALSE(pass->stopping()) << "the flag is down again: the pass goes on";

    attempt.reset();
    spawn([](std::optional<CloudGate::StopAttempt> &out) -> QCoro::Task<> { out = co_await CloudGate::stopAll(20s); }(attempt), "stop");
    ASSERT_TRUE(pumpUntil([&] { return pass->stopping(); }));
    pass.reset();  // the pass ends at its next step
    ASSERT_TRUE(pumpUntil([&] { return attempt.has_value(); }));
    EXPECT_TRUE(attempt->stop) << attempt->why.toStdString();

    // A second deletion meanwhile is told so.
    const CloudGate::StopAttempt second = runTask(CloudGate::stopAll(300ms));
    EXPECT_FALSE(second.stop);
    EXPECT_NE(second.why.indexOf(u"another account deletion"), -1) << second.why.toStdString();
}
