// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_service.h"

#include "services/analytics/analytics_outbox.h"
#include "services/identity/analytics_store.h"
#include "services/analytics/analytics_transport.h"
#include "services/identity/account_identity.h"
#include "services/identity/cloud_gate.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"
#include "utils/text/uuid.h"

#include <QCoreApplication>
#include <QMetaObject>

// Records usage events in the on-disk outbox and sends them in batches. `track` spawns `_track`,
// which waits for initialization, stamps the event with user and session, appends it and starts a
// flush; `flush` asks `_flight` for a `_pass`, which sends the oldest events and acknowledges the
// accepted ones. `initialize` has to be called first: until then `track` only logs and `flush`
// returns at once. Tracking and flushing coroutines count themselves in the shared `_idle`, which
// `settled` waits on.
AnalyticsService &AnalyticsService::instance()
{
    return ServiceInstance<AnalyticsService>::get();
}

void AnalyticsService::resetInstanceForTest()
{
    ServiceInstance<AnalyticsService>::reset();
}

AnalyticsService::AnalyticsService() : _flight([this] { return _pass(); }, "analytics") {}

AnalyticsService::~AnalyticsService() = default;

// Holds the counter by shared pointer, so a coroutine that ends after the service is gone still
// has a valid count to lower.
AnalyticsService::Busy::Busy(std::shared_ptr<Idle> idle) : _idle(std::move(idle))
{
    ++_idle->busy;
}

AnalyticsService::Busy::~Busy()
{
    if (--_idle->busy > 0) return;
    // Woken on a later turn, never from inside the frame that is ending.
    QObject *context = QCoreApplication::instance();
    // Without an application object there is no event loop to deliver the wake-up.
    if (!context) return;
    // The count is tested again when the call is delivered, because new work may have started
    // since it was posted.
    QMetaObject::invokeMethod(
        context, [idle = _idle] { if (idle->busy == 0) idle->waiters.wakeAll(); },
        Qt::QueuedConnection);
}

QCoro::Task<> AnalyticsService::settled()
{
    // A local copy, so the loop does not touch the service after a resume. It tests the count
    // again after each wake-up, since more work may have begun.
    const auto idle = _idle;
    while (idle->busy > 0) co_await idle->waiters.wait();
}

QCoro::Task<> AnalyticsService::initialize(QString baseAddress)
{
    // The first call's address wins; later calls only wait. The flag is set before the await, so
    // events tracked while initialization is still running wait for it instead of being dropped.
    if (!_initializeCalled) {
        _initializeCalled = true;
        _baseAddress = baseAddress;
    }
    co_await _awaitInitialization();
}

QCoro::Task<> AnalyticsService::_awaitInitialization()
{
    co_await _initializing.run([this] { return _initialize(); });
}

QCoro::Task<> AnalyticsService::_initialize()
{
    AnalyticsOutbox *outbox = co_await AnalyticsOutbox::instance();
    _outbox = outbox;
    // A transport that is already there is kept.
    if (!_transport) _transport = std::make_unique<AnalyticsTransport>();
    co_await _currentStore();
    _initialized = true;
}

QCoro::Task<AnalyticsStore *> AnalyticsService::_currentStore()
{
    AnalyticsStore *store = co_await AnalyticsStore::instance();
    if (store == _store) co_return store;
    // The first store of the process, or the new one after the account wipe: it records the
    // endpoint and the version, as at start-up.
    _store = store;
    // A blank address leaves the store's endpoint as it was; if the store has none, events are
    // queued but not sent.
    const QString base = _baseAddress.trimmed();
    if (!base.isEmpty()) co_await store->setEndpoint(base);
    co_await store->setAppVersion(QString::fromLatin1(kAppVersion));
    co_return store;
}

void AnalyticsService::track(const QString &event, Json props, AnalyticsTier tier)
{
    // The name and tier only: properties can hold what the user wrote or their address.
    logDebug("📊", "analytics", QStringLiteral("%1 (%2)").arg(event, analyticsTierText(tier)));
    if (!_initializeCalled) return;
    spawn(_track(event, std::move(props), tier), "analytics");
}

