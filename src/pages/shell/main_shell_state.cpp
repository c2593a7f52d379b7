// SPDX-License-Identifier: MIT
#include "pages/shell/main_shell_state.h"

#include "resets/exercises/reset_exercise.h"
#include "services/voice/audio_recording_service.h"
#include "services/clips/audio_retention_settings.h"
#include "services/host/desktop_session_bridge.h"
#include "services/checkin/checkin_notice.h"
#include "services/checkin/checkin_repair.h"
#include "services/account/install_loss.h"
#include "data/store_error.h"
#include "services/interventions/intervention_backfill_service.h"
#include "services/notifications/reminder_policy.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_store.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/sync/sync_state.h"
#include "services/vad/speech_vad_service.h"
#include "ui/app_routes.h"
#include "ui/navigator.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/files/install_presence.h"
#include "utils/files/marker_files.h"
#include "utils/async/timer_source.h"
#include "widgets/priming/permission_priming_sheet.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// Runs the main shell between open() and dispose(): open() connects the signals, starts the
// notification boot and spawns the start-up chores, and later events change a flag or spawn a
// coroutine. The _recording flag decides what may happen now: while a check-in is open, a
// notification tap and the move to onboarding wait for closeVoice(), and a second record request
// is dropped. Work can outlast the shell, so coroutines copy what they need before they suspend
// and test a QPointer before they touch members again. open() and dispose() each take effect once,
// in that order.
constexpr int kEarliestEnrollClips = 4;
// Upper limit for moving an existing enrollment over; a first enrollment starts with far fewer
// clips and has a second attempt with recent ones.
constexpr int kEarliestMigrationClips = 100;
constexpr auto kCoachmarkDelay = 600ms;

QString errorText(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}
} // namespace

// The change bus and the tap notifier are looked up here, once. The lambdas look up their
// singletons when called, so building the struct does not start the services behind them.
MainShellDeps MainShellDeps::defaults()
{
    MainShellDeps d;
    d.services = ShellServices::current();
    d.changeBus = &LogChangeBus::instance();
    d.taps = &NotificationService::instance().tapNotifier();
    // The order matters: the service is initialised before the policy is built on it, and
    // reminders are rescheduled before the midnight timer starts. If a step throws, no policy
    // reaches the caller and the shell runs without reminders.
    d.bootNotifications = [](HealthItemsRepository repository) -> QCoro::Task<std::shared_ptr<ReminderPolicy>> {
        NotificationService &service = NotificationService::instance();
        co_await service.initialize();
        NotificationStore *store = co_await NotificationStore::instance();
        auto policy = std::make_shared<ReminderPolicy>(repository, service, *store);
        co_await policy->rescheduleReminders();
        policy->startMidnightReschedule();
        co_return policy;
    };
    // The pointer is taken by value, so the coroutine keeps the policy alive until its answer is
    // there.
    d.shouldShowPriming = [](std::shared_ptr<ReminderPolicy> p) -> QCoro::Task<bool> { co_return co_await p->shouldShowPriming(); };
    d.rescheduleReminders = [](std::shared_ptr<ReminderPolicy> p) -> QCoro::Task<> { co_await p->rescheduleReminders(); };
    d.showPriming = [](std::shared_ptr<ReminderPolicy> p) { return PermissionPrimingSheet::show(std::move(p)); };
    d.isCoachmarkPending = [] { return ::isCoachmarkPending(); };
    d.clearCoachmarkPending = [] { return ::clearCoachmarkPending(); };
    // Awaited inside the lambda because the service is a local: returning the task of run()
    // instead would destroy the service while the run still uses it. Errors pass through to
    // _storeChore.
    d.runBackfill = [](HealthItemsRepository repository) -> QCoro::Task<> {
        InterventionBackfillService service(repository);
        co_await service.run();
    };
    // Handles its own errors of whatever kind, which is why _bootstrap spawns it without
    // _storeChore.
    d.repairCheckIns = [](HealthItemsRepository repository) -> QCoro::Task<> {
        CheckInRepairDeps deps;
        deps.repository = repository;
        try {
            co_await repairIncompleteCheckIns(deps);
        } catch (...) {
            // A store that cannot be read (damaged, full) is not a fault; the next start tries again.
            logWarning("⚠️", "checkin", QStringLiteral("incomplete check-ins not looked at: ") + QString::fromStdString(describeError(std::current_exception())));
        }
    };
    d.deleteLegacyModelArtifacts = [] { return ::deleteLegacyModelArtifacts(); };
    d.gateInit = [] { return SpeakerGateService::instance()->init(); };
    d.gateEnrolled = [] { return SpeakerGateService::instance()->isEnrolled(); };
    d.gateMigrate = [](QStringList paths) { return SpeakerGateService::instance()->migrateEnrollmentFromClips(std::move(paths)); };
    d.gateEnroll = [](QStringList paths) { return SpeakerGateService::instance()->enrollFromClips(std::move(paths)); };
    d.gateMarkCanonical = [] { return SpeakerGateService::instance()->markCanonicalEnrollmentCurrent(); };
    d.gateUnload = [] { return SpeakerGateService::instance()->unload(); };
    d.retention = []() -> QCoro::Task<std::optional<std::chrono::days>> {
        AudioRetentionSettings settings;
        co_return co_await settings.get();
    };
    d.push = [](QString page, QVariantMap properties) { return Navigator::instance().push(std::move(page), std::move(properties)); };
    d.replaceAll = [](const QString &page) { Navigator::instance().replaceAll(page); };
    // The clock starts at the first call, so a single value means little; only the difference
    // between two calls is a duration.
    d.monotonicMs = [] {
        static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
        return timer.elapsed();
    };
    d.print = [](LogLevel level, std::string_view emoji, std::string_view tag, const QString &message) { logLine(level, emoji, tag, message); };
    d.disposeVad = [] { SpeechVadService::instance().dispose(); };
    return d;
}

