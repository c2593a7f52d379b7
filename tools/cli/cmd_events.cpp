// SPDX-License-Identifier: MIT
// velsa-cli track EVENT [--props JSON] [--count N] | flush | crash MESSAGE
// Usage events against the service at VELSA_API_BASE: queue events (each starts a sending pass),
// send what is queued, or raise an error in a spawned task so crash capture records it. Each
// waits until sending has settled and prints what is left in the outbox; `track` ends with one
// more pass for the events queued while a pass was in flight.
#include "cli.h"

#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/identity/account_identity.h"
#include "services/analytics/crash_capture.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/cloud/cloud_config.h"
#include "utils/async/async.h"

#include <stdexcept>

namespace {

QCoro::Task<> start()
{
    AuthService::configure();
    co_await AuthTokenStore::instance().load();
    co_await AnalyticsService::instance().initialize(cloudApiBase());
}

QCoro::Task<Json> report(Json out)
{
    AnalyticsService &service = AnalyticsService::instance();
    co_await service.settled();
    AnalyticsOutbox *outbox = co_await AnalyticsOutbox::instance();
    AnalyticsStore *store = co_await AnalyticsStore::instance();
    const auto left = co_await outbox->snapshot();
    out["queued"] = left.size();
    out["endpoint"] = store->endpoint() ? Json(store->endpoint()->toStdString()) : Json(nullptr);
    out["user_id"] = (co_await AccountIdentity::instance().userId()).toStdString();
    co_return out;
}

const CliCommand trackReg({"track", "track EVENT [--props JSON] [--count N]",
                           "queues a usage event and sends it; prints what is left in the outbox",
                           {{"props", "JSON", "the event's properties, a JSON object"}, {"count", "N", "queue the event N times"}}},
                          [](CliArgs cli) -> QCoro::Task<int> {
    if (cli.positional.size() != 1) co_return cliError(QStringLiteral("usage: track EVENT [--props JSON] [--count N]"));
    const QString event = cli.positional.first();
    Json props = Json::object();
    int count = 1;
    if (const auto value = cli.value("props")) {
        const auto parsed = parseJson(value->toStdString());
        if (!parsed || !parsed->is_object()) co_return cliError(QStringLiteral("--props must be a JSON object"));
        props = *parsed;
    }
    if (const auto value = cli.value("count")) {
        bool ok = false;
        count = value->toInt(&ok);
        if (!ok || count < 1) co_return cliError(QStringLiteral("--count must be a positive whole number"));
    }
    co_await start();
    // "app_crash" and "app_boot_complete" are the reliability events; everything else engages.
    const bool reliable = event == QLatin1String("app_crash") || event == QLatin1String("app_boot_complete");
    for (int i = 0; i < count; ++i)
        AnalyticsService::instance().track(event, props, reliable ? AnalyticsTier::reliability : AnalyticsTier::engagement);
    // Events queued while a pass was in flight wait for the next trigger: this is it.
    co_await AnalyticsService::instance().settled();
    co_await AnalyticsService::instance().flush();
    printJson(co_await report(Json{{"tracked", count}}));
    co_return 0;
});

const CliCommand flushReg({"flush", "flush", "sends the queued usage events; prints what is left in the outbox"}, [](CliArgs cli) -> QCoro::Task<int> {
    if (!cli.positional.isEmpty()) co_return cliError(QStringLiteral("usage: flush"));
    co_await start();
    int code = 0;
    try {
        co_await AnalyticsService::instance().flush();
    } catch (const std::exception &e) {
        cliError(QStringLiteral("flush failed: %1").arg(QString::fromUtf8(e.what())));
        code = 1;
    }
    printJson(co_await report(Json::object()));
    co_return code;
});

const CliCommand crashReg({"crash", "crash MESSAGE", "raises an error in a spawned task, so crash capture records it"},
                          [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: crash MESSAGE"));
    co_await start();
    setSpawnErrorHandler(&CrashCapture::onZoneError);
    CrashCapture::install();
    spawn([](QString message) -> QCoro::Task<> { throw std::runtime_error(message.toStdString()); co_return; }(args[0]),
          "cli crash");
    printJson(co_await report(Json{{"raised", args[0].toStdString()}}));
    co_return 0;
});

} // namespace
