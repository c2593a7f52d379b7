// SPDX-License-Identifier: MIT
#include "pages/shell/main_shell_state.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"
#include "data/store_error.h"
#include "resets/exercises/reset_exercise.h"
#include "services/host/desktop_session_bridge.h"
#include "utils/files/marker_files.h"
#include "utils/async/timer_source.h"
#include "platform/notifications/notifier_fake.h"
#include "ui/ui_prompts.h"
#include "services/notifications/reminder_policy.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_store.h"

#include <QSignalSpy>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Records every call the shell makes; chores finish at once unless a gate holds them.
struct ShellFakes {
    // Names are appended in the order the calls begin, before any wait inside them, so tests can
    // compare start-up order and count repeats. openShell() also watches the size of this list.
    std::vector<std::string> calls;
    std::vector<std::pair<QString, Json>> events;
    QStringList lines;
    std::vector<std::pair<QString, QVariantMap>> pushes;
    // What a pushed page hands back when it closes. The default null value stands for a page left
    // without a result; a ResetHandoff in here makes the shell open the follow-up check-in.
    QVariant pushResult;
    RestoredClipsCounter restored;
    InterventionTapNotifier taps;
    LogChangeBus bus;
    bool enrolled = false;
    int gateInits = 0;
    // Read when gateInit is called, so it must be set before the shell opens. Clearing it later
    // lets new calls pass but does not free one already waiting; that takes
    // gateInitWaiters.wakeAll().
    bool holdGateInit = false;
    Waiters gateInitWaiters;
    std::optional<std::chrono::days> retention;
    std::exception_ptr retentionError;
    std::vector<qint64> clock{0, 0};
    std::size_t clockReads = 0;
    bool coachmarkPending = false;

    // The callbacks capture this object and read its fields when they are called, not when deps()
    // runs, so a test may change retention, enrolled or pushResult after building a shell. It also
    // means the fakes must outlive any shell made from them.
    MainShellDeps deps()
    {
        MainShellDeps d;
        // Makes a chore that records its name and finishes within the call: a QCoro task starts
        // running at once and this body has no suspension point.
        auto log = [this](const char *name) {
            return [this, name]() -> QCoro::Task<> {
                calls.emplace_back(name);
                co_return;
            };
        };
        d.services.requestSync = log("requestSync");
        d.services.runFramesRepushIfNeeded = log("runFramesRepushIfNeeded");
        d.services.requestUpload = log("requestUpload");
        d.services.requestDownload = log("requestDownload");
        d.services.pushVoiceprint = log("pushVoiceprint");
        d.services.pullNewRestores = [this]() -> QCoro::Task<std::int64_t> {
            calls.emplace_back("pullNew");
            co_return 0;
        };
        // Sync is reported as off, which is where the "(sync off)" at the end of the pruning line
        // comes from.
        d.services.isSyncEnabled = []() -> QCoro::Task<bool> { co_return false; };
        d.services.track = [this](const QString &event, Json props, AnalyticsTier) { events.emplace_back(event, std::move(props)); };
        d.services.touchAnalyticsSession = [this] { calls.emplace_back("touchSession"); };
        d.services.flushAnalytics = [this] { calls.emplace_back("flush"); };
        d.services.restoredCount = &restored;
        d.taps = &taps;
        d.changeBus = &bus;
        d.bootNotifications = [](HealthItemsRepository) -> QCoro::Task<std::shared_ptr<ReminderPolicy>> { co_return std::shared_ptr<ReminderPolicy>(); };
        d.isCoachmarkPending = [this]() -> QCoro::Task<bool> {
            calls.emplace_back("isCoachmarkPending");
            co_return coachmarkPending;
        };
        d.clearCoachmarkPending = log("clearCoachmarkPending");
        d.runBackfill = [this](HealthItemsRepository) -> QCoro::Task<> {
            calls.emplace_back("backfill");
            co_return;
        };
        d.repairCheckIns = [this](HealthItemsRepository) -> QCoro::Task<> {
            calls.emplace_back("repairCheckIns");
            co_return;
        };
        d.deleteLegacyModelArtifacts = log("deleteLegacyModelArtifacts");
        d.gateInit = [this]() -> QCoro::Task<> {
            ++gateInits;
            calls.emplace_back("gateInit");
            // The count and the name are recorded before this wait, so a held enrolment already
            // shows up as started.
            if (holdGateInit) co_await gateInitWaiters.wait();
        };
        d.gateEnrolled = [this] { return enrolled; };
        d.gateMigrate = [](QStringList) -> QCoro::Task<bool> { co_return false; };
        d.gateEnroll = [](QStringList) -> QCoro::Task<bool> { co_return false; };
        d.gateMarkCanonical = log("markCanonical");
        d.gateUnload = log("gateUnload");
        d.retention = [this]() -> QCoro::Task<std::optional<std::chrono::days>> {
            calls.emplace_back("retention");
            // Thrown inside a coroutine, the error is stored in the task and reaches the shell
            // where it awaits the result, just as a failing settings read would.
            if (retentionError) std::rethrow_exception(retentionError);
            co_return retention;
        };
        d.push = [this](QString page, QVariantMap properties) -> QCoro::Task<QVariant> {
            pushes.emplace_back(page, properties);
            co_return QVariant(pushResult);
        };
        // Hands out the readings in order and then repeats the last one. With {10000, 10500} the
        // first read gives 10000, the second 10500, and a third stays at index min(2, 1) = 1,
        // again 10500. The list must not be empty, or size() - 1 wraps round.
        d.monotonicMs = [this] { return clock[std::min(clockReads++, clock.size() - 1)]; };
        d.print = [this](LogLevel, std::string_view emoji, std::string_view tag, const QString &message) {
            // The views need not end in a zero byte, so their sizes are passed along. The result
            // has the form "🎧 [retention] message", which the tests compare in full.
            lines << QString::fromUtf8(emoji.data(), qsizetype(emoji.size())) + QStringLiteral(" [") + QString::fromUtf8(tag.data(), qsizetype(tag.size())) + QStringLiteral("] ") + message;
        };
        d.disposeVad = [] {};
        return d;
    }

