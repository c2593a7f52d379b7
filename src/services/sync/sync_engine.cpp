// SPDX-License-Identifier: MIT
#include "services/sync/sync_engine.h"

#include "data/sync_outbox.h"
#include "platform/system/connectivity.h"
#include "services/identity/account_identity.h"
#include "services/identity/cloud_gate.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "platform/http/http_client.h"
#include "services/sync/sync_dto.h"
#include "services/sync/sync_state.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"
#include "utils/text/time.h"

#include <QUrl>

#include <algorithm>
#include <span>

using namespace std::chrono_literals;

namespace {
// Starting value of `batchLimit`, which only goes down from here.
constexpr int kMaxBatch = 200;
}

// Held by shared pointer apart from the engine, so a pass that is still running keeps its client
// and settings when the engine is destroyed.
struct SyncEngine::State {
    CloudBase base;
    QString platform;
    QString appVersion;
    std::unique_ptr<HttpClient> client;
    // Empty until a first pass has recorded how it ended.
    std::optional<SyncPassResult> last;
    int batchLimit = kMaxBatch;  // lowered by a 413
    std::shared_ptr<const bool> stopping;  // the flight's: raised while paused
};

namespace {

// The queued time as stored when it is UTC text, else re-written in that form.
QString queuedText(const PendingPush &row)
{
    // A time that cannot be parsed goes out as stored, since there is nothing valid to format. A
    // text such as "10:00+02:00" is rewritten as the same moment in UTC, 08:00.
    if (row.queuedAt.isValid() && !row.queuedAtText.endsWith(u'Z')) return formatUtc(row.queuedAt);
    return row.queuedAtText;
}

// Replaces the previous result entirely, so a status or detail of an earlier pass does not linger.
void record(SyncEngine::State &state, QString outcome, int documents = 0, int status = 0, QString detail = {})
{
    state.last = SyncPassResult{std::move(outcome), status, documents, std::move(detail), Clock::now()};
}

QString idList(std::span<const PendingPush> rows)
{
    QStringList ids;
    for (const PendingPush &row : rows) ids.push_back(row.uuid);
    return ids.join(QStringLiteral(", "));
}

} // namespace

SyncEngine &SyncEngine::instance()
{
    return ServiceInstance<SyncEngine>::get();
}

void SyncEngine::resetInstanceForTest() { ServiceInstance<SyncEngine>::reset(); }

// The flight's callback captures the state and not `this`. `_state` is declared before `_flight`
// in the class and is therefore ready when the callback copies it; swapping the two members would
// capture a null pointer.
SyncEngine::SyncEngine()
    : _state(std::make_shared<State>()),
      _flight([state = _state]() { return _drainOnce(state); }, "sync")
{
    // The flag belongs to the flight, so it can be taken over only once that exists. _drainOnce
    // dereferences it unchecked, so it has to be set before a first pass.
    _state->stopping = _flight.stopping();
}

// Defined here because the header only forward-declares ConnectivityMonitor, and destroying the
// owned one needs the complete type.
SyncEngine::~SyncEngine() = default;

void SyncEngine::configure()
{
    configure(cloudApiBase(), QStringLiteral("other"), QStringLiteral("1.0.0"));
}

void SyncEngine::configure(const QString &baseAddress, const QString &platform, const QString &appVersion)
{
    // _post reads the address for each request, so a new one applies from the next request on,
    // with the same client.
    _state->base.configure(baseAddress);
    _state->platform = platform;
    _state->appVersion = appVersion;
}

bool SyncEngine::running() const { return _flight.running(); }

QCoro::Task<> SyncEngine::pause() { return _flight.pause(); }
void SyncEngine::resume() { _flight.resume(); }
std::optional<SyncPassResult> SyncEngine::lastPass() const { return _state->last; }

void SyncEngine::startConnectivityWatch(ConnectivityMonitor *monitor)
{
    if (_watching) return;
    _watching = true;
    if (!monitor) {
        _ownedMonitor = createDefaultConnectivityMonitor();
        monitor = _ownedMonitor.get();
    }
    // With `_context` as receiver, Qt drops the connection when the engine's members are
    // destroyed, so the captured `this` is not used afterwards. Connecting before `start` keeps a
    // change reported during the start from being missed.
    QObject::connect(monitor, &ConnectivityMonitor::changed, &_context,
                     [this](const QStringList &kinds) { onConnectivity(kinds); });
    monitor->start();
}

