// SPDX-License-Identifier: MIT
#include "pages/settings/settings_page_state.h"

#include "ui/app_routes.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"

#include "support/page_harness.h"

#include <QQuickItem>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fakes for everything the page reads and calls, with the calls recorded in order.
struct SettingsFakes {
    bool syncOn = true;
    // The pending counts come in pairs: the plain ones are reported until a sync has succeeded,
    // the AfterSync ones from then on. A test can so set what a sync leaves behind.
    std::int64_t observations = 0;
    std::int64_t clips = 0;
    std::int64_t observationsAfterSync = 0;
    std::int64_t clipsAfterSync = 0;
    // Set by a requestSync that does not throw; both count functions look at it.
    bool synced = false;
    // An empty value means keep all.
    std::optional<std::chrono::days> retention = std::chrono::days(180);
    std::vector<MicDevice> devices;
    std::optional<MicDevice> selected;
    bool syncThrows = false;
    bool retentionThrows = false;
    bool autoUpdateOn = true;
    // How a switch's save fails: not at all, before the value is stored, or after (a later step).
    enum class SaveFailure {
        none,
        beforeStore,
        afterStore
    };
    SaveFailure syncSwitchFailure = SaveFailure::none;
    SaveFailure autoUpdateFailure = SaveFailure::none;
    bool pruneThrows = false;
    bool micThrows = false;
    // Empty unless a test sets it, and calling an empty std::function throws, so a test that
    // confirms the deletion has to fill it in first.
    std::function<QCoro::Task<AccountDeletionOutcome>()> deleteAccount;
    // Holds the calls that change something or start work; plain reads are left out, so an empty
    // list shows that the page did nothing.
    std::vector<std::string> calls;
    std::vector<QString> replaced;
    // Text and duration in milliseconds, as they were requested.
    std::vector<std::pair<QString, int>> snackbars;
    QMetaObject::Connection snackbarConnection;

    SettingsFakes()
    {
        // The connection has no receiver object to end it, and the lambda writes into this object.
        // It is kept so that the destructor can cut it.
        snackbarConnection = QObject::connect(&UiPrompts::instance(), &UiPrompts::snackbarRequested,
                                              [this](const QString &text, int ms) { snackbars.emplace_back(text, ms); });
    }
    ~SettingsFakes()
    {
        QObject::disconnect(snackbarConnection);
        // Tests install a pointer to a local deps object, so the override is cleared here before
        // the next test could read through it.
        SettingsPageDeps::setOverrideForTest(nullptr);
    }

