// SPDX-License-Identifier: MIT
// Dimension detail figures on 183 days at 5 check-ins a day with stored voice features. Goals:
// the Month cycle read and laid out ≤ 100 ms; the page's first load (reading, Day cycle,
// progression) ≤ 300 ms. Run on its own (--benchmark_filter=Detail): it adds its check-ins to
// the process's store.
#include "services/wellness/dimensions/dimension_table.h"
#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "models/feature_snapshot.h"
#include "insights/dimension_detail/dimension_detail_page_state.h"
#include "utils/text/time.h"
#include "insights/charts/detail_charts.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

namespace {
const std::string kStress(dimensionKey(Dimension::stress));

// Holds no rows itself: constructing it fills the process's database, and the benchmarks then read
// through the repository. The static object also keeps the temporary directory alive.
class DetailHistory
{
public:
    static DetailHistory &get()
    {
        static DetailHistory h;
        return h;
    }

private:
    DetailHistory()
    {
        qputenv("VELSA_APP_SUPPORT_DIR", _dir.path().toUtf8());
        qputenv("VELSA_DOCUMENTS_DIR", _dir.path().toUtf8());
        qputenv("VELSA_TEMP_DIR", _dir.path().toUtf8());
        SQLite::Database &db = *QCoro::waitFor(AppDatabase::instance().db());
        const std::string owner = QCoro::waitFor(OwnerProfileService().ensureOwnerId()).toStdString();
        const QDateTime now = Clock::now().toUTC();
        // Column names can't be bound as parameters, so the statement text is put together here.
        // Both lists must grow in step: three values are literals, parameter 1 is the observation
        // id, parameter 2 the time, and the feature keys start at parameter 3.
        std::string columns = "observation_id, duration_ms, word_count, speech_ms, extracted_at";
        std::string marks = "?, 30000, 70, 24000, ?";
        for (std::string_view key : kStoredFeatureKeys) {
            columns += ", " + std::string(key);
            marks += ", ?";
        }
        SQLite::Transaction tx(db);
        SQLite::Statement obs(db, "INSERT INTO health_observations (owner_id, type, description, reported_at, "
                                  "extracted_at, enrichment_status) VALUES (?, 'note', '', ?, ?, 'done')");
        SQLite::Statement sig(db, "INSERT INTO voice_signals (" + columns + ") VALUES (" + marks + ")");
        unsigned seed = 11;
        // Scales a 16-bit draw to a factor from 0.85 to 1.15; a draw of 32768 gives about 1.0. The
        // shift binds tighter than the mask, and the fixed seed repeats the same factors in every
        // run.
        auto jitter = [&] { return 0.85 + 0.3 * double((seed = seed * 1103515245u + 12345u) >> 16 & 0xFFFF) / 65535.0; };
        for (int day = 182; day >= 0; --day)
            for (int k = 0; k < 5; ++k) {
                // Offsets of 1, 4, 7, 10 and 13 hours back from the present on each of 183 days
                // make 915 check-ins.
                const std::string at = formatUtc(now.addDays(-day).addSecs(-3600 * (1 + 3 * k))).toStdString();
                obs.bind(1, owner);
                obs.bind(2, at);
                obs.bind(3, at);
                obs.exec();
                obs.reset();
                // The row id has to be read between the two inserts: it ties the voice row to the
                // check-in just written, and the next insert replaces it.
                sig.bind(1, static_cast<int64_t>(db.getLastInsertRowid()));
                sig.bind(2, at);
                int i = 3;
                // Each feature varies around its own level, 1.0 + f: the first between 0.85 and
                // 1.15, the third between 2.55 and 3.45.
                for (std::size_t f = 0; f < kStoredFeatureKeys.size(); ++f) sig.bind(i++, (1.0 + f) * jitter());
                sig.exec();
                sig.reset();
            }
        tx.commit();
    }

    QTemporaryDir _dir;
};

void BM_DetailMonthCycleReadAndLayout(benchmark::State &state)
{
    DetailHistory::get();
    // Made once outside the loop, so a pass is one cycle read and one layout.
    const DetailReads reads = DetailReads::over(HealthItemsRepository{});
    for (auto _ : state) {
        const DimensionCycle cycle = QCoro::waitFor(reads.cycle(kStress, TrendCycle::month));
        benchmark::DoNotOptimize(CyclePainter::layout(cycle, {388, 160}).ops.size());
    }
}
BENCHMARK(BM_DetailMonthCycleReadAndLayout)->Unit(benchmark::kMillisecond);

void BM_DetailFirstLoad(benchmark::State &state)
{
    DetailHistory::get();
    for (auto _ : state) {
        const DetailReads reads = DetailReads::over(HealthItemsRepository{});
        // The three reads are awaited one after another, so the figure is their sum plus that of
        // the two layouts.
        const DimensionResult current = QCoro::waitFor(reads.current(kStress));
        const DimensionCycle cycle = QCoro::waitFor(reads.cycle(kStress, TrendCycle::day));
        const DimensionProgression progression = QCoro::waitFor(reads.progression(kStress));
        const Read r = readFor(progression.trend, kStress, QStringLiteral("30 days"));
        // The results feed one sum, so the compiler can't drop any of the work as unused.
        benchmark::DoNotOptimize(current.title.size() + CyclePainter::layout(cycle, {388, 160}).ops.size() +
                                 ProgressionPainter::layout(progression, r.color, {388, 120}).ops.size());
    }
}
BENCHMARK(BM_DetailFirstLoad)->Unit(benchmark::kMillisecond);

} // namespace
