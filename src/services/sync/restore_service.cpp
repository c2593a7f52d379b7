// SPDX-License-Identifier: MIT
#include "services/sync/restore_service.h"

#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "models/json_values.h"
#include "services/identity/account_identity.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "platform/http/http_client.h"
#include "services/sync/clip_transfer.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/sync_state.h"
#include "services/sync/voice_download_engine.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <set>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
CloudBase &base()
{
    static CloudBase value;
    return value;
}

void startAfterRows()
{
    spawn([]() -> QCoro::Task<> { co_await BaselineCacheService::instance().refresh(); }(), "baseline refresh");
    spawnRequest(VoiceDownloadEngine::instance().requestDownload(), "voice download");
}
} // namespace

void RestoreService::configure() { base().configure(); }
void RestoreService::configure(const QString &baseAddress) { base().configure(baseAddress); }
void RestoreService::resetForTest() { base().reset(); }

const char *pullOutcomeText(PullOutcome outcome)
{
    switch (outcome) {
    case PullOutcome::pulled: return "pulled";
    case PullOutcome::failed: return "failed";
    case PullOutcome::notConfigured: return "not_configured";
    case PullOutcome::skipped: return "skipped";
    }
    return "unknown";
}

HttpTimeouts RestoreService::defaultTimeouts() { return HttpTimeouts{8s, 8s, 20s}; }

RestoreService::RestoreService(HttpTimeouts timeouts, PullLimits limits)
    : _client(std::make_unique<HttpClient>(HttpClientOptions{timeouts,
                                                             HttpStatusRule::everyStatus,
                                                             {{"content-type", "application/json"}},
                                                             {&AuthInterceptor::instance()},
                                                             limits.page})),
      _maxPages(limits.maxPages)
{
}

RestoreService::~RestoreService() = default;

QCoro::Task<PagedPull> RestoreService::_pullPages(QString since, QString userId)
{
    PagedPull result;
    const std::optional<QString> address = base();
    if (!address) co_return result;
    QString cursor = since;
    std::optional<QString> afterId;
    std::optional<QString> serverNow;
    // The newest "updated_at" applied, and the newest one below it: everything up to the
    // latter is surely in, while documents sharing the former may continue on the next page.
    std::optional<QString> newestApplied;
    std::optional<QString> belowNewest;
    // Every document of this pull by id and stamp, to tell a page that brings nothing new.
    std::set<std::string> seen;
    const std::uint64_t identity = AccountIdentity::instance().generation();
    HealthItemsRepository repository;
    try {
        for (int pages = 1;; ++pages) {
            QList<QPair<QString, QString>> query{{QStringLiteral("user_id"), userId}, {QStringLiteral("since"), cursor}};
            if (afterId) query.append({QStringLiteral("after_id"), *afterId});
            query.append({QStringLiteral("limit"), QString::number(kPageLimit)});
            const HttpResponse response = co_await _client->get(urlWithQuery(*address + QStringLiteral("/sync/"), query));
            if (!response.ok()) throw std::runtime_error("the page was refused (HTTP " + std::to_string(response.status) + ")");
            const std::optional<Json> page = response.json();
            if (!page || !page->is_object()) throw std::runtime_error("the page is not a JSON object");
            const auto list = page->find("observations");
            if (list == page->end() || !list->is_array()) throw std::runtime_error("the page's \"observations\" is not a list");
            std::vector<Json> documents;
            for (const Json &element : *list)
                if (element.is_object()) documents.push_back(element);
            const std::optional<QString> pageNow = jsonOptionalTextField(*page, "server_now");

            // Ids unfit as row keys stay out of the database; the cursor still moves past them.
            std::vector<Json> accepted;
            std::vector<QString> stamps;
            bool fresh = false;
            for (const Json &doc : documents) {
                const std::optional<QString> stamp = jsonOptionalTextField(doc, "updated_at");
                if (stamp) stamps.push_back(*stamp);
                const auto id = doc.find("_id");
                const std::string idText = id != doc.end() ? id->dump() : std::string();
                fresh |= seen.insert(idText + '\n' + stamp.value_or(QString()).toStdString()).second;
                if (id != doc.end() && id->is_string() && !isUuidShaped(QString::fromStdString(id->get<std::string>()))) {
                    logWarning("☁️", "restore", "skipped a document whose id is not UUID-shaped");
                    continue;
                }
                accepted.push_back(doc);
            }
            const auto more = page->find("has_more");
            const bool hasMore = more != page->end() && more->is_boolean() && more->get<bool>();
            // The server repeating itself: nothing here moves the pull on, so nothing is written.
            if (pages > 1 && !fresh && (!pageNow || pageNow == serverNow))
                throw std::runtime_error("the page brings nothing new (no new document, no new server time); the pull does not move on");
            if (hasMore && !documents.empty()) {
                const Json &last = documents.back();
                const auto lastStamp = last.find("updated_at");
                const auto lastId = last.find("_id");
                if (lastStamp != last.end() && lastStamp->is_string() && lastId != last.end() && lastId->is_string() &&
                    QString::fromStdString(lastStamp->get<std::string>()) == cursor && afterId &&
                    QString::fromStdString(lastId->get<std::string>()) == *afterId)
                    throw std::runtime_error("the page ends where it began; the pull does not move on");
            }
            if (AccountIdentity::instance().generation() != identity)
                throw std::runtime_error("the account was deleted during the pull; nothing more is written");
            if (!accepted.empty()) result.written += co_await repository.hydrateObservations(std::move(accepted));
            for (const QString &stamp : stamps) {
                if (newestApplied && stamp <= *newestApplied) {
                    if (stamp < *newestApplied && (!belowNewest || stamp > *belowNewest)) belowNewest = stamp;
                    continue;
                }
                belowNewest = newestApplied;
                newestApplied = stamp;
            }
            if (pageNow) serverNow = pageNow;

            if (!hasMore || documents.empty()) break;
            const std::optional<QString> nextCursor = jsonOptionalTextField(documents.back(), "updated_at");
            const std::optional<QString> nextAfter = jsonOptionalTextField(documents.back(), "_id");
            if (!nextCursor || !nextAfter) throw std::runtime_error("a page with more to come gives no place to go on from");
            if (pages >= _maxPages)
                throw std::runtime_error("more than " + std::to_string(_maxPages) + " pages in one pull; the rest waits for the next pull");
            cursor = *nextCursor;
            afterId = *nextAfter;
        }
        result.cursor = serverNow;
    } catch (const JsonKindError &e) {
        result.failure = QStringLiteral("pull: ") + QString::fromUtf8(e.what());
        result.cursor = belowNewest;
    } catch (const std::exception &e) {
        result.failure = QString::fromUtf8(e.what());
        result.cursor = belowNewest;
    }
    co_return result;
}

