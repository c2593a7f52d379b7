// SPDX-License-Identifier: MIT
#include "services/sync/restore_service.h"

#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "models/json_values.h"
#include "services/identity/account_identity.h"
#include "services/identity/cloud_gate.h"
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
    case PullOutcome::partial: return "partial";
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

namespace {

// Why a document cannot be applied at all, or none: its id must name a row, and its stamp place
// it in the pull. Everything else of it is the repository's to judge.
std::optional<QString> unusable(const Json &doc)
{
    const Json &id = jsonField(doc, "_id");
    if (id.is_null()) return QStringLiteral("no \"_id\"");
    if (!id.is_string()) return QStringLiteral("\"_id\" is not text (%1)").arg(QLatin1String(id.type_name()));
    if (id.get_ref<const std::string &>().empty()) return QStringLiteral("no \"_id\"");
    if (!isUuidShaped(QString::fromStdString(id.get<std::string>()))) return QStringLiteral("its \"_id\" is not UUID-shaped");
    const Json &stamp = jsonField(doc, "updated_at");
    if (!stamp.is_null() && !stamp.is_string())
        return QStringLiteral("\"updated_at\" is not text (%1)").arg(QLatin1String(stamp.type_name()));
    return std::nullopt;
}

// A document in a log line: by its id when that is one, else by its place in the pull.
QString documentName(const Json &doc, std::size_t index, int page)
{
    const std::optional<QString> id = jsonText(jsonField(doc, "_id"));
    if (id && isUuidShaped(*id)) return QStringLiteral("document %1").arg(*id);
    return QStringLiteral("document %1 of page %2").arg(index + 1).arg(page);
}

struct StoppedPull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a pull whose every page answered ended: partial when it left documents out or cut any.
PullReport completed(const char *what, const PagedPull &pulled)
{
    if (pulled.skipped == 0 && pulled.cut == 0) return PullReport{PullOutcome::pulled, pulled.written, {}, 0, 0};
    const QString reason = QStringLiteral("%1 document(s) left out and %2 cut, each named in the log; %3 row(s) written")
                               .arg(pulled.skipped)
                               .arg(pulled.cut)
                               .arg(pulled.written);
    logWarning("☁️", "restore", QStringLiteral("%1 partial: %2").arg(QLatin1String(what), reason));
    return PullReport{PullOutcome::partial, pulled.written, reason, pulled.skipped, pulled.cut};
}

} // namespace

