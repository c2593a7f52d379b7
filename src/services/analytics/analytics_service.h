// SPDX-License-Identifier: MIT
// The one entry point for usage events. Callers never wait: `track` stamps the event (ids, user
// id, usage session, local time, version, platform), queues it in the outbox and starts a
// sending pass. Engagement events are dropped when the install has opted out; reliability
// events (start-up time, crashes) are always kept. Passes run one at a time, 100 events each;
// only accepted events leave the outbox, and a pass that left events behind starts the next.
// Each event takes the user id of `AccountIdentity` when it is tracked; after the account wipe
// the next event starts a new usage session under the new identity.
#pragma once

#include "services/analytics/analytics_event.h"
#include "utils/async/async.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class AnalyticsOutbox;
class AnalyticsStore;
class AnalyticsTransport;

class AnalyticsService
{
public:
    static AnalyticsService &instance();
    // Drops the process-wide service (call `settled()` first); the next `instance()` is fresh.
    static void resetInstanceForTest();

    AnalyticsService();
    ~AnalyticsService();

    // Once per process: loads the store, opens the outbox, records the endpoint (when the base
    // address is not empty) and the application version. Concurrent callers share the run.
    QCoro::Task<> initialize(QString baseAddress);

    // Queues one event; does nothing before `initialize` has been called.
    void track(const QString &event, Json props = Json::object(),
               AnalyticsTier tier = AnalyticsTier::engagement);

    // One sending pass, unless one is in flight or no endpoint is recorded. A failure reaches
    // the caller.
    QCoro::Task<> flush();

    // Starts a new usage session when there is none or the last touch is more than 30 minutes
    // before `at` (the current local time when none).
    void _touchSession(std::optional<MicroInstant> at = std::nullopt);

    const std::optional<QString> &sessionId() const { return _sessionId; }
    bool initialized() const { return _initialized; }
    // Ends once no tracked event and no pass is under way (tools and tests).
    QCoro::Task<> settled();

    static constexpr std::int64_t kSessionGapMicros = 1'800'000'000;
    static constexpr std::size_t kBatchSize = 100;
    static constexpr const char *kAppVersion = "1.0.0";

private:
    struct Idle {
        int busy = 0;
        Waiters waiters;
    };
    // Counts one piece of work under way for `settled()` while it lives.
    class Busy
    {
    public:
        explicit Busy(std::shared_ptr<Idle> idle);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        std::shared_ptr<Idle> _idle;
    };

    QCoro::Task<> _awaitInitialization();
    QCoro::Task<> _initialize();
    // The loaded usage-event state; a new one (after the account wipe) first gets the endpoint
    // and the version recorded, as at start-up.
    QCoro::Task<AnalyticsStore *> _currentStore();
    QCoro::Task<> _track(QString event, Json props, AnalyticsTier tier);
    QCoro::Task<> _pass();
    // Starts a pass whose failure is logged here and goes no further.
    void _startFlush(const char *reason);
    QCoro::Task<> _flushCaught(bool followUp);

    AnalyticsStore *_store = nullptr;
    AnalyticsOutbox *_outbox = nullptr;
    std::unique_ptr<AnalyticsTransport> _transport;
    QString _baseAddress;
    bool _initializeCalled = false;
    bool _initialized = false;
    SharedRequest<void> _initializing{true};
    SingleFlight _flight;
    std::optional<QString> _sessionId;
    std::uint64_t _sessionIdentity = 0;  // AccountIdentity::generation() the session belongs to
    std::optional<MicroInstant> _lastTouch;
    std::shared_ptr<Idle> _idle = std::make_shared<Idle>();
};