    std::vector<QString> eventNames() const
    {
        std::vector<QString> names;
        for (const auto &[name, props] : events) names.push_back(name);
        return names;
    }
};

// Runs the shell over the repository test's store, with recorded callbacks and a timer that moves
// when the test advances it. Most tests go through openShell(); those that need altered callbacks
// or several shells build their own.
class MainShellTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // Installed before any shell is opened, so that the delay of the coach mark waits on the
        // manual timer and not on real time.
        TimerSource::setCurrentForTest(&timer);
    }
    void TearDown() override
    {
        // The shell goes first because it holds pointers into the fakes. The timer source is then
        // withdrawn, since it is a member that dies with the fixture, and the store of the base
        // class is taken down last.
        shell.reset();
        TimerSource::setCurrentForTest(nullptr);
        RepositoryTest::TearDown();
    }
    MainShellState &openShell()
    {
        // The new shell is built before the assignment destroys the one held so far, so for a
        // moment both exist on the same fakes. Tests that want the old one gone first call
        // shell.reset() themselves.
        shell = std::make_unique<MainShellState>(fakes.deps());
        shell->open();
        // Eleven is the number of start-up calls listed in the first test. The result of the wait
        // is not checked, so after 2000 ms a test simply goes on. The list is kept across shells:
        // a second openShell() in the same test finds the size already reached and hardly waits.
        pumpUntil([&] { return !shell->pendingTap() && fakes.calls.size() >= 11; }, 2000);
        return *shell;
    }
    void settle()
    {
        // The condition never holds, so the event loop turns for the full 30 ms. Tests use this to
        // give unwanted work time to show itself before they check that nothing happened.
        pumpUntil([] { return false; }, 30);
    }

    // Members are destroyed in reverse order, so the folders, the timer and the fakes are declared
    // ahead of the shell that uses them.
    TempAppDirs dirs;
    ManualTimerSource timer;
    ShellFakes fakes;
    std::unique_ptr<MainShellState> shell;
};

TEST_F(MainShellTest, Open_StartsTheChoresInOrder_AndReportsTheLaunch)
{
    fakes.holdGateInit = true;  // else the enrolment may finish before the pruning starts
    MainShellState &s = openShell();
    // Released once the eleven calls are in, so what the enrolment does next lands behind them.
    // Without a voiceprint it ends by unloading the models, which is what the next line waits for.
    fakes.gateInitWaiters.wakeAll();
    ASSERT_TRUE(pumpUntil([&] { return std::count(fakes.calls.begin(), fakes.calls.end(), "gateUnload") == 1; }));
    // The chores that finish at once, in the order they are started.
    const std::vector<std::string> firstCalls(fakes.calls.begin(), fakes.calls.begin() + 11);
    EXPECT_THAT(firstCalls, ElementsAre("isCoachmarkPending", "backfill", "repairCheckIns", "deleteLegacyModelArtifacts", "requestSync",
                                        "runFramesRepushIfNeeded", "pullNew", "requestUpload", "requestDownload", "gateInit",
                                        "retention"));
    EXPECT_THAT(fakes.eventNames(), ElementsAre("app_open", "app_boot_complete"));
    EXPECT_EQ(fakes.events[0].second, (Json{{"source", "cold_launch"}}));
    EXPECT_EQ(s.currentTab(), "home");
    EXPECT_FALSE(s.recording());
}

