// SPDX-License-Identifier: MIT
// The main shell: the three tabs, the one recorder, repository and change signal handed to
// the pages and the check-in overlay, notification taps, the start-up chores and the usage
// events of launches, foreground returns and tab changes. While it is open it watches for
// another process deleting the install under it (InstallPresence) and then hands over to the
// first-run onboarding, as the account deletion of Settings does. Loop-affine; the QML page shows
// `currentTab`, `recording` and `coachmarkVisible` and calls the actions.
#pragma once

#include "pages/shell/shell_services.h"
#include "resets/player/reset_handoff.h"
#include "data/health_items_repository.h"
#include "data/log_change_bus.h"
#include "services/notifications/intervention_notification_tap.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class AudioRecordingService;
class ReminderPolicy;

// Everything the shell calls besides the cloud engines; `defaults()` binds the real services.
struct MainShellDeps {
    ShellServices services;
    // The change signal handed to the pages and the overlay (the process's one by default).
    LogChangeBus *changeBus = nullptr;
    InterventionTapNotifier *taps = nullptr;
    // Initialises notifications, builds the policy and reschedules reminders.
    std::function<QCoro::Task<std::shared_ptr<ReminderPolicy>>(HealthItemsRepository)> bootNotifications;
    std::function<QCoro::Task<bool>(std::shared_ptr<ReminderPolicy>)> shouldShowPriming;
    std::function<QCoro::Task<>(std::shared_ptr<ReminderPolicy>)> rescheduleReminders;
    std::function<QCoro::Task<bool>(std::shared_ptr<ReminderPolicy>)> showPriming;
    std::function<QCoro::Task<bool>()> isCoachmarkPending;
    std::function<QCoro::Task<>()> clearCoachmarkPending;
    std::function<QCoro::Task<>(HealthItemsRepository)> runBackfill;
    // Completes or reports the check-ins an older build's interrupted save left incomplete.
    std::function<QCoro::Task<>(HealthItemsRepository)> repairCheckIns;
    std::function<QCoro::Task<>()> deleteLegacyModelArtifacts;
    // The speaker gate.
    std::function<QCoro::Task<>()> gateInit;
    std::function<bool()> gateEnrolled;
    std::function<QCoro::Task<bool>(QStringList)> gateMigrate;
    std::function<QCoro::Task<bool>(QStringList)> gateEnroll;
    std::function<QCoro::Task<>()> gateMarkCanonical;
    std::function<QCoro::Task<>()> gateUnload;
    // Clip retention: none keeps all.
    std::function<QCoro::Task<std::optional<std::chrono::days>>()> retention;
    // A page route and its result.
    std::function<QCoro::Task<QVariant>(QString page, QVariantMap properties)> push;
    // Every route closed and the page shown alone.
    std::function<void(const QString &page)> replaceAll;
    // Milliseconds on a monotonic clock, for the boot duration.
    std::function<qint64()> monotonicMs;
    // Log lines of the chores (logLine by default).
    std::function<void(LogLevel level, std::string_view emoji, std::string_view tag, const QString &message)> print;
    std::function<void()> disposeVad;

    static MainShellDeps defaults();
};

class MainShellState : public QObject, public QQmlParserStatus, public RecorderSource
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(bool coachmarkVisible READ coachmarkVisible NOTIFY changed)
    Q_PROPERTY(QObject *changeBus READ changeBus CONSTANT)