    // The functions keep a pointer to this object and read its fields when they are called. A
    // field changed after this call still takes effect, and the fakes have to outlive the page or
    // state that uses them, which is why the tests declare them first.
    SettingsPageDeps deps()
    {
        SettingsPageDeps d;
        d.services.isSyncEnabled = [this]() -> QCoro::Task<bool> { co_return syncOn; };
        d.services.outboxCount = [this]() -> QCoro::Task<std::int64_t> { co_return synced ? observationsAfterSync : observations; };
        d.countPendingVoiceUploads = [this]() -> QCoro::Task<std::int64_t> { co_return synced ? clipsAfterSync : clips; };
        d.services.requestSync = [this]() -> QCoro::Task<> {
            calls.emplace_back("requestSync");
            // The call is recorded before the failure, and synced stays false, so the counts
            // remain as they were before the sync.
            if (syncThrows) throw std::runtime_error("sync pass failed");
            synced = true;
            co_return;
        };
        d.services.requestUpload = [this]() -> QCoro::Task<> {
            calls.emplace_back("requestUpload");
            co_return;
        };
        d.services.setSyncEnabled = [this](bool on) -> QCoro::Task<> {
            calls.emplace_back(on ? "setSyncEnabled(true)" : "setSyncEnabled(false)");
            // Failing here leaves syncOn as it was; failing two lines further down leaves the new
            // value stored. The page has to show a different switch position for each, and the
            // auto-update switch below is built the same way.
            if (syncSwitchFailure == SaveFailure::beforeStore) throw std::runtime_error("database is locked");
            syncOn = on;
            if (syncSwitchFailure == SaveFailure::afterStore) throw std::runtime_error("backfill failed");
            co_return;
        };
        d.services.isAutoUpdateEnabled = [this]() -> QCoro::Task<bool> { co_return autoUpdateOn; };
        d.services.setAutoUpdateEnabled = [this](bool on) -> QCoro::Task<> {
            calls.emplace_back(on ? "setAutoUpdate(true)" : "setAutoUpdate(false)");
            if (autoUpdateFailure == SaveFailure::beforeStore) throw std::runtime_error("database is locked");
            autoUpdateOn = on;
            if (autoUpdateFailure == SaveFailure::afterStore) throw std::runtime_error("update facility failed");
            co_return;
        };
        d.services.deleteAccount = [this]() -> QCoro::Task<AccountDeletionOutcome> {
            calls.emplace_back("deleteAccount");
            co_return co_await deleteAccount();
        };
        d.getRetention = [this]() -> QCoro::Task<std::optional<std::chrono::days>> { co_return std::optional<std::chrono::days>(retention); };
        d.setRetention = [this](std::optional<std::chrono::seconds> r) -> QCoro::Task<> {
            // Unlike the other fakes, this one throws before it records, so calls then holds no
            // trace of the attempt.
            if (retentionThrows) throw std::runtime_error("disk full");
            // The age arrives in seconds and is recorded in days: 90 days come in as 7 776 000 s,
            // and divided by 86 400 they give setRetention(90).
            calls.push_back("setRetention(" + (r ? std::to_string(r->count() / 86400) : std::string("keep_all")) + ")");
            retention = r ? std::optional<std::chrono::days>(std::chrono::duration_cast<std::chrono::days>(*r)) : std::nullopt;
            co_return;
        };
        // Recorded under a different name than pruneAll below, so a test can see which of the two
        // the page chose as well as the age in days.
        d.pruneUploadedClipsOlderThan = [this](std::chrono::milliseconds age) -> QCoro::Task<std::int64_t> {
            calls.push_back("pruneUploaded(" + std::to_string(std::chrono::duration_cast<std::chrono::days>(age).count()) + ")");
            if (pruneThrows) throw std::runtime_error("disk I/O error");
            co_return 0;
        };
        d.pruneAllClipsOlderThan = [this](std::chrono::milliseconds age) -> QCoro::Task<std::int64_t> {
            calls.push_back("pruneAll(" + std::to_string(std::chrono::duration_cast<std::chrono::days>(age).count()) + ")");
            if (pruneThrows) throw std::runtime_error("disk I/O error");
            co_return 0;
        };
        d.listInputDevices = [this]() -> QCoro::Task<std::vector<MicDevice>> { co_return std::vector<MicDevice>(devices); };
        d.selectedInputDevice = [this]() -> QCoro::Task<std::optional<MicDevice>> { co_return std::optional<MicDevice>(selected); };
        d.setInputDevice = [this](std::optional<MicDevice> device) -> QCoro::Task<> {
            calls.push_back("setInputDevice(" + (device ? device->id.toStdString() : std::string("default")) + ")");
            // Thrown before the choice is taken over, so selected still names the earlier
            // microphone after a failure.
            if (micThrows) throw std::runtime_error("state file not writable");
            selected = device;
            co_return;
        };
        // Only records the target, so a test can check where the page wants to go without a
        // router.
        d.replaceAll = [this](const QString &page) { replaced.push_back(page); };
        return d;
    }
};

// Stands in for the frame in state tests: snackbars are recorded by SettingsFakes, dialogs
// are answered with `answer`.
struct ScriptedHost {
    // Read when a dialog is requested and not when the host is built, so it can still be changed
    // in between.
    bool answer = true;
    QMetaObject::Connection dialogs;
    ScriptedHost()
    {
        // The host is attached before the state under test can ask for a dialog; each request is
        // then answered within the signal itself.
        UiPrompts::instance().attachHost();
        dialogs = QObject::connect(&UiPrompts::instance(), &UiPrompts::dialogRequested,
                                   [this](int id, const QVariantMap &) { UiPrompts::instance().resolve(id, QVariant(answer)); });
    }
    ~ScriptedHost()
    {
        QObject::disconnect(dialogs);
        UiPrompts::instance().detachHost();
    }
};

