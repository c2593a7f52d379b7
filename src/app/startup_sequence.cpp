// SPDX-License-Identifier: MIT
#include "app/startup_sequence.h"

#include "services/account/account_deletion_service.h"
#include "services/analytics/analytics_service.h"
#include "services/analytics/crash_capture.h"
#include "services/auth/auth_service.h"
#include "services/checkin/clip_folder_upkeep.h"
#include "services/identity/auth_token_store.h"
#include "services/cloud/cloud_config.h"
#include "services/host/desktop_session_bridge.h"
#include "services/host/mic_menu_bridge.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "services/sync/sync_engine.h"
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "services/update/auto_update_service.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "platform/host/host_channel_app_window.h"
#include "platform/host/host_channel_socket.h"
#include "utils/async/async.h"
#include "utils/diagnostics/memory_probe.h"

// Brings the services up in one fixed order and shows the window last. `defaultStartupSteps` binds
// each step to its service, and `runStartupBody` calls them, passing the same base address to
// those that talk to the server. Awaited steps hold back what follows, while spawned ones may
// still be running when the window opens.
QString serviceBaseAddress()
{
    return cloudApiBase();
}

// `steps` is held by reference across the awaits, so the caller must keep it alive until the task
// ends; `base` is the coroutine's own copy. An exception from a direct or awaited step ends the
// body, and the later steps, `startUi` included, do not run.
QCoro::Task<> runStartupBody(const StartupSteps &steps, QString base)
{
    steps.initBindings();
    steps.logMemory();
    steps.installMicMenuBridge();
    steps.installDesktopSessionBridge();
    // Spawned, so a slow or failing update check does not hold back the window.
    spawn(steps.initAutoUpdate(), "auto-update");
    steps.configureAuth(base);
    // Waits for the stored token, so analytics and sync are set up only after the load has
    // finished.
    co_await steps.loadAuthToken();
    co_await steps.initAnalytics(base);
    steps.configureSync(base, QString::fromLatin1(kSyncPlatform), QString::fromLatin1(kSyncAppVersion));
    spawn(steps.startConnectivityWatch(), "connectivity");
    steps.configureVoiceUpload(base);
    steps.configureVoiceDownload(base);
    steps.configureRestore(base);
    steps.configureProfileSync(base);
    steps.configureAccountDeletion(base);
    steps.installCrashCapture();
    co_await steps.tidyClipFolders();
    steps.warmUpBaselines();
    // Must stay last: by now the services are configured and the clip folders are tidied.
    steps.startUi();
}

// Only binds; no service is touched until the body calls a step. Instances are therefore looked up
// at call time, in the body's order.
StartupSteps defaultStartupSteps(std::function<void()> startUi, QDateTime processStart)
{
    StartupSteps s;
    s.initBindings = [] {};  // the application object exists before the body runs
    s.logMemory = [] { MemoryProbe::log("startup (no models loaded)"); };
    s.installMicMenuBridge = [] { MicMenuBridge::install(); };
    // One step with three parts, run in this order.
    s.installDesktopSessionBridge = [] {
        DesktopSessionBridge::install();
        AppWindowHost::installDefault();
        HostSocketServer::startDefault();
    };
    s.initAutoUpdate = [] { return AutoUpdateService::init(); };
    s.configureAuth = [](QString base) { AuthService::configure(base); };
    s.loadAuthToken = [] { return AuthTokenStore::instance().load(); };
    s.initAnalytics = [](QString endpoint) { return AnalyticsService::instance().initialize(endpoint); };
    s.configureSync = [](QString base, QString platform, QString version) {
        SyncEngine::instance().configure(base, platform, version);
    };
    // The engine's call returns no task, so a small coroutine wraps it to fit `spawn`. The lambda
    // captures nothing, so the coroutine does not depend on the closure's lifetime.
    s.startConnectivityWatch = []() -> QCoro::Task<> {
        SyncEngine::instance().startConnectivityWatch();
        co_return;
    };
    s.configureVoiceUpload = [](QString base) { VoiceUploadEngine::instance().configure(base); };
    s.configureVoiceDownload = [](QString base) { VoiceDownloadEngine::instance().configure(base); };
    s.configureRestore = [](QString base) { RestoreService::configure(base); };
    s.configureProfileSync = [](QString base) { ProfileSyncService::configure(base); };
    s.configureAccountDeletion = [](QString base) { AccountDeletionService::configure(base); };
    s.installCrashCapture = [] { CrashCapture::install(); };
    // Captured by value, because the step runs after this function has returned.
    s.tidyClipFolders = [processStart] { return tidyClipFoldersAtStart(processStart); };
    s.warmUpBaselines = [] { BaselineCacheService::instance().warmUp(); };
    s.startUi = std::move(startUi);
    return s;
}