QCoro::Task<> AnalyticsService::_track(QString event, Json props, AnalyticsTier tier)
{
    // Lives until after `_startFlush`, whose coroutine has taken its own Busy by then, so the
    // count does not touch zero between tracking and sending.
    const Busy busy(_idle);
    try {
        co_await _awaitInitialization();
        AnalyticsStore *store = co_await _currentStore();
        // Opting out stops engagement events; reliability events are still recorded.
        if (tier == AnalyticsTier::engagement && store->optOut()) co_return;
        const QString userId = co_await AccountIdentity::instance().userId();

        // One reading serves the session, the event time and the creation time, so the three
        // agree.
        const MicroInstant now = nowInstant();
        // Must run before `_sessionId` is copied into the event, as it may start a new session.
        _touchSession(now);
        AnalyticsEvent e;
        e.id = newUuidV4();
        e.userId = userId;
        e.sessionId = _sessionId;
        e.event = event;
        e.tier = tier;
        e.eventDatetime = now;
        e.createdAt = now;
        e.appVersion = store->appVersion();
        e.platform = AnalyticsEvent::currentPlatform();
        e.props = props.is_object() ? std::move(props) : Json::object();
        co_await _outbox->enqueue(std::move(e));
    } catch (const std::exception &error) {
        // Not passed on: crash capture tracks through here.
        logWarning("⚠️", "analytics", QStringLiteral("%1 not tracked: %2").arg(event, QString::fromUtf8(error.what())));
        co_return;
    }
    _startFlush("track");
}

void AnalyticsService::_startFlush(const char *reason)
{
    spawn(_flushCaught(std::string_view(reason) == "follow-up"), reason);
}

QCoro::Task<> AnalyticsService::_flushCaught(bool followUp)
{
    const Busy busy(_idle);
    try {
        // A follow-up joins the running pass's trigger and runs once that pass has ended.
        if (followUp) {
            co_await _flight.request();
        } else {
            co_await flush();
        }
    } catch (const std::exception &error) {
        // Caught where it starts: a failing pass must not feed crash capture, whose event
        // would start the next failing pass.
        logWarning("⚠️", "analytics", QStringLiteral("sending failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> AnalyticsService::flush()
{
    if (!_initializeCalled) co_return;
    const Busy busy(_idle);
    co_await _awaitInitialization();
    // Does not wait for the running pass. What was queued since that pass took its snapshot stays
    // in the outbox for a later one.
    if (_flight.running()) co_return;
    const std::optional<QString> endpoint = (co_await _currentStore())->endpoint();
    if (!endpoint || endpoint->isEmpty()) co_return;
    co_await _flight.request();
}

QCoro::Task<> AnalyticsService::_pass()
{
    AnalyticsOutbox *outbox = _outbox;
    // Asked again here because the follow-up path reaches the pass without going through `flush`,
    // and the store may have been replaced since.
    const std::optional<QString> endpoint = (co_await _currentStore())->endpoint();
    if (!endpoint || endpoint->isEmpty()) co_return;
    // Read before the gate, so an empty queue does not enter it. Events that are not admitted
    // below stay on disk.
    std::vector<AnalyticsEvent> queued = co_await outbox->snapshot();
    if (queued.empty()) co_return;
    const CloudPass pass = co_await CloudGate::enter(QStringLiteral("usage events"));
    if (!pass.admitted()) co_return;
    // Both counts are taken before the vector is moved away. Cutting the end off keeps the oldest
    // events, as the snapshot is in file order.
    const std::size_t total = queued.size();
    if (queued.size() > kBatchSize) queued.resize(kBatchSize);
    const std::size_t sent = queued.size();
    const AnalyticsTransportResult result = co_await _transport->send(std::move(queued), *endpoint);
    // Events whose ids are not in the answer remain queued and are read again by a later pass.
    if (!result.acceptedIds.isEmpty()) co_await outbox->ack(result.acceptedIds);
    // Goes on only while there was more than one batch. If the batch size were 100, 250 accepted
    // events would take passes of 100, 100 and 50, and the last starts no follow-up. With
    // `retryLater` the chain stops, so a struggling service is not asked again at once.
    if (!result.retryLater && sent < total) _startFlush("follow-up");
}

void AnalyticsService::_touchSession(std::optional<MicroInstant> at)
{
    // A usage session belongs to one identity: after the account wipe the next one starts.
    const std::uint64_t identity = AccountIdentity::instance().generation();
    if (identity != _sessionIdentity) {
        _sessionIdentity = identity;
        _sessionId.reset();
        _lastTouch.reset();
    }
    const MicroInstant now = at.value_or(nowInstant());
    // The gap runs from the last event, not from the session's start, so steady use stays one
    // session however long it lasts. A pause of exactly kSessionGapMicros still belongs to it.
    if (!_sessionId || !_lastTouch || (now - *_lastTouch).count() > kSessionGapMicros) _sessionId = newUuidV4();
    _lastTouch = now;
}