// Empty when nothing was shown, so a comparison fails instead of reading past the end.
QString lastSnackbar(const SettingsFakes &f)
{
    return f.snackbars.empty() ? QString() : f.snackbars.back().first;
}

TEST(SettingsPendingSummary, CountsOfEachKind)
{
    // Each kind gets its own singular or plural, a kind with 0 is left out, and only 0 of both
    // gives the synced text. So 2 and 1 read "2 observations, 1 voice clip pending."
    const std::tuple<int, int, const char *> cases[] = {
        {0, 0, "All synced."},
        {1, 0, "1 observation pending."},
        {2, 0, "2 observations pending."},
        {0, 1, "1 voice clip pending."},
        {0, 2, "2 voice clips pending."},
        {2, 1, "2 observations, 1 voice clip pending."},
        {1, 2, "1 observation, 2 voice clips pending."},
    };
    for (const auto &[observations, clips, text] : cases)
        EXPECT_EQ(SettingsPageState::_pendingSummary(observations, clips), text) << observations << "/" << clips;
}

TEST(SettingsPage, Loads_StatusRow_180DaysPreselected_NoMicrophoneRowWithoutDevices)
{
    SettingsFakes fakes;
    fakes.observations = 2;
    fakes.clips = 1;
    const SettingsPageDeps deps = fakes.deps();
    // Only the address is handed over, so deps has to live as long as the page; it is declared
    // before the harness and therefore destroyed after it.
    SettingsPageDeps::setOverrideForTest(&deps);
    fakes.retention = std::chrono::days(180);
    PageHarness h;
    ASSERT_TRUE(h.load("SettingsPage"));
    ASSERT_TRUE(h.waitSettled());
    EXPECT_TRUE(h.hasText("Settings"));
    EXPECT_TRUE(h.hasText("Cloud sync"));
    EXPECT_TRUE(h.hasText("2 observations, 1 voice clip pending."));
    EXPECT_TRUE(h.hasText("180 days"));
    EXPECT_TRUE(h.hasText("Automatic updates"));
    EXPECT_TRUE(h.hasText("Delete account"));
    // The fakes list no devices, and without a device to choose from the row is left out
    // altogether.
    EXPECT_FALSE(h.hasText("Microphone"));
    // Of the retention choices, 180 days is at index 1.
    EXPECT_EQ(h.pageState()->property("retentionIndex").toInt(), 1);
}

TEST(SettingsPage, SyncNow_DisabledWithSyncOff_StatusStillShown)
{
    SettingsFakes fakes;
    fakes.syncOn = false;
    fakes.observations = 1;
    const SettingsPageDeps deps = fakes.deps();
    SettingsPageDeps::setOverrideForTest(&deps);
    PageHarness h;
    ASSERT_TRUE(h.load("SettingsPage"));
    EXPECT_TRUE(h.hasText("1 observation pending."));
    QQuickItem *button = h.find("syncNow");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // The result of the click is not checked, since the button is disabled; what counts is that no
    // call follows.
    h.click("syncNow");
    // The condition never holds, so the events are pumped for the whole limit. That gives an
    // unwanted call time to show up before the list is checked.
    PageHarness::pumpUntil([] { return false; }, 50);
    EXPECT_THAT(fakes.calls, IsEmpty());
}

TEST(SettingsPage, Microphone_ShowsTheRememberedLabel_OrSystemDefault)
{
    const MicDevice usb{QStringLiteral("usb-1"), QStringLiteral("USB Desk Mic")};
    struct Case {
        const char *name;
        std::optional<MicDevice> remembered;
        const char *shown;
    };
    // Only a remembered device that is still listed is shown by its label. One that is gone reads
    // the same as no choice at all, although its label is still known.
    const Case cases[] = {
        {"remembered and listed", usb, "USB Desk Mic"},
        {"remembered, no longer listed", MicDevice{QStringLiteral("gone"), QStringLiteral("Old Mic")}, "System default"},
        {"nothing remembered", std::nullopt, "System default"},
    };
    for (const Case &c : cases) {
        SettingsFakes fakes;
        fakes.devices = {usb};
        fakes.selected = c.remembered;
        const SettingsPageDeps deps = fakes.deps();
        SettingsPageDeps::setOverrideForTest(&deps);
        PageHarness h;
        ASSERT_TRUE(h.load("SettingsPage")) << c.name;
        EXPECT_TRUE(h.hasText("Microphone")) << c.name;
        EXPECT_TRUE(h.hasText(c.shown)) << c.name;
        QQuickItem *combo = h.find("micChoice");
        ASSERT_NE(combo, nullptr);
        EXPECT_LE(combo->width(), 230) << c.name;
    }
}