void SyncEngine::onConnectivity(const QStringList &kinds)
{
    const bool online = ConnectivityMonitor::isOnline(kinds);
    // `_online` begins as false, so a first report of "online" counts as an edge. The reports
    // online, online, offline, online request two syncs.
    if (online && !_online) spawnRequest(requestSync(), "sync");
    _online = online;
}

QCoro::Task<> SyncEngine::requestSync()
{
    co_await _flight.request();
}

QCoro::Task<> SyncEngine::setEnabled(bool enabled)
{
    // Stored before the request, because the pass reads the switch to decide whether upserts go
    // out.
    co_await SyncState::setEnabled(enabled);
    if (!enabled) co_return;
    if (!co_await SyncState::isBackfillDone()) {
        // Marked done only after queueing succeeded: if backfillAll throws, the mark stays unset
        // and the next switch-on tries again.
        co_await SyncOutbox::backfillAll();
        co_await SyncState::markBackfillDone();
    }
    co_await requestSync();
}

QCoro::Task<> SyncEngine::runFramesRepushIfNeeded()
{
    // Returns without setting the mark, so the repush is still due once sync is on.
    if (!co_await SyncState::isEnabled()) co_return;
    if (co_await SyncState::isFramesRepushDone()) co_return;
    co_await SyncOutbox::backfillAll();
    co_await SyncState::markFramesRepushDone();
    co_await requestSync();
}

// Each return records an outcome first. All documents are built before the first request, so a
// store or builder error ends the pass with nothing sent.
QCoro::Task<> SyncEngine::_drainOnce(std::shared_ptr<State> state)
{
    if (!state->base) {
        record(*state, QStringLiteral("unconfigured"));
        co_return;
    }
    try {
        // Kept until the pass ends, because the batch loop asks it again before each request.
        const CloudPass pass = co_await CloudGate::enter(QStringLiteral("sync"), state->stopping);
        if (!pass.admitted()) {
            record(*state, QStringLiteral("stopped"), 0, 0, pass.refusal());
            co_return;
        }
        const bool enabled = co_await SyncState::isEnabled();
        // Read once, so the documents and the request bodies of one pass carry the same id.
        const QString userId = co_await AccountIdentity::instance().userId();
        if (userId.isEmpty()) {
            record(*state, QStringLiteral("no_user"));
            co_return;
        }
        std::vector<PendingPush> pending = co_await SyncOutbox::pending(!enabled);
        if (pending.empty()) {
            record(*state, QStringLiteral("nothing_pending"));
            co_return;
        }

        const std::optional<QString> version = state->appVersion;
        const std::optional<QString> platform = state->platform;
        Json documents = Json::array();
        // documents[i] belongs to pending[i]. The batches below rely on that to acknowledge
        // exactly the rows they sent, so no row may be skipped here.
        for (const PendingPush &row : pending) {
            const QString at = queuedText(row);
            std::optional<Json> doc;
            if (row.op == SyncOp::upsert) doc = co_await SyncDto::buildObservationDoc(version, row.uuid, platform, at, userId);
            // A check-in gone since it was queued is sent as deleted.
            if (!doc) doc = SyncDto::buildTombstone(version, row.uuid, platform, at, userId);
            documents.push_back(std::move(*doc));
        }

        // The rows go in batches of the size the service takes: one batch unless a 413 said
        // it was too large. Each batch is acknowledged on its own answer.
        const int count = int(documents.size());
        int offset = 0;
        int refusedStatus = 0;
        int lastStatus = 0;
        while (offset < count) {
            // Checked between batches only; a request under way is left to finish and its answer
            // is still handled. Rows from `offset` on stay queued.
            if (*state->stopping || pass.stopping()) {
                record(*state, QStringLiteral("kept"), count, lastStatus, QStringLiteral("stopped for the account deletion"));
                co_return;
            }
            const int size = std::min(state->batchLimit, count - offset);
            Json batch = Json::array();
            // Copied, because after a 413 the same documents are needed again.
            for (int i = offset; i < offset + size; ++i) batch.push_back(documents[std::size_t(i)]);
            const SyncPostResult result = co_await _post(state, std::move(batch), userId);
            lastStatus = result.status;
            const std::span<const PendingPush> rows(pending.data() + offset, std::size_t(size));
            // `offset` does not move, so the same rows go again in smaller batches. With 150 rows
            // queued, a refused batch of 150 is followed by two of 75. A batch of one cannot be
            // halved and falls through to the branch below.
            if (result.tooLarge && size > 1) {
                state->batchLimit = std::max(1, size / 2);
                logWarning("☁️", "sync", QStringLiteral("service found a batch of %1 too large (status 413); sending batches of %2").arg(size).arg(state->batchLimit));
                continue;
            }
            // Ends the pass without another try. Batches acknowledged earlier stay acknowledged,
            // although the recorded count covers all documents of the pass.
            if (!result.acknowledge) {
                const QString why = result.error.isEmpty() ? QStringLiteral("status %1").arg(result.status) : result.error;
                logWarning("☁️", "sync", result.tooLarge ? QStringLiteral("service finds one document too large (status 413); %1 kept for the next trigger").arg(rows[0].uuid) : QStringLiteral("push of %1 kept for the next trigger: %2").arg(size).arg(why));
                record(*state, QStringLiteral("kept"), count, result.status, result.error);
                co_return;
            }
            // Comes before the status check because rows refused for good leave the outbox too;
            // otherwise they would be sent and refused again in each pass.
            co_await SyncOutbox::ackSent(std::vector<PendingPush>(rows.begin(), rows.end()));
            if (result.status < 200 || result.status > 299) {
                refusedStatus = result.status;
                logWarning("☁️", "sync", QStringLiteral("service refused a batch of %1 (status %2); dropped %1 row(s): %3").arg(size).arg(result.status).arg(idList(rows)));
            }
            offset += size;
        }
        // One refused batch makes the whole pass "refused", even when others were accepted; the
        // status is that of the last refusal.
        if (refusedStatus != 0) {
            record(*state, QStringLiteral("refused"), count, refusedStatus);
        } else {
            record(*state, QStringLiteral("sent"), count, lastStatus);
        }
    } catch (const std::exception &e) {
        // Recorded for lastPass, then rethrown so that whoever awaits the request gets the error.
        // Transport failures do not come this way: _post turns them into a result.
        record(*state, QStringLiteral("error"), 0, 0, QString::fromUtf8(e.what()));
        throw;
    }
}

