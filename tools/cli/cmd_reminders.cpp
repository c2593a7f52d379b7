// SPDX-License-Identifier: MIT
// velsa-cli reminders [--permission granted|denied|none] | reminders mark-prompted
// Runs the reminder reschedule and the priming check over the stored history and reminder
// state, against a recording notifier, and prints what would be scheduled. The time and zone
// are the process's (VELSA_NOW, TZ).
#include "cli.h"

#include "platform/notifications/notifier_fake.h"
#include "services/notifications/reminder_policy.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_store.h"
#include "utils/text/time.h"

#include <memory>

namespace {
// Runs the reminder policy against a fake notifier, so the calls it makes are recorded and
// printed. The command applies the clock settings first, then either marks the priming as shown or
// turns --permission into an optional bool and reschedules. Both paths work on the shared
// notification store and print its state after the change.
QCoro::Task<int> markPrompted()
{
    NotificationStore *store = co_await NotificationStore::instance();
    co_await store->markPrompted();
    printJson(Json{{"state", store->toJson()}});
    co_return 0;
}

QCoro::Task<int> reschedule(std::optional<bool> permission)
{
    // The notifier is held here as well as given to the service, so its recorded calls can be read
    // once the policy has run.
    auto notifier = std::make_shared<FakeNotifier>(permission);
    // The service's analytics callback does nothing, so events sent through it are dropped.
    NotificationService service(notifier, [](const QString &, Json, AnalyticsTier) {});
    NotificationStore *store = co_await NotificationStore::instance();
    ReminderPolicy policy(HealthItemsRepository(), service, *store);
    co_await policy.rescheduleReminders();
    // The priming check comes after the reschedule and so sees the store as the reschedule left
    // it.
    const bool priming = co_await policy.shouldShowPriming();

    Json calls = Json::array();
    for (const FakeNotifier::Call &call : notifier->changes()) calls.push_back(FakeNotifier::callToJson(call));
    // Read after the policy has run, like the state below, so both describe the same moment; null
    // is printed when there is no typical hour.
    const std::optional<int> typicalHour = store->typicalHour();
    Json out = Json::object();
    out["calls"] = std::move(calls);
    out["typical_hour"] = typicalHour ? Json(*typicalHour) : Json(nullptr);
    out["state"] = store->toJson();
    out["priming"] = priming;
    printJson(out);
    co_return 0;
}

const CliCommand reg({"reminders", "reminders [--permission granted|denied|none] | reminders mark-prompted",
                      "what the reminder policy would schedule for the stored history, or marks the priming as shown",
                      {{"permission", "granted|denied|none", "the notification permission to assume (default granted)"}}},
                     [](CliArgs cli) -> QCoro::Task<int> {
                         // This has to come before both paths, as the policy's result depends on
                         // the current time.
                         if (!Clock::applyEnvironment()) co_return cliError(QStringLiteral("VELSA_NOW is not an ISO-8601 instant"));
                         const QStringList &args = cli.positional;
                         // The whole list must match, so mark-prompted with a further argument, or
                         // together with --permission, falls through to the error below.
                         if (args == QStringList{QStringLiteral("mark-prompted")} && !cli.isSet("permission")) co_return co_await markPrompted();
                         if (!args.isEmpty()) co_return cliError(QStringLiteral("unknown argument: %1").arg(args.first()));
                         // Three states are needed: true is granted, false is denied and an empty
                         // optional is none. Leaving the option out means granted, not none.
                         std::optional<bool> permission = true;
                         if (const auto given = cli.value("permission")) {
                             const QString value = *given;
                             if (value == QLatin1String("granted")) {
                                 permission = true;
                             } else if (value == QLatin1String("denied")) {
                                 permission = false;
                             } else if (value == QLatin1String("none")) {
                                 permission = std::nullopt;
                             } else {
                                 co_return cliError(QStringLiteral("--permission takes granted, denied or none"));
                             }
                         }
                         co_return co_await reschedule(permission);
                     });
} // namespace