TEST_F(MainShellTest, BootDuration_FallsIntoItsBucket)
{
    // Both sides of each limit are tried. A limit belongs to the upper bucket: 499 is still
    // "<500ms" while 500 is "500-1500ms", and 3000 is already ">3s".
    const std::pair<qint64, const char *> cases[] = {{0, "<500ms"}, {499, "<500ms"}, {500, "500-1500ms"}, {1499, "500-1500ms"}, {1500, "1.5-3s"}, {2999, "1.5-3s"}, {3000, ">3s"}, {60000, ">3s"}};
    for (const auto &[ms, bucket] : cases) {
        fakes.events.clear();
        // Starting at 10000 and not at 0 shows that the difference of two readings counts: for 500
        // the readings are 10000 and 10500. The read counter goes back to 0 below, or the next
        // shell would get the last reading twice and a duration of 0.
        fakes.clock = {10'000, 10'000 + ms};
        fakes.clockReads = 0;
        MainShellState s(fakes.deps());
        s.open();
        // Checked without turning the event loop, so both events must be sent before open()
        // returns.
        ASSERT_EQ(fakes.events.size(), 2u);
        EXPECT_EQ(fakes.events[1].first, "app_boot_complete");
        EXPECT_EQ(fakes.events[1].second, (Json{{"duration_ms_bucket", bucket}})) << ms;
        // Lets work started by open() run while this shell still exists; it is destroyed at the
        // end of the round.
        settle();
    }
}

TEST_F(MainShellTest, SetTab_TracksOnlyARealChange)
{
    MainShellState &s = openShell();
    fakes.events.clear();
    s.setTab("home");
    EXPECT_THAT(fakes.events, IsEmpty());
    s.setTab("resets");
    // A repeat of the current tab. The four calls in this test give two events, and the "from" of
    // the last one is "resets", the tab before it.
    s.setTab("resets");
    s.setTab("insight");
    ASSERT_EQ(fakes.events.size(), 2u);
    EXPECT_EQ(fakes.events[0].second, (Json{{"tab", "resets"}, {"from", "home"}}));
    EXPECT_EQ(fakes.events[1].second, (Json{{"tab", "insight"}, {"from", "resets"}}));
    EXPECT_EQ(s.currentTab(), "insight");
}

TEST_F(MainShellTest, WhileRecording_MicAndHostStartDoNothing_AndTheTabSurvives)
{
    MainShellState &s = openShell();
    s.setTab("resets");
    int changes = 0;
    QObject::connect(&s, &MainShellState::changed, [&] { ++changes; });
    s.onRecord();
    ASSERT_TRUE(s.recording());
    EXPECT_EQ(changes, 1);
    s.onRecord();
    // The host's request is handled inside fire(), which is why the count can be checked on the
    // next line without waiting. One change in all means that neither this request nor the second
    // press of the microphone touched the state.
    DesktopSessionBridge::startRequested().fire();
    EXPECT_EQ(changes, 1);
    s.closeVoice();
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(s.currentTab(), "resets");
    DesktopSessionBridge::startRequested().fire();  // the host's start opens one when none is open
    EXPECT_TRUE(s.recording());
}

TEST_F(MainShellTest, TapsDuringACheckIn_OnlyTheLaterOpens_AfterTheClose)
{
    MainShellState &s = openShell();
    s.onRecord();
    fakes.taps.set(InterventionNotificationTap{.observationId = 11});
    // Replaces the tap from the line above as the one to open later: after the close observation
    // 12 is pushed and 11 never is.
    fakes.taps.set(InterventionNotificationTap{.observationId = 12});
    settle();
    EXPECT_THAT(fakes.pushes, IsEmpty());
    EXPECT_FALSE(fakes.taps.value().has_value());  // taken from the holder
    s.closeVoice();
    ASSERT_TRUE(pumpUntil([&] { return !fakes.pushes.empty(); }));
    // The wait above ends at the first push, so this gives a wrongly kept second tap time to
    // arrive before the count is checked.
    settle();
    ASSERT_EQ(fakes.pushes.size(), 1u);
    EXPECT_EQ(fakes.pushes[0].first, "LogSnapshotPage");
    EXPECT_EQ(fakes.pushes[0].second.value("observationId").toLongLong(), 12);
    s.closeVoice();  // nothing pending any more
    settle();
    EXPECT_EQ(fakes.pushes.size(), 1u);
}

