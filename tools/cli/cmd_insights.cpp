// SPDX-License-Identifier: MIT
// velsa-cli insights source | days | hours DAYS KEY,KEY | matrix | recovery DAYS | triage |
//   spark KEY | chart zone KEY DAYS | chart hour DAYS FACTOR | chart matrix | chart recbar DAYS
//   [--now ISO] [--width W]
// The dashboard's data and chart layouts as JSON, computed as the dashboard computes them.
#include "cli.h"
#include "cmd_insights_detail.h"

#include "services/dashboard/dashboard_source_loader.h"
#include "utils/text/time.h"
#include "insights/charts/hour_chart_painter.h"
#include "insights/charts/mat_chart_painter.h"
#include "insights/charts/rec_bar_painter.h"
#include "insights/charts/zone_chart_painter.h"

namespace {
constexpr const char *kUsage =
    "insights source | days | hours DAYS KEY,KEY | matrix | recovery DAYS | triage | spark KEY | "
    "chart zone KEY DAYS | chart hour DAYS FACTOR | chart matrix | chart recbar DAYS | "
    "detail KEY [--cycle day|week|month] | compare [--after ID --before ID] [--now ISO] [--width W]";

Json meansJson(const MarkerMeans &means)
{
    Json out = Json::object();
    for (const auto &[k, v] : means) out[k] = v;
    return out;
}

Json windowJson(const DashboardSource::Window &w)
{
    Json markers = Json::object();
    for (int i = 0; i < kDashboardMarkerCount; ++i)
        if (w.markers[i]) markers[std::string(kDashboardMarkers[i])] = *w.markers[i];
    return {{"reportedAt", formatLocalIso(w.reportedAt).toStdString()},
            {"eventDate", w.eventDate.toStdString()},
            {"hour", w.hour},
            {"observationId", w.observationId},
            {"tMs", w.tMs ? Json(*w.tMs) : Json(nullptr)},
            {"markers", std::move(markers)}};
}

Json dayRowsJson(const std::vector<DayRow> &rows)
{
    Json out = Json::array();
    for (const DayRow &r : rows) out.push_back({{"day", r.day.toStdString()}, {"count", r.count}, {"means", meansJson(r.means)}});
    return out;
}

Json recoveryJson(const Recovery &r)
{
    Json out{{"episodes", r.episodes}, {"durations", r.durations}, {"stepSeconds", r.stepSeconds}, {"unsettled", r.unsettled}};
    if (r.episodes > 0) {
        const BuiltRecovery built = buildRecovery(r);
        Json buckets = Json::array();
        for (const RecoveryBucket &b : built.buckets)
            buckets.push_back({{"label", b.label.toStdString()}, {"n", b.n}, {"color", argbText(b.color).toStdString()}, {"pct", b.pct}});
        out["built"] = {{"floorSeconds", built.floorSeconds}, {"total", built.total}, {"buckets", std::move(buckets)}};
    }
    return out;
}

Json chartJson(const DisplayList &list, const std::optional<QString> &note)
{
    return {{"width", list.width}, {"height", list.height}, {"emptyNote", note ? Json(note->toStdString()) : Json(nullptr)}, {"ops", list.opsJson()}};
}

std::optional<int> intArg(const QStringList &args, int at)
{
    bool ok = false;
    const int v = at < args.size() ? args[at].toInt(&ok) : 0;
    return ok && v > 0 ? std::optional(v) : std::nullopt;
}
} // namespace

