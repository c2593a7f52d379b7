// SPDX-License-Identifier: MIT
// velsa-cli notify-fire --observation-id N [--exercise ID] --body TEXT [--wait-tap S]
// Posts the intervention notification through the desktop's notification server and prints
// what was sent; with --wait-tap, waits up to S seconds for a tap and prints the published tap
// and the tracked event (each null when none came).
#include "cli.h"

#include "platform/notifications/notifier_freedesktop.h"
#include "services/notifications/notification_service.h"

#include <QCoroTimer>

#include <chrono>
#include <memory>

namespace {
// Fires one intervention notification through the desktop notifier and prints what was posted,
// then optionally waits for a tap. The command's lambda fills Args and checks it; notifyFire
// relies on that and dereferences the observation ID and the body without testing them. The
// analytics callback given to the service also stores the event, and that stored event is what
// ends the wait early. One JSON object is printed, and a second one when --wait-tap is given.
struct Args {
    std::optional<std::int64_t> observationId;
    std::optional<QString> exercise;
    std::optional<QString> body;
    std::optional<double> waitTapSeconds;
};

Json strings(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list) out.push_back(s.toStdString());
    return out;
}

Json tapToJson(const std::optional<InterventionNotificationTap> &tap)
{
    if (!tap) return nullptr;
    return Json{{"observation_id", tap->observationId},
                {"start_reset", tap->startReset},
                {"reset_exercise_id", tap->resetExerciseId ? Json(tap->resetExerciseId->toStdString()) : Json(nullptr)}};
}

QCoro::Task<int> notifyFire(Args args)
{
    // Shared with the service, so that the same notifier can be asked below what it posted.
    auto notifier = std::make_shared<FreedesktopNotifier>();
    // Declared before the service because the service's callback writes to it by reference.
    std::optional<Json> event;
    NotificationService service(notifier, [&event](const QString &name, Json props, AnalyticsTier tier) {
        // The properties are copied here and moved on the next line. The order matters: after the
        // move there would be nothing dependable left to store.
        event = Json{{"event", name.toStdString()}, {"tier", analyticsTierText(tier).toStdString()}, {"props", props}};
        AnalyticsService::instance().track(name, std::move(props), tier);
    });
    co_await service.fireIntervention(*args.body, *args.observationId, args.exercise);

    const int id = NotificationService::interventionNotificationId(*args.observationId);
    // Empty when the notifier holds nothing under this ID. The server ID is then null and the
    // actions and hints are empty, but the ID, title and payload still print, since they come from
    // the service.
    const std::optional<FreedesktopNotifier::Posted> posted = notifier->posted(id);
    Json hints = Json::object();
    if (posted) {
        for (auto it = posted->hints.begin(); it != posted->hints.end(); ++it) {
            // Booleans stay JSON booleans and other types go through their text form, so an
            // integer hint of 5 prints as "5".
            hints[it.key().toStdString()] = it.value().typeId() == QMetaType::Bool ? Json(it.value().toBool())
                                                                                   : Json(it.value().toString().toStdString());
        }
    }
    printJson(Json{{"id", id},
                   {"server_id", posted ? Json(posted->serverId) : Json(nullptr)},
                   {"title", NotificationService::kInterventionTitle.toStdString()},
                   {"actions", posted ? strings(posted->actions) : Json::array()},
                   {"hints", hints},
                   {"payload", NotificationService::interventionPayload(*args.observationId, args.exercise).toStdString()}});

    if (!args.waitTapSeconds) co_return 0;
    // Fractions of a second count: 2.5 gives 2500 ms. The steady clock keeps the wait right if the
    // system time changes. Each 20 ms sleep in the loop also hands control back to the event loop,
    // without which no tap could be delivered. With 0 seconds the loop is skipped, but the second
    // object is still printed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<qint64>(*args.waitTapSeconds * 1000));
    while (!event && std::chrono::steady_clock::now() < deadline) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    // The tap and the event are looked up separately, so each is null on its own account.
    printJson(Json{{"tap", tapToJson(service.tapNotifier().take())}, {"event", event ? *event : Json(nullptr)}});
    co_return 0;
}

const CliCommand reg({"notify-fire", "notify-fire --observation-id N [--exercise ID] --body TEXT [--wait-tap S]",
                      "posts the intervention notification through the desktop's notification server",
                      {{"observation-id", "N", "the check-in the notification is about"},
                       {"exercise", "ID", "the reset its \"Start reset\" button opens"},
                       {"body", "TEXT", "the notification's text"},
                       {"wait-tap", "S", "wait up to S seconds for a tap and print it"}}},
                     [](CliArgs cli) -> QCoro::Task<int> {
                         if (!cli.positional.isEmpty()) co_return cliError(QStringLiteral("unknown argument: %1").arg(cli.positional.first()));
                         Args args;
                         // Starts true so that a missing option passes; only a value that does not
                         // convert turns it false. It is checked after each conversion because a
                         // valid --wait-tap would otherwise overwrite the failure of a bad
                         // --observation-id.
                         bool ok = true;
                         if (const auto value = cli.value("observation-id")) args.observationId = value->toLongLong(&ok);
                         if (!ok) co_return cliError(QStringLiteral("--observation-id takes a number"));
                         if (const auto value = cli.value("wait-tap")) args.waitTapSeconds = value->toDouble(&ok);
                         if (!ok) co_return cliError(QStringLiteral("--wait-tap takes a number"));
                         args.exercise = cli.value("exercise");
                         args.body = cli.value("body");
                         // A missing ID is reported here, not as a bad number. This check is also
                         // what makes the dereferences in notifyFire valid.
                         if (!args.observationId || !args.body) co_return cliError(QStringLiteral("--observation-id and --body are required"));
                         co_return co_await notifyFire(std::move(args));
                     });
} // namespace