TEST_F(MainShellTest, Tap_RoutesByExercise)
{
    std::optional<ResetExercise> timed, grounding, unavailable;
    for (const ResetExercise &e : kResetCatalog) {
        // The conditional keeps the first match, so each variable ends up with the earliest
        // catalog entry of its kind. Availability is tested first, which keeps unavailable
        // exercises out of the other two groups.
        if (!e.available) unavailable = unavailable ? unavailable : e;
        else if (e.grounding) grounding = grounding ? grounding : e;
        else timed = timed ? timed : e;
    }
    ASSERT_TRUE(timed && grounding);
    struct Case {
        const char *name;
        InterventionNotificationTap tap;
        const char *page;
    };
    // A reset page needs three things together: the flag in the second field, an id found in the
    // catalog, and an exercise that is available. If one of them fails, the tap falls back to the
    // snapshot of the check-in.
    std::vector<Case> cases = {
        {"timed reset", {5, true, timed->id}, "ResetPlayerPage"},
        {"grounding reset", {5, true, grounding->id}, "ResetGroundingPage"},
        {"view call", {5, false, timed->id}, "LogSnapshotPage"},
        {"no exercise", {5, true, std::nullopt}, "LogSnapshotPage"},
        {"unknown exercise", {5, true, QStringLiteral("no-such-reset")}, "LogSnapshotPage"},
    };
    // The catalog may have no unavailable exercise, so this case is added only when one was found,
    // whereas the timed and the grounding one are required above.
    if (unavailable) cases.push_back({"unavailable exercise", {5, true, unavailable->id}, "LogSnapshotPage"});
    MainShellState &s = openShell();
    for (const Case &c : cases) {
        fakes.pushes.clear();
        fakes.taps.set(c.tap);
        // The tap is handled asynchronously, and its push must have arrived before the next round
        // clears the list.
        ASSERT_TRUE(pumpUntil([&] { return !fakes.pushes.empty(); })) << c.name;
        EXPECT_EQ(fakes.pushes[0].first, c.page) << c.name;
        EXPECT_FALSE(s.recording()) << c.name;  // the reset page was left without its check-in
    }
}

TEST_F(MainShellTest, ResetFromTap_MarksCompleted_OpensTheFollowUp_AndStampsItsCheckIn)
{
    std::optional<ResetExercise> timed;
    for (const ResetExercise &e : kResetCatalog)
        if (e.available && !e.grounding && !timed) timed = e;
    ASSERT_TRUE(timed);
    const std::int64_t tapped = givenCheckIn({});
    const std::int64_t followUp = givenCheckIn({.reportedAt = "2026-03-01T12:10:00.000Z"});
    // The handoff carries local time while the row is expected in UTC. 12:05Z is converted to the
    // zone of the machine and must come back as 12:05:00.000Z, so the test gives the same result
    // in any time zone.
    fakes.pushResult = ResetHandoff{timed->id, QDateTime::fromString(QStringLiteral("2026-03-01T12:05:00.000Z"), Qt::ISODateWithMs).toLocalTime()}.toVariant();
    MainShellState &s = openShell();

    fakes.taps.set(InterventionNotificationTap{tapped, true, timed->id});
    // The page returns the handoff above, and that result is what opens the follow-up check-in.
    // The status of the tapped check-in is read right after this without another wait, so it must
    // be written before the follow-up opens.
    ASSERT_TRUE(pumpUntil([&] { return s.recording(); }));
    EXPECT_EQ(rowOf(tapped)["intervention_action_status"], "completed");
    // Ties the pending handoff to the row that was just saved. The write finishes later, hence the
    // polling of the row below.
    s.checkInSaved(followUp);
    ASSERT_TRUE(pumpUntil([&] { return !rowOf(followUp)["reset_exercise_id"].is_null(); }));
    EXPECT_EQ(rowOf(followUp)["reset_exercise_id"], timed->id.toStdString());
    EXPECT_EQ(rowOf(followUp)["reset_completed_at"], "2026-03-01T12:05:00.000Z");
}

TEST_F(MainShellTest, HandOff_DroppedDuringACheckIn_AndWhenTheFollowUpSavesNothing)
{
    const std::int64_t later = givenCheckIn({});
    MainShellState &s = openShell();
    const ResetHandoff handoff{QStringLiteral("box-breathing"), QDateTime::fromString(QStringLiteral("2026-03-01T12:05:00.000Z"), Qt::ISODateWithMs).toLocalTime()};

    s.onRecord();
    // Unlike a tap, which waits for the close of an open check-in, a handoff that arrives during
    // one is dropped at once.
    s.onRecordAfterReset(handoff);  // a check-in is already open
    EXPECT_FALSE(s.pendingHandoff().has_value());
    s.closeVoice();

    s.onRecordAfterReset(handoff);
    ASSERT_TRUE(s.recording());
    EXPECT_TRUE(s.pendingHandoff().has_value());
    s.closeVoice();  // too little speech: nothing saved
    EXPECT_FALSE(s.pendingHandoff().has_value());
    // Calls the stamping step directly with the id of a stored check-in. With no handoff pending
    // it must leave the row as it is.
    runTask(s._stampResetContext(later));  // a later check-in gets no reset context
    EXPECT_TRUE(rowOf(later)["reset_exercise_id"].is_null());
}