static const CliCommand reg({"insights", kUsage, "the dashboard's data and chart layouts, computed as the dashboard computes them",
                             {{"now", "ISO", "the time to compute at (ISO-8601 with Z or an offset)"},
                              {"width", "W", "the charts' width (default 360)"},
                              {"cycle", "day|week|month", "detail: the cycle shown (default day)"},
                              {"after", "ID", "compare: the later check-in"},
                              {"before", "ID", "compare: the earlier check-in"}},
                             true},
                            [](CliArgs cli) -> QCoro::Task<int> {
    QStringList args = cli.positional;
    double width = 360;
    if (const auto value = cli.value("width")) {
        bool ok = false;
        width = value->toDouble(&ok);
        if (!ok || width <= 0) co_return cliError(QStringLiteral("--width takes a positive number"));
    }
    if (const auto value = cli.value("now")) {
        const auto now = parseUtc(*value);
        if (!now) co_return cliError(QStringLiteral("--now takes an ISO-8601 time with Z or an offset"));
        Clock::setNowForTest(*now);
    }
    if (args.isEmpty()) co_return cliError(QString::fromLatin1(kUsage));
    const QString what = args.takeFirst();
    if (what == u"detail") co_return co_await insightsDetail(args, cli, width);
    if (what == u"compare") co_return co_await insightsCompare(cli);

    const DashboardSource source = co_await DashboardSourceLoader().load();
    const std::vector<DayRow> days = source.dayRows();

    if (what == u"source") {
        Json windows = Json::array();
        for (const auto &w : source.windows) windows.push_back(windowJson(w));
        printJson({{"sessionCount", source.sessionCount},
                   {"lastAt", source.lastAt ? Json(formatLocalIso(*source.lastAt).toStdString()) : Json(nullptr)},
                   {"isEmpty", source.isEmpty()},
                   {"windows", std::move(windows)}});
    } else if (what == u"days") {
        printJson(dayRowsJson(days));
    } else if (what == u"hours") {
        const auto range = intArg(args, 0);
        if (!range || args.size() < 2) co_return cliError(QStringLiteral("usage: insights hours DAYS KEY,KEY"));
        std::vector<std::string> keys;
        for (const QString &k : args[1].split(u',', Qt::SkipEmptyParts)) keys.push_back(k.toStdString());
        Json out = Json::array();
        for (const HourRow &r : source.hoursFor(*range, keys))
            out.push_back({{"hour", r.hour}, {"count", r.count}, {"means", meansJson(r.means)}});
        printJson(out);
    } else if (what == u"matrix") {
        printJson(source.matrix());
    } else if (what == u"recovery") {
        const auto range = intArg(args, 0);
        if (!range) co_return cliError(QStringLiteral("usage: insights recovery DAYS"));
        printJson(recoveryJson(source.recoveryFor(*range)));
    } else if (what == u"triage") {
        Json out = Json::array();
        for (const Triage &t : triage(days))
            out.push_back({{"key", t.key}, {"label", t.label}, {"recentMean", t.recentMean}, {"priorMean", t.priorMean}, {"diff", t.diff}, {"level", t.level}});
        printJson(out);
    } else if (what == u"spark") {
        if (args.isEmpty()) co_return cliError(QStringLiteral("usage: insights spark KEY"));
        Json out = Json::array();
        for (const SparkPoint &p : sparkPoints(days, args[0].toStdString())) out.push_back({{"d", p.d.toStdString()}, {"v", p.v}});
        printJson(out);
    } else if (what == u"chart" && !args.isEmpty()) {
        const QString kind = args.takeFirst();
        if (kind == u"zone") {
            const auto range = intArg(args, 1);
            if (args.isEmpty() || !range) co_return cliError(QStringLiteral("usage: insights chart zone KEY DAYS"));
            const std::string key = args[0].toStdString();
            printJson(chartJson(ZoneChartPainter::layout(days, key, *range, {width, 248}),
                                ZoneChartPainter::emptyNote(days, key, *range)));
        } else if (kind == u"hour") {
            const auto range = intArg(args, 0);
            if (!range || args.size() < 2) co_return cliError(QStringLiteral("usage: insights chart hour DAYS FACTOR"));
            const std::string factor = args[1].toStdString();
            const auto rows = source.hoursFor(*range, {std::string(dimensionKey(Dimension::confidence)), factor});
            printJson(chartJson(HourChartPainter::layout(rows, factor, {width, 236}), HourChartPainter::emptyNote(rows, factor)));
        } else if (kind == u"matrix") {
            printJson(chartJson(MatChartPainter::layout(source.matrix(), {width, MatChartPainter::heightFor(width)}), std::nullopt));
        } else if (kind == u"recbar") {
            const auto range = intArg(args, 0);
            if (!range) co_return cliError(QStringLiteral("usage: insights chart recbar DAYS"));
            printJson(chartJson(RecBarPainter::layout(buildRecovery(source.recoveryFor(*range)), {width, 74}), std::nullopt));
        } else {
            co_return cliError(QString::fromLatin1(kUsage));
        }
    } else {
        co_return cliError(QString::fromLatin1(kUsage));
    }
    co_return 0;
});