// The exceptions must be tested before the general 4xx rule. So 422 lets the rows go, while 429
// and 503 keep them. As 413 is among the exceptions, a result is never both acknowledged and too
// large.
bool SyncEngine::_acknowledges(int status)
{
    if (status >= 200 && status <= 299) return true;
    if (status == 401 || status == 403 || status == 408 || status == 413 || status == 429) return false;
    return status >= 400 && status <= 499;
}

HttpClient &SyncEngine::_dioClient(State &state)
{
    // Created at the first push and reused by later passes. _post judges the status itself, which
    // is why the client is set to accept every status.
    if (!state.client) {
        state.client = std::make_unique<HttpClient>(HttpClientOptions{
            HttpTimeouts{std::nullopt, 20s, 20s},
            HttpStatusRule::everyStatus,
            {{"content-type", "application/json"}},
            {&AuthInterceptor::instance()}});
    }
    return *state.client;
}

QCoro::Task<SyncPostResult> SyncEngine::_post(std::shared_ptr<State> state, Json documents, QString userId)
{
    SyncPostResult result;
    try {
        const QUrl url(*state->base + QStringLiteral("/sync/"));
        Json body = Json::object();
        body["user_id"] = userId.toStdString();
        body["observations"] = std::move(documents);
        const HttpResponse response = co_await _dioClient(*state).postJson(url, std::move(body));
        result.status = response.status;
        result.acknowledge = _acknowledges(response.status);
        result.tooLarge = response.status == 413;
        if (response.ok()) {
            const std::optional<Json> answer = response.json();
            // Withdraws the acknowledgement that the 2xx status gave just above, so the rows are
            // kept.
            if (!answer || !answer->is_object()) {
                result.acknowledge = false;
                result.error = QStringLiteral("the status %1 answer is not the service's JSON").arg(response.status);
            }
        }
    } catch (const std::exception &e) {
        // The status stays 0 when the request itself failed. If the error came after an answer,
        // the status is already set, and this still keeps the rows.
        result.acknowledge = false;
        result.error = QString::fromUtf8(e.what());
    }
    co_return result;
}
