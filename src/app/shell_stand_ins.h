// SPDX-License-Identifier: MIT
// Stand-ins for the engines and pages the main shell and the settings page call before they
// exist. Each keeps the real entry point's name and shape and only logs (or keeps a value in
// memory). When an engine lands, `ShellServices::defaults()` calls the real one and its
// stand-in here goes.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

#include "resets/reset_handoff.h"

enum class AccountDeletionOutcome { success, network, unauthorized, server };

struct VoiceUploadEngineStandIn {
    static QCoro::Task<> requestUpload();
};

// The restored-clips counter the shell watches.
class RestoredClipsCounter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    std::int64_t value() const { return _value; }
    void set(std::int64_t value)
    {
        _value = value;
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();

private:
    std::int64_t _value = 0;
};

struct VoiceDownloadEngineStandIn {
    static QCoro::Task<> requestDownload();
    static RestoredClipsCounter &restoredCount();
};

struct RestoreServiceStandIn {
    // How many check-ins were restored.
    static QCoro::Task<std::int64_t> pullNew();
};

struct ProfileSyncServiceStandIn {
    static QCoro::Task<> pushVoiceprint();
};

struct AccountDeletionServiceStandIn {
    static QCoro::Task<AccountDeletionOutcome> deleteAccount();
};

struct AutoUpdateSwitchStandIn {
    static QCoro::Task<bool> isEnabled();
    static QCoro::Task<> setEnabled(bool enabled);
};

struct AnalyticsSessionStandIn {
    static void touchSession();
    static void flush();
};
