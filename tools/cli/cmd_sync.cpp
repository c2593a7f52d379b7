// SPDX-License-Identifier: MIT
// velsa-cli sync enable | disable | now | status
// Drives the sync engine against the service at VELSA_API_BASE with the app's database and
// identity, and prints the sync state as JSON: the switch, the one-time chores, the rows
// waiting and how the last pass of this run ended.
#include "cli.h"

#include "data/sync_outbox.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "utils/text/time.h"

namespace {

// No pass gives JSON null instead of an object with blank fields, so a reader can tell "no pass
// yet" from a pass that ended badly. An empty detail becomes null in the same way.
Json passJson(const std::optional<SyncPassResult> &pass)
{
    if (!pass) return nullptr;
    return Json{{"outcome", pass->outcome.toStdString()},
                {"status", pass->status},
                {"documents", pass->documents},
                {"detail", pass->detail.isEmpty() ? Json(nullptr) : Json(pass->detail.toStdString())},
                {"at", formatUtc(pass->at).toStdString()}};
}

// Each value is awaited in turn, so the object is not one snapshot: work running meanwhile can
// change a later value after an earlier one was read.
QCoro::Task<Json> statusJson()
{
    const std::optional<QString> pulled = co_await SyncState::getLastPulledAt();
    Json out = Json::object();
    out["enabled"] = co_await SyncState::isEnabled();
    out["backfill_done"] = co_await SyncState::isBackfillDone();
    out["frames_repush_done"] = co_await SyncState::isFramesRepushDone();
    out["pending"] = co_await SyncOutbox::count();
    out["last_pulled_at"] = pulled ? Json(pulled->toStdString()) : Json(nullptr);
    out["last_result"] = passJson(SyncEngine::instance().lastPass());
    co_return out;
}

// Expects a word the command below has already checked. "status" matches no branch, so it goes
// straight to the printing.
QCoro::Task<int> runSync(QString sub)
{
    // The auth setup and the stored token come before the engine, so that a pass started below
    // finds the identity loaded.
    AuthService::configure();
    co_await AuthTokenStore::instance().load();
    SyncEngine &engine = SyncEngine::instance();
    engine.configure();
    if (sub == QLatin1String("enable")) co_await engine.setEnabled(true);
    else if (sub == QLatin1String("disable")) co_await engine.setEnabled(false);
    else if (sub == QLatin1String("now")) co_await engine.requestSync();
    printJson(co_await statusJson());
    const auto pass = engine.lastPass();
    // The state is printed either way; only the exit code tells these outcomes apart. With no
    // pass, or with another outcome, the command exits 0.
    static const QStringList kFailed{QStringLiteral("kept"), QStringLiteral("error"), QStringLiteral("stopped")};
    co_return pass &&kFailed.contains(pass->outcome) ? 1 : 0;
}

const CliCommand syncReg({"sync", "sync enable | disable | now | status", "switches cloud sync, pushes the outbox, and prints the sync state"},
                         [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    static const QStringList kSubs{QStringLiteral("enable"), QStringLiteral("disable"), QStringLiteral("now"), QStringLiteral("status")};
    // Checked here because runSync would take a mistyped word for "status" and exit as if it had
    // been obeyed.
    if (args.size() != 1 || !kSubs.contains(args[0])) co_return cliError(QStringLiteral("usage: sync enable | disable | now | status"));
    try {
        // Awaited inside the try: an exception from the coroutine surfaces at this co_await and
        // reaches the handler below.
        co_return co_await runSync(args[0]);
    } catch (const std::exception &e) {
        co_return cliError(QStringLiteral("sync failed: %1").arg(QString::fromUtf8(e.what())));
    }
});

} // namespace