QCoro::Task<PullReport> RestoreService::restore(QString userId)
{
    if (!base()) co_return PullReport{PullOutcome::notConfigured, 0, QStringLiteral("not configured")};
    co_await AccountIdentity::instance().adoptAccountId(userId);
    co_await OwnerProfileService().ensureOwnerId();

    const PagedPull pulled = co_await _pullPages(QString::fromLatin1(kEpoch), userId);
    if (pulled.failure) {
        logWarning("☁️", "restore", QStringLiteral("restore pull failed after %1 row(s): %2").arg(pulled.written).arg(*pulled.failure));
        co_return PullReport{PullOutcome::failed, pulled.written, *pulled.failure};
    }
    try {
        co_await SyncState::setEnabled(true);
        co_await SyncState::markBackfillDone();
        co_await ProfileSyncService::instance().pullVoiceprint(userId);
        startAfterRows();
        if (pulled.cursor) co_await SyncState::setLastPulledAt(*pulled.cursor);
    } catch (const std::exception &e) {
        logWarning("☁️", "restore", QStringLiteral("after the restore pull: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return PullReport{PullOutcome::pulled, pulled.written, {}};
}

QCoro::Task<PullReport> RestoreService::pullNew()
{
    if (!base()) co_return PullReport{PullOutcome::notConfigured, 0, QStringLiteral("not configured")};
    PagedPull pulled;
    try {
        if (!co_await SyncState::isEnabled()) co_return PullReport{PullOutcome::skipped, 0, QStringLiteral("sync is off")};
        const QString userId = co_await AccountIdentity::instance().userId();
        if (userId.isEmpty()) co_return PullReport{PullOutcome::skipped, 0, QStringLiteral("no user id")};
        const QString since = (co_await SyncState::getLastPulledAt()).value_or(QString::fromLatin1(kEpoch));
        pulled = co_await _pullPages(since, userId);
        if (pulled.cursor) co_await SyncState::setLastPulledAt(*pulled.cursor);
        if (pulled.written > 0) startAfterRows();
    } catch (const std::exception &e) {
        pulled.failure = QString::fromUtf8(e.what());
    }
    if (pulled.failure) {
        logWarning("☁️", "restore", QStringLiteral("pull failed after %1 row(s): %2").arg(pulled.written).arg(*pulled.failure));
        co_return PullReport{PullOutcome::failed, pulled.written, *pulled.failure};
    }
    co_return PullReport{PullOutcome::pulled, pulled.written, {}};
}
