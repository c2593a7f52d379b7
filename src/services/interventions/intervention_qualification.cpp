// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_qualification.h"

#include "data/stored_frames.h"
#include "services/interventions/intervention_qualification_internal.h"
#include "utils/text/decimal.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qualification {

// Scores how far each marker of a check-in stayed in its bad band and decides whether it
// qualifies. qualifyIntervention checks the length and calls entryFor for each marker, which turns
// frames into samples of 0..1, samples into excesses, and both into a weighted score. The helpers
// keep no state, so the result depends on the arguments alone, and sample order matters because
// trends and tails compare early with late values.
std::vector<double> samplesFor(const std::vector<Json> &frames, const std::string &key)
{
    std::vector<double> samples;
    for (const Json &frame : frames) {
        const std::optional<double> v = storedFrameMarker(frame, key);
        if (!v || !std::isfinite(*v)) continue;
        samples.push_back(std::clamp(*v / 100.0, 0.0, 1.0));
    }
    return samples;
}

double excessOf(double sample, Polarity polarity)
{
    // Scaled so that the band's edge is 0 and the worst value 1: a sample of 0.8 for up and one of
    // 0.2 for down both give 0.4. The clamp turns everything outside the band into 0.
    const double excess = polarity == Polarity::up ? (sample - 2.0 / 3.0) / (1.0 - 2.0 / 3.0)
                                                   : (1.0 / 3.0 - sample) / (1.0 / 3.0);
    return std::clamp(excess, 0.0, 1.0);
}

std::span<const double> tailOf(std::span<const double> values)
{
    const std::size_t n = values.size();
    // Seven values give ceil(1.4) = 2. The upper bound is at least 1 even for n = 0, since
    // std::clamp needs its low bound not above its high one; the empty case is then returned as it
    // came.
    const auto k = std::clamp<std::size_t>(std::size_t(std::ceil(0.2 * double(n))), 1, std::max<std::size_t>(n, 1));
    return n == 0 ? values : values.last(k);
}

namespace {
double meanOf(std::span<const double> values)
{
    if (values.empty()) return 0.0;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}
} // namespace

double trendScore(std::span<const double> samples, Polarity polarity)
{
    const std::size_t n = samples.size();
    if (n < 2) return 0.0;
    // Two to four samples compare one with one, ten compare the mean of three with the mean of
    // three; the two groups never overlap.
    const auto q = std::clamp<std::size_t>(std::size_t(std::ceil(0.25 * double(n))), 1, n);
    const double first = meanOf(samples.first(q));
    const double last = meanOf(samples.last(q));
    const double change = polarity == Polarity::up ? last - first : first - last;
    // A drift of 0.1 scores 0.6, and one of a sixth of the scale or more reaches 1. A drift in the
    // good direction is negative and becomes 0.
    return std::clamp(change * 6.0, 0.0, 1.0);
}

bool qualifiedIn(const Json &earlier, const std::string &key)
{
    if (!earlier.is_object()) return false;
    const auto markers = earlier.find("markers");
    if (markers == earlier.end() || !markers->is_object()) return false;
    const auto entry = markers->find(key);
    if (entry == markers->end() || !entry->is_object()) return false;
    const auto qualified = entry->find("qualified");
    return qualified != entry->end() && qualified->is_boolean() && qualified->get<bool>();
}

} // namespace qualification

namespace {
using namespace qualification;

Json entryFor(const MarkerSpec &marker, bool eligible, const std::vector<Json> &frames, const std::vector<Json> &previous)
{
    const std::string key(marker.key);
    const std::vector<double> samples = samplesFor(frames, key);
    const auto n = std::int64_t(samples.size());
    Json entry;
    entry["polarity"] = marker.polarity == Polarity::up ? "up" : "down";
    entry["sample_count"] = n;
    // A short session or a marker without samples still gets every key, so stored entries have one
    // shape. Returning here also keeps n = 0 away from the division below.
    if (!eligible || n == 0) {
        for (const char *real : {"overall_trend", "last_20_score", "out_of_range_percentage", "carryover", "qualification_score"})
            entry[real] = 0.0;
        entry["recovered"] = false;
        entry["qualified"] = false;
        return entry;
    }

    std::vector<double> excesses;
    excesses.reserve(samples.size());
    for (double v : samples) excesses.push_back(excessOf(v, marker.polarity));

    const double overallTrend = trendScore(samples, marker.polarity);
    // Both tails are views into the vectors above, which must stay alive and unchanged while these
    // are read.
    const auto tailSamples = tailOf(samples);
    const auto tailExcesses = tailOf(excesses);
    // Either a drift within the tail or a steady stay in the bad band is enough: a flat tail at
    // 0.9 for up has no trend but a mean excess of 0.7.
    const double last20 = std::max(trendScore(tailSamples, marker.polarity), meanOf(tailExcesses));
    const double outOfRange = double(std::count_if(excesses.begin(), excesses.end(), [](double e) { return e > 0; })) / double(n);
    double carryover = 0.0;
    if (!previous.empty() && qualifiedIn(previous[0], key)) carryover += 0.67;
    if (previous.size() > 1 && qualifiedIn(previous[1], key)) carryover += 0.33;
    // The weights sum to 1. Ten stress samples of 0.9 with no earlier check-in give 0.2 · 0 + 0.4
    // · 0.7 + 0.3 · 1 + 0.1 · 0 = 0.58, which qualifies.
    const double score = std::clamp(0.2 * overallTrend + 0.4 * last20 + 0.3 * outOfRange + 0.1 * carryover, 0.0, 1.0);
    // Needed beside the score because a tail drifting from 0.3 to 0.5 for up has a high trend yet
    // never enters the bad band. With 0.4 or more of the session out of range, a good tail no
    // longer counts as recovery.
    const bool recovered = std::all_of(tailExcesses.begin(), tailExcesses.end(), [](double e) { return e == 0; }) && outOfRange < 0.4;
    const bool qualified = !recovered && (last20 >= 0.5 || outOfRange >= 0.3) && score >= 0.5;

    entry["overall_trend"] = roundToDecimals(overallTrend, 4);
    entry["last_20_score"] = roundToDecimals(last20, 4);
    entry["out_of_range_percentage"] = roundToDecimals(outOfRange, 4);
    entry["carryover"] = roundToDecimals(carryover, 4);
    entry["qualification_score"] = roundToDecimals(score, 4);
    entry["recovered"] = recovered;
    entry["qualified"] = qualified;
    return entry;
}
} // namespace

Json qualifyIntervention(std::int64_t durationMs, const std::vector<Json> &frames, const std::vector<Json> &previous)
{
    const bool eligible = durationMs >= kInterventionMinDurationMs;
    Json markers = Json::object();
    Json qualifiedMarkers = Json::array();
    for (const MarkerSpec &marker : kMarkers) {
        Json entry = entryFor(marker, eligible, frames, previous);
        const std::string key(marker.key);
        // The flag is read before the entry is moved into `markers`.
        if (entry["qualified"].get<bool>()) qualifiedMarkers.push_back(key);
        markers[key] = std::move(entry);
    }
    Json out;
    out["qualification_version"] = 1;
    out["eligible"] = eligible;
    out["duration_ms"] = durationMs;
    out["qualified_markers"] = std::move(qualifiedMarkers);
    out["markers"] = std::move(markers);
    return out;
}
