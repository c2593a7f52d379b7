// SPDX-License-Identifier: MIT
#include "pages/settings/settings_page_state.h"

#include "app/app_routes.h"
#include "data/health_items_repository.h"
#include "services/audio_recording_service.h"
#include "services/audio_retention_settings.h"
#include "ui/navigator.h"
#include "ui/ui_prompts.h"
#include "utils/async.h"
#include "utils/log.h"

#include <QPointer>

namespace {
constexpr int kSyncedSnackbarMs = 2000;
const SettingsPageDeps *overrideDeps = nullptr;

QString countedNoun(std::int64_t count, const char *noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(noun)).arg(count == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

SettingsPageDeps SettingsPageDeps::defaults()
{
    SettingsPageDeps d;
    d.services = ShellServices::current();
    d.countPendingVoiceUploads = [] { return HealthItemsRepository{}.countPendingVoiceUploads(); };
    d.pruneUploadedClipsOlderThan = [](std::chrono::milliseconds age) { return HealthItemsRepository{}.pruneUploadedClipsOlderThan(age); };
    d.pruneAllClipsOlderThan = [](std::chrono::milliseconds age) { return HealthItemsRepository{}.pruneAllClipsOlderThan(age); };
    d.getRetention = []() -> QCoro::Task<std::optional<std::chrono::days>> {
        AudioRetentionSettings settings;
        co_return co_await settings.get();
    };
    d.setRetention = [](std::optional<std::chrono::seconds> retention) -> QCoro::Task<> {
        AudioRetentionSettings settings;
        co_await settings.set(retention);
    };
    d.listInputDevices = []() -> QCoro::Task<std::vector<MicDevice>> {
        auto service = std::make_shared<AudioRecordingService>();
        auto devices = co_await service->listInputDevices();
        co_await service->dispose();
        co_return devices;
    };
    d.selectedInputDevice = [] { return AudioRecordingService::selectedInputDevice(); };
    d.setInputDevice = [](std::optional<MicDevice> device) { return AudioRecordingService::setInputDevice(std::move(device)); };
    d.replaceAll = [](const QString &page) { Navigator::instance().replaceAll(page); };
    return d;
}

SettingsPageDeps SettingsPageDeps::current()
{
    return overrideDeps ? *overrideDeps : defaults();
}

void SettingsPageDeps::setOverrideForTest(const SettingsPageDeps *deps)
{
    overrideDeps = deps;
}

SettingsPageState::SettingsPageState(QObject *parent) : SettingsPageState(SettingsPageDeps::current(), parent) {}

SettingsPageState::SettingsPageState(SettingsPageDeps deps, QObject *parent) : QObject(parent), _deps(std::move(deps)) {}

void SettingsPageState::componentComplete()
{
    spawn(_refresh(), "settings");
}

QString SettingsPageState::_pendingSummary(std::int64_t observations, std::int64_t clips)
{
    if (observations <= 0 && clips <= 0) return QStringLiteral("All synced.");
    QStringList parts;
    if (observations > 0) parts << countedNoun(observations, "observation");
    if (clips > 0) parts << countedNoun(clips, "voice clip");
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" pending.");
}

QString SettingsPageState::_retentionLabel(std::optional<int> days)
{
    return days ? QStringLiteral("%1 days").arg(*days) : QStringLiteral("Keep all");
}

QStringList SettingsPageState::retentionLabels() const
{
    QStringList labels;
    for (int days : kRetentionDays) labels << _retentionLabel(days);
    labels << _retentionLabel(std::nullopt);
    return labels;
}

int SettingsPageState::retentionIndex() const
{
    if (!_retention) return 3;
    for (int i = 0; i < 3; ++i)
        if (kRetentionDays[i] == *_retention) return i;
    return -1;  // another stored count: shown as its own text
}

QStringList SettingsPageState::micLabels() const
{
    QStringList labels{QStringLiteral("System default")};
    for (const MicDevice &d : _inputDevices) labels << d.label;
    return labels;
}

int SettingsPageState::micIndex() const
{
    if (!_selectedDeviceId) return 0;
    for (std::size_t i = 0; i < _inputDevices.size(); ++i)
        if (_inputDevices[i].id == *_selectedDeviceId) return int(i) + 1;
    return 0;
}

QCoro::Task<> SettingsPageState::_refresh()
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    const bool syncOn = co_await d.services.isSyncEnabled();
    const std::int64_t observations = co_await d.services.outboxCount();
    const std::int64_t clips = co_await d.countPendingVoiceUploads();
    const auto retention = co_await d.getRetention();
    const bool autoUpdate = co_await d.services.isAutoUpdateEnabled();
    std::vector<MicDevice> devices;
    try {
        devices = co_await d.listInputDevices();
    } catch (const std::exception &e) {
        logLine("⚙️", "settings", QStringLiteral("could not list microphones: %1").arg(QString::fromUtf8(e.what())));
    }
    const auto selected = co_await d.selectedInputDevice();
    if (!self) co_return;
    _syncEnabled = syncOn;
    _pendingObservations = observations;
    _pendingClips = clips;
    _retention = retention ? std::optional<int>(int(retention->count())) : std::nullopt;
    _autoUpdate = autoUpdate;
    _inputDevices = std::move(devices);
    _selectedDeviceId = selected ? std::optional<QString>(selected->id) : std::nullopt;
    _loading = false;
    Q_EMIT changed();
}

void SettingsPageState::toggleSync(bool enabled)
{
    spawn(_toggleSync(enabled), "settings");
}