MainShellState::MainShellState(QObject *parent) : MainShellState(MainShellDeps::defaults(), parent) {}

// A null bus in the deps is replaced by the process's bus, so _changeBus is never null. The
// initialiser reads _deps, not the parameter that was already moved from, and this relies on _deps
// being declared before _changeBus.
MainShellState::MainShellState(MainShellDeps deps, QObject *parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _recorder(std::make_shared<AudioRecordingService>()),
      _changeBus(_deps.changeBus ? _deps.changeBus : &LogChangeBus::instance())
{
}

// Covers an owner that never called dispose(); after an earlier call this does nothing.
MainShellState::~MainShellState()
{
    dispose();
}

void MainShellState::open()
{
    if (_opened) return;
    _opened = true;
    _logConnection = connect(_changeBus, &LogChangeBus::changed, this, &MainShellState::_onLogChanged);
    // The counter is optional; without it, enrollment is tried only by the start-up chore.
    if (_deps.services.restoredCount)
        _restoredConnection = connect(_deps.services.restoredCount, &RestoredClipsCounter::changed, this, &MainShellState::_onClipsRestored);
    // This signal is not tied to the life of a QObject, hence the QPointer in the callback and the
    // token that dispose() hands back.
    _startToken = DesktopSessionBridge::startRequested().connect([self = QPointer(this)] {
        if (self) self->onRecord();
    });
    if (_deps.taps)
        _tapConnection = connect(_deps.taps, &InterventionTapNotifier::changed, this, &MainShellState::_onInterventionNotificationTap);
    // Started after the tap slot is connected, so a tap announced while the service initialises is
    // not missed.
    spawn(_startNotificationBoot(), "notification-boot");
    // The cast gives null when the application is a plain QCoreApplication; foreground returns are
    // then not reported.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        _lifecycleConnection = connect(app, &QGuiApplication::applicationStateChanged, this, &MainShellState::onApplicationStateChanged);
    _deps.services.track(QStringLiteral("app_open"), Json{{"source", "cold_launch"}}, AnalyticsTier::engagement);

    // Looked for every few seconds, and at every use of the store and write of a file.
    InstallLoss &loss = InstallLoss::instance();
    _lossConnection = connect(&loss, &InstallLoss::lost, this, &MainShellState::_onInstallLost);
    InstallPresence::instance().watch(true);
    // A loss found before the connection above was made sends no further signal here. The timer
    // moves the reaction to the event loop, so the routes are not replaced while QML is still
    // completing this object.
    if (loss.isLost()) QTimer::singleShot(0, this, &MainShellState::_onInstallLost);

    // The chores are started but not awaited, so the measured time covers getting them going, not
    // finishing them.
    const qint64 start = _deps.monotonicMs();
    _bootstrap();
    const qint64 elapsed = _deps.monotonicMs() - start;
    _deps.services.track(QStringLiteral("app_boot_complete"), Json{{"duration_ms_bucket", bootBucket(elapsed).toStdString()}},
                         AnalyticsTier::reliability);
}

// Without open() there is nothing to undo. _opened stays true afterwards, so a disposed shell
// cannot be opened again.
void MainShellState::dispose()
{
    if (!_opened || _disposed) return;
    _disposed = true;
    UiPrompts::instance().homeClosed();
    InstallPresence::instance().watch(false);
    // Connections that open() skipped are empty handles, for which disconnect simply returns
    // false.
    disconnect(_lossConnection);
    disconnect(_lifecycleConnection);
    disconnect(_logConnection);
    disconnect(_restoredConnection);
    DesktopSessionBridge::startRequested().disconnect(_startToken);
    disconnect(_tapConnection);
    // The recorder lives on in whatever still holds it until its dispose has run.
    spawn([](std::shared_ptr<AudioRecordingService> recorder) -> QCoro::Task<> { co_await recorder->dispose(); }(_recorder),
          "shell-dispose");
    if (_deps.disposeVad) _deps.disposeVad();
}

// Each limit belongs to the bucket above it: 499 gives "<500ms", 500 gives "500-1500ms" and 3000
// gives ">3s".
QString MainShellState::bootBucket(std::int64_t elapsedMs)
{
    if (elapsedMs < 500) return QStringLiteral("<500ms");
    if (elapsedMs < 1500) return QStringLiteral("500-1500ms");
    if (elapsedMs < 3000) return QStringLiteral("1.5-3s");
    return QStringLiteral(">3s");
}

QCoro::Task<> MainShellState::notificationBoot()
{
    // The one boot of this shell; it never throws, so its run is kept whatever its outcome and
    // every later caller waits for the same boot (a failed one is not tried again).
    co_await _notificationBoot.run([this] { return _bootNotifications(); });
}

QCoro::Task<> MainShellState::_startNotificationBoot()
{
    co_await notificationBoot();
}

QCoro::Task<> MainShellState::_bootNotifications()
{
    QPointer<MainShellState> self(this);
    // Both functions are copied out of _deps, since the shell and its members may be gone after
    // the first co_await.
    auto boot = _deps.bootNotifications;
    auto shouldShow = _deps.shouldShowPriming;
    try {
        auto policy = co_await boot(_repository);
        if (!self) co_return;
        // Stored before the priming question, so reminders can be rescheduled on log changes even
        // when no sheet is due. It stays null when the boot throws.
        _policy = policy;
        if (!policy) co_return;
        // The shell is tested after the await, because it can close while the answer is pending.
        if (!(co_await shouldShow(policy)) || !self) co_return;
        // After the next frame, while the shell is still there.
        QTimer::singleShot(0, this, [this, policy] { _offerPriming(policy); });
    } catch (...) {
        // Handled: logged once, and the next start tries again.
        logWarning("🔔", "notifications", QStringLiteral("notification set-up failed; no reminders until the next start: %1").arg(errorText(std::current_exception())));
    }
}

void MainShellState::_offerPriming(std::shared_ptr<ReminderPolicy> policy)
{
    // Once per start, and never over an open check-in: a sheet not shown now is offered at the
    // next start, since the prompt is still unanswered.
    if (_disposed || std::exchange(_primingOffered, true)) return;
    if (_recording) {
        logInfo("🔔", "notifications", QStringLiteral("priming sheet skipped: a check-in is open"));
        return;
    }
    // The lambda captures nothing and gets both values as parameters, which are copied into the
    // coroutine's frame. Captures would be lost with the temporary lambda at the first suspension.
    spawn([](auto show, std::shared_ptr<ReminderPolicy> policy) -> QCoro::Task<> {
        co_await show(std::move(policy));
    }(_deps.showPriming, std::move(policy)),
          "priming-sheet");
}

// The event is sent only for a real change and before the assignment, because "from" needs the old
// tab. The changed signal also goes out when the same tab is set again.
void MainShellState::setTab(const QString &tab)
{
    if (tab != _currentTab)
        _deps.services.track(QStringLiteral("tab_opened"), Json{{"tab", tab.toStdString()}, {"from", _currentTab.toStdString()}},
                             AnalyticsTier::engagement);
    _currentTab = tab;
    Q_EMIT changed();
}

void MainShellState::onRecord()
{
    if (_recording) return;
    _recording = true;
    Q_EMIT changed();
}

// A route result that holds no hand-over, such as that of a reset page left early, opens no
// check-in.
void MainShellState::onRecordAfterReset(const QVariant &handoff)
{
    if (auto h = ResetHandoff::fromVariant(handoff)) onRecordAfterReset(*h);
}

void MainShellState::onRecordAfterReset(const ResetHandoff &handoff)
{
    if (_recording) return;  // the hand-over is dropped
    // Set before onRecord() emits changed, so whoever reacts to the signal already finds the
    // hand-over.
    _pendingHandoff = handoff;
    onRecord();
}

// Drops a hand-over that no save has used, so it cannot be stamped on a later check-in.
// checkInSaved() must therefore come before this call.
void MainShellState::closeVoice()
{
    _pendingHandoff.reset();
    _recording = false;
    Q_EMIT changed();
    // A waiting tap points to an observation of the deleted install, so it is discarded rather
    // than opened over the onboarding.
    if (_installLost) {
        _pendingTap.reset();
        _leaveForOnboarding();
        return;
    }
    // The exchange empties the slot first, so the tap is opened once even if the overlay closes
    // again.
    if (auto tap = std::exchange(_pendingTap, std::nullopt)) spawn(_openInterventionDestination(*tap), "notification-tap");
}

// Reached from the signal and from the timer in open(), and _installLost lets only the first
// through. The loss is asked for again because a delayed call may arrive after a new install has
// begun.
void MainShellState::_onInstallLost()
{
    if (_disposed || _installLost || !InstallLoss::instance().isLost()) return;
    _installLost = true;
    // An open check-in ends itself (its save fails, saying why); the hand-over follows its close.
    if (!_recording) _leaveForOnboarding();
}

void MainShellState::_leaveForOnboarding()
{
    if (_disposed || std::exchange(_leftForOnboarding, true)) return;
    // The check-in that was open told the user already; nothing of the deleted install is
    // left to say on Today.
    CheckInNotice &notice = CheckInNotice::instance();
    // Read before the notice is dismissed. If the failed save already named the loss, the snackbar
    // at the end is left out, so the user is not told twice.
    const bool told = notice.text() == VoiceCheckInOverlayState::kSaveFailedLostText;
    notice.dismiss();
    UiPrompts &prompts = UiPrompts::instance();
    prompts.dismissAll();
    // Comes before the route change, so the onboarding page is not shown until the new install has
    // begun.
    InstallLoss::instance().beginNewInstall();
    // A copy: the routes' change may take this shell away.
    const auto replaceAll = _deps.replaceAll;
    if (replaceAll) replaceAll(AppRoutes::onboarding());
    // Comes after dismissAll(), which would otherwise take this snackbar away too. Since the shell
    // may be gone by now, only locals and static members are used from here.
    if (!told) prompts.showSnackbar(kInstallLostText, kInstallLostSnackbarMs);
}

void MainShellState::checkInSaved(qint64 observationId)
{
    spawn(_stampResetContext(observationId), "reset-context");
}

QCoro::Task<> MainShellState::_stampResetContext(std::int64_t observationId)
{
    // Taken before the first suspension, so a closeVoice() right after the save cannot clear it. A
    // second save finds nothing and stamps nothing.
    auto handoff = std::exchange(_pendingHandoff, std::nullopt);
    if (!handoff) co_return;
    HealthItemsRepository repository = _repository;
    co_await repository.setResetContext(observationId, handoff->exerciseId, handoff->completedAtUtcText());
}

// Runs for local edits and also for restored entries, because _pullRestores() notifies the same
// bus. The three tasks are independent, and a failed sync does not hold back the reminders.
void MainShellState::_onLogChanged()
{
    spawnRequest(_deps.services.requestSync(), "sync");
    spawnRequest(_deps.services.requestUpload(), "voice-upload");
    spawn(_onLogChangedAsync(), "reminders");
}

QCoro::Task<> MainShellState::_onLogChangedAsync()
{
    QPointer<MainShellState> self(this);
    auto reschedule = _deps.rescheduleReminders;
    // A change can arrive before the policy exists. Waiting here lets it still reschedule, while
    // after a failed boot the policy is null and the step is skipped.
    co_await notificationBoot();
    if (!self) co_return;
    // The local pointer keeps the policy alive if the shell closes during the reschedule.
    auto policy = _policy;
    if (policy) co_await reschedule(policy);
}

// Restored clips matter only as material for a first enrollment. Once that exists the slot
// disconnects itself; until then each restore signal starts another attempt.
void MainShellState::_onClipsRestored()
{
    if (_deps.gateEnrolled()) {
        disconnect(_restoredConnection);
        return;
    }
    spawn(_enrollSpeakerIfNeeded(), "speaker-gate");
}

void MainShellState::_onInterventionNotificationTap()
{
    if (!_deps.taps || !_deps.taps->value()) return;
    // Taking the tap empties the notifier, so it is handled once. During a check-in there is room
    // for one: a later tap replaces the one already waiting.
    auto tap = _deps.taps->take();
    if (_recording) {
        _pendingTap = tap;
        return;
    }
    spawn(_openInterventionDestination(*tap), "notification-tap");
}

QCoro::Task<> MainShellState::_openInterventionDestination(InterventionNotificationTap tap)
{
    QPointer<MainShellState> self(this);
    if (_disposed) co_return;
    auto push = _deps.push;
    HealthItemsRepository repository = _repository;
    std::optional<ResetExercise> exercise;
    if (tap.resetExerciseId) exercise = resetById(*tap.resetExerciseId);
    // The reset opens only if the tap asks for it, the id is known and the exercise is available.
    // In other cases the page of the observation opens, so a tap with an outdated id still leads
    // somewhere.
    if (tap.startReset && exercise && exercise->available) {
        const QVariant result = co_await push(resetPageFor(*exercise),
                                              {{QStringLiteral("exerciseId"), exercise->id}});
        const auto handoff = ResetHandoff::fromVariant(result);
        // The push ends when the page closes. Without a hand-over the reset was not finished, so
        // the intervention keeps its status and no check-in follows.
        if (!handoff) co_return;
        // Uses the copied repository, so the completion is stored even if the shell has closed;
        // only the follow-up check-in needs the shell.
        co_await repository.setInterventionActionStatus(tap.observationId, QStringLiteral("completed"));
        if (self) self->onRecordAfterReset(*handoff);
        co_return;
    }
    co_await push(QStringLiteral("LogSnapshotPage"), {{QStringLiteral("observationId"), QVariant::fromValue<qint64>(tap.observationId)}});
}

void MainShellState::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        // Any state other than active counts, including a window that merely lost focus. Several
        // such states in a row still give one "foreground" event on return.
        _wasInBackground = true;
        return;
    }
    // The first activation after start is the cold launch, already reported.
    if (!std::exchange(_wasInBackground, false)) return;
    _deps.services.touchAnalyticsSession();
    _deps.services.track(QStringLiteral("app_open"), Json{{"source", "foreground"}}, AnalyticsTier::engagement);
    // Last, so that the event just tracked is part of what is flushed.
    _deps.services.flushAnalytics();
}

