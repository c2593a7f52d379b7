// SPDX-License-Identifier: MIT
// Another Velsa process (a real `velsa-cli delete-account` against the stand-in) deletes the
// account while the window's shell, its check-in and its restore run in this process: the
// window notices, says so once, hands over to the first-run onboarding, and nothing of the
// deleted install is written or made again.
#include "pages/shell/main_shell_state.h"

#include "data/app_database.h"
#include "platform/system/keep_awake_fake.h"
#include "services/account/account_deletion_service.h"
#include "services/account/install_loss.h"
#include "services/auth/auth_service.h"
#include "services/checkin/checkin_notice.h"
#include "services/clips/clip_test_support.h"
#include "services/identity/account_identity.h"
#include "services/sync/restore_service.h"
#include "services/sync/sync_state.h"
#include "support/cloud_standin_fixture.h"
#include "support/fake_audio_capture.h"
#include "support/fake_voice_ports.h"
#include "ui/app_routes.h"
#include "ui/ui_prompts.h"
#include "utils/files/marker_files.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The names the account wipe removes: none may be there again afterwards.
bool ofTheDeletedInstall(const QString &relative)
{
    static const QStringList names{QStringLiteral("quorvane_poc.db"),       QStringLiteral("analytics_state.json"),
                                   QStringLiteral("analytics_outbox.jsonl"), QStringLiteral("auth_install.marker"),
                                   QStringLiteral(".onboarding_done"),       QStringLiteral(".coachmark_pending"),
                                   QStringLiteral("speaker_enroll.json"),    QStringLiteral("baseline_bundle.json")};
    const QString name = relative.section(u'/', -1);
    for (const QString &wiped : names)
        if (name.startsWith(wiped)) return true;
    return relative.startsWith(u"documents/recordings") || relative.startsWith(u"documents/voice_clips");
}

class DeletedElsewhereTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        AuthService::configure();
        AccountDeletionService::configure();
        RestoreService::configure();
        UiPrompts::instance().attachHost();
        givenInstall();
    }
    // One check-in with its clip, stored by another process as the app would; then this
    // process's window has the store open, its identity and its first-run markers.
    void givenInstall()
    {
        const QString clip = clip_test::givenContainerClip(dirs.root() + QStringLiteral("/clip.opus"), 2000);
        QFile seed(dirs.root() + QStringLiteral("/seed.json"));
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(QByteArray::fromStdString(
            Json{{"checkins", Json::array({{{"reported_at", "2026-03-01T08:00:00.000Z"}, {"clip", clip.toStdString()}}})}}.dump()));
        seed.close();
        ASSERT_EQ(cli({QStringLiteral("seed"), seed.fileName()}).exitCode(), 0);
        runTask(AppDatabase::instance().db());
        identity = runTask(AccountIdentity::instance().userId());
        runTask(markOnboardingDone());
    }
    void TearDown() override
    {
        shell.reset();
        UiPrompts::instance().detachHost();
        CloudStandinTest::TearDown();
    }

    // Run to its end without turning this process's loop: the window cannot react meanwhile.
    QProcess &cli(const QStringList &args)
    {
        ran = startCli(args);
        EXPECT_TRUE(ran->waitForFinished(120000));
        EXPECT_EQ(ran->exitCode(), 0) << ran->readAllStandardError().toStdString();
        return *ran;
    }

    // Every file and folder under the two roots, by its path below the test's folder.
    QStringList files() const
    {
        QStringList found;
        for (const QString &root : {dirs.appSupport(), dirs.documents()}) {
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) found << it.next().mid(dirs.root().size() + 1);
        }
        found.sort();
        return found;
    }

    MainShellState &openShell()
    {
        MainShellDeps d;
        const auto nothing = []() -> QCoro::Task<> { co_return; };
        d.services.requestSync = nothing;
        d.services.runFramesRepushIfNeeded = nothing;
        d.services.requestUpload = nothing;
        d.services.requestDownload = nothing;
        d.services.pushVoiceprint = nothing;
        d.services.pullNewRestores = []() -> QCoro::Task<std::int64_t> { co_return 0; };
        d.services.isSyncEnabled = []() -> QCoro::Task<bool> { co_return true; };
        d.services.track = [](const QString &, Json, AnalyticsTier) {};
        d.services.touchAnalyticsSession = [] {};
        d.services.flushAnalytics = [] {};
        d.services.restoredCount = &restored;
        d.taps = &taps;
        d.changeBus = &bus;
        d.bootNotifications = [](HealthItemsRepository) -> QCoro::Task<std::shared_ptr<ReminderPolicy>> { co_return std::shared_ptr<ReminderPolicy>(); };
        d.isCoachmarkPending = []() -> QCoro::Task<bool> { co_return false; };
        d.clearCoachmarkPending = nothing;
        d.runBackfill = [](HealthItemsRepository) -> QCoro::Task<> { co_return; };
        d.repairCheckIns = [](HealthItemsRepository) -> QCoro::Task<> { co_return; };
        d.deleteLegacyModelArtifacts = nothing;
        d.gateInit = nothing;
        d.gateEnrolled = [] { return true; };
        d.gateMigrate = [](QStringList) -> QCoro::Task<bool> { co_return false; };
        d.gateEnroll = [](QStringList) -> QCoro::Task<bool> { co_return false; };
        d.gateMarkCanonical = nothing;
        d.gateUnload = nothing;
        d.retention = []() -> QCoro::Task<std::optional<std::chrono::days>> { co_return std::nullopt; };
        d.push = [](QString, QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(); };
        d.replaceAll = [this](const QString &page) { replaced << page; };
        d.monotonicMs = [] { return qint64(0); };
        d.print = [](LogLevel, std::string_view, std::string_view, const QString &) {};
        d.disposeVad = [] {};
        shell = std::make_unique<MainShellState>(d);
        shell->open();
        return *shell;
    }

    QStringList snackbarTexts() const
    {
        QStringList texts;
        for (const QList<QVariant> &call : snackbars) texts << call.at(0).toString();
        return texts;
    }

    QString identity;
    std::unique_ptr<QProcess> ran;
    RestoredClipsCounter restored;
    InterventionTapNotifier taps;
    LogChangeBus bus;
    QStringList replaced;
    std::unique_ptr<MainShellState> shell;
    QSignalSpy snackbars{&UiPrompts::instance(), &UiPrompts::snackbarRequested};
};

