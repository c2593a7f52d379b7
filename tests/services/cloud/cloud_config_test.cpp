// SPDX-License-Identifier: MIT
#include "services/cloud/cloud_config.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "services/account/account_deletion_service.h"
#include "services/identity/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "support/cloud_standin_fixture.h"

TEST(CloudConfig, ConfiguredBase_IsNoneWhenNothingIsLeft)
{
    EXPECT_EQ(configuredBase(QStringLiteral("http://127.0.0.1:8787/api/v1/")), QStringLiteral("http://127.0.0.1:8787/api/v1"));
    EXPECT_EQ(configuredBase(QStringLiteral(" http://h/api/v1 ")), QStringLiteral("http://h/api/v1"));
    // "/" is empty once its slash is cut. The quotes in the message make a failing blank input
    // readable.
    for (const char *empty : {"", "   ", "/"}) EXPECT_EQ(configuredBase(QString::fromLatin1(empty)), std::nullopt) << '"' << empty << '"';
}

class EmptyServiceAddressTest : public CloudStandinTest
{
protected:
    // The services live for the whole process, so this test must undo its settings for those that
    // follow. Engines are waited for before they are reset, and the database is deleted once
    // nothing works on it.
    void TearDown() override
    {
        pumpUntil([] { return !SyncEngine::instance().running() && !VoiceUploadEngine::instance().running(); });
        SyncEngine::resetInstanceForTest();
        VoiceUploadEngine::resetInstanceForTest();
        VoiceDownloadEngine::resetInstanceForTest();
        ProfileSyncService::resetInstanceForTest();
        RestoreService::configure(QString());
        ProfileSyncService::configure(QString());
        AccountDeletionService::resetForTest();
        AuthService::configure(QString());
        runTask(AppDatabase::instance().closeAndDelete());
        OwnerProfileService::resetForTest();
        AnalyticsStore::resetInstanceForTest();
        AuthTokenStore::resetInstanceForTest();
        CloudStandinTest::TearDown();
    }
};

// Whatever a client would do with an address, an empty setting leaves every service off: no
// request goes out, not even to a relative address.
TEST_F(EmptyServiceAddressTest, EveryCloudServiceStaysOff)
{
    OwnerProfileService::resetForTest();
    AnalyticsStore::resetInstanceForTest();
    AuthTokenStore::resetInstanceForTest();
    // With sync switched on, "unconfigured" can't be mistaken for sync being off.
    runTask(SyncState::setEnabled(true));
    for (const char *empty : {"", "  "}) {
        SCOPED_TRACE('"' + std::string(empty) + '"');
        // Must come before the configure() calls, which are given no address of their own.
        qputenv("VELSA_API_BASE", empty);
        // New engines each round, so lastPass() can't still hold the result of the round before.
        SyncEngine::resetInstanceForTest();
        VoiceUploadEngine::resetInstanceForTest();
        VoiceDownloadEngine::resetInstanceForTest();
        AuthService::configure();
        SyncEngine::instance().configure();
        VoiceUploadEngine::instance().configure();
        VoiceDownloadEngine::instance().configure();
        RestoreService::configure();
        ProfileSyncService::configure();
        AccountDeletionService::configure();

        EXPECT_FALSE(AuthService::apiBase().has_value());
        runTask(SyncEngine::instance().requestSync());
        // Even a pass that does nothing is recorded; lastPass() is dereferenced without a check.
        EXPECT_EQ(SyncEngine::instance().lastPass()->outcome, "unconfigured");
        runTask(VoiceUploadEngine::instance().requestUpload());
        EXPECT_EQ(VoiceUploadEngine::instance().lastPass()->outcome, "unconfigured");
        EXPECT_FALSE(runTask(VoiceDownloadEngine::instance().downloadOne(1)));
        EXPECT_EQ(runTask(RestoreService().pullNew()).outcome, PullOutcome::notConfigured);
        EXPECT_EQ(runTask(RestoreService().restore(QStringLiteral("acct"))).outcome, PullOutcome::notConfigured);
        EXPECT_FALSE(runTask(ProfileSyncService::instance().pullVoiceprint(QStringLiteral("acct"))));
        EXPECT_EQ(runTask(AccountDeletionService::instance().deleteAccount()).outcome, AccountDeletionOutcome::notConfigured);
    }
    // Checked after both rounds, so it covers every call made above.
    EXPECT_TRUE(standin.state()["requests"].empty());
}