void MainShellState::_bootstrap()
{
    spawn(_loadCoachmark(), "coachmark");
    // The closure owns copies of the deps and the repository and lives in the parameter of
    // _storeChore, so it stays valid for the whole run even when the shell closes.
    spawn(_storeChore([d = _deps, repository = _repository] { return d.runBackfill(repository); }, "⚠️", "interventions",
                      QStringLiteral("recent check-ins not qualified: ")),
          "intervention-backfill");
    spawn(_deps.repairCheckIns(_repository), "checkin-repair");
    spawn(_deps.deleteLegacyModelArtifacts(), "legacy-models");
    spawnRequest(_deps.services.requestSync(), "sync");
    spawn(_storeChore(_deps.services.runFramesRepushIfNeeded, "☁️", "sync", QStringLiteral("frames re-push skipped: ")), "frames-repush");
    spawn(_pullRestores(), "restore");
    spawnRequest(_deps.services.requestUpload(), "voice-upload");
    spawnRequest(_deps.services.requestDownload(), "voice-download");
    spawn(_enrollSpeakerIfNeeded(), "speaker-gate");
    spawn(_pruneOldAudio(), "retention");
}

QCoro::Task<> MainShellState::_storeChore(std::function<QCoro::Task<>()> chore, const char *emoji, const char *tag, QString failure)
{
    // Copied for the log call in the handler, which may run after the shell has gone.
    MainShellDeps d = _deps;
    try {
        co_await chore();
    } catch (...) {
        // A store that cannot be read or written (damaged, full) is no crash: the next start tries again.
        if (!isStoreError(std::current_exception())) throw;
        d.print(LogLevel::warning, emoji, tag, failure + errorText(std::current_exception()));
    }
}

