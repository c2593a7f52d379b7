// SPDX-License-Identifier: MIT
// The settings page: cloud sync and what still waits to upload, "Sync now", how long clips
// stay, the microphone, automatic updates and account deletion. Every setting is stored by
// the part that owns it; this state only reads, shows and calls. A change shows at once; when
// storing it fails the page goes back to the stored value and says so in a snackbar. Busy flags
// always clear when their step ends. Loop-affine.
#pragma once

#include "pages/shell/shell_services.h"
#include "platform/audio/audio_capture.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Backs the settings page with a cached copy of the stored values, which its getters turn into
// labels, row numbers and enabled flags. The functions in the deps struct are its way to the
// owners of those values, so a test can replace them one by one or as a set. The page's actions
// come in pairs: a void method for QML or C++ callers, and a coroutine with the same name behind
// an underscore that can be awaited. Apart from the fixed retention labels, the properties share
// one changed signal, so a field must be written before that signal goes out.
struct SettingsPageDeps {
    ShellServices services;
    std::function<QCoro::Task<std::int64_t>()> countPendingVoiceUploads;
    // The shell's start-up prune chooses between the same two operations: this one while sync is
    // on, so clips still waiting to upload stay, and the next one while sync is off.
    std::function<QCoro::Task<std::int64_t>(std::chrono::milliseconds)> pruneUploadedClipsOlderThan;
    std::function<QCoro::Task<std::int64_t>(std::chrono::milliseconds)> pruneAllClipsOlderThan;
    std::function<QCoro::Task<std::optional<std::chrono::days>>()> getRetention;
    // Takes seconds although getRetention gives days; days convert to seconds without loss, so 180
    // days becomes 15,552,000 seconds. No value keeps all clips.
    std::function<QCoro::Task<>(std::optional<std::chrono::seconds>)> setRetention;
    std::function<QCoro::Task<std::vector<MicDevice>>()> listInputDevices;
    std::function<QCoro::Task<std::optional<MicDevice>>()> selectedInputDevice;
    std::function<QCoro::Task<>(std::optional<MicDevice>)> setInputDevice;
    std::function<void(const QString &page)> replaceAll;

    static SettingsPageDeps defaults();
    // What new pages use: the override when a test set one, else defaults().
    static SettingsPageDeps current();
    static void setOverrideForTest(const SettingsPageDeps *deps);
};

// QML creates the object through the constructor without deps and calls componentComplete once the
// bindings are set. Other code can pass its own deps through the second constructor.
class SettingsPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(bool syncNowEnabled READ syncNowEnabled NOTIFY changed)
    Q_PROPERTY(QString pendingSummary READ pendingSummary NOTIFY changed)
    Q_PROPERTY(QStringList retentionLabels READ retentionLabels CONSTANT)
    Q_PROPERTY(int retentionIndex READ retentionIndex NOTIFY changed)
    Q_PROPERTY(QString retentionText READ retentionText NOTIFY changed)
    Q_PROPERTY(bool retentionBusy READ retentionBusy NOTIFY changed)
    Q_PROPERTY(bool hasInputDevices READ hasInputDevices NOTIFY changed)
    Q_PROPERTY(QStringList micLabels READ micLabels NOTIFY changed)
    Q_PROPERTY(int micIndex READ micIndex NOTIFY changed)
    Q_PROPERTY(bool autoUpdate READ autoUpdate NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)