TEST_F(MainShellTest, Coachmark_ShowsAfter600ms_OnlyOnHomeWithoutACheckIn_AndDismissClears)
{
    fakes.coachmarkPending = true;
    MainShellState &s = openShell();
    // Time may be advanced only once the load sleeps on the manual timer; an earlier advance would
    // pass before the delay had begun. The 599 ms and the 1 ms below add up to the 600 ms.
    ASSERT_TRUE(pumpUntil([&] { return timer.sleepers() == 1; }));
    timer.advance(599ms);
    EXPECT_FALSE(s.coachmarkShown());
    timer.advance(1ms);
    ASSERT_TRUE(s.coachmarkVisible());

    // Being shown and being visible are separate: the mark stays shown until dismissed, and
    // visibility also asks for the home tab and no open check-in. That is why it comes back by
    // itself after a tab change or a closed check-in.
    s.setTab("insight");
    EXPECT_FALSE(s.coachmarkVisible());
    s.setTab("resets");
    EXPECT_FALSE(s.coachmarkVisible());
    s.setTab("home");
    EXPECT_TRUE(s.coachmarkVisible());
    DesktopSessionBridge::startRequested().fire();
    EXPECT_FALSE(s.coachmarkVisible());
    s.closeVoice();
    EXPECT_TRUE(s.coachmarkVisible());

    // The mark disappears at once, while the stored flag is cleared by a task, which is why the
    // call is waited for.
    s.dismissCoachmark();
    EXPECT_FALSE(s.coachmarkShown());
    ASSERT_TRUE(pumpUntil([&] { return std::count(fakes.calls.begin(), fakes.calls.end(), "clearCoachmarkPending") == 1; }));
}

TEST_F(MainShellTest, Coachmark_NotShownWhenTheShellClosesWithin600ms)
{
    fakes.coachmarkPending = true;
    // Closed: its page went away (the shell is disposed first, then destroyed).
    MainShellState &s = openShell();
    ASSERT_TRUE(pumpUntil([&] { return timer.sleepers() == 1; }));
    QSignalSpy changes(&s, &MainShellState::changed);
    // The sleeping load is not cancelled by this. It still wakes at 600 ms, and must then see that
    // the shell is disposed before it changes a flag or emits changed(), both of which can still
    // be checked because the object is alive.
    s.dispose();
    timer.advance(600ms);
    EXPECT_EQ(timer.sleepers(), 0) << "the load resumed";
    EXPECT_FALSE(s.coachmarkShown());
    EXPECT_FALSE(s.coachmarkVisible());
    EXPECT_EQ(changes.count(), 0);

    // Destroyed outright: the load resumes after the shell is gone and touches nothing of it
    // (a write to the freed shell shows under the address sanitizer).
    openShell();
    // The sleeper of the disposed shell has already woken, so the one counted here belongs to the
    // new shell.
    ASSERT_TRUE(pumpUntil([&] { return timer.sleepers() == 1; }));
    shell.reset();
    timer.advance(600ms);
    EXPECT_EQ(timer.sleepers(), 0);
}

TEST_F(MainShellTest, Enrolment_RunsOnceWhenStartUpAndRestoredClipsBothAsk_UntilAVoiceprintExists)
{
    fakes.holdGateInit = true;
    MainShellState &s = openShell();
    ASSERT_EQ(fakes.gateInits, 1);
    // Restored clips ask for an enrolment while the first is still held in gateInit. The request
    // must not start a second run, so the count stays at 1.
    fakes.restored.set(1);
    settle();
    EXPECT_EQ(fakes.gateInits, 1);
    fakes.gateInitWaiters.wakeAll();
    // The store has no check-ins, so both searches try 0 clips, and the attempt gives up after its
    // third line.
    ASSERT_TRUE(pumpUntil([&] { return fakes.lines.size() == 3; }));
    EXPECT_THAT(fakes.lines, ElementsAre("🎙️ [speaker-gate] not enrolled; trying 0 earliest clip(s)",
                                         "🎙️ [speaker-gate] earliest failed; trying 0 recent clip(s)",
                                         "🎙️ [speaker-gate] ❌ no usable clips on device — will enroll from the Live session mic instead"));

    fakes.holdGateInit = false;
    fakes.restored.set(2);  // still no voiceprint: tried again
    ASSERT_TRUE(pumpUntil([&] { return fakes.gateInits == 2; }));
    settle();
    fakes.enrolled = true;
    // The flag is up just for this change. It is lowered again before the next one so that the
    // last change would start a third run if the listener were still connected; the count of 2
    // therefore proves it has left, and not merely skipped.
    fakes.restored.set(3);  // a voiceprint now: the listener leaves
    fakes.enrolled = false;
    fakes.restored.set(4);
    settle();
    EXPECT_EQ(fakes.gateInits, 2);
    (void)s;
}

TEST_F(MainShellTest, Enrolment_AlreadyEnrolled_MigratesAndPushesWithoutUnloading)
{
    fakes.enrolled = true;
    MainShellDeps deps = fakes.deps();
    deps.gateMigrate = [](QStringList) -> QCoro::Task<bool> { co_return true; };
    // Built by hand because openShell() always takes the unchanged callbacks from the fakes.
    shell = std::make_unique<MainShellState>(deps);
    shell->open();
    ASSERT_TRUE(pumpUntil([&] { return fakes.lines.size() == 2; }));
    EXPECT_THAT(fakes.lines, ElementsAre("🎙️ [speaker-gate] ✅ canonical enrollment migrated", "🎙️ [speaker-gate] already enrolled — skipping"));
    // The voiceprint is pushed after the lines are printed, so it needs its own wait. The check
    // for unloading comes last, when the run has got that far.
    ASSERT_TRUE(pumpUntil([&] { return std::count(fakes.calls.begin(), fakes.calls.end(), "pushVoiceprint") == 1; }));
    EXPECT_EQ(std::count(fakes.calls.begin(), fakes.calls.end(), "gateUnload"), 0);
}