QCoro::Task<> MainShellState::_pullRestores()
{
    QPointer<MainShellState> self(this);
    auto pull = _deps.services.pullNewRestores;
    const std::int64_t restored = co_await pull();
    // The notification makes the pages reload and also starts a sync, an upload and a reschedule
    // through _onLogChanged(), so it is kept for restores that brought something.
    if (restored > 0 && self && !_disposed) _changeBus->notify();
}

QCoro::Task<> MainShellState::_loadCoachmark()
{
    QPointer<MainShellState> self(this);
    try {
        auto pending = _deps.isCoachmarkPending;
        const bool isPending = co_await pending();
        if (!self || _disposed) co_return;
        // Notices left for Today wait until the coach mark is dismissed, so none covers it.
        if (!isPending) {
            UiPrompts::instance().homeOpened();
            co_return;
        }
        // The shell may close during these 600 ms, hence the second test before the mark is shown.
        co_await TimerSource::current().sleep(kCoachmarkDelay);
        if (!self || _disposed) co_return;
        _coachmarkShown = true;
        Q_EMIT changed();
    } catch (...) {
        // No coach mark.
        if (self && !_disposed) UiPrompts::instance().homeOpened();
    }
}

void MainShellState::dismissCoachmark()
{
    spawn(_dismissCoachmark(), "coachmark");
}

