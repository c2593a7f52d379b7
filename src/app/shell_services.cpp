// SPDX-License-Identifier: MIT
#include "app/shell_services.h"

#include "data/sync_outbox.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"

namespace {
// Not owned. Null means that `current()` builds the defaults.
const ShellServices *overrideServices = nullptr;
}

// Builds a new set of closures on each call. The services are looked up when a closure runs, not
// here; the exception is the restored-clips counter, whose address is taken at once.
ShellServices ShellServices::defaults()
{
    ShellServices s;
    s.requestSync = [] { return SyncEngine::instance().requestSync(); };
    s.runFramesRepushIfNeeded = [] { return SyncEngine::instance().runFramesRepushIfNeeded(); };
    s.setSyncEnabled = [](bool on) { return SyncEngine::instance().setEnabled(on); };
    s.isSyncEnabled = [] { return SyncState::isEnabled(); };
    s.outboxCount = [] { return SyncOutbox::count(); };
    s.requestUpload = [] { return VoiceUploadEngineStandIn::requestUpload(); };
    s.requestDownload = [] { return VoiceDownloadEngineStandIn::requestDownload(); };
    s.pullNewRestores = [] { return RestoreServiceStandIn::pullNew(); };
    s.pushVoiceprint = [] { return ProfileSyncServiceStandIn::pushVoiceprint(); };
    s.isAutoUpdateEnabled = [] { return AutoUpdateSwitchStandIn::isEnabled(); };
    s.setAutoUpdateEnabled = [](bool on) { return AutoUpdateSwitchStandIn::setEnabled(on); };
    s.deleteAccount = [] { return AccountDeletionServiceStandIn::deleteAccount(); };
    s.track = [](const QString &event, Json props, AnalyticsTier tier) {
        AnalyticsService::instance().track(event, std::move(props), tier);
    };
    s.touchAnalyticsSession = [] { AnalyticsSessionStandIn::touchSession(); };
    s.flushAnalytics = [] { AnalyticsSessionStandIn::flush(); };
    // The counter is a function-local static, so the pointer stays good while the app runs and
    // every default set shares the same counter.
    s.restoredCount = &VoiceDownloadEngineStandIn::restoredCount();
    return s;
}

// Returns a copy, so a set taken earlier does not follow a later change of override.
ShellServices ShellServices::current()
{
    return overrideServices ? *overrideServices : defaults();
}

// The caller keeps `services` alive until it passes null or another set; only the pointer is
// stored.
void ShellServices::setOverrideForTest(const ShellServices *services)
{
    overrideServices = services;
}