TEST_F(DeletedElsewhereTest, CheckInUnderWay_ItsSaveSaysWhy_ThenOnboarding_AndNothingIsMadeAgain)
{
    struct Case {
        const char *name;
        bool speechFound;  // the stop finds speech, and the save meets the deleted store
    };
    for (const Case c : {Case{"speech found", true}, Case{"the capture went with the wipe", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.speechFound) givenInstall();  // the first case left a new install behind
        replaced.clear();
        snackbars.clear();
        MainShellState &window = openShell();
        // The check-in overlay over a real voice session (a scripted microphone and models) and
        // the real store, as the shell's launcher opens it.
        auto script = std::make_shared<FakeAudioCapture::Script>();
        auto vad = std::make_shared<ScriptedVad>();
        VoiceCheckInLauncherDeps launch;
        launch.recorder = std::make_shared<AudioRecordingService>(std::make_unique<FakeAudioCapture>(script));
        launch.changeBus = &bus;
        launch.adjust = [&](VoiceCheckInDeps &deps) {
            const VoiceInputDeps voice = standInVoiceInput(vad);
            deps.session = std::make_shared<ControllerVoiceSession>(launch.recorder, voice);
            deps.keepAwake = std::make_shared<RecordingKeepAwake>();
            deps.unloadModels = [] {};
            deps.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
            deps.save.refreshBaselines = [] {};
        };
        VoiceCheckInLauncher launcher(launch);
        QObject::connect(&launcher, &VoiceCheckInLauncher::closed, &window, &MainShellState::closeVoice);
        window.onRecord();
        launcher.onRecord();
        VoiceCheckInOverlayState *overlay = launcher.overlayState();
        overlay->firstFrameDrawn();
        ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == VoiceCheckInOverlayState::Phase::listening; }));
        for (int i = 0; i < 3 * 8; ++i) pushChunk(*script, rampPcm(2000));
        drainEvents();
        if (c.speechFound) vad->window = SpeechWindow{0, 48000};

        QProcess &deletion = cli({QStringLiteral("delete-account")});
        EXPECT_NE(deletion.readAllStandardOutput().indexOf("\"success\""), -1);
        const QStringList afterWipe = files();

        // Within a few seconds the check-in ends on its own, saying why nothing was saved.
        ASSERT_TRUE(pumpUntil([&] { return overlay->awaitingDismissal(); }, 15000));
        EXPECT_EQ(overlay->errorText(), VoiceCheckInOverlayState::kSaveFailedLostText);
        EXPECT_THAT(replaced, IsEmpty()) << "the notice stays until the user has read it";
        overlay->endSession();
        ASSERT_TRUE(pumpUntil([&] { return !replaced.isEmpty(); }));

        EXPECT_THAT(replaced, ElementsAre(AppRoutes::onboarding()));
        EXPECT_THAT(snackbarTexts(), IsEmpty()) << "the check-in said it already";
        EXPECT_TRUE(CheckInNotice::instance().text().isEmpty()) << "Today of the new install has nothing of the old one to say";
        for (const QString &path : files()) {
            EXPECT_FALSE(ofTheDeletedInstall(path)) << path.toStdString();
            EXPECT_TRUE(afterWipe.contains(path)) << "made after the wipe: " << path.toStdString();
        }
        // The new install begins with a new identity.
        EXPECT_NE(runTask(AccountIdentity::instance().userId()), identity);
    }
}

// The deletion meets a pull under way (its page held back by the service): the pull ends, the
// window notices within seconds and says so once, and no new store is made in the old one's place.
TEST_F(DeletedElsewhereTest, PullUnderWay_WindowSaysSoOnceAndLeavesForOnboarding_NoStoreIsMadeAgain)
{
    runTask(SyncState::setEnabled(true));
    openShell();
    standin.addFault({{"method", "GET"}, {"path", "/api/v1/sync/"}, {"delay_ms", 4000}});
    bool pulled = false;
    auto pull = [](bool &done) -> QCoro::Task<> {
        RestoreService service;
        co_await service.pullNew();
        done = true;
    };
    auto pulling = pull(pulled);
    ASSERT_TRUE(pumpUntil([&] { return !requestsTo("/api/v1/sync/").empty(); }));

    auto deletion = startCli({QStringLiteral("delete-account")});
    ASSERT_TRUE(pumpUntil([&] { return deletion->state() == QProcess::NotRunning; }, 60000));
    EXPECT_NE(deletion->readAllStandardOutput().indexOf("\"success\""), -1) << deletion->readAllStandardError().toStdString();
    const QStringList afterWipe = files();

    ASSERT_TRUE(pumpUntil([&] { return !replaced.isEmpty() && pulled; }, 15000));
    EXPECT_THAT(replaced, ElementsAre(AppRoutes::onboarding()));
    EXPECT_THAT(snackbarTexts(), ElementsAre(MainShellState::kInstallLostText));
    for (const QString &path : files()) {
        EXPECT_FALSE(ofTheDeletedInstall(path)) << path.toStdString();
        EXPECT_TRUE(afterWipe.contains(path)) << "made after the wipe: " << path.toStdString();
    }
    const Json state = standin.state();
    EXPECT_EQ(state["requests"].back()["path"], "/api/v1/account/delete/") << "nothing was sent after the deletion";
}

} // namespace
