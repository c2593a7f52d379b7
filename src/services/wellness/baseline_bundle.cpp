// SPDX-License-Identifier: MIT
#include "services/wellness/baseline_bundle.h"

#include "services/wellness/dimensions/dimension_scorers.h"

#include <cmath>

// Builds the cached baseline with its dimension means from snapshots and carries it to and from
// JSON. compute first derives the feature baseline, then scores the same snapshots against it and
// averages the results for each dimension. toJson writes the bundle, and fromJson rebuilds it or
// returns none at the first part it cannot use, so a caller never gets a half-filled bundle.
Json BaselineBundle::toJson() const
{
    Json means = Json::object();
    for (const auto &[key, mean] : dimMeans) means[key] = mean;
    Json json = Json::object();
    json["baseline"] = baseline.toJson();
    json["dimMeans"] = std::move(means);
    json["snapshotCount"] = snapshotCount;
    json["computedAt"] = formatLocalIsoMicros(computedAt);
    return json;
}

std::optional<BaselineBundle> BaselineBundle::fromJson(const Json &json)
{
    if (!json.is_object()) return std::nullopt;
    const auto baseline = json.find("baseline"), means = json.find("dimMeans");
    const auto count = json.find("snapshotCount"), computedAt = json.find("computedAt");
    if (baseline == json.end() || !baseline->is_object()) return std::nullopt;
    if (means == json.end() || !means->is_object()) return std::nullopt;
    if (count == json.end() || !count->is_number()) return std::nullopt;
    if (computedAt == json.end() || !computedAt->is_string()) return std::nullopt;

    BaselineBundle bundle;
    auto set = BaselineSet::fromJson(*baseline);
    if (!set) return std::nullopt;
    bundle.baseline = std::move(*set);
    // One value that is not a number rejects the whole bundle. An empty object passes and leaves
    // dimMeans empty.
    for (const auto &[key, value] : means->items()) {
        if (!value.is_number()) return std::nullopt;
        bundle.dimMeans.emplace_back(key, value.get<double>());
    }
    if (count->is_number_integer()) {
        bundle.snapshotCount = count->get<std::int64_t>();
    } else {
        const double truncated = std::trunc(count->get<double>());
        // The cast below is undefined outside the int64 range, which ends near 9.22e18, so larger
        // values, NaN and infinities are refused first. A count of 41.9 becomes 41.
        if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
        bundle.snapshotCount = std::int64_t(truncated);
    }
    const auto at = parseIsoInstant(computedAt->get<std::string>());
    if (!at) return std::nullopt;
    bundle.computedAt = *at;
    return bundle;
}

BaselineBundle BaselineBundle::compute(std::span<const FeatureSnapshot> snapshots)
{
    BaselineBundle bundle;
    bundle.baseline = BaselineSet::fromSnapshots(snapshots);
    // The baseline must be complete before this loop, since scorers read its snapshotCount as well
    // as its features. With fewer than 3 snapshots they return first-reading scores, and those are
    // what gets averaged.
    for (const auto &[key, scorer] : dimensionScorers) {
        double sum = 0;
        std::size_t count = 0;
        for (const auto &snapshot : snapshots) {
            const auto score = scorer(snapshot, bundle.baseline).score;
            // Skipped snapshots leave the divisor alone: scores 0.4, none and 0.6 average to 0.5.
            if (!score || !std::isfinite(*score)) continue;
            sum += *score;
            ++count;
        }
        if (count > 0) bundle.dimMeans.emplace_back(std::string(key), sum / double(count));
    }
    bundle.snapshotCount = std::int64_t(snapshots.size());
    bundle.computedAt = nowInstant();
    return bundle;
}