TEST_F(MainShellTest, Prune_KeepAllPrintsNothing_ErrorsPrintTheSkipLine)
{
    fakes.enrolled = true;  // keeps the speaker lines to the one pair
    {
        fakes.retention = std::nullopt;
        MainShellState s(fakes.deps());
        s.open();
        settle();
        for (const QString &line : fakes.lines) EXPECT_FALSE(line.contains("[retention]")) << line.toStdString();
    }
    {
        fakes.lines.clear();
        fakes.retention = std::chrono::days(90);  // nothing old enough in an empty database
        MainShellState s(fakes.deps());
        s.open();
        settle();
        for (const QString &line : fakes.lines) EXPECT_FALSE(line.contains("[retention]")) << line.toStdString();
    }
    {
        fakes.lines.clear();
        // The text of this error must reappear at the end of the skip line, so a failed read of
        // the setting is reported and does not break the start.
        fakes.retentionError = std::make_exception_ptr(std::runtime_error("database is locked"));
        MainShellState s(fakes.deps());
        s.open();
        ASSERT_TRUE(pumpUntil([&] { return fakes.lines.contains("🎧 [retention] prune skipped: database is locked"); }));
    }
}

TEST_F(MainShellTest, Prune_PrintsTheCountDaysAndSyncState)
{
    fakes.enrolled = true;
    const QString clip = dirs.documents() + "/recordings/conv_1.opus";
    QDir().mkpath(dirs.documents() + "/recordings");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("VEOP");
    f.close();
    // The row holds the path relative to the documents folder, and the file made above lies at
    // that place, so the pruning finds a real clip to remove.
    givenCheckIn({.reportedAt = "2025-01-01T12:00:00.000Z", .clipPath = "recordings/conv_1.opus"});
    // Set before the shell opens, because pruning starts with it. From 2025-01-01 to 2026-03-01
    // are 424 days, well over the 90 that are kept.
    Clock::setNowForTest(QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate));
    fakes.retention = std::chrono::days(90);
    openShell();
    ASSERT_TRUE(pumpUntil([&] { return fakes.lines.contains("🎧 [retention] pruned 1 clip(s) older than 90d (sync off)"); }));
}

TEST_F(MainShellTest, Lifecycle_OnlyAReturnToTheForegroundReports)
{
    MainShellState &s = openShell();
    fakes.events.clear();
    fakes.calls.clear();
    s.onApplicationStateChanged(Qt::ApplicationActive);  // the launch's own activation
    EXPECT_THAT(fakes.events, IsEmpty());
    s.onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_THAT(fakes.events, IsEmpty());
    // This activation follows a departure, so it counts as a return. The first one above had none
    // before it and would otherwise report the launch a second time.
    s.onApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_EQ(fakes.events.size(), 1u);
    EXPECT_EQ(fakes.events[0].second, (Json{{"source", "foreground"}}));
    EXPECT_THAT(fakes.calls, ElementsAre("touchSession", "flush"));
}

TEST_F(MainShellTest, LogChange_TriggersSyncAndUpload)
{
    MainShellState &s = openShell();
    fakes.calls.clear();
    s.bus().notify();
    settle();
    // The exact list also rules out other work: a local change sends data up and starts neither a
    // download nor a pull.
    EXPECT_THAT(fakes.calls, ElementsAre("requestSync", "requestUpload"));
}

