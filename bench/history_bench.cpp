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
#include "loop_heartbeat.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "services/checkin/checkin_repair.h"
#include "pages/all_recordings_page_state.h"
#include "pages/today_check_ins_state.h"
#include "services/dashboard/dashboard_source_loader.h"
#include "services/interventions/intervention_backfill_service.h"
#include "services/realtime/session_frame.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness/dimensions/dimension_table.h"
#include "utils/async/compute_lane.h"
#include "utils/text/time.h"
#include "utils/text/uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

constexpr int kPerDay = 5;
constexpr int kFrames = 20;
constexpr int kPage = 200;
constexpr const char *kOwner = "benchOwnerHistory0000A";
const auto kKeys = keysIn(kDashboardOrder);

double msSince(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

template<typename Done>
void pumpUntil(Done done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template<typename T>
T runOnLoop(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<> {
        result = co_await task;
        done = true;
    };
    auto driving = drive();
    pumpUntil([&] { return done; });
    return std::move(*result);
}

struct Rng {
    unsigned state = 7;
    unsigned next() { return (state = state * 1103515245u + 12345u) >> 16; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() % 10000) / 10000.0; }
};

Json framesOf(Rng &rng)
{
    Json frames = Json::array();
    for (int f = 0; f < kFrames; ++f) {
        Json m = Json::object();
        for (std::string_view key : kKeys) m[std::string(key)] = 20 + static_cast<int>(rng.next() % 60);
        frames.push_back(Json{{"t", f * 10000}, {"m", m}, {"cov", 0.8}});
    }
    return frames;
}

// `count` frames as a session stores them, one each 10 s.
Json sessionFramesOf(Rng &rng, int count)
{
    Json frames = Json::array();
    for (int f = 0; f < count; ++f) {
        std::vector<std::pair<std::string, double>> markers;
        for (std::string_view key : kKeys) markers.emplace_back(std::string(key), rng.uniform(0.15, 0.85));
        const AvResult affect(rng.uniform(0.3, 0.7), rng.uniform(0.3, 0.7), rng.uniform(0.3, 0.7));
        frames.push_back(SessionFrame::make(std::int64_t(f) * 10000, markers, rng.uniform(0.5, 1.0), affect));
    }
    return frames;
}

Json signalsOf(Rng &rng)
{
    return Json{{"duration_ms", 120000},
                {"word_count", 0},
                {"speech_ms", 90000},
                {"pause_count", 14},
                {"pause_ms_total", 21000},
                {"pause_ratio", rng.uniform(0.1, 0.3)},
                {"rms_mean", rng.uniform(0.02, 0.08)},
                {"voiced_ratio", rng.uniform(0.4, 0.7)},
                {"f0_mean_hz", rng.uniform(110, 220)},
                {"f0_var_prosodic", rng.uniform(10, 40)},
                {"cpp", rng.uniform(8, 14)},
                {"hnr", rng.uniform(8, 20)},
                {"spectral_centroid_mean", rng.uniform(900, 1800)},
                {"breath_rate_per_min", rng.uniform(10, 18)},
                {"av_arousal", rng.uniform(0.4, 0.6)},
                {"av_valence", rng.uniform(0.4, 0.6)}};
}

// Five a day back from now, newest first.
QDateTime capturedAt(const QDateTime &now, int k)
{
    return now.addDays(-(k / kPerDay)).addSecs(-3600 * (2 + 3 * (k % kPerDay)));
}

// A seeded store of `n` check-ins, made once: support/ (database, owner file) and documents/
// (the clips). Every benchmark works on a fresh copy.
QString seededStore(int n)
{
    const QString root = QDir::tempPath() + QStringLiteral("/velsa_history_bench/%1").arg(n);
    if (QFile::exists(root + QStringLiteral("/ready"))) return root;
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/support"));
    QDir().mkpath(root + QStringLiteral("/documents/recordings"));
    {
        QFile owner(root + QStringLiteral("/support/owner_profile.json"));
        owner.open(QIODevice::WriteOnly);
        owner.write(QByteArray(R"({"owner_uuid":")") + kOwner + "\"}");
    }
    qputenv("VELSA_APP_SUPPORT_DIR", (root + QStringLiteral("/support")).toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", (root + QStringLiteral("/documents")).toUtf8());
    OwnerProfileService::resetForTest();
    {
        AppDatabase holder;
        SQLite::Database &db = *runOnLoop(holder.db());
        {
        SQLite::Transaction tx(db);
        SQLite::Statement row(db, "INSERT INTO health_observations (owner_id, type, description, time_of_day, event_date, "
                                  "voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes, reported_at, utc_offset_minutes, "
                                  "extracted_at, enrichment_status, uuid, frames) VALUES (?, 'note', '', 'morning', ?, ?, ?, 1536, ?, 60, ?, 'done', ?, ?)");
        Rng rng;
        const QByteArray clip(1536, '\x11');
        const QDateTime now = Clock::now().toUTC();
        for (int k = n - 1; k >= 0; --k) {
            const QDateTime at = capturedAt(now, k);
            const std::string text = formatUtc(at).toStdString();
            const QString clipPath = root + QStringLiteral("/documents/recordings/conv_%1.opus").arg(at.toMSecsSinceEpoch());
            QFile file(clipPath);
            file.open(QIODevice::WriteOnly);
            file.write(clip);
            row.bind(1, kOwner);
            row.bind(2, at.date().toString(Qt::ISODate).toStdString());
            row.bind(3, clipPath.toStdString());
            row.bind(4, text);
            row.bind(5, text);
            row.bind(6, text);
            row.bind(7, newUuidV4().toStdString());
            row.bind(8, framesOf(rng).dump());
            row.exec();
            row.reset();
            const std::int64_t id = db.getLastInsertRowid();
            Json signals = signalsOf(rng);
            std::string columns = "observation_id, extracted_at", marks = "?, ?";
            for (const auto &[key, value] : signals.items()) {
                columns += ", " + key;
                marks += ", ?";
            }
            SQLite::Statement features(db, "INSERT INTO voice_signals (" + columns + ") VALUES (" + marks + ")");
            features.bind(1, id);
            features.bind(2, text);
            int index = 3;
            for (const auto &[key, value] : signals.items()) {
                if (value.is_number_integer()) features.bind(index++, value.get<std::int64_t>());
                else features.bind(index++, value.get<double>());
            }
            features.exec();
        }
        // Every earlier start has run the one-time chores already.
        db.exec("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('backfill_done', '1'), ('checkin_repair_done', '1')");
        tx.commit();
        }
        holder.close();
    }
    QFile ready(root + QStringLiteral("/ready"));
    ready.open(QIODevice::WriteOnly);
    return root;
}

// The seeded store of `n` check-ins (without clips) whose check-ins of the last 90 days hold
// `sessionFrames` frames each, made once.
QString seededStoreWithLongFrames(int n, int sessionFrames)
{
    const QString root = QDir::tempPath() + QStringLiteral("/velsa_history_bench/%1_f%2").arg(n).arg(sessionFrames);
    if (QFile::exists(root + QStringLiteral("/ready"))) return root;
    const QString from = seededStore(n);
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/support"), root});
    {
        SQLite::Database db((root + QStringLiteral("/support/quorvane_poc.db")).toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        // 90 days back from the lists' "now", 2 h after the newest check-in.
        const QDateTime newest = *parseUtc(QString::fromStdString(db.execAndGet("SELECT max(reported_at) FROM health_observations").getString()));
        SQLite::Statement recent(db, "SELECT id FROM health_observations WHERE reported_at >= ?");
        recent.bind(1, formatUtc(newest.addSecs(2 * 3600).addDays(-90)).toStdString());
        std::vector<std::int64_t> ids;
        while (recent.executeStep()) ids.push_back(recent.getColumn(0).getInt64());
        SQLite::Statement update(db, "UPDATE health_observations SET frames = ? WHERE id = ?");
        Rng rng;
        for (const std::int64_t id : ids) {
            update.bind(1, sessionFramesOf(rng, sessionFrames).dump());
            update.bind(2, id);
            update.exec();
            update.reset();
        }
        tx.commit();
    }
    QFile ready(root + QStringLiteral("/ready"));
    ready.open(QIODevice::WriteOnly);
    return root;
}

// A fresh copy of the seeded store, pointed at by the app's folder variables; `sessionFrames`
// > 0: the one whose recent check-ins hold that many frames (without clips).
struct StoreCopy {
    QTemporaryDir dir;
    explicit StoreCopy(int n, bool withClips, int sessionFrames = 0)
    {
        const QString from = sessionFrames > 0 ? seededStoreWithLongFrames(n, sessionFrames) : seededStore(n);
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/support"), dir.path()});
        if (withClips) QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/documents"), dir.path()});
        QDir().mkpath(dir.path() + QStringLiteral("/documents"));
        QDir().mkpath(dir.path() + QStringLiteral("/temp"));
        // The stored clip paths name the seeded store's folder: point the rows at the copy.
        if (withClips) {
            SQLite::Database db((dir.path() + QStringLiteral("/support/quorvane_poc.db")).toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement update(db, "UPDATE health_observations SET voice_clip_path = replace(voice_clip_path, ?, ?)");
            update.bind(1, from.toStdString());
            update.bind(2, dir.path().toStdString());
            update.exec();
        }
        qputenv("VELSA_APP_SUPPORT_DIR", (dir.path() + QStringLiteral("/support")).toUtf8());
        qputenv("VELSA_DOCUMENTS_DIR", (dir.path() + QStringLiteral("/documents")).toUtf8());
        qputenv("VELSA_TEMP_DIR", (dir.path() + QStringLiteral("/temp")).toUtf8());
        AppDatabase::instance().close();
        OwnerProfileService::resetForTest();
        BaselineCacheService::instance().forget();
    }
    ~StoreCopy()
    {
        AppDatabase::instance().close();
        BaselineCacheService::instance().forget();
    }
};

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
            written += runOnLoop(HealthItemsRepository().hydrateObservations(std::move(page)));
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
