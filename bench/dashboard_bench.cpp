// SPDX-License-Identifier: MIT
// Dashboard figures on a full history: 90 days, 5 check-ins a day, 100 frames each (45 000
// windows). Goals: load ≤ 250 ms, matrix ≤ 10 ms, each chart layout ≤ 2 ms, page creation to
// content ≤ 500 ms.
#include "data/app_database.h"
#include "insights/dashboard/dashboard_page_state.h"
#include "data/log_change_bus.h"
#include "insights/charts/dash_canvas.h"
#include "services/dashboard/dashboard_source_loader.h"
#include "data/owner_profile_service.h"
#include "utils/text/time.h"
#include "insights/charts/hour_chart_painter.h"
#include "insights/charts/mat_chart_painter.h"
#include "insights/charts/rec_bar_painter.h"
#include "insights/charts/zone_chart_painter.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {
// Seeds a private database once per process and keeps it for every benchmark here.
class FullHistory
{
public:
    // The constructor seeds on the first call only, in whichever benchmark of this file gets here
    // first. Each benchmark therefore calls this before its timed loop, which keeps the seeding
    // out of its figure.
    static FullHistory &instance()
    {
        static FullHistory h;
        return h;
    }
    const DashboardSource &source() const { return _source; }

private:
    FullHistory()
    {
        // The directories have to be in place before the database is asked for below; all three
        // point into the one temporary directory.
        qputenv("VELSA_APP_SUPPORT_DIR", _dir.path().toUtf8());
        qputenv("VELSA_DOCUMENTS_DIR", _dir.path().toUtf8());
        qputenv("VELSA_TEMP_DIR", _dir.path().toUtf8());
        SQLite::Database &db = *QCoro::waitFor(AppDatabase::instance().db());
        const std::string owner = QCoro::waitFor(OwnerProfileService().ensureOwnerId()).toStdString();
        const QDateTime now = Clock::now().toUTC();
        // One transaction covers all 450 inserts (90 days of 5), which spares a commit per row. An
        // exception before the commit rolls the whole seeding back.
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db, "INSERT INTO health_observations (owner_id, type, description, reported_at, "
                                     "extracted_at, enrichment_status, frames) VALUES (?, 'note', '', ?, ?, 'done', ?)");
        unsigned seed = 7;
        // A linear congruential generator with a fixed seed, so each run stores the same marker
        // values. Unsigned overflow wraps by definition, and the shift leaves 0 to 65535. From
        // seed 7 the first draw is 52332, and 20 + 52332 % 60 makes the first marker value 32.
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int day = 89; day >= 0; --day)
            for (int k = 0; k < 5; ++k) {
                // Check-ins lie 2, 5, 8, 11 and 14 hours before the present time of day, shifted
                // back by whole days. Days run from oldest to newest, but within a day k goes back
                // in time, so rows are not inserted in time order.
                const QDateTime at = now.addDays(-day).addSecs(-3600 * (2 + 3 * k));
                std::string frames = "[";
                for (int f = 0; f < 100; ++f) {
                    frames += f ? "," : "";
                    // The t values are 2000 apart, from 0 to 198000 for the hundredth frame. A
                    // comma goes in front of every entry but the first, which keeps the text valid
                    // JSON.
                    frames += "{\"t\":" + std::to_string(f * 2000) + ",\"m\":{";
                    for (int i = 0; i < kDashboardMarkerCount; ++i)
                        frames += std::string(i ? "," : "") + "\"" + std::string(kDashboardMarkers[i]) + "\":" + std::to_string(20 + next() % 60);
                    frames += "}}";
                }
                frames += "]";
                const std::string text = formatUtc(at).toStdString();
                insert.bind(1, owner);
                insert.bind(2, text);
                insert.bind(3, text);
                insert.bind(4, frames);
                insert.exec();
                // A statement that has run must be reset before it can be bound and run again.
                insert.reset();
            }
        tx.commit();
        // Read once, after the commit, and then shared read-only by the matrix, row and layout
        // benchmarks, so that none of them pays for the database.
        _source = QCoro::waitFor(DashboardSourceLoader().load());
    }

    // A member because QTemporaryDir deletes its directory when destroyed, and later benchmarks
    // still read the database in it.
    QTemporaryDir _dir;
    DashboardSource _source;
};

