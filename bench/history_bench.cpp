// SPDX-License-Identifier: MIT
// A long history: stores of 10, 1 000, 10 000 and 50 000 real-shaped check-ins (five a day back
// from now, each with its feature row, 20 session frames and an uploaded clip file of 1.5 KB).
// The list loads' stores give the check-ins of the last 90 days (those the lists can show) the
// frames a longer check-in stores instead: one each 10 s of speech, as the session writes them.
// Per size (Arg: check-ins):
//   BM_HistoryOpen            the store's open (with its checks) by a fresh holder; second Arg:
//                             0 the whole-file check (the app's start, writing commands), 1 the
//                             header and schema only (`velsa-cli db`);
//   BM_HistoryRestore         a restore on a new computer: that many cloud documents applied in
//                             pages of 200 (the restore's largest) to an empty store;
//                             us_per_checkin, and maxStallMs (the longest page on the loop);
//   BM_HistoryStartChores     the start-up chores of a first start that read or write the store,
//                             launched together as the main shell launches them (clip pruning
//                             past the 180-day retention with sync off, the intervention backfill,
//                             the check-in repair, the enrolment's clip lists, the clip upload and
//                             download lists, the Today list), with the loop's longest stall;
//   BM_HistoryDashboardLoad   the dashboard's data load;
//   BM_HistoryListLoad        one load of the Today list (third Arg 0) or the archive (1) with
//                             their headline chips, previews and Today's delta, the recent
//                             check-ins holding 30 (5 minutes) or 270 frames (45 minutes) (second
//                             Arg); the loop's longest stall and busy stretch (1-ms beats) over
//                             every load and over the warm ones (after the first, whose baseline
//                             cache and page cache are cold), the first load's time, the cards
//                             and those with chips. "Now" is 2 h after the newest check-in.
// Goals: restore ≤ 1 ms per check-in; no chore holds the loop over 50 ms; open ≤ 150 ms at 50 000;
// a list load holds the loop ≤ 16 ms.
// The seeded stores are kept under $TMPDIR/velsa_history_bench/ between runs.
#include "history_store.h"
#include "loop_heartbeat.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "services/checkin/checkin_repair.h"
#include "pages/all_recordings_page_state.h"
#include "pages/today_check_ins_state.h"
#include "services/dashboard/dashboard_source_loader.h"
#include "services/interventions/intervention_backfill_service.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness/dimensions/dimension_table.h"
#include "utils/async/compute_lane.h"
#include "utils/text/time.h"
#include "utils/text/uuid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace history_store;

constexpr int kPage = 200;
const auto kKeys = keysIn(kDashboardOrder);

