// SPDX-License-Identifier: MIT
#include "services/wellness/baselines/baseline_set.h"

#include <algorithm>
#include <cmath>

namespace {
// A JSON count: integers as they are, other numbers truncated; none for non-numbers.
std::optional<std::int64_t> countOf(const Json &value)
{
    // Integers skip the double path, which would round counts above 2^53.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number()) return std::nullopt;
    const double truncated = std::trunc(value.get<double>());
    // The limit sits just below 2^63, so the cast that follows stays defined. NaN and infinities
    // fail the finite test.
    if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
    return std::int64_t(truncated);
}
} // namespace

std::optional<FeatureBaseline> BaselineSet::operator[](std::string_view key) const
{
    // A linear scan that returns a copy. A key stored without a baseline and a key not stored at
    // all both give none, so callers cannot tell them apart.
    for (const auto &[name, baseline] : byFeature) {
        if (name == key) return baseline;
    }
    return std::nullopt;
}

BaselineSet BaselineSet::fromSnapshots(std::span<const FeatureSnapshot> snapshots)
{
    BaselineSet set;
    set.snapshotCount = std::int64_t(snapshots.size());
    // The keys are gathered over all snapshots before any baseline is computed, so a feature that
    // first appears in the last check-in still gets an entry.
    std::vector<std::string> keys;
    for (const auto &snapshot : snapshots) {
        for (const auto &entry : snapshot.features) {
            if (std::find(keys.begin(), keys.end(), entry.first) == keys.end()) keys.push_back(entry.first);
        }
    }
    // One buffer serves all keys. Each pass overwrites every slot, so nothing carries over from
    // the previous key.
    std::vector<std::optional<double>> values(snapshots.size());
    set.byFeature.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            // Snapshots from one source list their keys in the same order: try the same slot first.
            const auto &features = snapshots[i].features;
            // With keys a, b, c and a snapshot listing only a, c, slot 1 holds c while b is
            // wanted, so the lookup by key takes over. The size test must come first, as k can
            // exceed a shorter list.
            values[i] = k < features.size() && features[k].first == keys[k] ? features[k].second
                                                                            : snapshots[i][keys[k]];
        }
        // The entry is added even when computeBaseline finds too few values. It then holds none,
        // and toJson leaves it out.
        set.byFeature.emplace_back(keys[k], computeBaseline(values));
    }
    return set;
}

Json BaselineSet::toJson() const
{
    Json features = Json::object();
    for (const auto &[key, baseline] : byFeature) {
        if (baseline) features[key] = baseline->toJson();
    }
    Json json = Json::object();
    json["byFeature"] = std::move(features);
    json["snapshotCount"] = snapshotCount;
    json["minSamples"] = minSamples;
    return json;
}

std::optional<BaselineSet> BaselineSet::fromJson(const Json &json)
{
    if (!json.is_object()) return std::nullopt;
    BaselineSet set;
    if (const auto features = json.find("byFeature"); features != json.end() && features->is_object()) {
        for (const auto &[key, value] : features->items()) {
            if (!value.is_object()) continue;
            auto baseline = FeatureBaseline::fromJson(value);
            // An object entry that does not parse rejects the whole set, whereas an entry that is
            // not an object was merely skipped above.
            if (!baseline) return std::nullopt;
            set.byFeature.emplace_back(key, *baseline);
        }
    }
    if (const auto count = json.find("snapshotCount"); count != json.end() && !count->is_null()) {
        const auto value = countOf(*count);
        if (!value) return std::nullopt;
        set.snapshotCount = *value;
    }
    // A stored minimum replaces the default, so a loaded set may ask for more or fewer snapshots
    // than one built here.
    if (const auto min = json.find("minSamples"); min != json.end() && !min->is_null()) {
        const auto value = countOf(*min);
        if (!value) return std::nullopt;
        set.minSamples = *value;
    }
    return set;
}