void BM_DashboardLoad(benchmark::State &state)
{
    FullHistory::instance();
    for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(DashboardSourceLoader().load()).windows.size());
    state.counters["windows"] = static_cast<double>(FullHistory::instance().source().windows.size());
}
BENCHMARK(BM_DashboardLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DashboardMatrix(benchmark::State &state)
{
    const DashboardSource &s = FullHistory::instance().source();
    for (auto _ : state) benchmark::DoNotOptimize(s.matrix());
}
BENCHMARK(BM_DashboardMatrix)->Unit(benchmark::kMillisecond);

void BM_DashboardDayRows(benchmark::State &state)
{
    const DashboardSource &s = FullHistory::instance().source();
    for (auto _ : state) benchmark::DoNotOptimize(s.dayRows());
}
BENCHMARK(BM_DashboardDayRows)->Unit(benchmark::kMillisecond);

void BM_DashboardHoursAndRecovery(benchmark::State &state)
{
    const DashboardSource &s = FullHistory::instance().source();
    for (auto _ : state) {
        // The key list is built anew in each pass, so its cost is part of the figure, which is the
        // sum of both calls.
        benchmark::DoNotOptimize(s.hoursFor(30, {std::string(dimensionKey(Dimension::confidence)), std::string(dimensionKey(Dimension::breathing))}));
        benchmark::DoNotOptimize(s.recoveryFor(30));
    }
}
BENCHMARK(BM_DashboardHoursAndRecovery)->Unit(benchmark::kMillisecond);

void BM_ZoneLayout(benchmark::State &state)
{
    // The rows are computed outside the loop so that only the layout is timed; the other layout
    // benchmarks prepare their input the same way.
    const auto rows = FullHistory::instance().source().dayRows();
    for (auto _ : state) benchmark::DoNotOptimize(ZoneChartPainter::layout(rows, std::string(dimensionKey(Dimension::stress)), 30, {640, 248}));
}
BENCHMARK(BM_ZoneLayout)->Unit(benchmark::kMicrosecond);

void BM_HourLayout(benchmark::State &state)
{
    const auto rows = FullHistory::instance().source().hoursFor(30, {std::string(dimensionKey(Dimension::confidence)), std::string(dimensionKey(Dimension::breathing))});
    for (auto _ : state) benchmark::DoNotOptimize(HourChartPainter::layout(rows, std::string(dimensionKey(Dimension::breathing)), {640, 236}));
}
BENCHMARK(BM_HourLayout)->Unit(benchmark::kMicrosecond);

void BM_MatrixLayout(benchmark::State &state)
{
    const auto m = FullHistory::instance().source().matrix();
    for (auto _ : state) benchmark::DoNotOptimize(MatChartPainter::layout(m, {640, MatChartPainter::heightFor(640)}));
}
BENCHMARK(BM_MatrixLayout)->Unit(benchmark::kMicrosecond);

void BM_RecBarAndSparkLayout(benchmark::State &state)
{
    const DashboardSource &s = FullHistory::instance().source();
    const BuiltRecovery built = buildRecovery(s.recoveryFor(30));
    const auto spark = sparkPoints(s.dayRows(), std::string(dimensionKey(Dimension::stress)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(RecBarPainter::layout(built, {640, 74}));
        benchmark::DoNotOptimize(SparkPainter::layout(spark, 0xFFB7492F, {92, 30}));
    }
}
BENCHMARK(BM_RecBarAndSparkLayout)->Unit(benchmark::kMicrosecond);
// From creating the page (engine, QML, state) to its content shown with its charts laid out.
void BM_DashboardPageToContent(benchmark::State &state)
{
    FullHistory::instance();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Declared before the engine and so destroyed after it: the page's objects can't outlive
        // the bus they refer to.
        LogChangeBus bus;
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Must come before loadData, because the root object declares bus as a required property
        // and can't be created without a value for it.
        engine.setInitialProperties({{QStringLiteral("bus"), QVariant::fromValue<QObject *>(&bus)}});
        engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import Velsa.Dashboard
ApplicationWindow {
    id: root
    required property QtObject bus
    width: 430; height: 2900; visible: true
    DashboardPage { objectName: "page"; anchors.fill: parent; bus: root.bus }
})");
        // A QML error leaves no root object; value(0) then yields null and the benchmark ends with
        // an error message.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!window) {
            state.SkipWithError("page did not load");
            return;
        }
        auto *matrix = window->findChild<DashCanvas *>(QStringLiteral("matrixChart"));
        auto *zone = window->findChild<DashCanvas *>(QStringLiteral("zoneChart"));
        auto *pageState = window->findChild<QQuickItem *>(QStringLiteral("page"))->property("pageState").value<DashboardPageState *>();
        // Loading and layout advance only while events are processed, so the wait pumps the loop
        // until the page state has finished loading and both canvases have been laid out at least
        // once, with 10 s as the ceiling.
        while (clock.elapsed() < 10000 &&
               (pageState->loading() || !matrix || matrix->layoutCount() == 0 || !zone || zone->layoutCount() == 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Manual time is given in seconds, so 420000000 ns counts as 0.42. The clock is read
        // before the engine and the bus are destroyed at the end of the pass, which keeps teardown
        // out.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_DashboardPageToContent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
} // namespace