double msSince(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void BM_HistoryOpen(benchmark::State &state)
{
    const StoreCopy store(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        AppDatabase holder;
        if (state.range(1) == 1) holder.setDamageCheck(AppDatabase::DamageCheck::headerAndSchema);
        benchmark::DoNotOptimize(runOnLoop(holder.db()));
    }
}

// The cloud documents of `n` check-ins as GET /sync/ pages carry them, oldest first.
std::vector<Json> cloudDocuments(int n)
{
    Rng rng;
    std::vector<Json> docs;
    docs.reserve(static_cast<size_t>(n));
    const QDateTime now = Clock::now().toUTC();
    for (int k = n - 1; k >= 0; --k) {
        const QDateTime at = capturedAt(now, k);
        const std::string text = formatUtc(at).toStdString();
        Json signals = signalsOf(rng);
        signals["extracted_at"] = text;
        Json markers = Json::array();
        for (std::string_view key : kKeys) markers.push_back(Json{{"key", std::string(key)}, {"value", 0.5}});
        docs.push_back(Json{{"_id", newUuidV4().toStdString()},
                            {"user_id", "user-bench"},
                            {"app_version", "1.0.0"},
                            {"platform", "linux"},
                            {"deleted_at", nullptr},
                            {"created_at", text},
                            {"updated_at", text},
                            {"utc_offset_minutes", 60},
                            {"transcript", ""},
                            {"user_note", nullptr},
                            {"extraction",
                             {{"type", "note"},
                              {"time_of_day", "morning"},
                              {"event_date", at.date().toString(Qt::ISODate).toStdString()},
                              {"enrichment_status", "done"},
                              {"language", {{"overall_sentiment", "neutral"}, {"extracted_at", text}}}}},
                            {"signals", signals},
                            {"markers", markers},
                            {"voice_clip", {{"uploaded_at", text}, {"bytes", 40000}, {"s3_key", "voice/user-bench/x.opus"}}},
                            {"frames", framesOf(rng)},
                            {"marker_ratings", Json::object()}});
    }
    return docs;
}

void BM_HistoryRestore(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<Json> docs = cloudDocuments(n);
    double worstPageMs = 0, totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        qputenv("VELSA_APP_SUPPORT_DIR", (dir.path() + QStringLiteral("/support")).toUtf8());
        qputenv("VELSA_DOCUMENTS_DIR", (dir.path() + QStringLiteral("/documents")).toUtf8());
        AppDatabase::instance().close();
        OwnerProfileService::resetForTest();
        runOnLoop(AppDatabase::instance().db());
        state.ResumeTiming();
        QElapsedTimer all;
        all.start();
        std::int64_t written = 0;
        for (size_t at = 0; at < docs.size(); at += kPage) {
            std::vector<Json> page(docs.begin() + static_cast<std::ptrdiff_t>(at),
                                   docs.begin() + static_cast<std::ptrdiff_t>(std::min(docs.size(), at + kPage)));
            QElapsedTimer t;
            t.start();
            written += runOnLoop(HealthItemsRepository().hydrateObservations(std::move(page))).written;
            worstPageMs = std::max(worstPageMs, msSince(t));
        }
        totalMs += msSince(all);
        if (written != n) state.SkipWithError("not every document was written");
        state.PauseTiming();
        AppDatabase::instance().close();
        state.ResumeTiming();
    }
    state.counters["us_per_checkin"] = 1000.0 * totalMs / static_cast<double>(state.iterations()) / n;
    state.counters["maxPageMs"] = worstPageMs;
}

