// SPDX-License-Identifier: MIT
#include "services/account/account_deletion_service.h"

#include "data/app_database.h"
#include "data/stored_clip_paths.h"
#include "services/identity/account_identity.h"
#include "services/auth/auth_interceptor.h"
#include "services/identity/auth_token_store.h"
#include "services/identity/cloud_gate.h"
#include "services/cloud/cloud_config.h"
#include "platform/http/http_client.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/sync/sync_engine.h"
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "utils/diagnostics/log.h"
#include "utils/files/app_files.h"
#include "utils/files/install_presence.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <vector>

using namespace std::chrono_literals;

namespace {
CloudBase &apiBase()
{
    static CloudBase value;
    return value;
}

std::optional<std::chrono::milliseconds> &othersDeadline()
{
    static std::optional<std::chrono::milliseconds> value;
    return value;
}

std::unique_ptr<HttpClient> freshClient(const std::optional<QString> &bearer)
{
    HttpHeaders headers{{"Content-Type", "application/json"}};
    if (bearer) headers.append({"Authorization", "Bearer " + bearer->toUtf8()});
    return std::make_unique<HttpClient>(HttpClientOptions{HttpTimeouts{15s, 15s, 30s}, HttpStatusRule::everyStatus, headers, {}});
}

// Removes the files a state file leaves beside it: temporaries of an atomic write and copies
// of a damaged file kept aside.
void removeSiblings(const QString &path)
{
    const QFileInfo info(path);
    QFile::remove(path + QStringLiteral(".tmp"));
    const QDir dir = info.absoluteDir();
    for (const QString &name : dir.entryList({info.fileName() + QStringLiteral(".tmp-*"), info.fileName() + QStringLiteral(".bad-*")},
                                             QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

// Removes a file or folder, and what a state file leaves beside it.
void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
        return;
    }
    if (info.exists() || info.isSymLink()) QFile::remove(path);
    removeSiblings(path);
}
} // namespace

AccountDeletionService &AccountDeletionService::instance()
{
    return ServiceInstance<AccountDeletionService>::get();
}

void AccountDeletionService::configure() { apiBase().configure(); }
void AccountDeletionService::configure(const QString &baseAddress) { apiBase().configure(baseAddress); }
void AccountDeletionService::resetForTest()
{
    apiBase().reset();
    othersDeadline().reset();
}
void AccountDeletionService::setOthersDeadlineForTest(std::optional<std::chrono::milliseconds> deadline) { othersDeadline() = deadline; }

namespace {

// Stops the clip transfers and the sync engine for as long as it lives: the passes under way
// end first (their request in flight awaited, downloads cancelled), so nothing of the identity
// reaches the service, or lands here, once its deletion was asked for; no pass begins until
// the deletion has ended, whichever way it ends.
class EnginesStopped
{
public:
    static QCoro::Task<std::unique_ptr<EnginesStopped>> stop()
    {
        auto stopped = std::make_unique<EnginesStopped>();
        // All three at once: the wait is the longest request in flight, not their sum.
        QCoro::Task<> uploads = VoiceUploadEngine::instance().pause();
        QCoro::Task<> downloads = VoiceDownloadEngine::instance().pause();
        QCoro::Task<> sync = SyncEngine::instance().pause();
        co_await uploads;
        co_await downloads;
        co_await sync;
        co_return stopped;
    }
    ~EnginesStopped()
    {
        VoiceUploadEngine::instance().resume();
        VoiceDownloadEngine::instance().resume();
        SyncEngine::instance().resume();
    }
};

} // namespace

QCoro::Task<AccountDeletionResult> AccountDeletionService::deleteAccount()
{
    const std::optional<QString> base = apiBase();
    if (!base) co_return AccountDeletionResult{QStringLiteral("Not configured."), AccountDeletionOutcome::notConfigured};
    // This process's engines first: a pass of theirs waiting at the gate for another deletion
    // gives up on the pause instead of holding this one up.
    const std::unique_ptr<EnginesStopped> stopped = co_await EnginesStopped::stop();
    // Declared after `stopped`: the other processes may go on before this one's engines resume.
    const CloudGate::StopAttempt others = co_await CloudGate::stopAll(othersDeadline().value_or(kOthersDeadline));
    if (!others.stop) {
        logWarning("🗑️", "account", QStringLiteral("deletion not started: %1; nothing deleted").arg(others.why));
        co_return AccountDeletionResult{others.why + QStringLiteral("; nothing was deleted"), AccountDeletionOutcome::busy};
    }

    const QString eventsId = co_await AccountIdentity::instance().userId();
    AuthTokenStore &tokens = AuthTokenStore::instance();
    co_await tokens.load();
    const std::optional<QString> token = tokens.token;
    const std::optional<QString> accountId = tokens.userId;

    QStringList ids;
    if (!eventsId.isEmpty()) ids.push_back(eventsId);
    if (accountId && !accountId->isEmpty() && *accountId != eventsId) ids.push_back(*accountId);

    const QUrl url(*base + QStringLiteral("/account/delete/"));
    // The bearer rule of every cloud client: never over plain http off loopback.
    const bool bearerAllowed = AuthInterceptor::transportAllowsBearer(url);
    for (const QString &id : ids) {
        const bool accountRequest = token && !token->isEmpty() && accountId && id == *accountId;
        if (accountRequest && !bearerAllowed)
            logWarning("🗑️", "account", "the service address is plain http off loopback: the deletion goes without the sign-in token");
        const bool withBearer = accountRequest && bearerAllowed;
        Json body = Json::object();
        body["user_id"] = id.toStdString();
        int status = 0;
        try {
            auto client = freshClient(withBearer ? token : std::nullopt);
            HttpResponse response = co_await client->postJson(url, body);
            if (withBearer && (response.status == 401 || response.status == 403)) {
                auto plain = freshClient(std::nullopt);
                response = co_await plain->postJson(url, body);
            }
            status = response.status;
        } catch (const HttpError &e) {
            logWarning("🗑️", "account", QStringLiteral("deletion request failed: %1").arg(QString::fromUtf8(e.what())));
            co_return AccountDeletionResult{QString::fromUtf8(e.what()), AccountDeletionOutcome::network};
        }
        if (status < 200 || status > 299) {
            logWarning("🗑️", "account", QStringLiteral("deletion refused (status %1); nothing wiped").arg(status));
            co_return AccountDeletionResult{QStringLiteral("HTTP %1").arg(status), AccountDeletionOutcome::server};
        }
    }
    co_await _wipeLocal();
    co_return AccountDeletionResult{std::nullopt, AccountDeletionOutcome::success};
}

QCoro::Task<> AccountDeletionService::_wipeLocal()
{
    // This process removes its install itself: no loss for it to notice.
    InstallPresence::instance().forgetInstall();
    // The clips the rows name, read before the store goes.
    QSet<QString> named;
    try {
        for (const QString &path : co_await allStoredClipPaths()) named.insert(QFileInfo(path).fileName());
    } catch (const std::exception &e) {
        logWarning("🗑️", "account", QStringLiteral("clip paths unreadable (%1); only clips written since the first start are removed")
                                      .arg(QString::fromUtf8(e.what())));
    }
    try {
        co_await AppDatabase::instance().closeAndDelete();
    } catch (const std::exception &e) {
        logWarning("🗑️", "account", QStringLiteral("database removal failed: %1").arg(QString::fromUtf8(e.what())));
    }
    co_await AuthTokenStore::instance().clear();
    // A damaged sign-in store kept aside may still hold the token.
    removeSiblings(AuthTokenStore::instance().storePath());

    const QString support = AppPaths::appSupportDir();
    const QStringList entries{
        support + QStringLiteral("/analytics_state.json"),
        support + QStringLiteral("/analytics_outbox.jsonl"),
        support + QStringLiteral("/auth_install.marker"),
        support + QStringLiteral("/.onboarding_done"),
        support + QStringLiteral("/.coachmark_pending"),
        support + QStringLiteral("/.user_email"),
        support + QStringLiteral("/speaker_enroll.json"),
        support + QStringLiteral("/baseline_bundle.json"),
    };
    for (const QString &entry : entries) removeEntry(entry);
    // The clip folders: only the names the app makes, never through a link; in the documents
    // folder only the clips a row named and the files written since the app's first start there
    // (a file of the user's by such a name stays). Each folder goes when nothing else is left in it.
    const std::optional<QDateTime> since = recordedFirstStart();
    for (const AppFolder folder : {AppFolder::recordings, AppFolder::voiceClips}) {
        removeAppNamesIn(appFolderPath(folder), [&](const QString &name, const struct stat &entry) {
            return isAppFileName(folder, name) && (named.contains(name) || writtenSince(entry, since));
        }, true);
    }
    removeAppNamesIn(appFolderPath(AppFolder::playbackCache), [](const QString &name, const struct stat &) {
        return isAppFileName(AppFolder::playbackCache, name);
    }, true);

    forgetDeletedIdentity();
    logInfo("🗑️", "account", "local data wiped");
}

void AccountDeletionService::forgetDeletedIdentity()
{
    AccountIdentity::instance().forget();
    SpeakerGateService::instance()->forgetVoiceprint();
    BaselineCacheService::instance().forget();
}