public:
    // Said when another process deleted the install under the window (unless the check-in that
    // was open already said so), as the first-run onboarding takes over.
    static inline const QString kInstallLostText =
        QStringLiteral("Your Velsa data was deleted outside this window, so Velsa is starting over.");
    static constexpr int kInstallLostSnackbarMs = 8000;

    explicit MainShellState(QObject *parent = nullptr);
    explicit MainShellState(MainShellDeps deps, QObject *parent = nullptr);
    ~MainShellState() override;

    void classBegin() override {}
    void componentComplete() override { open(); }

    bool loaded() const { return true; }
    QString currentTab() const { return _currentTab; }
    bool recording() const { return _recording; }
    bool coachmarkShown() const { return _coachmarkShown; }
    bool coachmarkVisible() const { return _coachmarkShown && !_recording && _currentTab == u"home"; }
    QObject *changeBus() const { return _changeBus; }
    LogChangeBus &bus() const { return *_changeBus; }
    HealthItemsRepository repository() const { return _repository; }
    const std::shared_ptr<AudioRecordingService> &recorder() const { return _recorder; }
    std::shared_ptr<AudioRecordingService> sharedRecorder() const override { return _recorder; }
    std::optional<ResetHandoff> pendingHandoff() const { return _pendingHandoff; }
    std::optional<InterventionNotificationTap> pendingTap() const { return _pendingTap; }

    // Subscriptions, the notification boot, "app_open" and the start-up chores. Once.
    void open();
    void dispose();

    Q_INVOKABLE void setTab(const QString &tab);
    // Opens the check-in overlay unless one is open.
    Q_INVOKABLE void onRecord();
    // The resets tab's check-in after a reset: the route result of a reset page.
    Q_INVOKABLE void onRecordAfterReset(const QVariant &handoff);
    void onRecordAfterReset(const ResetHandoff &handoff);
    // The overlay's close action.
    Q_INVOKABLE void closeVoice();
    // The overlay's saved action: starts stamping the pending hand-over, without waiting.
    Q_INVOKABLE void checkInSaved(qint64 observationId);
    Q_INVOKABLE void dismissCoachmark();
    // An application lifecycle change (the app's state signal).
    void onApplicationStateChanged(Qt::ApplicationState state);

    QCoro::Task<> _stampResetContext(std::int64_t observationId);
    QCoro::Task<> _openInterventionDestination(InterventionNotificationTap tap);
    QCoro::Task<> _enrollSpeakerIfNeeded();
    QCoro::Task<> _pruneOldAudio();
    // The boot chores, started in order without waiting.
    void _bootstrap();

    // "<500ms", "500-1500ms", "1.5-3s", ">3s".
    static QString bootBucket(std::int64_t elapsedMs);

    // Waits for the notification boot (tests and the log-change reschedule).
    QCoro::Task<> notificationBoot();

Q_SIGNALS:
    void changed();

private:
    void _onLogChanged();
    void _onClipsRestored();
    void _onInterventionNotificationTap();
    QCoro::Task<> _startNotificationBoot();
    QCoro::Task<> _bootNotifications();
    QCoro::Task<> _onLogChangedAsync();
    QCoro::Task<> _loadCoachmark();
    QCoro::Task<> _dismissCoachmark();
    QCoro::Task<> _pullRestores();
    // A start-up chore over the store: a store error is logged as `failure` and the error,
    // any other error is left to crash capture.
    QCoro::Task<> _storeChore(std::function<QCoro::Task<>()> chore, const char *emoji, const char *tag, QString failure);
    void _offerPriming(std::shared_ptr<ReminderPolicy> policy);
    // Another process deleted the install: once the check-in that is open has closed, the
    // first-run onboarding takes over.
    void _onInstallLost();
    void _leaveForOnboarding();

    MainShellDeps _deps;
    std::shared_ptr<AudioRecordingService> _recorder;
    HealthItemsRepository _repository;
    LogChangeBus *_changeBus;
    std::shared_ptr<ReminderPolicy> _policy;
    SharedRequest<void> _notificationBoot{true};
    bool _primingOffered = false;
    QString _currentTab = QStringLiteral("home");
    bool _recording = false;
    std::optional<InterventionNotificationTap> _pendingTap;
    std::optional<ResetHandoff> _pendingHandoff;
    bool _coachmarkShown = false;
    bool _enrolling = false;

    bool _opened = false;
    bool _disposed = false;
    bool _wasInBackground = false;
    bool _installLost = false;
    bool _leftForOnboarding = false;
    int _startToken = 0;
    QMetaObject::Connection _logConnection, _restoredConnection, _tapConnection, _lifecycleConnection, _lossConnection;
};
