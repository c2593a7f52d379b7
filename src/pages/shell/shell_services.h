// SPDX-License-Identifier: MIT
// What the main shell and the settings page call on the cloud, update and usage-event
// engines, as one set of functions. `defaults()` binds the process-wide engines; tests pass
// fakes. Every task runs on the UI event loop.
#pragma once

#include "services/account/account_deletion_service.h"
#include "services/analytics/analytics_service.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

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

class ClipCountNotifier;

// Keeps `counter` at the notifier's total: it takes the current total now and every later change.
void followClipCount(RestoredClipsCounter &counter, ClipCountNotifier &notifier);

struct ShellServices {
    std::function<QCoro::Task<>()> requestSync;
    std::function<QCoro::Task<>()> runFramesRepushIfNeeded;
    std::function<QCoro::Task<>(bool)> setSyncEnabled;
    std::function<QCoro::Task<bool>()> isSyncEnabled;
    std::function<QCoro::Task<std::int64_t>()> outboxCount;
    std::function<QCoro::Task<>()> requestUpload;
    std::function<QCoro::Task<>()> requestDownload;
    std::function<QCoro::Task<std::int64_t>()> pullNewRestores;
    std::function<QCoro::Task<>()> pushVoiceprint;
    std::function<QCoro::Task<bool>()> isAutoUpdateEnabled;
    std::function<QCoro::Task<>(bool)> setAutoUpdateEnabled;
    std::function<QCoro::Task<AccountDeletionOutcome>()> deleteAccount;
    std::function<void(const QString &event, Json props, AnalyticsTier tier)> track;
    std::function<void()> touchAnalyticsSession;
    std::function<void()> flushAnalytics;
    // The restored-clips counter (its `changed` signal and current value).
    RestoredClipsCounter *restoredCount = nullptr;

    static ShellServices defaults();
    // What new shells and settings pages use: the override when a test set one, else defaults().
    static ShellServices current();
    static void setOverrideForTest(const ShellServices *services);
};
