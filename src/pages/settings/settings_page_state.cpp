// SPDX-License-Identifier: MIT
#include "pages/settings/settings_page_state.h"

#include "ui/app_routes.h"
#include "data/health_items_repository.h"
#include "services/voice/audio_recording_service.h"
#include "services/clips/audio_retention_settings.h"
#include "ui/navigator.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QPointer>

namespace {
constexpr int kSyncedSnackbarMs = 2000;
// Not owned: the test must keep the object alive until it sets another pointer or null.
const SettingsPageDeps *overrideDeps = nullptr;

// Adds a plain "s" for every count but 1: "1 voice clip", "2 voice clips", "0 observations". It
// suits only nouns with a regular plural.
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
    // The settings object is a local of the coroutine, so it lives until the awaited read is done.
    d.getRetention = []() -> QCoro::Task<std::optional<std::chrono::days>> {
        AudioRetentionSettings settings;
        co_return co_await settings.get();
    };
    d.setRetention = [](std::optional<std::chrono::seconds> retention) -> QCoro::Task<> {
        AudioRetentionSettings settings;
        co_await settings.set(retention);
    };
    d.listInputDevices = []() -> QCoro::Task<std::vector<MicDevice>> {
        // The recorder exists only for this listing: the devices are held in a local, the service
        // is disposed, and then the list is returned.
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

// Returns a copy, which each page keeps, so changing the override affects only pages created
// later.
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

// Counts of zero or less are left out: 3 and 1 give "3 observations, 1 voice clip pending.", 0 and
// 2 give "2 voice clips pending." _syncNow replaces the closing "pending.", so the two must change
// together.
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

// The order is a contract with retentionIndex and pickRetentionIndex: the entries of
// kRetentionDays come first and "Keep all" last, at index 3. Another day count in the array means
// changing the fixed 3 in both.
QStringList SettingsPageState::retentionLabels() const
{
    QStringList labels;
    for (int days : kRetentionDays) labels << _retentionLabel(days);
    labels << _retentionLabel(std::nullopt);
    return labels;
}

int SettingsPageState::retentionIndex() const
{
    // No stored limit means that clips are kept, which is the last label.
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

// Index 0 is the system default, so the device at position 1 in the list is at 2 here. A
// remembered microphone that is not in the current list also shows as 0, while _selectedDeviceId
// keeps its id.
int SettingsPageState::micIndex() const
{
    if (!_selectedDeviceId) return 0;
    for (std::size_t i = 0; i < _inputDevices.size(); ++i)
        if (_inputDevices[i].id == *_selectedDeviceId) return int(i) + 1;
    return 0;
}

// Reads everything into locals and applies it in one change, so a read that throws leaves the page
// as it was. Apart from the microphone list, exceptions go on to the caller, and _toggleSync
// relies on that to notice a failed re-read.
QCoro::Task<> SettingsPageState::_refresh()
{
    QPointer<SettingsPageState> self(this);
    // The copied dependencies keep the callables usable across the awaits, even if the page is
    // destroyed in between.
    SettingsPageDeps d = _deps;
    const bool syncOn = co_await d.services.isSyncEnabled();
    const std::int64_t observations = co_await d.services.outboxCount();
    const std::int64_t clips = co_await d.countPendingVoiceUploads();
    const auto retention = co_await d.getRetention();
    const bool autoUpdate = co_await d.services.isAutoUpdateEnabled();
    // A failed listing leaves this empty and the other settings still load; the drop-down then
    // offers just the system default.
    std::vector<MicDevice> devices;
    try {
        devices = co_await d.listInputDevices();
    } catch (const std::exception &e) {
        logWarning("⚙️", "settings", QStringLiteral("could not list microphones: %1").arg(QString::fromUtf8(e.what())));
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

// Shows the new position at once, then stores it. On success a full refresh follows, which also
// renews the pending counts; on failure the page is brought back to the stored value and a message
// is shown.
QCoro::Task<> SettingsPageState::_toggleSync(bool enabled)
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    const bool before = _syncEnabled;
    _syncEnabled = enabled;
    Q_EMIT changed();
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the recovery below has to await.
    std::exception_ptr failure;
    try {
        co_await d.services.setSyncEnabled(enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (self) co_await self->_refresh();
        co_return;
    }
    logWarning("⚙️", "settings", QStringLiteral("cloud sync switch failed: %1").arg(QString::fromStdString(describeError(failure))));
    if (!self) co_return;
    // Show what is stored: the switch itself may have been written before a later step failed.
    bool reread = true;
    try {
        co_await _refresh();
    } catch (const std::exception &e) {
        reread = false;
        logWarning("⚙️", "settings", QStringLiteral("could not re-read the settings: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    // Without a re-read the position from before the switch is the best known value. The message
    // then follows from the result: turning sync on and finding it on gives kSyncFailure, finding
    // it off gives kSyncSwitchFailure.
    if (!reread) {
        _syncEnabled = before;
        Q_EMIT changed();
    }
    // Stored but a later step failed: the switch is on, the first sync is what failed.
    UiPrompts::instance().showSnackbar(_syncEnabled == enabled ? kSyncFailure : kSyncSwitchFailure);
}

// Takes the callable by value so that it lives as long as the coroutine. An empty result means the
// read failed, not that the switch is off, and lets the caller fall back with value_or.
QCoro::Task<std::optional<bool>> SettingsPageState::_readStored(std::function<QCoro::Task<bool>()> read)
{
    try {
        co_return co_await read();
    } catch (const std::exception &e) {
        logWarning("⚙️", "settings", QStringLiteral("could not read the stored switch: %1").arg(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

void SettingsPageState::syncNow()
{
    if (_syncing) return;
    spawn(_syncNow(), "settings");
}

QCoro::Task<> SettingsPageState::_syncNow()
{
    // Checked here as well, so a direct call cannot start a second run while one is active. The
    // flag is set before the first await, which leaves no gap between check and set.
    if (_syncing) co_return;
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    _syncing = true;
    Q_EMIT changed();
    // Stays empty if any step throws, which separates a failed run from one that ended with
    // nothing pending.
    std::optional<std::pair<std::int64_t, std::int64_t>> counts;
    try {
        co_await d.services.requestSync();
        co_await d.services.requestUpload();
        co_await d.services.requestSync();
        // Counted after the upload and both sync requests, so the numbers are what this run left
        // behind.
        const std::int64_t observations = co_await d.services.outboxCount();
        const std::int64_t clips = co_await d.countPendingVoiceUploads();
        counts = {observations, clips};
    } catch (const std::exception &e) {
        logWarning("⚙️", "settings", QStringLiteral("sync now failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    _syncing = false;
    // After a failure the earlier counts stay on the page, but _syncing is cleared either way so
    // the action can be used again.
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
        // Turns "2 observations pending." into "2 observations will retry."
        text.replace(QStringLiteral("pending."), QStringLiteral("will retry."));
        UiPrompts::instance().showSnackbar(text, kSyncedSnackbarMs);
    }
}

void SettingsPageState::pickRetentionIndex(int index)
{
    // Also turns away -1, which retentionIndex reports for a stored count outside the offered
    // choices.
    if (index < 0 || index > 3) return;
    pickRetention(index == 3 ? std::nullopt : std::optional<int>(kRetentionDays[index]));
}

void SettingsPageState::pickRetention(std::optional<int> days)
{
    spawn(_pickRetention(days), "settings");
}

// Shows the choice at once and marks it busy until storing and pruning are both done. The choice
// is stored first, so clips are never pruned for a limit that could not be saved.
QCoro::Task<> SettingsPageState::_pickRetention(std::optional<int> days)
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    const std::optional<int> before = _retention;
    _retention = days;
    _retentionBusy = true;
    Q_EMIT changed();
    bool failed = false;
    try {
        co_await d.setRetention(days ? std::optional<std::chrono::seconds>(std::chrono::days(*days)) : std::nullopt);
        // "Keep all" has no age and prunes nothing.
        if (days) {
            const std::chrono::milliseconds age = std::chrono::days(*days);
            // The stored sync switch is asked here instead of _syncEnabled, which may be out of
            // date. It selects between pruning uploaded clips and pruning all clips, with the same
            // age in both cases: 30 days would be 2 592 000 000 ms.
            if (co_await d.services.isSyncEnabled())
                co_await d.pruneUploadedClipsOlderThan(age);
            else
                co_await d.pruneAllClipsOlderThan(age);
        }
    } catch (const std::exception &e) {
        failed = true;
        logWarning("⚙️", "settings", QStringLiteral("retention change failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    if (failed) {
        // Show what is stored: the choice may have been written before the pruning failed.
        std::optional<std::optional<int>> stored;
        try {
            const auto retention = co_await d.getRetention();
            // Two levels of optional are at work: an empty outer one means the read failed, an
            // empty inner one means "Keep all" is stored. A stored "Keep all" therefore wins over
            // the earlier value in value_or below.
            stored = retention ? std::optional<int>(int(retention->count())) : std::nullopt;
        } catch (const std::exception &e) {
            logWarning("⚙️", "settings", QStringLiteral("could not read the stored retention: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!self) co_return;
        _retention = stored.value_or(before);
    }
    // Cleared on success and failure alike; otherwise the page would remain busy.
    _retentionBusy = false;
    Q_EMIT changed();
    if (failed) UiPrompts::instance().showSnackbar(kRetentionFailure);
}

void SettingsPageState::pickMicIndex(int index)
{
    // Index 0 and anything out of range become an empty id, which selects the system default.
    // Index 2 picks _inputDevices[1], the reverse of micIndex.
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

// The id is looked up before the first await, while the page is known to exist. An empty id or one
// no longer in the list leaves the device empty, and that is stored as the system default.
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
    // Copied out of the page so the callable stays alive while its task is awaited.
    auto setDevice = _deps.setInputDevice;
    bool failed = false;
    try {
        co_await setDevice(device);
    } catch (const std::exception &e) {
        failed = true;
        logWarning("⚙️", "settings", QStringLiteral("microphone choice failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    // Changed only after the choice was stored, unlike the switches, which move first and are put
    // back on failure.
    if (!failed) _selectedDeviceId = device ? std::optional<QString>(device->id) : std::nullopt;
    // Also after a failure: the drop-down goes back to the remembered microphone.
    Q_EMIT changed();
    if (failed) UiPrompts::instance().showSnackbar(kMicFailure);
}

void SettingsPageState::toggleAutoUpdate(bool enabled)
{
    spawn(_toggleAutoUpdate(enabled), "settings");
}

// Moves the switch first and stores it afterwards. Success needs no further update; after a
// failure the stored value is read again, since the write may have taken effect before the error.
QCoro::Task<> SettingsPageState::_toggleAutoUpdate(bool enabled)
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    const bool before = _autoUpdate;
    _autoUpdate = enabled;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await d.services.setAutoUpdateEnabled(enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logWarning("⚙️", "settings", QStringLiteral("automatic updates switch failed: %1").arg(QString::fromStdString(describeError(failure))));
    if (!self) co_return;
    // Awaited outside the catch block, as in _toggleSync. If this read fails too, the position
    // from before the click is restored.
    const std::optional<bool> stored = co_await _readStored(d.services.isAutoUpdateEnabled);
    if (!self) co_return;
    _autoUpdate = stored.value_or(before);
    Q_EMIT changed();
    UiPrompts::instance().showSnackbar(kAutoUpdateFailure);
}

void SettingsPageState::deleteAccount()
{
    if (_deleting) return;
    spawn(_deleteAccount(), "settings");
}

// Asks for confirmation, deletes, and then either leaves for onboarding or makes the page usable
// again with a message.
QCoro::Task<> SettingsPageState::_deleteAccount()
{
    QPointer<SettingsPageState> self(this);
    SettingsPageDeps d = _deps;
    const bool yes = co_await UiPrompts::instance().confirm(ConfirmRequest{
        .title = kDeleteTitle, .body = kDeleteBody, .cancelText = QStringLiteral("Cancel"), .confirmText = QStringLiteral("Delete everything"), .destructive = true});
    // The flag is tested again because it is not set while the dialog is open: two calls could
    // both get past deleteAccount(), and the second confirmation must not start another deletion.
    if (!yes || !self || _deleting) co_return;
    _deleting = true;
    Q_EMIT changed();
    // Left empty by an exception; it then equals no outcome and ends in the general
    // kDeletionFailure message.
    std::optional<AccountDeletionOutcome> outcome;
    try {
        outcome = co_await d.services.deleteAccount();
    } catch (const std::exception &e) {
        logWarning("⚙️", "settings", QStringLiteral("account deletion failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // The data is gone whether or not this page is still shown: leave for the first-run flow.
    if (outcome == AccountDeletionOutcome::success) {
        // Goes through the local copy, because _deps may be gone with the page. _deleting stays
        // set, so no further deletion can start before the page is replaced.
        d.replaceAll(AppRoutes::onboarding());
        co_return;
    }
    if (!self) co_return;
    _deleting = false;
    Q_EMIT changed();
    UiPrompts::instance().showSnackbar(outcome == AccountDeletionOutcome::network ? kNetworkFailure
                                       : outcome == AccountDeletionOutcome::busy  ? kDeletionBusy
                                                                                  : kDeletionFailure);
}
