// SPDX-License-Identifier: MIT
// velsa-cli score --snapshot S.json --baseline B.json
//   S.json: one check-in's feature map, an object of feature key to number or null, as a joined
//           row of health_observations and voice_signals ("pause_count" and "word_count" give
//           "speech_fragmentation"; "id" and "reported_at" are optional).
//   B.json: a baseline set {"byFeature", "snapshotCount", "minSamples"} or a whole
//           "baseline_bundle.json" (its "baseline" is used).
// Prints {dimension key: DimensionResult JSON, …} in the scoring order.
#include "cli.h"

#include "services/wellness/baselines/baseline_set.h"
#include "services/wellness/dimensions/dimension_scorers.h"
#include "models/feature_snapshot.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace {
// The JSON value of a file; throws with "no such file", "cannot read" or "not valid JSON".
Json readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) throw std::runtime_error("no such file: " + path.toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray text = file.readAll();
    auto json = parseJson(std::string_view(text.constData(), std::size_t(text.size())));
    if (!json) throw std::runtime_error("not valid JSON: " + path.toStdString());
    return std::move(*json);
}
} // namespace

static const CliCommand reg{
    {"score", "score --snapshot S.json --baseline B.json", "every wellness dimension's score of one check-in's features",
     {{"snapshot", "S.json", "the check-in's feature map"}, {"baseline", "B.json", "a baseline set or a whole baseline bundle"}}},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QString snapshotPath = cli.value("snapshot").value_or(QString());
        const QString baselinePath = cli.value("baseline").value_or(QString());
        if (snapshotPath.isEmpty() || baselinePath.isEmpty())
            co_return cliError(QStringLiteral("usage: score --snapshot S.json --baseline B.json"));

        const Json snapshotJson = readJsonFile(snapshotPath);
        if (!snapshotJson.is_object()) co_return cliError(QStringLiteral("not a snapshot: %1 (a JSON object of feature values is expected)").arg(snapshotPath));
        FeatureSnapshot snapshot;
        try {
            snapshot = FeatureSnapshot::fromJoinedRow(snapshotJson);
        } catch (const std::invalid_argument &e) {
            co_return cliError(QStringLiteral("not a snapshot: %1 (%2)").arg(snapshotPath, QString::fromUtf8(e.what())));
        }
        // An empty map would score "no reading" on every dimension without a word.
        if (std::none_of(snapshot.features.begin(), snapshot.features.end(), [](const auto &f) { return f.second.has_value(); }))
            co_return cliError(QStringLiteral("not a snapshot: %1 (it holds no feature values)").arg(snapshotPath));

        const Json baselineJson = readJsonFile(baselinePath);
        std::optional<BaselineSet> baseline;
        if (baselineJson.is_object()) {
            if (const auto bundled = baselineJson.find("baseline"); bundled != baselineJson.end())
                baseline = BaselineSet::fromJson(*bundled);
            else if (baselineJson.contains("byFeature"))
                baseline = BaselineSet::fromJson(baselineJson);
        }
        if (!baseline) co_return cliError(QStringLiteral("not a baseline set or bundle: %1").arg(baselinePath));

        Json out = Json::object();
        for (const auto &[key, scorer] : dimensionScorers) out[std::string(key)] = scorer(snapshot, *baseline).toJson();
        printJson(out);
        co_return 0;
    }};
