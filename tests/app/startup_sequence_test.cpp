// SPDX-License-Identifier: MIT
// The start-up body runs its steps in order, waits only for the token load and the usage-event
// initialisation, and hands errors of the started steps to the zone's handler.
#include "app/startup_sequence.h"
#include "utils/async/async.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Every step records its name; awaited steps can be held open.
struct RecordingSteps {
    // Names in the order the steps ran; a "done" entry means the step got past its wait.
    QStringList log;
    Waiters tokenGate, analyticsGate;
    // Set to false before the body runs, these let both awaited steps finish without suspending.
    bool holdToken = true, holdAnalytics = true;
    Waiters never;  // started steps that never finish
    // Overwritten by every recBase step, so it ends with the address given to the last one.
    QString base;

    // The callbacks capture this object, so it has to outlive the returned steps and every
    // coroutine they start.
    StartupSteps steps()
    {
        StartupSteps s;
        auto rec = [this](const char *name) { return [this, name] { log << QString::fromLatin1(name); }; };
        auto recBase = [this](const char *name) { return [this, name](QString b) { log << QString::fromLatin1(name); base = b; }; };
        s.initBindings = rec("initBindings");
        s.logMemory = rec("logMemory");
        s.installMicMenuBridge = rec("micMenuBridge");
        s.installDesktopSessionBridge = rec("desktopSessionBridge");
        // Logs, then suspends for good: a body that awaited it would never reach the next step.
        s.initAutoUpdate = [this]() -> QCoro::Task<> {
            log << "autoUpdate";
            co_await never.wait();
            log << "autoUpdate done";
        };
        s.configureAuth = recBase("auth");
        s.loadAuthToken = [this]() -> QCoro::Task<> {
            log << "tokenLoad";
            if (holdToken) co_await tokenGate.wait();
            log << "tokenLoad done";
        };
        s.initAnalytics = [this](QString endpoint) -> QCoro::Task<> {
            log << "analytics " + endpoint;
            if (holdAnalytics) co_await analyticsGate.wait();
            log << "analytics done";
        };
        s.configureSync = [this](QString, QString platform, QString version) { log << "sync " + platform + " " + version; };
        s.startConnectivityWatch = [this]() -> QCoro::Task<> {
            log << "connectivity";
            co_await never.wait();
        };
        s.configureVoiceUpload = recBase("upload");
        s.configureVoiceDownload = recBase("download");
        s.configureRestore = recBase("restore");
        s.configureProfileSync = recBase("profile");
        s.configureAccountDeletion = recBase("deletion");
        s.installCrashCapture = rec("crashCapture");
        // With nothing to await, the co_return is what makes this lambda a coroutine.
        s.tidyClipFolders = [this]() -> QCoro::Task<> {
            log << "clipFolders";
            co_return;
        };
        s.warmUpBaselines = rec("baselines");
        s.startUi = rec("ui");
        return s;
    }
};
} // namespace

// Opens the gates one at a time and compares the log after each, so a step that ran too early or
// out of order shows up.
TEST(StartupOrder, AwaitedStepsHoldTheRest_StartedStepsDoNot)
{
    RecordingSteps rec;
    const StartupSteps steps = rec.steps();
    bool finished = false;
    // The lambda takes its data as parameters because the closure is a temporary: it is gone after
    // this statement, while the suspended coroutine goes on, and captures would dangle.
    spawn([](const StartupSteps &steps, bool &finished) -> QCoro::Task<> {
        co_await runStartupBody(steps, QStringLiteral("https://example.test/api/v1"));
        finished = true;
    }(steps, finished),
          "test-startup");

    const QStringList beforeToken = {"initBindings", "logMemory", "micMenuBridge", "desktopSessionBridge",
                                     "autoUpdate", "auth", "tokenLoad"};
    EXPECT_EQ(rec.log, beforeToken) << "the update check is started, not awaited; the token load holds the rest";
    // Resumes the body at once, up to its next wait, so the log can be compared on the following
    // line.
    rec.tokenGate.wakeAll();
    EXPECT_EQ(rec.log, beforeToken + QStringList({"tokenLoad done", "analytics https://example.test/api/v1"}));
    EXPECT_FALSE(finished);
    rec.analyticsGate.wakeAll();
    // Skips nine entries, the seven before the token gate and the two checked above.
    EXPECT_EQ(rec.log.mid(beforeToken.size() + 2),
              (QStringList{"analytics done", "sync other 1.0.0", "connectivity", "upload", "download", "restore", "profile",
                           "deletion", "crashCapture", "clipFolders", "baselines", "ui"}));
    EXPECT_TRUE(finished) << "the connectivity watch and the update check still run";
    EXPECT_EQ(rec.base, QStringLiteral("https://example.test/api/v1"));
    EXPECT_FALSE(rec.log.contains("autoUpdate done"));
}

TEST(StartupOrder, ErrorOfAStartedStep_ReachesTheZoneHandler_BodyGoesOn)
{
    RecordingSteps rec;
    // With both gates off the body ends inside spawn, so the handler can be taken away right after
    // it.
    rec.holdToken = rec.holdAnalytics = false;
    StartupSteps steps = rec.steps();
    // The unreachable co_return makes this a coroutine, so the error lands in its task instead of
    // being thrown at the call.
    steps.initAutoUpdate = []() -> QCoro::Task<> {
        throw std::runtime_error("feed unreachable");
        co_return;
    };
    std::vector<std::pair<std::string, std::string>> zone;
    setSpawnErrorHandler([&](std::string_view tag, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            zone.emplace_back(std::string(tag), ex.what());
        }
    });
    spawn(runStartupBody(steps, QStringLiteral("https://example.test/api/v1")), "test-startup");
    // Removed before the locals it captures by reference go out of scope.
    setSpawnErrorHandler({});
    ASSERT_EQ(zone.size(), 1u);
    EXPECT_EQ(zone[0].second, "feed unreachable");
    EXPECT_EQ(rec.log.last(), QStringLiteral("ui"));
}