// A notice left for Today (a restore that did not finish during sign-in) waits for the shell,
// shows once when it opens, and at once while it is open; a closed shell holds the next one,
// and a coach mark holds it until dismissed.
TEST_F(MainShellTest, HomeNotice_WaitsForTheShellAndItsCoachmark_ShownOnce)
{
    UiPrompts &prompts = UiPrompts::instance();
    prompts.attachHost();
    std::vector<QString> shown;
    // Serves as the context of the connection. The prompts object is shared and outlives the test,
    // so the connection has to end with this local; it is declared after the list and so is
    // destroyed before the list its handler writes to.
    QObject listening;
    QObject::connect(&prompts, &UiPrompts::snackbarRequested, &listening, [&](const QString &text, int) { shown.push_back(text); });

    prompts.showSnackbarOnHome(QStringLiteral("first"));
    EXPECT_THAT(shown, IsEmpty());
    MainShellState &s = openShell();
    EXPECT_THAT(shown, ElementsAre("first"));
    prompts.showSnackbarOnHome(QStringLiteral("second"));
    EXPECT_THAT(shown, ElementsAre("first", "second"));

    s.dispose();
    prompts.showSnackbarOnHome(QStringLiteral("third"));
    shell.reset();
    EXPECT_THAT(shown, ElementsAre("first", "second"));
    openShell();
    EXPECT_THAT(shown, ElementsAre("first", "second", "third"));

    shell.reset();
    fakes.coachmarkPending = true;
    prompts.showSnackbarOnHome(QStringLiteral("fourth"));
    MainShellState &marked = openShell();
    ASSERT_TRUE(pumpUntil([&] { return timer.sleepers() == 1; }));
    timer.advance(600ms);
    ASSERT_TRUE(pumpUntil([&] { return marked.coachmarkShown(); }));
    // The coach mark is up and the fourth notice is still held, both during the delay and now.
    // Dismissing the mark releases it within the call, as the check after it does not wait.
    EXPECT_EQ(shown.size(), 3u);
    marked.dismissCoachmark();
    EXPECT_THAT(shown, ElementsAre("first", "second", "third", "fourth"));
    prompts.detachHost();
}

TEST_F(MainShellTest, Dispose_LeavesTheHostStartAndTaps)
{
    MainShellState &s = openShell();
    // The shell object stays alive here, so the checks below show that it has stopped listening
    // and not just that it is gone.
    s.dispose();
    DesktopSessionBridge::startRequested().fire();
    fakes.taps.set(InterventionNotificationTap{.observationId = 3});
    settle();
    EXPECT_FALSE(s.recording());
    EXPECT_THAT(fakes.pushes, IsEmpty());
}

} // namespace