TEST(SettingsPage, Deletion_OutcomeSnackbars_AndOnboardingOnSuccess)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<AccountDeletionOutcome>()> run;
        QString snackbar;  // empty: the routes are replaced
    };
    // The outcome is captured by value. The coroutine reads it through the closure, which stays
    // alive in fakes.deleteAccount while the deletion runs.
    auto answer = [](AccountDeletionOutcome o) {
        return [o]() -> QCoro::Task<AccountDeletionOutcome> { co_return o; };
    };
    const Case cases[] = {
        {"success", answer(AccountDeletionOutcome::success), QString()},
        {"network", answer(AccountDeletionOutcome::network), SettingsPageState::kNetworkFailure},
        {"server", answer(AccountDeletionOutcome::server), SettingsPageState::kDeletionFailure},
        {"notConfigured", answer(AccountDeletionOutcome::notConfigured), SettingsPageState::kDeletionFailure},
        {"busy", answer(AccountDeletionOutcome::busy), SettingsPageState::kDeletionBusy},
        {"unexpected error",
         []() -> QCoro::Task<AccountDeletionOutcome> {
             throw std::runtime_error("boom");
             // Never reached, but needed: co_return is what makes this lambda a coroutine. Without
             // it the exception would leave the call itself instead of the awaited task.
             co_return AccountDeletionOutcome::success;
         },
         SettingsPageState::kDeletionFailure},
    };
    for (const Case &c : cases) {
        SettingsFakes fakes;
        fakes.deleteAccount = c.run;
        const SettingsPageDeps deps = fakes.deps();
        SettingsPageDeps::setOverrideForTest(&deps);
        PageHarness h;
        ASSERT_TRUE(h.load("SettingsPage")) << c.name;
        ASSERT_TRUE(h.click("deleteAccount")) << c.name;
        // The click on the button only opens the question, and the deletion starts with the second
        // click. The wait makes sure the dialog is there to receive it.
        ASSERT_TRUE(h.waitPopupOpened("confirmDialog")) << c.name;
        EXPECT_TRUE(h.hasText("Delete your account?"));
        ASSERT_TRUE(h.click("Delete everything")) << c.name;
        // An empty text marks the success case: the page leaves for onboarding without a message.
        // In the other cases it stays, says why, and does not touch the routes.
        if (c.snackbar.isEmpty()) {
            ASSERT_TRUE(PageHarness::pumpUntil([&] { return !fakes.replaced.empty(); })) << c.name;
            EXPECT_THAT(fakes.replaced, ElementsAre(AppRoutes::onboarding()));
            EXPECT_THAT(fakes.snackbars, IsEmpty());
        } else {
            ASSERT_TRUE(PageHarness::pumpUntil([&] { return !fakes.snackbars.empty(); })) << c.name;
            EXPECT_EQ(lastSnackbar(fakes), c.snackbar) << c.name;
            EXPECT_THAT(fakes.replaced, IsEmpty()) << c.name;
            // The busy state has to end after a failure as well, or the user could not try again.
            EXPECT_FALSE(h.pageState()->property("deleting").toBool()) << c.name;
            EXPECT_TRUE(h.waitForText("Delete account")) << c.name;
        }
    }
}

