// SPDX-License-Identifier: MIT
// velsa-cli insights detail KEY [--cycle day|week|month] [--width W] [--now ISO]
// velsa-cli insights compare [--after ID --before ID] [--now ISO]
#include "cmd_insights_detail.h"

#include "cli.h"
#include "insights/compare/compare_page_state.h"
#include "insights/dimension_detail/dimension_detail_page_state.h"
#include "services/wellness_data/delta_service.h"
#include "utils/diagnostics/log.h"

namespace {

// Builds the data behind the detail and compare pages without opening a window, and prints it as
// JSON. Each coroutine checks its options, awaits its reads over a HealthItemsRepository, shapes
// them through the painters' layouts or a ComparePageState, and prints once. Missing data is a
// normal result with exit code 0: the detail prints the state "empty" and the compare prints null,
// while cliError is kept for bad usage. A chart is printed as its size and drawing operations, not
// as pixels.
Json listJson(const DisplayList &list) { return {{"width", list.width}, {"height", list.height}, {"ops", list.opsJson()}}; }

} // namespace

QCoro::Task<int> insightsDetail(QStringList args, CliArgs options, double width)
{
    const QString view = options.value("cycle").value_or(QStringLiteral("day"));
    // An unknown word leaves the cycle empty and ends in the usage error below, before any read
    // starts; a missing --cycle counts as day.
    const auto cycle = trendCycleFromWord(view);
    if (!cycle || args.isEmpty()) co_return cliError(QStringLiteral("usage: insights detail KEY [--cycle day|week|month]"));
    const std::string key = args.first().toStdString();
    // The page's own reads, in its order.
    DetailReads reads = DetailReads::over(HealthItemsRepository{});
    std::optional<DimensionResult> current;
    std::optional<DimensionCycle> cycleData;
    std::optional<DimensionProgression> progression;
    try {
        current = co_await reads.current(key);
        cycleData = co_await reads.cycle(key, *cycle);
        progression = co_await reads.progression(key);
    } catch (const std::exception &e) {
        // A throw from any of the three reads must give the empty state, even when the first two
        // had succeeded. The progression needs no reset: it is read last, so after a throw it was
        // never assigned.
        current.reset();
        cycleData.reset();
        logWarning("⚠️", "detail", QStringLiteral("read failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // A key without data and a failed read print the same thing; only the logged warning tells
    // them apart.
    if (!current || !cycleData) {
        printJson({{"state", "empty"}, {"title", ""}});
        co_return 0;
    }
    // The read and the progression chart are built together because the chart takes its colour
    // from the read. Both stay null without progression data.
    Json read = nullptr;
    Json progressionList = nullptr;
    if (progression && progression->hasData()) {
        const Read r = readFor(progression->trend, key, QStringLiteral("30 days"));
        read = {{"text", r.text.toStdString()}, {"color", argbText(r.color).toStdString()}, {"icon", r.icon.toStdString()}};
        progressionList = listJson(ProgressionPainter::layout(*progression, r.color, {width, 120}));
    }
    // A loaded result can still hold nulls: a cycle that was read but has no data passes the check
    // above and prints null here. With a width of 400 the cycle is laid out at 400 by 160 and the
    // progression at 400 by 120.
    printJson({{"state", "loaded"},
               {"title", current->title},
               {"headline", current->headline},
               {"label", current->label},
               {"score", current->score ? Json(*current->score) : Json(nullptr)},
               {"drivers", current->drivers},
               {"read", read},
               {"cycle", cycleData->hasData() ? listJson(CyclePainter::layout(*cycleData, {width, 160})) : Json(nullptr)},
               {"progression", progressionList}});
    co_return 0;
}

QCoro::Task<int> insightsCompare(CliArgs options)
{
    const auto afterText = options.value("after");
    const auto beforeText = options.value("before");
    // The IDs come as a pair or not at all; with neither, the service works out today's delta
    // itself.
    if (afterText.has_value() != beforeText.has_value())
        co_return cliError(QStringLiteral("usage: insights compare [--after ID --before ID]"));
    HealthItemsRepository repository;
    // Today's observations are fetched in both cases, since the state takes them next to the
    // delta. They stay today's even when the two IDs name older check-ins.
    const std::vector<HealthObservation> candidates = co_await repository.fetchTodayObservations();
    std::optional<LogDelta> delta;
    if (afterText) {
        const auto after = co_await repository.fetchObservationById(afterText->toLongLong());
        const auto before = co_await repository.fetchObservationById(beforeText->toLongLong());
        // If either lookup comes back empty the delta stays empty, and the command prints null
        // instead of an error.
        if (after && before) delta = co_await DeltaService().computeForPair(repository, *after, *before);
    } else {
        delta = co_await DeltaService().computeToday(repository);
    }
    if (!delta) {
        printJson(nullptr);
        co_return 0;
    }
    ComparePageState state;
    // The rows, times and pickers below are all read from the state, so it has to be started
    // first.
    state.start(*delta, candidates);
    Json rows = Json::array();
    for (const QVariant &v : state.rows()) {
        const QVariantMap row = v.toMap();
        rows.push_back({{"title", row["title"].toString().toStdString()},
                        {"arrow", row["arrow"].toString().toStdString()},
                        {"text", row["text"].toString().toStdString()},
                        {"palette", row["favourable"].toBool() ? "favourable" : "warning"}});
    }
    // True asks for the "before" side and false for the "after" side; an invalid variant means no
    // picker and prints null. The explicit return type is needed because nullptr and a braced list
    // give the lambda no common type to deduce.
    auto picker = [&](bool before) -> Json {
        const QVariant sheet = state.pickerFor(before);
        if (!sheet.isValid()) return nullptr;
        const QVariantMap map = sheet.toMap();
        Json tiles = Json::array();
        for (const QVariant &t : map["tiles"].toList()) {
            const QVariantMap tile = t.toMap();
            tiles.push_back({{"id", tile["id"].toLongLong()},
                             {"time", tile["time"].toString().toStdString()},
                             {"subtitle", tile["subtitle"].toString().toStdString()},
                             {"checked", tile["selected"].toBool()}});
        }
        return {{"title", map["title"].toString().toStdString()}, {"tiles", std::move(tiles)}};
    };
    printJson({{"before", {{"label", "BEFORE"}, {"time", state.beforeTime().toStdString()}}},
               {"after", {{"label", "AFTER"}, {"time", state.afterTime().toStdString()}}},
               {"rows", std::move(rows)},
               {"pickers", {{"before", picker(true)}, {"after", picker(false)}}}});
    co_return 0;
}
