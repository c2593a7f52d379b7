// SPDX-License-Identifier: MIT
// velsa-cli upload | download | pull | restore UID | push-voiceprint | delete-account
// Drives the clip transfers, the pull, the restore, the voiceprint push and the account
// deletion against the service at VELSA_API_BASE with the app's database and identity, and
// prints the result as JSON.
#include "cli.h"

#include "data/health_items_repository.h"
#include "services/account/account_deletion_service.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "services/sync/sync_engine.h"
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"

namespace {

QCoro::Task<> prepare()
{
    AuthService::configure();
    co_await AuthTokenStore::instance().load();
    SyncEngine::instance().configure();
    VoiceUploadEngine::instance().configure();
    VoiceDownloadEngine::instance().configure();
    RestoreService::configure();
    ProfileSyncService::configure();
    AccountDeletionService::configure();
}

const char *outcomeText(AccountDeletionOutcome outcome)
{
    switch (outcome) {
    case AccountDeletionOutcome::notConfigured: return "not_configured";
    case AccountDeletionOutcome::network: return "network";
    case AccountDeletionOutcome::server: return "server";
    case AccountDeletionOutcome::success: return "success";
    }
    return "unknown";
}

int guarded(const char *name, const std::exception &e)
{
    return cliError(QStringLiteral("%1 failed: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
}

const CliCommand uploadReg("upload", "upload  (one clip upload run; prints the clips still waiting)", [](QStringList) -> QCoro::Task<int> {
    try {
        co_await prepare();
        HealthItemsRepository repository;
        const std::int64_t before = co_await repository.countPendingVoiceUploads();
        co_await VoiceUploadEngine::instance().requestUpload();
        const std::int64_t after = co_await repository.countPendingVoiceUploads();
        // Let the sync requested by the run go out before the process ends.
        co_await SyncEngine::instance().requestSync();
        const std::optional<UploadPassResult> pass = VoiceUploadEngine::instance().lastPass();
        const QString outcome = pass ? pass->outcome : QStringLiteral("unconfigured");
        printJson(Json{{"outcome", outcome.toStdString()}, {"pending_before", before}, {"pending", after}});
        if (outcome == QLatin1String("unconfigured")) co_return cliError(QStringLiteral("upload failed: not configured"));
        if (outcome == QLatin1String("failed"))
            co_return cliError(QStringLiteral("upload failed: %1 of %2 clip(s) not uploaded: %3")
                                   .arg(pass->attempted - pass->uploaded)
                                   .arg(pass->attempted)
                                   .arg(pass->failure));
        co_return 0;
    } catch (const std::exception &e) {
        co_return guarded("upload", e);
    }
});

const CliCommand downloadReg("download", "download  (one clip download run)", [](QStringList) -> QCoro::Task<int> {
    try {
        co_await prepare();
        co_await VoiceDownloadEngine::instance().requestDownload();
        HealthItemsRepository repository;
        const auto left = co_await repository.pendingVoiceDownloads();
        printJson(Json{{"fetched", VoiceDownloadEngine::instance().restoredCount().value()}, {"pending", left.size()}});
        co_return 0;
    } catch (const std::exception &e) {
        co_return guarded("download", e);
    }
});

Json reportJson(const PullReport &report)
{
    return Json{{"outcome", pullOutcomeText(report.outcome)},
                {"written", report.written},
                {"reason", report.reason.isEmpty() ? Json(nullptr) : Json(report.reason.toStdString())}};
}

// A failed or unconfigured pull exits non-zero with its reason; a skipped one (sync off) does not.
int pullExit(const char *name, const PullReport &report)
{
    if (report.outcome == PullOutcome::failed || report.outcome == PullOutcome::notConfigured)
        return cliError(QStringLiteral("%1 failed: %2").arg(QLatin1String(name), report.reason));
    return 0;
}

const CliCommand pullReg("pull", "pull  (incremental pull while sync is on)", [](QStringList) -> QCoro::Task<int> {
    try {
        co_await prepare();
        const PullReport report = co_await RestoreService().pullNew();
        co_await VoiceDownloadEngine::instance().requestDownload();
        Json out = reportJson(report);
        out["clips_fetched"] = VoiceDownloadEngine::instance().restoredCount().value();
        printJson(out);
        co_return pullExit("pull", report);
    } catch (const std::exception &e) {
        co_return guarded("pull", e);
    }
});

const CliCommand restoreReg("restore", "restore UID  (full restore of an account's cloud data)", [](QStringList args) -> QCoro::Task<int> {
    if (args.size() != 1 || args[0].trimmed().isEmpty()) co_return cliError(QStringLiteral("usage: restore UID"));
    try {
        co_await prepare();
        const PullReport report = co_await RestoreService().restore(args[0].trimmed());
        co_await VoiceDownloadEngine::instance().requestDownload();
        Json out = reportJson(report);
        out["clips_fetched"] = VoiceDownloadEngine::instance().restoredCount().value();
        out["voiceprint"] = SpeakerGateService::instance()->isEnrolled();
        printJson(out);
        co_return pullExit("restore", report);
    } catch (const std::exception &e) {
        co_return guarded("restore", e);
    }
});

const CliCommand pushReg("push-voiceprint", "push-voiceprint  (sends the stored voiceprint)", [](QStringList) -> QCoro::Task<int> {
    try {
        co_await prepare();
        co_await SpeakerGateService::instance()->init();
        const bool has = SpeakerGateService::instance()->isEnrolled();
        co_await ProfileSyncService::instance().pushVoiceprint();
        printJson(Json{{"voiceprint", has}});
        co_return 0;
    } catch (const std::exception &e) {
        co_return guarded("push-voiceprint", e);
    }
});

const CliCommand deleteReg("delete-account", "delete-account  (deletes the cloud data, then wipes this install)", [](QStringList) -> QCoro::Task<int> {
    try {
        co_await prepare();
        const AccountDeletionResult result = co_await AccountDeletionService::instance().deleteAccount();
        printJson(Json{{"outcome", outcomeText(result.outcome)},
                       {"message", result.message ? Json(result.message->toStdString()) : Json(nullptr)}});
        co_return result.outcome == AccountDeletionOutcome::success ? 0 : 1;
    } catch (const std::exception &e) {
        co_return guarded("delete-account", e);
    }
});

} // namespace