TEST(SettingsPage, Deletion_CancelChangesNothing)
{
    SettingsFakes fakes;
    const SettingsPageDeps deps = fakes.deps();
    SettingsPageDeps::setOverrideForTest(&deps);
    PageHarness h;
    ASSERT_TRUE(h.load("SettingsPage"));
    ASSERT_TRUE(h.click("deleteAccount"));
    ASSERT_TRUE(h.waitPopupOpened("confirmDialog"));
    ASSERT_TRUE(h.click("Cancel"));
    ASSERT_TRUE(h.waitForNoText("Delete your account?"));
    // deleteAccount is left unset here; since its fake records itself first, the empty list shows
    // that it was never called.
    EXPECT_THAT(fakes.calls, IsEmpty());
    EXPECT_FALSE(h.pageState()->property("deleting").toBool());
}

// A deletion that finishes after the page has gone still leaves for onboarding.
TEST(SettingsPageState, Deletion_SuccessAfterThePageClosed_StillReplacesTheRoutes)
{
    SettingsFakes fakes;
    Waiters release;
    // The deletion stays suspended until the test wakes it, which leaves a gap in which the page
    // can be destroyed.
    fakes.deleteAccount = [&]() -> QCoro::Task<AccountDeletionOutcome> {
        co_await release.wait();
        co_return AccountDeletionOutcome::success;
    };
    ScriptedHost host;
    auto state = std::make_unique<SettingsPageState>(fakes.deps());
    state->deleteAccount();
    // The state may only be dropped once the deletion is under way; dropped earlier, the test
    // would not reach the case it is about.
    ASSERT_TRUE(pumpUntil([&] { return state->deleting(); }));
    // From here on the rest of the deletion has no page state to rely on, and replaceAll must
    // still be called.
    state.reset();
    release.wakeAll();
    ASSERT_TRUE(pumpUntil([&] { return !fakes.replaced.empty(); }));
    EXPECT_THAT(fakes.replaced, ElementsAre(AppRoutes::onboarding()));
}

TEST(SettingsPageState, SyncNow_SnackbarByWhatIsLeft_AndFailureClearsSyncing)
{
    ScriptedHost host;
    struct Case {
        const char *name;
        std::int64_t observations, clips;
        bool throws;
        std::pair<QString, int> snackbar;
    };
    const Case cases[] = {
        {"nothing left", 0, 0, false, {"Synced.", 2000}},
        {"rows left", 1, 3, false, {"1 observation, 3 voice clips will retry.", 2000}},
        {"engine error", 0, 0, true, {SettingsPageState::kSyncFailure, UiPrompts::kSnackbarMs}},
    };
    for (const Case &c : cases) {
        SettingsFakes fakes;
        // Four observations are pending before the sync, so a message built from the old count
        // would not match any of the cases.
        fakes.observations = 4;
        fakes.observationsAfterSync = c.observations;
        fakes.clipsAfterSync = c.clips;
        fakes.syncThrows = c.throws;
        SettingsPageState state(fakes.deps());
        runTask(state._refresh());
        runTask(state._syncNow());
        EXPECT_FALSE(state.syncing()) << c.name;
        ASSERT_EQ(fakes.snackbars.size(), 1u) << c.name;
        // One press gives one message. When something is left, the snackbar speaks of a retry,
        // while the status row words the same counts as pending.
        EXPECT_EQ(fakes.snackbars[0], c.snackbar) << c.name;
        if (!c.throws) {
            // The order is fixed: the upload pass runs between two sync passes. It is checked only
            // when nothing throws.
            EXPECT_THAT(fakes.calls, ElementsAre("requestSync", "requestUpload", "requestSync")) << c.name;
            EXPECT_EQ(state.pendingSummary(), SettingsPageState::_pendingSummary(c.observations, c.clips)) << c.name;
        }
    }
}