public:
    static inline const QString kDeleteTitle = QStringLiteral("Delete your account?");
    static inline const QString kDeleteBody =
        QStringLiteral("This permanently deletes your account, every check-in, and every recording — on this device and from the cloud."
                       "\n\nThis cannot be undone, and nothing can be restored afterwards.");
    // This text and the two other deletion failures below say that nothing was deleted, so they
    // fit only a failure that came before anything was removed.
    static inline const QString kNetworkFailure =
        QStringLiteral("Could not reach the server. Nothing was deleted — check your connection and try again.");
    static inline const QString kDeletionFailure = QStringLiteral("Deletion failed. Nothing was deleted. Please try again.");
    static inline const QString kDeletionBusy =
        QStringLiteral("Another Velsa process is busy. Nothing was deleted — try again when it has finished.");
    static inline const QString kSyncFailure = QStringLiteral("Sync failed. Please try again.");
    static inline const QString kRetentionFailure = QStringLiteral("Could not change how long clips are kept. Please try again.");
    static inline const QString kSyncSwitchFailure = QStringLiteral("Could not change cloud sync. Please try again.");
    static inline const QString kAutoUpdateFailure = QStringLiteral("Could not change automatic updates. Please try again.");
    static inline const QString kMicFailure = QStringLiteral("Could not change the microphone. Please try again.");
    // The position here is the row in the picker: 0 is 90 days, 1 is 180, 2 is 365. Row 3 has no
    // entry in this array, so it must be handled before indexing.
    static constexpr int kRetentionDays[] = {90, 180, 365};

    explicit SettingsPageState(QObject *parent = nullptr);
    explicit SettingsPageState(SettingsPageDeps deps, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return _loading; }
    bool loaded() const { return !_loading; }
    bool syncEnabled() const { return _syncEnabled; }
    bool syncing() const { return _syncing; }
    // Depends on two fields, so a change to either one must be followed by changed, or the button
    // keeps its old state.
    bool syncNowEnabled() const { return _syncEnabled && !_syncing; }
    // Built again from both counts on each read; update the two together before emitting, so no
    // mixed summary is shown.
    QString pendingSummary() const { return _pendingSummary(_pendingObservations, _pendingClips); }
    QStringList retentionLabels() const;
    int retentionIndex() const;
    QString retentionText() const { return _retentionLabel(_retention); }
    bool retentionBusy() const { return _retentionBusy; }
    // Asks about listed devices only. The "System default" row is no device, so micLabels can have
    // a row while this is false.
    bool hasInputDevices() const { return !_inputDevices.empty(); }
    QStringList micLabels() const;
    // Row 0 is taken by the default, so the device at position k of the list sits in row k + 1:
    // the first device is row 1.
    int micIndex() const;
    bool autoUpdate() const { return _autoUpdate; }
    bool deleting() const { return _deleting; }

    Q_INVOKABLE void toggleSync(bool enabled);
    Q_INVOKABLE void syncNow();
    // Index into retentionLabels: 0..2 a number of days, 3 "Keep all".
    Q_INVOKABLE void pickRetentionIndex(int index);
    void pickRetention(std::optional<int> days);
    // Index into micLabels: 0 "System default", then the listed devices.
    Q_INVOKABLE void pickMicIndex(int index);
    void pickMic(const QString &value);
    Q_INVOKABLE void toggleAutoUpdate(bool enabled);
    Q_INVOKABLE void deleteAccount();

    static QString _pendingSummary(std::int64_t observations, std::int64_t clips);
    static QString _retentionLabel(std::optional<int> days);

    QCoro::Task<> _refresh();
    QCoro::Task<> _toggleSync(bool enabled);
    QCoro::Task<> _syncNow();
    QCoro::Task<> _pickRetention(std::optional<int> days);
    // Takes the string by value, unlike pickMic: a reference parameter of a coroutine could dangle
    // after its first suspension.
    QCoro::Task<> _pickMic(QString value);
    QCoro::Task<> _toggleAutoUpdate(bool enabled);
    QCoro::Task<> _deleteAccount();
    // A stored switch, or none when it cannot be read (logged).
    static QCoro::Task<std::optional<bool>> _readStored(std::function<QCoro::Task<bool>()> read);

Q_SIGNALS:
    // QML evaluates the bindings of all properties that name this signal again, whichever field
    // was changed.
    void changed();

private:
    SettingsPageDeps _deps;
    // Starts true, so the page counts as not loaded while the fields below still hold their
    // initial values.
    bool _loading = true;
    bool _syncEnabled = false;
    std::int64_t _pendingObservations = 0;
    std::int64_t _pendingClips = 0;
    bool _syncing = false;
    std::vector<MicDevice> _inputDevices;
    std::optional<QString> _selectedDeviceId;
    // Shown until the stored value is read; 180 is one of kRetentionDays, so the picker has a
    // matching row from the start.
    std::optional<int> _retention = 180;
    bool _retentionBusy = false;
    bool _autoUpdate = true;
    bool _deleting = false;
};