QCoro::Task<PagedPull> RestoreService::_pullPages(QString since, QString userId)
{
    PagedPull result;
    const std::optional<QString> address = base();
    if (!address) co_return result;
    const CloudPass pass = co_await CloudGate::enter(QStringLiteral("pull"));
    if (!pass.admitted()) {
        result.failure = pass.refusal();
        result.stopped = true;
        co_return result;
    }
    QString cursor = since;
    std::optional<QString> afterId;
    std::optional<QString> serverNow;
    // The newest "updated_at" applied, and the newest one below it: everything up to the
    // latter is surely in, while documents sharing the former may continue on the next page.
    std::optional<QString> newestApplied;
    std::optional<QString> belowNewest;
    // Every document of this pull by id and stamp, to tell a page that brings nothing new; and
    // by its whole text, so one brought again is applied, counted and named only once.
    std::set<std::string> seen;
    std::set<std::size_t> handled;
    const std::uint64_t identity = AccountIdentity::instance().generation();
    HealthItemsRepository repository;
    try {
        for (int pages = 1;; ++pages) {
            QList<QPair<QString, QString>> query{{QStringLiteral("user_id"), userId}, {QStringLiteral("since"), cursor}};
            if (afterId) query.append({QStringLiteral("after_id"), *afterId});
            query.append({QStringLiteral("limit"), QString::number(kPageLimit)});
            HttpResponse response;
            {
                // A page is a read: a deletion under way need not wait for it.
                const CloudStopWatch watch(pass, [client = _client.get()] { client->cancelAll(); });
                response = co_await _client->get(urlWithQuery(*address + QStringLiteral("/sync/"), query));
            }
            if (!response.ok()) throw std::runtime_error("the page was refused (HTTP " + std::to_string(response.status) + ")");
            const std::optional<Json> page = response.json();
            if (!page || !page->is_object()) throw std::runtime_error("the page is not a JSON object");
            const auto list = page->find("observations");
            if (list == page->end() || !list->is_array()) throw std::runtime_error("the page's \"observations\" is not a list");
            std::vector<Json> documents;
            std::vector<std::size_t> positions;  // each document's place in the list
            for (std::size_t i = 0; i < list->size(); ++i) {
                const Json &element = (*list)[i];
                if (element.is_object()) {
                    documents.push_back(element);
                    positions.push_back(i);
                } else if (handled.insert(std::hash<std::string>{}(element.dump())).second) {
                    ++result.skipped;
                    logWarning("☁️", "restore", QStringLiteral("skipped document %1 of page %2: not an object (%3)").arg(i + 1).arg(pages).arg(QLatin1String(element.type_name())));
                }
            }
            const std::optional<QString> pageNow = jsonOptionalTextField(*page, "server_now");

            // A document that cannot be applied is skipped alone and named; the others of its
            // page are stored, and the pull goes on past it.
            std::vector<Json> accepted;
            std::vector<QString> stamps;
            bool fresh = false;
            // Where the next page may start: the last document that names a place.
            std::optional<std::pair<QString, QString>> place;
            for (std::size_t i = 0; i < documents.size(); ++i) {
                const Json &doc = documents[i];
                const Json &idValue = jsonField(doc, "_id");
                const Json &stampValue = jsonField(doc, "updated_at");
                const std::optional<QString> id = jsonText(idValue);
                const std::optional<QString> stamp = jsonText(stampValue);
                if (stamp) stamps.push_back(*stamp);
                if (id && stamp) place = {*stamp, *id};
                fresh |= seen.insert(idValue.dump() + '\n' + stampValue.dump()).second;
                // Said and applied once per pull: a page that goes on from before it brings it again.
                if (!handled.insert(std::hash<std::string>{}(doc.dump())).second) continue;
                if (const std::optional<QString> why = unusable(doc)) {
                    ++result.skipped;
                    logWarning("☁️", "restore", QStringLiteral("skipped %1: %2").arg(documentName(doc, positions[i], pages), *why));
                    continue;
                }
                accepted.push_back(doc);
            }
            const auto more = page->find("has_more");
            const bool hasMore = more != page->end() && more->is_boolean() && more->get<bool>();
            // The server repeating itself: nothing here moves the pull on, so nothing is written.
            if (pages > 1 && !fresh && (!pageNow || pageNow == serverNow))
                throw std::runtime_error("the page brings nothing new (no new document, no new server time); the pull does not move on");
            if (hasMore && place && place->first == cursor && afterId && place->second == *afterId)
                throw std::runtime_error("the page ends where it began; the pull does not move on");
            if (AccountIdentity::instance().generation() != identity)
                throw StoppedPull("the account was deleted during the pull; nothing more is written");
            if (pass.stopping()) throw StoppedPull("stopped for the account deletion; nothing more is written");
            if (!accepted.empty()) {
                const HydrationResult applied = co_await repository.hydrateObservations(std::move(accepted));
                result.written += applied.written;
                result.skipped += applied.leftOut;
                result.cut += applied.cut;
            }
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
            if (!place) throw std::runtime_error("a page with more to come gives no place to go on from");
            if (pages >= _maxPages)
                throw std::runtime_error("more than " + std::to_string(_maxPages) + " pages in one pull; the rest waits for the next pull");
            cursor = place->first;
            afterId = place->second;
        }
        result.cursor = serverNow;
    } catch (const JsonKindError &e) {
        result.failure = QStringLiteral("pull: ") + QString::fromUtf8(e.what());
        result.cursor = belowNewest;
    } catch (const StoppedPull &e) {
        result.failure = QString::fromUtf8(e.what());
        result.stopped = true;
    } catch (const std::exception &e) {
        result.failure = QString::fromUtf8(e.what());
        result.cursor = belowNewest;
        if (pass.stopping()) {
            result.failure = QStringLiteral("stopped for the account deletion; nothing more is written");
            result.stopped = true;
            result.cursor.reset();
        }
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
        // The account's check-ins stay in the cloud: with sync on and the cursor where the pull
        // can safely go on, the next pull (every start, the Today list's refresh) brings the rest.
        if (!pulled.stopped) {
            try {
                co_await SyncState::setEnabled(true);
                co_await SyncState::markBackfillDone();
                if (pulled.cursor) co_await SyncState::setLastPulledAt(*pulled.cursor);
                if (pulled.written > 0) startAfterRows();
            } catch (const std::exception &e) {
                logWarning("☁️", "restore", QStringLiteral("after the failed restore pull: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        co_return PullReport{PullOutcome::failed, pulled.written, *pulled.failure, pulled.skipped, pulled.cut};
    }
    // Documents left out are not fetched again by later pulls: what the service holds of them
    // cannot be applied, so the cursor moves past them as past the others.
    try {
        co_await SyncState::setEnabled(true);
        co_await SyncState::markBackfillDone();
        co_await ProfileSyncService::instance().pullVoiceprint(userId);
        startAfterRows();
        if (pulled.cursor) co_await SyncState::setLastPulledAt(*pulled.cursor);
    } catch (const std::exception &e) {
        logWarning("☁️", "restore", QStringLiteral("after the restore pull: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return completed("restore", pulled);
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
        if (pulled.written > 0 && !pulled.stopped) startAfterRows();
    } catch (const std::exception &e) {
        pulled.failure = QString::fromUtf8(e.what());
    }
    if (pulled.failure) {
        logWarning("☁️", "restore", QStringLiteral("pull failed after %1 row(s): %2").arg(pulled.written).arg(*pulled.failure));
        co_return PullReport{PullOutcome::failed, pulled.written, *pulled.failure, pulled.skipped, pulled.cut};
    }
    co_return completed("pull", pulled);
}