TEST(SettingsPageState, Retention_StoresAndPrunesBySyncState_KeepAllPrunesNothing)
{
    ScriptedHost host;
    struct Case {
        const char *name;
        std::optional<int> days;
        bool syncOn;
        std::vector<std::string> calls;
    };
    // With sync on, only uploaded clips are pruned by age, so a clip still waiting for its upload
    // is kept however old it is. With sync off, age alone decides. Keep all stores the choice and
    // prunes nothing.
    const Case cases[] = {
        {"keep all", std::nullopt, true, {"setRetention(keep_all)"}},
        {"90 days, sync on", 90, true, {"setRetention(90)", "pruneUploaded(90)"}},
        {"90 days, sync off", 90, false, {"setRetention(90)", "pruneAll(90)"}},
        {"365 days, sync off", 365, false, {"setRetention(365)", "pruneAll(365)"}},
    };
    for (const Case &c : cases) {
        SettingsFakes fakes;
        fakes.syncOn = c.syncOn;
        SettingsPageState state(fakes.deps());
        runTask(state._refresh());
        runTask(state._pickRetention(c.days));
        // The list is compared as a whole, so this also shows that the choice is stored before the
        // pruning and that no second pruning follows.
        EXPECT_EQ(fakes.calls, c.calls) << c.name;
        EXPECT_FALSE(state.retentionBusy()) << c.name;
        EXPECT_EQ(state.retentionText(), SettingsPageState::_retentionLabel(c.days)) << c.name;
        EXPECT_THAT(fakes.snackbars, IsEmpty()) << c.name;
    }
}

TEST(SettingsPageState, Retention_FailureClearsBusy_ShowsTheStoredChoice_WithASnackbar)
{
    ScriptedHost host;
    struct Case {
        const char *name;
        bool storeFails, pruneFails;
        const char *shown;
    };
    // What is shown follows what was stored. When the store fails, the fake's 180 days are still
    // in force; when only the pruning fails, 90 days are already stored and stay on screen,
    // although the snackbar reports a failure.
    const Case cases[] = {
        {"the store fails", true, false, "180 days"},
        {"the pruning fails after the store", false, true, "90 days"},
    };
    for (const Case &c : cases) {
        SettingsFakes fakes;
        fakes.retentionThrows = c.storeFails;
        fakes.pruneThrows = c.pruneFails;
        SettingsPageState state(fakes.deps());
        runTask(state._refresh());
        runTask(state._pickRetention(90));
        EXPECT_FALSE(state.retentionBusy()) << c.name;
        EXPECT_EQ(state.retentionText(), c.shown) << c.name;
        ASSERT_EQ(fakes.snackbars.size(), 1u) << c.name;
        EXPECT_EQ(fakes.snackbars[0].first, SettingsPageState::kRetentionFailure) << c.name;
    }
}

TEST(SettingsPageState, PickMic_FailureKeepsTheRememberedMicrophone_WithASnackbar)
{
    ScriptedHost host;
    SettingsFakes fakes;
    fakes.devices = {{QStringLiteral("a"), QStringLiteral("Mic A")}, {QStringLiteral("b"), QStringLiteral("Mic B")}};
    fakes.selected = fakes.devices[1];
    fakes.micThrows = true;
    SettingsPageState state(fakes.deps());
    runTask(state._refresh());
    int changes = 0;
    QObject::connect(&state, &SettingsPageState::changed, [&] { ++changes; });
    runTask(state._pickMic(QStringLiteral("a")));
    // Index 0 is the system default, so the listed devices start at 1 and Mic B is at 2. The
    // failed pick of Mic A must not move the index to 1.
    EXPECT_EQ(state.micIndex(), 2);
    EXPECT_GE(changes, 1);  // the drop-down re-reads the remembered one
    ASSERT_EQ(fakes.snackbars.size(), 1u);
    EXPECT_EQ(fakes.snackbars[0].first, SettingsPageState::kMicFailure);
}

