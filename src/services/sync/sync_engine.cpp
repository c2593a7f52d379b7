// SPDX-License-Identifier: MIT
#include "services/sync/sync_engine.h"

#include "data/sync_outbox.h"
#include "platform/connectivity.h"
#include "services/auth/account_identity.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "services/cloud/http_client.h"
#include "services/sync/sync_dto.h"
#include "services/sync/sync_state.h"
#include "utils/log.h"
#include "utils/time.h"

#include <QUrl>

using namespace std::chrono_literals;

struct SyncEngine::State {
    std::optional<QString> base;
    QString platform;
    QString appVersion;
    std::unique_ptr<HttpClient> client;
    std::optional<SyncPassResult> last;
};

namespace {

std::unique_ptr<SyncEngine> &slot()
{
    static std::unique_ptr<SyncEngine> engine;
    return engine;
}

// The queued time as stored when it is UTC text, else re-written in that form.
QString queuedText(const PendingPush &row)
{
    if (row.queuedAt.isValid() && !row.queuedAtText.endsWith(u'Z')) return formatUtc(row.queuedAt);
    return row.queuedAtText;
}

void record(SyncEngine::State &state, QString outcome, int documents = 0, int status = 0, QString detail = {})
{
    state.last = SyncPassResult{std::move(outcome), status, documents, std::move(detail), Clock::now()};
}

} // namespace

SyncEngine &SyncEngine::instance()
{
    auto &engine = slot();
    if (!engine) engine = std::make_unique<SyncEngine>();
    return *engine;
}

void SyncEngine::resetInstanceForTest() { slot().reset(); }

SyncEngine::SyncEngine()
    : _state(std::make_shared<State>()),
      _flight([state = _state]() { return _drainOnce(state); }, "sync")
{
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::configure()
{
    configure(cloudApiBase(), QStringLiteral("other"), QStringLiteral("1.0.0"));
}

void SyncEngine::configure(const QString &baseAddress, const QString &platform, const QString &appVersion)
{
    _state->base = withoutTrailingSlash(baseAddress);
    _state->platform = platform;
    _state->appVersion = appVersion;
}

bool SyncEngine::isConfigured() const { return _state->base.has_value(); }
bool SyncEngine::running() const { return _flight.running(); }
std::optional<SyncPassResult> SyncEngine::lastPass() const { return _state->last; }

void SyncEngine::startConnectivityWatch(ConnectivityMonitor *monitor)
{
    if (_watching) return;
    _watching = true;
    if (!monitor) {
        _ownedMonitor = createDefaultConnectivityMonitor();
        monitor = _ownedMonitor.get();
    }
    QObject::connect(monitor, &ConnectivityMonitor::changed, &_context,
                     [this](const QStringList &kinds) { onConnectivity(kinds); });
    monitor->start();
}

void SyncEngine::onConnectivity(const QStringList &kinds)
{
    const bool online = ConnectivityMonitor::isOnline(kinds);
    if (online && !_online) spawn(requestSync(), "sync");
    _online = online;
}

QCoro::Task<> SyncEngine::requestSync()
{
    co_await _flight.request();
}

QCoro::Task<> SyncEngine::setEnabled(bool enabled)
{
    co_await SyncState::setEnabled(enabled);
    if (!enabled) co_return;
    if (!co_await SyncState::isBackfillDone()) {
        co_await SyncOutbox::backfillAll();
        co_await SyncState::markBackfillDone();
    }
    co_await requestSync();
}

QCoro::Task<> SyncEngine::runFramesRepushIfNeeded()
{
    if (!co_await SyncState::isEnabled()) co_return;
    if (co_await SyncState::isFramesRepushDone()) co_return;
    co_await SyncOutbox::backfillAll();
    co_await SyncState::markFramesRepushDone();
    co_await requestSync();
}

QCoro::Task<> SyncEngine::_drainOnce(std::shared_ptr<State> state)
{
    if (!state->base) {
        record(*state, QStringLiteral("unconfigured"));
        co_return;
    }
    try {
        const bool enabled = co_await SyncState::isEnabled();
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
        for (const PendingPush &row : pending) {
            const QString at = queuedText(row);
            std::optional<Json> doc;
            if (row.op == SyncOp::upsert) doc = co_await SyncDto::buildObservationDoc(version, row.uuid, platform, at, userId);
            // A check-in gone since it was queued is sent as deleted.
            if (!doc) doc = SyncDto::buildTombstone(version, row.uuid, platform, at, userId);
            documents.push_back(std::move(*doc));
        }

        const int count = int(documents.size());
        const SyncPostResult result = co_await _post(state, std::move(documents), userId);
        if (result.acknowledge) co_await SyncOutbox::ackSent(std::move(pending));

        if (result.acknowledge && result.status >= 200 && result.status <= 299) {
            record(*state, QStringLiteral("sent"), count, result.status);
        } else if (result.acknowledge) {
            logLine("☁️", "sync", QStringLiteral("service refused a batch of %1 (status %2); dropped").arg(count).arg(result.status));
            record(*state, QStringLiteral("refused"), count, result.status);
        } else {
            logLine("☁️", "sync", result.error.isEmpty()
                                      ? QStringLiteral("push of %1 kept for the next trigger (status %2)").arg(count).arg(result.status)
                                      : QStringLiteral("push of %1 kept for the next trigger: %2").arg(count).arg(result.error));
            record(*state, QStringLiteral("kept"), count, result.status, result.error);
        }
    } catch (const std::exception &e) {
        record(*state, QStringLiteral("error"), 0, 0, QString::fromUtf8(e.what()));
        throw;
    }
}

bool SyncEngine::_acknowledges(int status)
{
    if (status >= 200 && status <= 299) return true;
    if (status == 401 || status == 403 || status == 408 || status == 429) return false;
    return status >= 400 && status <= 499;
}

HttpClient &SyncEngine::_dioClient(State &state)
{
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
    } catch (const std::exception &e) {
        result.acknowledge = false;
        result.error = QString::fromUtf8(e.what());
    }
    co_return result;
}
