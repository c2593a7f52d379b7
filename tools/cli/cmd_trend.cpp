// SPDX-License-Identifier: MIT
// velsa-cli trend KEY [--cycle day|week|month]
// One dimension as its detail page sees it: the current reading, the cycle profile (day by
// default) and the 30-day progression with its trend, as one JSON object.
#include "cli.h"

#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness_data/wellness_service.h"
#include "utils/text/micro_instant.h"
#include "utils/text/time.h"

#include <stdexcept>

namespace {
// An absent number becomes null, not 0, so a bucket without a mean is not mistaken for one whose
// mean is zero.
Json optionalNumber(const std::optional<double> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

std::string utcText(MicroInstant at)
{
    return formatUtcMicros(at.time_since_epoch().count()).toStdString();
}

const char *cycleName(TrendCycle cycle)
{
    // No default case, so a compiler with switch warnings on points out an enumerator added later;
    // the return after the switch serves only values outside the enum.
    switch (cycle) {
    case TrendCycle::day: return "day";
    case TrendCycle::week: return "week";
    case TrendCycle::month: return "month";
    }
    return "day";
}

const char *directionName(ProgressDirection direction)
{
    switch (direction) {
    case ProgressDirection::rising: return "rising";
    case ProgressDirection::falling: return "falling";
    case ProgressDirection::steady: return "steady";
    }
    return "steady";
}

Json cycleJson(const DimensionCycle &cycle)
{
    Json buckets = Json::array();
    for (const CycleBucket &b : cycle.buckets)
        buckets.push_back({{"key", b.key}, {"mean", optionalNumber(b.mean)}, {"count", b.count}});
    Json out;
    out["cycle"] = cycleName(cycle.cycle);
    out["hasData"] = cycle.hasData();
    out["mean"] = optionalNumber(cycle.mean);
    out["band"] = cycle.band ? Json{{"high", cycle.band->high}, {"low", cycle.band->low}} : Json(nullptr);
    out["buckets"] = std::move(buckets);
    return out;
}

// Bucket days are written in local time but point times in UTC, so a reader lining the two up must
// convert. A missing trend becomes null, while a steady one is still an object with its change.
Json progressionJson(const DimensionProgression &progression)
{
    Json buckets = Json::array();
    for (const ProgressBucket &b : progression.buckets)
        buckets.push_back({{"day", formatLocalIsoMicros(b.day)}, {"mean", optionalNumber(b.mean)}, {"count", b.count}});
    Json points = Json::array();
    for (const ScoredPoint &p : progression.points) points.push_back({{"at", utcText(p.at)}, {"value", optionalNumber(p.value)}});
    Json out;
    out["window"] = "day";
    out["hasData"] = progression.hasData();
    out["trend"] = progression.trend
                       ? Json{{"direction", directionName(progression.trend->direction)}, {"change", progression.trend->change}}
                       : Json(nullptr);
    out["buckets"] = std::move(buckets);
    out["points"] = std::move(points);
    return out;
}

// The match is exact and case-sensitive: "week" is taken, "Week" gives nullopt, which the command
// turns into an error instead of falling back to the default.
std::optional<TrendCycle> parseCycle(const QString &text)
{
    if (text == QLatin1String("day")) return TrendCycle::day;
    if (text == QLatin1String("week")) return TrendCycle::week;
    if (text == QLatin1String("month")) return TrendCycle::month;
    return std::nullopt;
}
} // namespace

// Constructing this static object registers the command before main runs. The registry is a
// function-local static, so the order in which the command files are initialised does not matter.
static const CliCommand reg{
    {"trend", "trend KEY [--cycle day|week|month]",
     "one dimension as its detail page sees it: the reading, the cycle profile and the 30-day progression",
     {{"cycle", "day|week|month", "the cycle profile (default day)"}}},
    [](CliArgs cli) -> QCoro::Task<int> {
        if (cli.positional.isEmpty()) co_return cliError(QStringLiteral("usage: trend KEY [--cycle day|week|month]"));
        const std::string key = cli.positional.first().toStdString();
        TrendCycle cycle = TrendCycle::day;
        // A repeated option counts by its last value: "--cycle day --cycle month" shows the month.
        // Without the option the day stays.
        if (const auto given = cli.value("cycle")) {
            const auto parsed = parseCycle(*given);
            if (!parsed) co_return cliError(QStringLiteral("--cycle takes day, week or month"));
            cycle = *parsed;
        }

        const WellnessService service;
        Json out;
        // The three reads fill one object that is printed only after all succeed, so a failure
        // leaves no partial JSON on stdout. An invalid_argument is answered with the list of valid
        // keys; other exceptions pass on to the handler around every command in main.cpp.
        try {
            out["key"] = key;
            // The parentheses matter: without them .toJson() would apply to the task, not to the
            // reading it yields.
            out["current"] = (co_await service.readCurrentFor(key)).toJson();
            out["cycle"] = cycleJson(co_await service.readCycleFor(key, cycle));
            out["progression"] = progressionJson(co_await service.readProgressionFor(key));
        } catch (const std::invalid_argument &e) {
            QStringList keys;
            // Pointer and length are passed together, so the name need not end in a null byte.
            for (const auto &[name, scorer] : dimensionScorers) keys << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            co_return cliError(QStringLiteral("%1 (valid keys: %2)").arg(QString::fromUtf8(e.what()), keys.join(QStringLiteral(", "))));
        }
        printJson(out);
        co_return 0;
    }};