namespace {

// A real policy over a recording notifier; the shell only hands it around.
struct PolicyFixture {
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    NotificationService service{notifier, [](const QString &, Json, AnalyticsTier) {}};
    NotificationStore store;
    std::shared_ptr<ReminderPolicy> policy;
    // Members are initialised in the order of their declaration, so the notifier, the service and
    // the store exist when the policy is built from them. Moving the policy above them would hand
    // it objects that are not yet constructed.
    explicit PolicyFixture(const QString &dir)
        : store(dir + "/notifications_state.json"), policy(std::make_shared<ReminderPolicy>(HealthItemsRepository{}, service, store))
    {
    }
};

TEST_F(MainShellTest, NotificationBoot_OffersPrimingOnlyWhenDue_AndLogChangesRescheduleAfterIt)
{
    for (const bool due : {true, false}) {
        PolicyFixture p(dirs.root());
        // Holds the notification boot open so that a log change can arrive before it is done. Like
        // the counters and the policy, it is declared ahead of the shell, whose callbacks refer to
        // it.
        Waiters bootGate;
        int primingShown = 0, reschedules = 0;
        MainShellDeps deps = fakes.deps();
        deps.bootNotifications = [&](HealthItemsRepository) -> QCoro::Task<std::shared_ptr<ReminderPolicy>> {
            co_await bootGate.wait();
            co_return std::shared_ptr<ReminderPolicy>(p.policy);
        };
        deps.shouldShowPriming = [&](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<bool> { co_return due; };
        deps.showPriming = [&](std::shared_ptr<ReminderPolicy> given) -> QCoro::Task<bool> {
            EXPECT_EQ(given, p.policy);
            ++primingShown;
            co_return false;
        };
        deps.rescheduleReminders = [&](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<> {
            ++reschedules;
            co_return;
        };
        MainShellState s(deps);
        s.open();
        fakes.bus.notify();
        settle();
        EXPECT_EQ(reschedules, 0) << due;  // never before notifications are initialised
        bootGate.wakeAll();
        // Rescheduling follows the boot whether or not the sheet was due, and also when the sheet
        // is shown and returns false.
        ASSERT_TRUE(pumpUntil([&] { return reschedules == 1; })) << due;
        settle();
        EXPECT_EQ(primingShown, due ? 1 : 0) << due;
        fakes.bus.notify();
        ASSERT_TRUE(pumpUntil([&] { return reschedules == 2; })) << due;
    }
}

} // namespace

namespace {

// Spawned errors by tag while alive, then back to the previous handler.
struct SpawnErrors {
    std::vector<std::string> tags;
    // Taken by the member initialiser, which runs before the constructor body installs the new
    // handler. Read any later, it would hold this object's own handler and the destructor would
    // put that back.
    SpawnErrorHandler previous = spawnErrorHandler();
    SpawnErrors()
    {
        // The handler points at this object, so tests create it before the shell: the shell is
        // then destroyed first, while the handler is still valid.
        setSpawnErrorHandler([this](std::string_view tag, std::exception_ptr) { tags.emplace_back(tag); });
    }
    ~SpawnErrors() { setSpawnErrorHandler(previous); }
};

TEST_F(MainShellTest, NotificationBoot_FailedOnce_IsNotRetriedByLogChanges_AndOffersNoPriming)
{
    PolicyFixture p(dirs.root());
    SpawnErrors errors;
    int boots = 0, primingShown = 0, reschedules = 0;
    MainShellDeps deps = fakes.deps();
    // The first boot fails; a second one would succeed with the sheet due.
    deps.bootNotifications = [&](HealthItemsRepository) -> QCoro::Task<std::shared_ptr<ReminderPolicy>> {
        if (++boots == 1) throw std::runtime_error("database disk image is malformed");
        co_return std::shared_ptr<ReminderPolicy>(p.policy);
    };
    deps.shouldShowPriming = [](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<bool> { co_return true; };
    deps.showPriming = [&](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<bool> {
        ++primingShown;
        co_return false;
    };
    deps.rescheduleReminders = [&](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<> {
        ++reschedules;
        co_return;
    };
    MainShellState s(deps);
    s.open();
    ASSERT_TRUE(pumpUntil([&] { return boots == 1; }));
    // Three separate changes, each a chance to boot again. As a second boot would succeed with the
    // sheet due, a retry would show in all three counters.
    for (int i = 0; i < 3; ++i) {
        fakes.bus.notify();
        settle();
    }
    EXPECT_EQ(boots, 1);
    EXPECT_EQ(reschedules, 0);
    EXPECT_EQ(primingShown, 0);
    // A handled failure (logged by the boot), not an uncaught error for crash capture.
    EXPECT_THAT(errors.tags, ElementsAre());
}

// A store that fails under the start-up backfill (damaged, full) is a handled failure, logged
// as one; any other error is the code's and goes to crash capture.
TEST_F(MainShellTest, Backfill_StoreFails_LoggedAsFailure_OtherErrorsStayUncaught)
{
    const struct {
        const char *name;
        std::function<void()> fail;
        bool crash;
    } cases[] = {
        {"damaged store", [] { throw StoreError(StoreFailure::damaged, "file is not a database"); }, false},
        {"full disk under SQLite", [] { throw SQLite::Exception("database or disk is full", SQLITE_FULL); }, false},
        {"fault of the code", [] { throw std::logic_error("index out of range"); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpawnErrors errors;
        // Fresh fakes for each case, so a line printed in an earlier round cannot satisfy the
        // check of a later one.
        ShellFakes local;
        MainShellDeps deps = local.deps();
        bool ran = false;
        deps.runBackfill = [&](HealthItemsRepository) -> QCoro::Task<> {
            ran = true;
            c.fail();
            // Never reached, since each case throws, but it is what makes this lambda a coroutine,
            // so that the error arrives through the task and not out of the call itself.
            co_return;
        };
        MainShellState s(deps);
        s.open();
        ASSERT_TRUE(pumpUntil([&] { return ran; }));
        // The flag is set before the throw, so the wait above can end before the shell has dealt
        // with the error.
        settle();
        if (c.crash) {
            EXPECT_THAT(errors.tags, ::testing::Contains("intervention-backfill"));
        } else {
            EXPECT_THAT(errors.tags, ElementsAre());
            const QString line = QStringLiteral("⚠️ [interventions] recent check-ins not qualified: ");
            EXPECT_TRUE(std::any_of(local.lines.begin(), local.lines.end(), [&](const QString &l) { return l.startsWith(line); }))
                << local.lines.join(u'\n').toStdString();
        }
    }
}

TEST_F(MainShellTest, Priming_NeverOverAnOpenCheckIn_AndAtMostOncePerStart)
{
    for (const bool recordingWhenDue : {true, false}) {
        PolicyFixture p(dirs.root());
        Waiters bootGate;
        int primingShown = 0;
        MainShellDeps deps = fakes.deps();
        deps.bootNotifications = [&](HealthItemsRepository) -> QCoro::Task<std::shared_ptr<ReminderPolicy>> {
            co_await bootGate.wait();
            co_return std::shared_ptr<ReminderPolicy>(p.policy);
        };
        deps.shouldShowPriming = [](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<bool> { co_return true; };
        deps.showPriming = [&](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<bool> {
            ++primingShown;
            co_return false;  // dismissed: still due
        };
        deps.rescheduleReminders = [](std::shared_ptr<ReminderPolicy>) -> QCoro::Task<> { co_return; };
        MainShellState s(deps);
        s.open();
        // The check-in is open by the time the boot completes and the sheet falls due.
        if (recordingWhenDue) s.onRecord();
        bootGate.wakeAll();
        settle();
        s.closeVoice();
        // The sheet is still reported as due, so a log change that offered it again would raise
        // the count.
        for (int i = 0; i < 2; ++i) {
            fakes.bus.notify();
            settle();
        }
        // With a check-in open the offer is dropped, not postponed: neither the close nor the two
        // later changes bring it up, so the count stays 0. Otherwise it is shown once and not
        // repeated.
        EXPECT_EQ(primingShown, recordingWhenDue ? 0 : 1) << recordingWhenDue;
    }
}

} // namespace
