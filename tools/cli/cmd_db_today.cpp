// SPDX-License-Identifier: MIT
#include "cmd_db_today.h"

#include "cli.h"
#include "data/health_items_repository.h"
#include "utils/text/time.h"

namespace {
Json optionalText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json();
}

Json toJson(const HealthObservation &observation)
{
    Json ratings = Json::object();
    for (auto it = observation.markerRatings.cbegin(); it != observation.markerRatings.cend(); ++it)
        ratings[it.key().toStdString()] = it.value();
    Json out = Json::object();
    out["id"] = observation.id;
    out["reported_at"] = formatUtc(observation.reportedAt).toStdString();
    out["utc_offset_minutes"] = observation.utcOffsetMinutes ? Json(*observation.utcOffsetMinutes) : Json();
    out["description"] = observation.description.toStdString();
    out["voice_clip_path"] = optionalText(observation.voiceClipPath);
    out["user_note"] = optionalText(observation.userNote);
    out["marker_ratings"] = std::move(ratings);
    return out;
}
} // namespace

QCoro::Task<int> runDbToday(QStringList args)
{
    if (!args.isEmpty()) co_return cliError(QStringLiteral("db today takes no arguments"));
    const auto observations = co_await HealthItemsRepository().fetchTodayObservations();
    Json list = Json::array();
    for (const HealthObservation &observation : observations) list.push_back(toJson(observation));
    printJson(list);
    co_return 0;
}