QCoro::Task<> MainShellState::_dismissCoachmark()
{
    // The mark is hidden and the waiting prompts are released before the stored flag is cleared,
    // so slow storage does not hold up the page. No member is used after the co_await.
    _coachmarkShown = false;
    Q_EMIT changed();
    if (!_disposed) UiPrompts::instance().homeOpened();
    auto clear = _deps.clearCoachmarkPending;
    co_await clear();
}

QCoro::Task<> MainShellState::_enrollSpeakerIfNeeded()
{
    // The start-up chore and restored clips can both ask for a run. A request during a run is
    // dropped, not queued.
    if (_enrolling) co_return;
    _enrolling = true;
    QPointer<MainShellState> self(this);
    // Copies: the run goes on when the shell closes.
    MainShellDeps d = _deps;
    HealthItemsRepository repository = _repository;
    const auto gate = [&d](LogLevel level, const QString &message) { d.print(level, "🎙️", "speaker-gate", message); };
    try {
        co_await d.gateInit();
        if (d.gateEnrolled()) {
            // An enrolled gate is not enrolled again: its enrollment is migrated if needed, and
            // the voiceprint is pushed at each start, whatever the migration returned.
            const QStringList earliest = co_await repository.fetchEarliestClipPaths(kEarliestMigrationClips);
            if (co_await d.gateMigrate(earliest)) gate(LogLevel::info, QStringLiteral("✅ canonical enrollment migrated"));
            gate(LogLevel::info, QStringLiteral("already enrolled — skipping"));
            spawn(d.services.pushVoiceprint(), "profile-sync");
        } else {
            const QStringList earliest = co_await repository.fetchEarliestClipPaths(kEarliestEnrollClips);
            gate(LogLevel::info, QStringLiteral("not enrolled; trying %1 earliest clip(s)").arg(earliest.size()));
            // The emptiness test comes first, so the gate is never given an empty list. With 3
            // clips on the device all 3 are tried; with 50, the earliest 4.
            bool enrolled = !earliest.isEmpty() && co_await d.gateEnroll(earliest);
            if (!enrolled) {
                const QStringList recent = co_await repository.fetchRecentClipPaths();
                gate(LogLevel::info, QStringLiteral("earliest failed; trying %1 recent clip(s)").arg(recent.size()));
                enrolled = !recent.isEmpty() && co_await d.gateEnroll(recent);
            }
            gate(LogLevel::info, enrolled ? QStringLiteral("✅ ENROLLED (voiceprint saved)")
                                          : QStringLiteral("❌ no usable clips on device — will enroll from the Live session mic instead"));
            if (enrolled) {
                // Marked before the voiceprint is pushed. A fresh enrollment thus counts as
                // canonical by the time the profile sync starts.
                co_await d.gateMarkCanonical();
                spawn(d.services.pushVoiceprint(), "profile-sync");
            }
            co_await d.gateUnload();
        }
    } catch (...) {
        gate(LogLevel::warning, QStringLiteral("enroll error: ") + errorText(std::current_exception()) + QStringLiteral("\n(no stack trace)"));
    }
    // Also reached after an error, so clips restored later can start another attempt.
    if (self) self->_enrolling = false;
}

