// SPDX-License-Identifier: MIT
#include "services/wellness/baselines/feature_baseline.h"

#include <cmath>
#include <vector>

Json FeatureBaseline::toJson() const
{
    Json json = Json::object();
    json["m"] = mean;
    json["s"] = sd;
    json["n"] = n;
    return json;
}

std::optional<FeatureBaseline> FeatureBaseline::fromJson(const Json &json)
{
    if (!json.is_object()) return std::nullopt;
    const auto m = json.find("m"), s = json.find("s"), count = json.find("n");
    if (m == json.end() || s == json.end() || count == json.end()) return std::nullopt;
    if (!m->is_number() || !s->is_number() || !count->is_number()) return std::nullopt;
    std::int64_t n = 0;
    if (count->is_number_integer()) {
        n = count->get<std::int64_t>();
    } else {
        const double value = std::trunc(count->get<double>());
        // Outside the int64 range the count is no count at all.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
        n = std::int64_t(value);
    }
    return FeatureBaseline{m->get<double>(), s->get<double>(), n};
}

std::optional<FeatureBaseline> computeBaseline(std::span<const std::optional<double>> values)
{
    std::vector<double> kept;
    kept.reserve(values.size());
    for (const auto &value : values) {
        if (value && std::isfinite(*value)) kept.push_back(*value);
    }
    if (std::int64_t(kept.size()) < kMinBaselineValues) return std::nullopt;

    const double n = double(kept.size());
    double sum = 0;
    bool allEqual = true;
    for (const double v : kept) {
        sum += v;
        allEqual = allEqual && v == kept.front();
    }
    const double mean = sum / n;
    // Equal values have no spread. The mean of, say, three 0.1s carries rounding residue
    // (0.10000000000000002), which would otherwise leave a tiny sd and make an unchanged value
    // look moved by a full standard deviation.
    if (allEqual) return FeatureBaseline{mean, 0.0, std::int64_t(kept.size())};
    double squares = 0;
    for (const double v : kept) squares += (v - mean) * (v - mean);
    return FeatureBaseline{mean, std::sqrt(squares / (n - 1)), std::int64_t(kept.size())};
}
