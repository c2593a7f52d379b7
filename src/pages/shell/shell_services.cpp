// SPDX-License-Identifier: MIT
#include "pages/shell/shell_services.h"

#include "data/sync_outbox.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "services/update/auto_update_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QPointer>

#include <exception>
#include <memory>

namespace {
// Builds the table of functions through which the shell reaches the sync, update, account and
// analytics engines. `current()` copies the override when one is set and otherwise binds a new
// table with `defaults()`. The bound functions look their engine up when called, not when the
// table is built. The restored-clips counter differs: it is one process-wide object that tables
// from `defaults()` point to, and building a table is what moves it to a replaced download engine.
// The override is a plain pointer, so its owner must keep it alive until it is replaced or cleared
// with null.
const ShellServices *overrideServices = nullptr;

QCoro::Task<std::int64_t> pullNewKeepingService()
{
    // The service lives until its pull has ended.
    const auto service = std::make_shared<RestoreService>();
    co_return (co_await service->pullNew()).written;
}

QCoro::Task<AccountDeletionOutcome> deleteAccountOutcome()
{
    const AccountDeletionResult result = co_await AccountDeletionService::instance().deleteAccount();
    co_return result.outcome;
}

// `flushAnalytics` returns nothing its caller could await, so a failed flush ends here as a
// warning in the log.
QCoro::Task<> flushAnalyticsCaught()
{
    try {
        co_await AnalyticsService::instance().flush();
    } catch (const std::exception &e) {
        logWarning("📊", "analytics", QStringLiteral("flush failed: %1").arg(QString::fromUtf8(e.what())));
    }
}
} // namespace

void followClipCount(RestoredClipsCounter &counter, ClipCountNotifier &notifier)
{
    // `set` emits `changed` even for an equal value, so the comparison avoids a signal without a
    // change: a counter at 0 and a notifier at 5 give one signal, both at 5 give none.
    if (counter.value() != notifier.value()) counter.set(notifier.value());
    // With the counter as context object, Qt drops the connection when either side is destroyed,
    // so the captured reference is not used after its end.
    QObject::connect(&notifier, &ClipCountNotifier::changed, &counter, [&counter](int total) { counter.set(total); });
}

namespace {
// One counter for the process, following the download engine's notifier (a new one when the
// engine was replaced).
RestoredClipsCounter &restoredClipsCounter()
{
    static RestoredClipsCounter counter;
    static QPointer<ClipCountNotifier> source;
    ClipCountNotifier &notifier = VoiceDownloadEngine::instance().restoredCount();
    // `source` turns null when the followed notifier is destroyed, so a new notifier is followed
    // even if it sits at the old address.
    if (source != &notifier) {
        // A replaced notifier may still be alive; left connected, it would go on writing its own
        // totals into the counter.
        if (source) QObject::disconnect(source, nullptr, &counter, nullptr);
        source = &notifier;
        followClipCount(counter, notifier);
    }
    return counter;
}
} // namespace

ShellServices ShellServices::defaults()
{
    ShellServices s;
    s.requestSync = [] { return SyncEngine::instance().requestSync(); };
    s.runFramesRepushIfNeeded = [] { return SyncEngine::instance().runFramesRepushIfNeeded(); };
    s.setSyncEnabled = [](bool on) { return SyncEngine::instance().setEnabled(on); };
    s.isSyncEnabled = [] { return SyncState::isEnabled(); };
    s.outboxCount = [] { return SyncOutbox::count(); };
    s.requestUpload = [] { return VoiceUploadEngine::instance().requestUpload(); };
    s.requestDownload = [] { return VoiceDownloadEngine::instance().requestDownload(); };
    s.pullNewRestores = [] { return pullNewKeepingService(); };
    s.pushVoiceprint = [] { return ProfileSyncService::instance().pushVoiceprint(); };
    s.isAutoUpdateEnabled = [] { return AutoUpdateService::isEnabled(); };
    s.setAutoUpdateEnabled = [](bool on) { return AutoUpdateService::setEnabled(on); };
    s.deleteAccount = [] { return deleteAccountOutcome(); };
    s.track = [](const QString &event, Json props, AnalyticsTier tier) {
        AnalyticsService::instance().track(event, std::move(props), tier);
    };
    s.touchAnalyticsSession = [] { AnalyticsService::instance()._touchSession(); };
    s.flushAnalytics = [] { spawn(flushAnalyticsCaught(), "analytics flush"); };
    s.restoredCount = &restoredClipsCounter();
    return s;
}

ShellServices ShellServices::current()
{
    // The caller gets a copy, so setting or clearing the override later does not change tables
    // already handed out.
    return overrideServices ? *overrideServices : defaults();
}

void ShellServices::setOverrideForTest(const ShellServices *services)
{
    overrideServices = services;
}