void BM_HistoryStartChores(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    // VELSA_BENCH_CHORE=K launches only the K-th chore (0-based, in the order below), to find
    // which one holds the loop.
    const int only = qEnvironmentVariableIsSet("VELSA_BENCH_CHORE") ? qEnvironmentVariableIntValue("VELSA_BENCH_CHORE") : -1;
    double worstStall = 0, worstBusy = 0, prunedRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<StoreCopy>(n, true);
        runOnLoop(OwnerProfileService().ensureOwnerId());
        state.ResumeTiming();

        Heartbeat heartbeat;
        int running = 0;
        std::int64_t pruned = 0;
        auto chore = [&running](std::function<QCoro::Task<>()> body) {
            ++running;
            auto wrapped = [](std::function<QCoro::Task<>()> body, int *running) -> QCoro::Task<> {
                co_await body();
                --*running;
            };
            return wrapped(std::move(body), &running);
        };
        HealthItemsRepository repo;
        std::vector<QCoro::Task<>> tasks;
        int index = 0;
        auto launch = [&](std::function<QCoro::Task<>()> body) {
            if (only < 0 || only == index) tasks.push_back(chore(std::move(body)));
            ++index;
        };
        // In the shell's launch order; each reads the store the way its engine does at start.
        launch([repo]() -> QCoro::Task<> { co_await InterventionBackfillService(repo).run(); });
        launch([repo]() -> QCoro::Task<> {
            CheckInRepairDeps deps;
            deps.repository = repo;
            co_await repairIncompleteCheckIns(deps);
        });
        launch([repo]() mutable -> QCoro::Task<> { co_await repo.pendingVoiceUploads(); });
        launch([repo]() mutable -> QCoro::Task<> { co_await repo.pendingVoiceDownloads(); });
        launch([repo]() mutable -> QCoro::Task<> { co_await repo.fetchEarliestClipPaths(4); });
        launch([repo, &pruned]() mutable -> QCoro::Task<> {
            pruned = co_await repo.pruneAllClipsOlderThan(std::chrono::days(180));
        });
        launch([repo]() mutable -> QCoro::Task<> { co_await repo.fetchTodayObservations(); });
        while (running > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ComputeLane::instance().drain();
        // A few more beats, so a chore that held the loop from its first step is seen too.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worstStall = std::max(worstStall, heartbeat.maxStallMs());
        worstBusy = std::max(worstBusy, heartbeat.maxBusyMs());
        prunedRows = static_cast<double>(pruned);

        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["maxStallMs"] = worstStall;
    state.counters["maxLoopBusyMs"] = worstBusy;
    state.counters["pruned"] = prunedRows;
}

void BM_HistoryDashboardLoad(benchmark::State &state)
{
    const StoreCopy store(static_cast<int>(state.range(0)), false);
    runOnLoop(AppDatabase::instance().db());
    for (auto _ : state) benchmark::DoNotOptimize(runOnLoop(DashboardSourceLoader().load()));
}

// The reported time of the store's newest check-in.
QDateTime newestCheckIn()
{
    SQLite::Database &db = *runOnLoop(AppDatabase::instance().db());
    return *parseUtc(QString::fromStdString(db.execAndGet("SELECT max(reported_at) FROM health_observations").getString()));
}

void BM_HistoryListLoad(benchmark::State &state)
{
    const StoreCopy store(static_cast<int>(state.range(0)), false, static_cast<int>(state.range(1)));
    const bool archive = state.range(2) == 1;
    runOnLoop(OwnerProfileService().ensureOwnerId());
    Clock::startAt(newestCheckIn().addSecs(2 * 3600));
    double worstStall = 0, worstBusy = 0, warmStall = 0, warmBusy = 0, firstMs = -1;
    int cards = 0, withChips = 0;
    for (auto _ : state) {
        std::unique_ptr<CheckInListState> list;
        if (archive) list = std::make_unique<AllRecordingsPageState>();
        else list = std::make_unique<TodayCheckInsState>();
        Heartbeat heartbeat(1);
        QElapsedTimer t;
        t.start();
        bool done = false;
        auto load = [&]() -> QCoro::Task<> {
            co_await list->reload();
            done = true;
        };
        auto loading = load();
        // Blocking between events (the heartbeat wakes the loop), so the loop thread's CPU
        // time is its own work only.
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = msSince(t);
        state.SetIterationTime(ms / 1000.0);
        // A few more beats, so a stall at the load's end is seen too.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 40) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worstStall = std::max(worstStall, heartbeat.maxStallMs());
        worstBusy = std::max(worstBusy, heartbeat.maxBusyMs());
        if (firstMs < 0) {
            firstMs = ms;
        } else {
            warmStall = std::max(warmStall, heartbeat.maxStallMs());
            warmBusy = std::max(warmBusy, heartbeat.maxBusyMs());
        }
        cards = list->count();
        withChips = 0;
        for (const QVariant &card : list->cards()) withChips += card.toMap().value("chips").toList().isEmpty() ? 0 : 1;
    }
    ComputeLane::instance().drain();
    Clock::startAt(std::nullopt);
    state.counters["maxStallMs"] = worstStall;
    state.counters["maxLoopBusyMs"] = worstBusy;
    state.counters["warmMaxStallMs"] = warmStall;
    state.counters["warmMaxLoopBusyMs"] = warmBusy;
    state.counters["firstLoadMs"] = firstMs;
    state.counters["cards"] = cards;
    state.counters["withChips"] = withChips;
}

} // namespace

BENCHMARK(BM_HistoryOpen)->ArgsProduct({{10, 1000, 10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HistoryRestore)->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HistoryStartChores)->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HistoryDashboardLoad)->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HistoryListLoad)->ArgsProduct({{1000, 50000}, {30, 270}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();
