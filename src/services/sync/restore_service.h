// SPDX-License-Identifier: MIT
// Brings cloud documents into the local database page by page through GET "/sync/": the full
// restore after a sign-in into an account with cloud data (adopts the account's user id and
// switches sync on), and the incremental pull of what changed since "last_pulled_at".
// Both report how they ended, so "nothing there" is never mistaken for "failed".
// Instances are made where they are used; each holds its own client.
#pragma once

#include "platform/http/http_client.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// How a restore or a pull ended.
enum class PullOutcome {
    pulled,         // every page answered: `written` rows came in (0: nothing there)
    partial,        // every page answered, but documents were left out or cut (named in the log)
    failed,         // a page was refused, cut, malformed or timed out; rows of earlier pages stay
    notConfigured,  // no base address: nothing was sent
    skipped,        // pull only: sync is off or no user id is known; nothing was sent
};

// "pulled", "partial", "failed", "not_configured", "skipped".
const char *pullOutcomeText(PullOutcome outcome);

struct PullReport {
    PullOutcome outcome = PullOutcome::notConfigured;
    std::int64_t written = 0;  // rows written, also by the pages before a failure
    QString reason;            // why it failed, was skipped or is partial; empty when pulled
    // Documents not applied at all, whichever check refused them, and documents applied
    // without a part of the wrong kind; each is named once in the log. Also after a failure.
    int skipped = 0;
    int cut = 0;

    bool failed() const { return outcome == PullOutcome::failed; }
};

// What the pages of one pull gave.
struct PagedPull {
    // Where the next pull may start without skipping anything: the last page's "server_now"
    // after a complete pull; after a failed page, the newest "updated_at" below the last one
    // applied (documents sharing that last stamp may continue on the page that failed); none
    // when there is no such point, so the stored cursor stays.
    std::optional<QString> cursor;
    std::int64_t written = 0;
    std::optional<QString> failure;  // why the pull stopped before its last page
    // The failure is an account deletion (of this process or another) or the identity gone:
    // nothing more may be stored for it.
    bool stopped = false;
    // Documents left out (not objects, without a usable "_id", with an "updated_at" that is not
    // text, or refused by the store) and documents stored without a part: each counted once.
    int skipped = 0;
    int cut = 0;
};

// What one pull may take.
struct PullLimits {
    // One page's answer: 200 documents of the largest kind (a 45-minute check-in with its
    // frames is about 80 KB) make 16 MB; twice that is taken, in 3 minutes at most.
    HttpBounds page{32 * 1024 * 1024, std::chrono::minutes(3), std::nullopt};
    // Pages per pull (100 000 documents); the rest waits for the next pull.
    int maxPages = 500;
};

class RestoreService
{
public:
    static constexpr const char *kEpoch = "1970-01-01T00:00:00.000Z";
    static constexpr int kPageLimit = 200;

    static void configure();
    static void configure(const QString &baseAddress);
    // Back to not configured.
    static void resetForTest();

    // Receive 20 s, send 8 s, connect 8 s.
    static HttpTimeouts defaultTimeouts();
    explicit RestoreService(HttpTimeouts timeouts = defaultTimeouts(), PullLimits limits = {});
    ~RestoreService();

    // The full pull after a sign-in. The account's user id is adopted in every case. A complete
    // pull (every page answered, also when it left documents out) switches sync on, sets the backfill flag, pulls the voiceprint, starts the clip
    // download and stores the cursor. A pull that failed part-way also switches sync on (with
    // the backfill flag) and stores the place it can safely go on from, so the next pull
    // fetches what is missing; it pulls no voiceprint.
    QCoro::Task<PullReport> restore(QString userId);
    // What changed since the last pull, while sync is on. The cursor moves only over what was
    // applied.
    QCoro::Task<PullReport> pullNew();

    // Never throws: a failed request or page ends the pull with `failure` set. So does a page
    // that does not move the pull on (the same place again, or nothing new: no document not
    // seen in this pull and no new "server_now"), reaching `maxPages` with more to come, and
    // an account deletion (the wipe, or one of another process under way) before a page is
    // written. A document without a usable "_id" (none, not text, not UUID-shaped) or whose
    // "updated_at" is not text is skipped alone, with a log line naming it (its id, else its
    // place); a page whose last document is such goes on from the last one that names a place.
    // A document a later page brings again unchanged is neither applied nor counted again.
    QCoro::Task<PagedPull> _pullPages(QString since, QString userId);

private:
    std::unique_ptr<HttpClient> _client;
    int _maxPages;
};