QCoro::Task<> MainShellState::_pruneOldAudio()
{
    MainShellDeps d = _deps;
    HealthItemsRepository repository = _repository;
    try {
        const auto retention = co_await d.retention();
        // No value means that clips are kept for good, so neither prune runs.
        if (!retention) co_return;
        const bool syncOn = co_await d.services.isSyncEnabled();
        // Days convert to milliseconds without loss: 180 days are 15,552,000,000 ms, more than a
        // 32-bit integer can hold.
        const std::chrono::milliseconds age = *retention;
        // With sync on, a clip not yet uploaded is spared however old it is, since this may be its
        // only copy. With sync off no upload is expected, so age alone decides.
        const std::int64_t pruned = syncOn ? co_await repository.pruneUploadedClipsOlderThan(age)
                                           : co_await repository.pruneAllClipsOlderThan(age);
        if (pruned > 0)
            d.print(LogLevel::info, "🎧", "retention", QStringLiteral("pruned %1 clip(s) older than %2d (sync %3)")
                        .arg(pruned)
                        .arg(retention->count())
                        .arg(syncOn ? QStringLiteral("on") : QStringLiteral("off")));
    } catch (...) {
        d.print(LogLevel::warning, "🎧", "retention", QStringLiteral("prune skipped: ") + errorText(std::current_exception()));
    }
}
