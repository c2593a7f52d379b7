// SPDX-License-Identifier: MIT
#include "support/fresh_services.h"

#include "pages/shell/shell_services.h"
#include "data/app_database.h"
#include "data/checkins_dated_ahead.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "onboarding/conversation/conversation_scene_state.h"
#include "onboarding/persona/kivo_voice.h"
#include "pages/check_in_list_state.h"
#include "insights/compare/compare_page_state.h"
#include "insights/dashboard/dashboard_page_state.h"
#include "insights/dimension_detail/dimension_detail_page_state.h"
#include "pages/settings/settings_page_state.h"
#include "platform/audio/audio_capture.h"
#include "platform/system/frame_ticker.h"
#include "platform/update/update_facility.h"
#include "resets/player/reset_player_state.h"
#include "resets/player/reset_voice.h"
#include "services/account/account_deletion_service.h"
#include "services/account/install_loss.h"
#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/analytics/crash_capture.h"
#include "services/voice/audio_recording_service.h"
#include "services/identity/account_identity.h"
#include "services/auth/auth_service.h"
#include "services/checkin/check_in_activity.h"
#include "services/identity/auth_token_store.h"
#include "services/host/desktop_session_bridge.h"
#include "services/notifications/notification_store.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "services/sync/sync_engine.h"
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "utils/async/async.h"
#include "utils/text/time.h"
#include "utils/async/timer_source.h"
#include "utils/files/install_presence.h"
#include "ui/ui_prompts.h"
#include "widgets/clip_playback.h"

// Puts process-wide state back to its starting point in one straight run: the database and what
// was read from it, then the account and sync services, capture, time, and last the hooks through
// which tests plug in fakes. The listener calls it on both sides of a test, so each step has to
// work on state that is already reset. A new singleton or test hook that keeps state between tests
// needs its own line here, or one test's leftovers reach the next.
void resetProcessWideServices()
{
    // The store and what is read from it.
    AppDatabase::instance().close();
    OwnerProfileService::resetForTest();
    // The cache is emptied through its instance, so a baseline computed from one test's rows
    // cannot score the rows of another.
    BaselineCacheService::instance().forget();
    NotificationStore::resetInstanceForTest();
    forgetCheckInsDatedAheadForTest();

    // Account, sync and usage events.
    AuthService::configure(QString());
    AuthTokenStore::resetInstanceForTest();
    AccountDeletionService::resetForTest();
    InstallLoss::instance().resetForTest();
    // A watch left running would go on looking at the finished test's folders.
    InstallPresence::instance().stopWatchingForTest();
    SyncEngine::resetInstanceForTest();
    VoiceUploadEngine::resetInstanceForTest();
    VoiceDownloadEngine::resetInstanceForTest();
    ProfileSyncService::resetInstanceForTest();
    RestoreService::resetForTest();
    AnalyticsService::resetInstanceForTest();
    AnalyticsOutbox::resetInstanceForTest();
    AnalyticsStore::resetInstanceForTest();
    AccountIdentity::resetInstanceForTest();
    CrashCapture::uninstallForTest();
    // An empty sink replaces the test's own; a callback that captured a fixture or locals by
    // reference must not outlive them.
    CrashCapture::setSinkForTest({});
    // The handler is shared by the whole process, so the same lifetime concern applies to what it
    // captured.
    setSpawnErrorHandler({});

    // Capture, the speaker gate and the host window.
    SpeakerGateService::instance()->forgetVoiceprint();
    DesktopSessionBridge::resetForTest();
    CheckInActivity::resetForTest();
    UiPrompts::instance().resetHomeForTest();
    AudioRecordingService::resetDeviceChoiceForTest();
    AudioRecordingService::setDefaultCaptureFactory(nullptr);
    // No value means no file stands in for the microphone.
    AudioCapture::setFileSource(std::nullopt);
    AudioCapture::resetCaptureStartsForTest();

    // Time.
    Clock::setNowForTest(std::nullopt);
    TimerSource::setCurrentForTest(nullptr);
    FrameTicker::setFactoryForTest({});

    // Seams a test may have pointed at its own fakes.
    ShellServices::setOverrideForTest(nullptr);
    SettingsPageDeps::setOverrideForTest(nullptr);
    HealthItemsRepository::setPruneWriteHookForTest({});
    ComparePageState::setComputeForTest({});
    DimensionDetailPageState::setReadsForTest({});
    DashboardPageState::setLoaderForTest({});
    CheckInListState::setPlaybackForTest(nullptr);
    setClipPlaybackForTest(nullptr);
    setResetKeepAwakeForTest(nullptr);
    ConversationSceneState::setDefaultCaptureFactoryForTest({});
    KivoVoice::setInstanceForTest(nullptr);
    ResetVoice::setInstanceForTest(nullptr);
    ResetAmbience::setInstanceForTest(nullptr);
    UpdateFacility::setInstanceForTest(nullptr);
}
