// SPDX-License-Identifier: MIT
// Pushes the sync outbox to the service's "/sync/": each pass sends the oldest queued
// check-ins (at most 200) as documents or tombstones in one POST and acknowledges them when
// the service took (or refused) the batch. A 413 keeps the rows and sends them again, in the
// same pass, in batches half as large (that size is kept for the rest of the process). Passes are single-flight and started by events
// (start-up, log changes, sync now, coming online, clip uploads, the switch), never by a
// timer. While sync is off only queued deletions go out.
//
// Use: `SyncEngine::instance().configure()` once at start-up, then `startConnectivityWatch()`;
// `co_await SyncEngine::instance().requestSync()` from anywhere on the event loop.
#pragma once

#include "utils/async/async.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ConnectivityMonitor;
class HttpClient;

// How the last pass ended.
struct SyncPassResult {
    // "sent" (acknowledged after 2xx), "refused" (4xx: rows dropped), "kept" (rows stay for the
    // next trigger), "nothing_pending", "no_user", "unconfigured", "error" (store or builder),
    // "stopped" (not run: an account deletion, or the identity gone; `detail` says which).
    QString outcome;
    int status = 0;        // HTTP status; 0 when none arrived
    int documents = 0;     // documents in the batch
    QString detail;        // transport or store error text, else empty
    QDateTime at;
};

// The answer of one push.
struct SyncPostResult {
    bool acknowledge = false;  // the batch may be removed from the outbox
    bool tooLarge = false;     // 413: the rows stay and go again in smaller batches
    int status = 0;            // 0 when no answer arrived
    QString error;             // transport or encoding failure, or a 2xx answer that is not the service's
};

class SyncEngine
{
public:
    static SyncEngine &instance();
    // Drops the process-wide engine (tests); a pass still running keeps its own state alive.
    static void resetInstanceForTest();

    SyncEngine();
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    // The service base address (one trailing "/" removed; empty leaves the engine
    // unconfigured), platform "other", version "1.0.0".
    void configure();
    void configure(const QString &baseAddress, const QString &platform, const QString &appVersion);

    // Subscribes once to the monitor (the platform's default when none is given; a given one
    // must outlive the engine or be destroyed first). Each offline→online edge requests a sync.
    // A second call does nothing.
    void startConnectivityWatch(ConnectivityMonitor *monitor = nullptr);

    // Runs a pass, or while one runs asks for one follow-up pass; ends when a pass that began
    // after this call has ended, with that pass's error.
    QCoro::Task<> requestSync();
    // Stores the switch; switching on queues every check-in once (first time only) and syncs.
    QCoro::Task<> setEnabled(bool enabled);
    // With sync on and not yet done: queues every check-in once more and syncs.
    QCoro::Task<> runFramesRepushIfNeeded();

    bool running() const;
    std::optional<SyncPassResult> lastPass() const;
    // The account deletion: the pass under way ends after the batch in flight (the rows of
    // later batches stay queued) and no pass begins until `resume`; ends when no pass runs.
    QCoro::Task<> pause();
    void resume();

    struct State;

    // One pass (through requestSync only).
    static QCoro::Task<> _drainOnce(std::shared_ptr<State> state);
    // POST {"user_id", "observations"}; never throws. A 2xx answer counts only when its body
    // is a JSON object (a captive portal's page, "[]" or a cut body keep the rows).
    static QCoro::Task<SyncPostResult> _post(std::shared_ptr<State> state, Json documents, QString userId);
    // Whether a status lets the batch go: 2xx yes; 401, 403, 408, 413, 429 no (a temporary
    // refusal, or too large); any other 4xx yes (refused for good); everything else no.
    static bool _acknowledges(int status);
    static HttpClient &_dioClient(State &state);

private:
    void onConnectivity(const QStringList &kinds);

    std::shared_ptr<State> _state;
    SingleFlight _flight;
    QObject _context;  // ends the connectivity subscription with the engine
    std::unique_ptr<ConnectivityMonitor> _ownedMonitor;
    bool _watching = false;
    bool _online = false;
};