QCoro::Task<> SettingsPageState::_toggleSync(bool enabled)
{
    QPointer<SettingsPageState> self(this);
    _syncEnabled = enabled;
    Q_EMIT changed();
    auto setEnabled = _deps.services.setSyncEnabled;
    co_await setEnabled(enabled);
    if (self) co_await self->_refresh();
}

void SettingsPageState::syncNow()
{
    if (_syncing) return;
    spawn(_syncNow(), "settings");
}

QCoro::Task<> SettingsPageState::_syncNow()
{
    if (_syncing) co_return;
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    _syncing = true;
    Q_EMIT changed();
    std::optional<std::pair<std::int64_t, std::int64_t>> counts;
    try {
        co_await d.services.requestSync();
        co_await d.services.requestUpload();
        co_await d.services.requestSync();
        const std::int64_t observations = co_await d.services.outboxCount();
        const std::int64_t clips = co_await d.countPendingVoiceUploads();
        counts = {observations, clips};
    } catch (const std::exception &e) {
        logLine("⚙️", "settings", QStringLiteral("sync now failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    _syncing = false;
    if (counts) {
        _pendingObservations = counts->first;
        _pendingClips = counts->second;
    }
    Q_EMIT changed();
    if (!counts) {
        UiPrompts::instance().showSnackbar(kSyncFailure);
    } else if (counts->first == 0 && counts->second == 0) {
        UiPrompts::instance().showSnackbar(QStringLiteral("Synced."), kSyncedSnackbarMs);
    } else {
        QString text = _pendingSummary(counts->first, counts->second);
        text.replace(QStringLiteral("pending."), QStringLiteral("will retry."));
        UiPrompts::instance().showSnackbar(text, kSyncedSnackbarMs);
    }
}

void SettingsPageState::pickRetentionIndex(int index)
{
    if (index < 0 || index > 3) return;
    pickRetention(index == 3 ? std::nullopt : std::optional<int>(kRetentionDays[index]));
}

void SettingsPageState::pickRetention(std::optional<int> days)
{
    spawn(_pickRetention(days), "settings");
}

QCoro::Task<> SettingsPageState::_pickRetention(std::optional<int> days)
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    _retention = days;
    _retentionBusy = true;
    Q_EMIT changed();
    bool failed = false;
    try {
        co_await d.setRetention(days ? std::optional<std::chrono::seconds>(std::chrono::days(*days)) : std::nullopt);
        if (days) {
            const std::chrono::milliseconds age = std::chrono::days(*days);
            if (co_await d.services.isSyncEnabled())
                co_await d.pruneUploadedClipsOlderThan(age);
            else
                co_await d.pruneAllClipsOlderThan(age);
        }
    } catch (const std::exception &e) {
        failed = true;
        logLine("⚙️", "settings", QStringLiteral("retention change failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    _retentionBusy = false;
    Q_EMIT changed();
    if (failed) UiPrompts::instance().showSnackbar(kRetentionFailure);
}

void SettingsPageState::pickMicIndex(int index)
{
    if (index <= 0 || index > int(_inputDevices.size())) {
        pickMic(QString());
        return;
    }
    pickMic(_inputDevices[std::size_t(index) - 1].id);
}

void SettingsPageState::pickMic(const QString &value)
{
    spawn(_pickMic(value), "settings");
}

QCoro::Task<> SettingsPageState::_pickMic(QString value)
{
    QPointer<SettingsPageState> self(this);
    std::optional<MicDevice> device;
    if (!value.isEmpty())
        for (const MicDevice &d : _inputDevices)
            if (d.id == value) {
                device = d;
                break;
            }
    auto setDevice = _deps.setInputDevice;
    co_await setDevice(device);
    if (!self) co_return;
    _selectedDeviceId = device ? std::optional<QString>(device->id) : std::nullopt;
    Q_EMIT changed();
}

void SettingsPageState::toggleAutoUpdate(bool enabled)
{
    spawn(_toggleAutoUpdate(enabled), "settings");
}

QCoro::Task<> SettingsPageState::_toggleAutoUpdate(bool enabled)
{
    _autoUpdate = enabled;
    Q_EMIT changed();
    auto setEnabled = _deps.services.setAutoUpdateEnabled;
    co_await setEnabled(enabled);
}

void SettingsPageState::deleteAccount()
{
    if (_deleting) return;
    spawn(_deleteAccount(), "settings");
}

QCoro::Task<> SettingsPageState::_deleteAccount()
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    const bool yes = co_await UiPrompts::instance().confirm(ConfirmRequest{
        .title = kDeleteTitle, .body = kDeleteBody, .cancelText = QStringLiteral("Cancel"),
        .confirmText = QStringLiteral("Delete everything"), .destructive = true});
    if (!yes || !self || _deleting) co_return;
    _deleting = true;
    Q_EMIT changed();
    std::optional<AccountDeletionOutcome> outcome;
    try {
        outcome = co_await d.services.deleteAccount();
    } catch (const std::exception &e) {
        logLine("⚙️", "settings", QStringLiteral("account deletion failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // The data is gone whether or not this page is still shown: leave for the first-run flow.
    if (outcome == AccountDeletionOutcome::success) {
        d.replaceAll(AppRoutes::onboarding());
        co_return;
    }
    if (!self) co_return;
    _deleting = false;
    Q_EMIT changed();
    UiPrompts::instance().showSnackbar(outcome == AccountDeletionOutcome::network ? kNetworkFailure : kDeletionFailure);
}