// Through the page: the switch the user flipped goes back to what is stored when the save
// fails, and a snackbar says what went wrong.
TEST(SettingsPage, Switches_FailedSave_ShowTheStoredValueAndSaySo)
{
    using SaveFailure = SettingsFakes::SaveFailure;
    struct Case {
        const char *name;
        const char *switchName;
        SaveFailure failure;
        // The switch position after the failed save; it depends on whether the value was stored
        // before the error.
        bool shownAfter;
        QString snackbar;
    };
    // Sync starts off and is switched on; automatic updates start on and are switched off.
    const Case cases[] = {
        {"sync, not stored", "cloudSyncSwitch", SaveFailure::beforeStore, false, SettingsPageState::kSyncSwitchFailure},
        {"sync, stored, first sync failed", "cloudSyncSwitch", SaveFailure::afterStore, true, SettingsPageState::kSyncFailure},
        {"updates, not stored", "automaticUpdatesSwitch", SaveFailure::beforeStore, true, SettingsPageState::kAutoUpdateFailure},
        {"updates, stored, facility failed", "automaticUpdatesSwitch", SaveFailure::afterStore, false,
         SettingsPageState::kAutoUpdateFailure},
    };
    for (const Case &c : cases) {
        SettingsFakes fakes;
        fakes.syncOn = false;
        fakes.autoUpdateOn = true;
        // Compared as a string_view, because two const char pointers would be compared by address.
        const bool sync = std::string_view(c.switchName) == "cloudSyncSwitch";
        (sync ? fakes.syncSwitchFailure : fakes.autoUpdateFailure) = c.failure;
        const SettingsPageDeps deps = fakes.deps();
        SettingsPageDeps::setOverrideForTest(&deps);
        PageHarness h;
        ASSERT_TRUE(h.load("SettingsPage")) << c.name;
        ASSERT_TRUE(h.waitSettled()) << c.name;
        QQuickItem *toggle = h.find(QString::fromLatin1(c.switchName));
        ASSERT_NE(toggle, nullptr) << c.name;
        // Sync starts off and updates start on, so in both cases the expected start is the
        // opposite of sync, and the click flips it.
        ASSERT_EQ(toggle->property("checked").toBool(), !sync) << c.name;
        ASSERT_TRUE(h.click(QString::fromLatin1(c.switchName))) << c.name;
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return !fakes.snackbars.empty(); })) << c.name;
        // For sync the text also depends on the moment of failure: an error before the store is a
        // failed switch, one after it a failed sync. The update switch uses one text for both.
        EXPECT_EQ(lastSnackbar(fakes), c.snackbar) << c.name;
        // The click flips the control itself, so the control and the page state are checked
        // separately; either could be left at the wrong value.
        EXPECT_EQ(toggle->property("checked").toBool(), c.shownAfter) << c.name;
        EXPECT_EQ(h.pageState()->property(sync ? "syncEnabled" : "autoUpdate").toBool(), c.shownAfter) << c.name;
        // Compares the expected value with the fake's own field, so a case whose shownAfter does
        // not match what was stored fails here.
        EXPECT_EQ(c.shownAfter, sync ? fakes.syncOn : fakes.autoUpdateOn) << c.name << ": shows what is stored";
    }
}

TEST(SettingsPageState, PickMic_ListedDeviceOrSystemDefault)
{
    SettingsFakes fakes;
    fakes.devices = {{QStringLiteral("a"), QStringLiteral("Mic A")}, {QStringLiteral("b"), QStringLiteral("Mic B")}};
    fakes.selected = fakes.devices[1];
    SettingsPageState state(fakes.deps());
    runTask(state._refresh());
    EXPECT_EQ(state.micIndex(), 2);
    runTask(state._pickMic(QStringLiteral("a")));
    EXPECT_EQ(state.micIndex(), 1);
    runTask(state._pickMic(QString()));  // "System default" forgets the choice
    EXPECT_EQ(state.micIndex(), 0);
    // An id that is not in the list is handled like the system default and not passed on, so the
    // last two recorded calls are the same.
    runTask(state._pickMic(QStringLiteral("unlisted")));
    EXPECT_THAT(fakes.calls, ElementsAre("setInputDevice(a)", "setInputDevice(default)", "setInputDevice(default)"));
}

TEST(SettingsPageState, ToggleSync_ShowsAtOnce_ThenRefreshes)
{
    SettingsFakes fakes;
    fakes.syncOn = false;
    SettingsPageState state(fakes.deps());
    runTask(state._refresh());
    // Changed after the first refresh, so the 5 can only reach the summary through a new read
    // after the toggle.
    fakes.observations = 5;
    // A QCoro task starts running when the function is called; runTask then only waits for the
    // rest of it.
    auto toggling = state._toggleSync(true);
    runTask(std::move(toggling));
    EXPECT_TRUE(state.syncEnabled());
    EXPECT_EQ(state.pendingSummary(), "5 observations pending.");
    // The page stores the switch and reads the counts again, but requests no sync of its own.
    EXPECT_THAT(fakes.calls, ElementsAre("setSyncEnabled(true)"));
}

} // namespace
