// SPDX-License-Identifier: MIT
// velsa-cli readout ID
// What the screens show about one check-in, as one JSON object: its marker gauges, its headline
// chips, and its delta against the check-in before it ("previousId"); null where there is none.
#include "cli.h"

#include "data/health_items_repository.h"
#include "services/wellness_data/delta_service.h"
#include "services/wellness_data/log_headline_service.h"
#include "services/wellness_data/log_marker_snapshot_service.h"
#include "utils/text/time.h"

namespace {
// Gathers what is known about one check-in and prints it as a single JSON object. The command
// loads the row by id, looks for its predecessor among the recent rows, then asks the marker,
// headline and delta services for their results. The helpers above the command only convert those
// results, and turn a missing one into null.
const char *toneName(ChipTone tone)
{
    switch (tone) {
    case ChipTone::good: return "good";
    case ChipTone::gentle: return "gentle";
    case ChipTone::neutral: return "neutral";
    }
    return "neutral";
}

Json gaugesJson(const std::optional<LogMarkerSnapshot> &snapshot)
{
    // Null means there is no snapshot at all; a snapshot without gauges gives an empty array
    // instead.
    if (!snapshot) return nullptr;
    Json gauges = Json::array();
    for (const MarkerGaugeData &g : snapshot->gauges) {
        gauges.push_back({{"key", g.key}, {"name", g.name}, {"value", g.value}, {"band", g.band ? Json(*g.band) : Json(nullptr)}});
    }
    return gauges;
}

Json chipsJson(const std::map<std::int64_t, std::vector<LogMarkerChip>> &byId, std::int64_t id)
{
    const auto found = byId.find(id);
    // An id without an entry in the map gives null, while an entry with no chips gives an empty
    // array.
    if (found == byId.end()) return nullptr;
    Json chips = Json::array();
    for (const LogMarkerChip &c : found->second)
        chips.push_back({{"title", c.title}, {"isUp", c.isUp}, {"tone", toneName(c.tone)}});
    return chips;
}

Json deltasJson(const std::vector<DimDelta> &deltas)
{
    Json out = Json::array();
    for (const DimDelta &d : deltas) out.push_back({{"title", d.title}, {"delta", d.delta}, {"favourable", d.favourable}});
    return out;
}

Json deltaJson(const std::optional<LogDelta> &delta)
{
    // Without an earlier check-in the delta is never computed, so it arrives here empty and prints
    // as null.
    if (!delta) return nullptr;
    return {{"beforeId", delta->beforeId}, {"beforeAt", formatUtc(delta->beforeAt).toStdString()}, {"afterId", delta->afterId}, {"afterAt", formatUtc(delta->afterAt).toStdString()}, {"moved", deltasJson(delta->moved)}, {"steady", deltasJson(delta->steady)}};
}
} // namespace

static const CliCommand reg({"readout", "readout ID", "what the screens show about one check-in: gauges, headline chips, delta"},
                            [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    // ok starts false and only a successful parse sets it, so a missing argument and a non-numeric
    // one both end in the usage error.
    bool ok = false;
    const std::int64_t id = args.isEmpty() ? 0 : args.first().toLongLong(&ok);
    if (!ok) co_return cliError(QStringLiteral("usage: readout ID (a check-in row id)"));

    HealthItemsRepository repository;
    const std::optional<HealthObservation> after = co_await repository.fetchObservationById(id);
    if (!after) co_return cliError(QStringLiteral("no check-in with id %1").arg(id));

    // The check-in before it: the next one in the newest-first list of recent check-ins.
    std::optional<HealthObservation> before;
    const std::vector<HealthObservation> recent = co_await repository.fetchObservationsSince();
    // Writing the bound as i + 1 < size keeps recent[i + 1] in range and copes with an empty list,
    // where size - 1 would wrap. With ids 9, 7, 4 and id 7, before becomes 4; for id 4, the last,
    // it stays empty.
    for (std::size_t i = 0; i + 1 < recent.size(); ++i) {
        if (recent[i].id == id) {
            before = recent[i + 1];
            break;
        }
    }

    const auto gauges = co_await LogMarkerSnapshotService(repository).read(id);
    const auto chips = co_await LogHeadlineService(repository).readFor({id});
    std::optional<LogDelta> delta;
    // The later check-in goes first and the earlier one second.
    if (before) delta = co_await DeltaService().computeForPair(repository, *after, *before);

    Json out;
    out["id"] = id;
    out["reportedAt"] = formatUtc(after->reportedAt).toStdString();
    out["previousId"] = before ? Json(before->id) : Json(nullptr);
    out["gauges"] = gaugesJson(gauges);
    out["chips"] = chipsJson(chips, id);
    out["delta"] = deltaJson(delta);
    printJson(out);
    co_return 0;
});
