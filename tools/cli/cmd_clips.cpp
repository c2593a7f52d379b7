// SPDX-License-Identifier: MIT
// velsa-cli upload | download | pull | restore UID | push-voiceprint | delete-account
// Drives the clip transfers, the pull, the restore, the voiceprint push and the account
// deletion against the service at VELSA_API_BASE with the app's database and identity, and
// prints the result as JSON.
#include "cli.h"

#include "data/health_items_repository.h"
#include "data/store_error.h"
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
    case AccountDeletionOutcome::busy: return "busy";
    }
    return "unknown";
}

int guarded(const char *name, const std::exception &e)
{
    return cliError(QStringLiteral("%1 failed: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
}

// How the clip downloads of this run ended: the clips fetched since the start, those tried and
// not fetched, and those still waiting.
struct ClipFetchReport {
    int fetched = 0;
    int failed = 0;
    std::size_t pending = 0;
    QString failure;

    // Clips wait and none came, or some of those tried did not come.
    bool incomplete() const { return failed > 0 || (fetched == 0 && pending > 0); }
    QString reason() const
    {
        const QString why = failure.isEmpty() ? QStringLiteral("no download address from the service") : failure;
        if (fetched == 0 && pending > 0) return QStringLiteral("%1 clip(s) still to fetch, none fetched: %2").arg(pending).arg(why);
        return QStringLiteral("%1 clip(s) not fetched, %2 fetched, %3 still to fetch: %4").arg(failed).arg(fetched).arg(pending).arg(why);
    }
};

QCoro::Task<ClipFetchReport> clipFetchReport()
{
    VoiceDownloadEngine &engine = VoiceDownloadEngine::instance();
    const std::optional<DownloadRunResult> run = engine.lastRun();
    ClipFetchReport report;
    report.fetched = engine.restoredCount().value();
    report.failed = run ? run->failed : 0;
    report.failure = run ? run->failure : QString();
    try {
        report.pending = (co_await HealthItemsRepository().pendingVoiceDownloads()).size();
    } catch (...) {
        // Another process deleted the install meanwhile: nothing of it waits any more.
        if (storeFailureOf(std::current_exception()) != StoreFailure::deleted) throw;
    }
    co_return report;
}

const CliCommand uploadReg({"upload", "upload", "one clip upload run; prints the clips still waiting"}, [](CliArgs) -> QCoro::Task<int> {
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
        const int failed = pass ? pass->attempted - pass->uploaded : 0;
        printJson(Json{{"outcome", outcome.toStdString()}, {"pending_before", before}, {"pending", after}, {"failed", failed}});
        if (outcome == QLatin1String("unconfigured")) co_return cliError(QStringLiteral("upload failed: not configured"));
        if (outcome == QLatin1String("stopped")) co_return cliError(QStringLiteral("upload failed: ") + pass->failure);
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

const CliCommand downloadReg({"download", "download", "one clip download run"}, [](CliArgs) -> QCoro::Task<int> {
    try {
        co_await prepare();
        co_await VoiceDownloadEngine::instance().requestDownload();
        const ClipFetchReport clips = co_await clipFetchReport();
        printJson(Json{{"fetched", clips.fetched}, {"failed", clips.failed}, {"pending", clips.pending}});
        if (clips.incomplete()) co_return cliError(QStringLiteral("download failed: ") + clips.reason());
        co_return 0;
    } catch (const std::exception &e) {
        co_return guarded("download", e);
    }
});

Json reportJson(const PullReport &report)
{
    return Json{{"outcome", pullOutcomeText(report.outcome)},
                {"written", report.written},
                {"skipped", report.skipped},
                {"cut", report.cut},
                {"reason", report.reason.isEmpty() ? Json(nullptr) : Json(report.reason.toStdString())}};
}

// The pull's report and its clips: "clips_fetched", "clips_failed" (tried, not fetched) and
// "clips_pending".
Json pullJson(const PullReport &report, const ClipFetchReport &clips)
{
    Json out = reportJson(report);
    out["clips_fetched"] = clips.fetched;
    out["clips_failed"] = clips.failed;
    out["clips_pending"] = clips.pending;
    return out;
}

// A failed or unconfigured pull exits non-zero with its reason; a skipped one (sync off) does
// not. So does one that left documents out or cut any, and one whose clip downloads failed, or
// that fetched none of the clips waiting, each with the counts.
int pullExit(const char *name, const PullReport &report, const ClipFetchReport &clips)
{
    if (report.outcome == PullOutcome::failed || report.outcome == PullOutcome::notConfigured)
        return cliError(QStringLiteral("%1 failed: %2").arg(QLatin1String(name), report.reason));
    if (report.outcome == PullOutcome::partial) {
        QString why = report.reason;
        if (clips.incomplete()) why += QStringLiteral("; ") + clips.reason();
        return cliError(QStringLiteral("%1 incomplete: %2").arg(QLatin1String(name), why));
    }
    if (clips.incomplete()) return cliError(QStringLiteral("%1 failed: %2").arg(QLatin1String(name), clips.reason()));
    return 0;
}

const CliCommand pullReg({"pull", "pull", "the incremental pull of new cloud check-ins while sync is on"}, [](CliArgs) -> QCoro::Task<int> {
    try {
        co_await prepare();
        const PullReport report = co_await RestoreService().pullNew();
        co_await VoiceDownloadEngine::instance().requestDownload();
        const ClipFetchReport clips = co_await clipFetchReport();
        printJson(pullJson(report, clips));
        co_return pullExit("pull", report, clips);
    } catch (const std::exception &e) {
        co_return guarded("pull", e);
    }
});

const CliCommand restoreReg({"restore", "restore UID", "the full restore of an account's cloud data"}, [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    if (args.size() != 1 || args[0].trimmed().isEmpty()) co_return cliError(QStringLiteral("usage: restore UID"));
    try {
        co_await prepare();
        const PullReport report = co_await RestoreService().restore(args[0].trimmed());
        co_await VoiceDownloadEngine::instance().requestDownload();
        const ClipFetchReport clips = co_await clipFetchReport();
        Json out = pullJson(report, clips);
        out["voiceprint"] = SpeakerGateService::instance()->isEnrolled();
        printJson(out);
        co_return pullExit("restore", report, clips);
    } catch (const std::exception &e) {
        co_return guarded("restore", e);
    }
});

const CliCommand pushReg({"push-voiceprint", "push-voiceprint", "sends the stored voiceprint to the account's profile"}, [](CliArgs) -> QCoro::Task<int> {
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

const CliCommand deleteReg({"delete-account", "delete-account", "deletes the account's cloud data, then wipes this install"},
                           [](CliArgs) -> QCoro::Task<int> {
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
