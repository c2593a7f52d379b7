// SPDX-License-Identifier: MIT
// velsa-cli qualify --duration-ms N FRAMES.json [--previous PREV.json]
// velsa-cli recommend QUAL.json --time YYYY-MM-DDTHH:MM:SS
// velsa-cli interventions backfill | interventions previews [ID...]
// The intervention judgement of a check-in: the stored qualification text, the suggested reset,
// the start-up backfill and the check-in cards' previews.
#include "cli.h"

#include "data/health_items_repository.h"
#include "services/interventions/intervention_backfill_service.h"
#include "services/interventions/intervention_previews.h"
#include "services/interventions/intervention_qualification.h"
#include "services/interventions/intervention_recommendation.h"

#include <QFile>
#include <cstdio>
#include <stdexcept>

namespace {

// Runs the intervention services on JSON files or on stored check-ins and prints what they return.
// qualify and recommend work from files alone, and recommend reads a qualification such as qualify
// prints; the previews go through the repository, and the backfill through its own service. The
// static CliCommand objects at the end tie the command names to these functions and wrap the plain
// int ones in a task. Wrong arguments return through cliError, while an unreadable or malformed
// file throws.
Json readJsonFile(const QString &path)
{
    QFile file(path);
    // Failures throw instead of returning null, since null is itself valid JSON and a caller could
    // not tell the two apart.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    const auto value = parseJson(file.readAll().toStdString());
    if (!value) throw std::runtime_error("not JSON: " + path.toStdString());
    return *value;
}

Json recommendationJson(const std::optional<InterventionRecommendation> &r)
{
    if (!r) return nullptr;
    const auto exercise = r->resetExerciseId();
    // With a recommendation, every key is printed; a recommendation without an exercise has a null
    // reset_exercise_id, which differs from the bare null printed for no recommendation at all.
    return Json{{"id", r->id.toStdString()}, {"title", r->title.toStdString()}, {"text", r->text.toStdString()}, {"reset_exercise_id", exercise ? Json(exercise->toStdString()) : Json(nullptr)}, {"action_label", r->actionLabel().toStdString()}};
}

int qualify(const CliArgs &cli)
{
    const QStringList &args = cli.positional;
    const auto duration = cli.value("duration-ms");
    const auto previousPath = cli.value("previous");
    // Starts false and is set only by the conversion, so a missing --duration-ms and one that is
    // not a number end in the same usage error. A duration of 0 is accepted.
    bool ok = false;
    const qint64 durationMs = duration ? duration->toLongLong(&ok) : 0;
    if (!ok || args.size() != 1) return cliError(QStringLiteral("usage: qualify --duration-ms N FRAMES.json [--previous PREV.json]"));
    const Json frames = readJsonFile(args.first());
    // Needed before the copy below: an object also has begin and end, which run over its values,
    // and would pass for a list of frames.
    if (!frames.is_array()) return cliError(QStringLiteral("the frames file must hold a JSON list"));
    std::vector<Json> previous;
    if (previousPath) {
        const Json earlier = readJsonFile(*previousPath);
        // A list is spread into its entries and anything else becomes a single entry, so a list of
        // two objects gives two earlier qualifications and a lone object gives one.
        if (earlier.is_array()) previous.assign(earlier.begin(), earlier.end());
        else previous.push_back(earlier);
    }
    // dump() without an indent gives compact text on one line. It is printed as it stands, so the
    // output is the qualification text itself and does not depend on how printJson lays things
    // out.
    const std::string text = qualifyIntervention(durationMs, std::vector<Json>(frames.begin(), frames.end()), previous).dump();
    std::printf("%s\n", text.c_str());
    return 0;
}

int recommend(const CliArgs &cli)
{
    const QStringList &args = cli.positional;
    const auto timeText = cli.value("time");
    // A missing --time leaves a default QDateTime, which is invalid, so it fails the same check as
    // text that cannot be parsed. A time written without an offset is taken as local time.
    const QDateTime time = timeText ? QDateTime::fromString(*timeText, Qt::ISODate) : QDateTime();
    if (!time.isValid() || args.size() != 1) return cliError(QStringLiteral("usage: recommend QUAL.json --time YYYY-MM-DDTHH:MM:SS"));
    printJson(recommendationJson(recommendationFor(readJsonFile(args.first()), time)));
    return 0;
}

QCoro::Task<int> previews(QStringList ids)
{
    HealthItemsRepository repository;
    std::vector<HealthObservation> observations;
    if (ids.isEmpty()) {
        observations = co_await repository.fetchTodayObservations();
    } else {
        for (const QString &text : ids) {
            bool ok = false;
            const qint64 id = text.toLongLong(&ok);
            // Text that is not a number skips the lookup and gives the same error as an unknown
            // ID. The first bad ID ends the command before anything is printed, so the output is
            // never a partial list.
            const auto observation = ok ? co_await repository.fetchObservationById(id) : std::nullopt;
            if (!observation) co_return cliError(QStringLiteral("no check-in %1").arg(text));
            observations.push_back(*observation);
        }
    }
    const InterventionPreviewMap previews = co_await loadInterventionPreviews(repository, observations);
    Json out = Json::array();
    // The output follows the map's order, not the order of the IDs on the command line, and lists
    // just the check-ins that have an entry in the map.
    for (const auto &[id, preview] : previews)
        out.push_back({{"id", id}, {"duration_ms", preview.durationMs}, {"recommendation", recommendationJson(preview.recommendation)}, {"action_status", preview.actionStatus ? Json(preview.actionStatus->toStdString()) : Json(nullptr)}});
    printJson(out);
    co_return 0;
}

// qualify never suspends; the lambda only puts its exit code into a task. A throw from
// readJsonFile therefore reaches whoever awaits that task.
const CliCommand qualifyReg{{"qualify", "qualify --duration-ms N FRAMES.json [--previous PREV.json]",
                             "the stored intervention qualification of a check-in's session frames",
                             {{"duration-ms", "N", "the check-in's length in milliseconds"},
                              {"previous", "PREV.json", "the day's earlier qualifications (an object or a list)"}}},
                            [](CliArgs args) -> QCoro::Task<int> { co_return qualify(args); }};

const CliCommand recommendReg{{"recommend", "recommend QUAL.json --time YYYY-MM-DDTHH:MM:SS",
                               "the reset suggested for a qualification at a local time",
                               {{"time", "YYYY-MM-DDTHH:MM:SS", "the local time of the check-in"}}},
                              [](CliArgs args) -> QCoro::Task<int> { co_return recommend(args); }};

const CliCommand interventionsReg({"interventions", "interventions backfill | interventions previews [ID...]",
                                   "qualifies recent unqualified check-ins, or prints the check-in cards' previews"},
                                  [](CliArgs cli) -> QCoro::Task<int> {
                                      QStringList args = cli.positional;
                                      // Taking the subcommand off the list leaves just the IDs for
                                      // previews. The empty check comes first because takeFirst
                                      // needs an element; with no words at all, the command ends
                                      // in the error at the bottom with an empty name.
                                      const QString sub = args.isEmpty() ? QString() : args.takeFirst();
                                      if (sub == QLatin1String("backfill")) {
                                          const std::int64_t qualified = co_await InterventionBackfillService().run();
                                          printJson(Json{{"qualified", qualified}});
                                          co_return 0;
                                      }
                                      if (sub == QLatin1String("previews")) co_return co_await previews(args);
                                      co_return cliError(QStringLiteral("unknown interventions command: %1").arg(sub));
                                  });

} // namespace
