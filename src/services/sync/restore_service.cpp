// SPDX-License-Identifier: MIT
#include "services/sync/restore_service.h"

#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "services/analytics/analytics_store.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "services/cloud/http_client.h"
#include "services/sync/clip_transfer.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/sync_state.h"
#include "services/sync/voice_download_engine.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "utils/async.h"
#include "utils/log.h"

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
std::optional<QString> &base()
{
    static std::optional<QString> value;
    return value;
}

// A field that must be text when present; none when absent or null.
std::optional<QString> optionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("pull: \"") + key + "\" is not text");
    return QString::fromStdString(it->get<std::string>());
}

void startAfterRows()
{
    spawn([]() -> QCoro::Task<> { co_await BaselineCacheService::instance().refresh(); }(), "baseline refresh");
    spawn(VoiceDownloadEngine::instance().requestDownload(), "voice download");
}
} // namespace

void RestoreService::configure() { configure(cloudApiBase()); }
void RestoreService::configure(const QString &baseAddress) { base() = withoutTrailingSlash(baseAddress); }
void RestoreService::resetForTest() { base().reset(); }

RestoreService::RestoreService()
    : _client(std::make_unique<HttpClient>(HttpClientOptions{HttpTimeouts{8s, 8s, 20s},
                                                             HttpStatusRule::everyStatus,
                                                             {{"content-type", "application/json"}},
                                                             {&AuthInterceptor::instance()}}))
{
}

RestoreService::~RestoreService() = default;

QCoro::Task<PullResult> RestoreService::_pullPages(QString since, QString userId)
{
    PullResult result;
    const std::optional<QString> address = base();
    if (!address) co_return result;
    QString cursor = since;
    std::optional<QString> afterId;
    HealthItemsRepository repository;
    for (;;) {
        QList<QPair<QString, QString>> query{{QStringLiteral("user_id"), userId}, {QStringLiteral("since"), cursor}};
        if (afterId) query.append({QStringLiteral("after_id"), *afterId});
        query.append({QStringLiteral("limit"), QString::number(kPageLimit)});
        const HttpResponse response = co_await _client->get(urlWithQuery(*address + QStringLiteral("/sync/"), query));
        if (!response.ok()) {
            logLine("☁️", "restore", QStringLiteral("pull page refused (status %1)").arg(response.status));
            break;
        }
        const std::optional<Json> page = response.json();
        if (!page || !page->is_object()) {
            logLine("☁️", "restore", "pull page is not a JSON object");
            break;
        }
        std::vector<Json> documents;
        const auto list = page->find("observations");
        if (list != page->end() && list->is_array())
            for (const Json &element : *list)
                if (element.is_object()) documents.push_back(element);

        // Ids unfit as row keys stay out of the database; the cursor still moves past them.
        std::vector<Json> accepted;
        for (const Json &doc : documents) {
            const auto id = doc.find("_id");
            if (id != doc.end() && id->is_string() && !isUuidShaped(QString::fromStdString(id->get<std::string>()))) {
                logLine("☁️", "restore", "skipped a document whose id is not UUID-shaped");
                continue;
            }
            accepted.push_back(doc);
        }
        if (!accepted.empty()) result.written += co_await repository.hydrateObservations(std::move(accepted));

        const std::optional<QString> pageNow = optionalText(*page, "server_now");
        if (pageNow) result.serverNow = pageNow;

        const auto more = page->find("has_more");
        const bool hasMore = more != page->end() && more->is_boolean() && more->get<bool>();
        if (!hasMore || documents.empty()) break;
        const std::optional<QString> nextCursor = optionalText(documents.back(), "updated_at");
        const std::optional<QString> nextAfter = optionalText(documents.back(), "_id");
        if (!nextCursor || !nextAfter) break;
        cursor = *nextCursor;
        afterId = *nextAfter;
    }
    co_return result;
}

QCoro::Task<std::int64_t> RestoreService::restore(QString userId)
{
    if (!base()) co_return 0;
    AnalyticsStore *identity = co_await AnalyticsStore::instance();
    co_await identity->adoptUserId(userId);
    co_await OwnerProfileService().ensureOwnerId();

    PullResult pulled;
    try {
        pulled = co_await _pullPages(QString::fromLatin1(kEpoch), userId);
    } catch (const std::exception &e) {
        logLine("☁️", "restore", QStringLiteral("restore pull failed: %1").arg(QString::fromUtf8(e.what())));
        co_return 0;
    }
    try {
        co_await SyncState::setEnabled(true);
        co_await SyncState::markBackfillDone();
        co_await ProfileSyncService::instance().pullVoiceprint(userId);
        startAfterRows();
        if (pulled.serverNow) co_await SyncState::setLastPulledAt(*pulled.serverNow);
    } catch (const std::exception &e) {
        logLine("☁️", "restore", QStringLiteral("after the restore pull: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return pulled.written;
}

QCoro::Task<std::int64_t> RestoreService::pullNew()
{
    if (!base()) co_return 0;
    try {
        if (!co_await SyncState::isEnabled()) co_return 0;
        AnalyticsStore *identity = co_await AnalyticsStore::instance();
        const QString userId = identity->userId().value_or(QString());
        if (userId.isEmpty()) co_return 0;
        const QString since = (co_await SyncState::getLastPulledAt()).value_or(QString::fromLatin1(kEpoch));
        const PullResult pulled = co_await _pullPages(since, userId);
        if (pulled.serverNow) co_await SyncState::setLastPulledAt(*pulled.serverNow);
        if (pulled.written > 0) startAfterRows();
        co_return pulled.written;
    } catch (const std::exception &e) {
        logLine("☁️", "restore", QStringLiteral("pull failed: %1").arg(QString::fromUtf8(e.what())));
        co_return 0;
    }
}
