// SPDX-License-Identifier: MIT
// Building the cloud documents of one push: 200 documents (the largest batch) from a database
// of 5 000 check-ins, each with a feature row, a language row, an uploaded clip, ratings and
// 40 session frames. Reports the time per batch and the heap allocations per document.
#include "services/wellness/dimensions/dimension_table.h"
#include "alloc_counter.h"

#include "data/app_database.h"
#include "services/sync/sync_dto.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Measures how fast stored check-ins turn into upload documents, and how much heap that takes. The
// first call to `fixture` seeds the database, and later calls reuse it. Each iteration then runs
// `buildBatch` through `runOnLoop`, which lets plain code wait for a coroutine, and moves the
// starting offset so that successive batches read different selections of rows.
constexpr int kCheckIns = 5000;
constexpr int kBatch = 200;
constexpr int kFrames = 40;

// Starts the task through a small wrapper coroutine that stores the result and ends the local
// event loop, then returns the result by moving it out.
template<typename T>
T runOnLoop(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<> {
        result = co_await task;
        done = true;
        loop.quit();
    };
    auto driving = drive();
    // A task that finishes without suspending has already called `quit` on a loop that was not
    // running yet; entering the loop then would wait forever.
    if (!done) loop.exec();
    return std::move(*result);
}

std::string framesText(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> marker(10, 90);
    Json frames = Json::array();
    for (int f = 0; f < kFrames; ++f) {
        Json m = Json::object();
        for (const std::string_view key : keysIn(kGaugeOrder)) m[std::string(key)] = marker(rng);
        // Frames lie 1500 ms apart, so `t` runs from 0 to 58500 over the 40 frames.
        frames.push_back(Json{{"t", f * 1500}, {"m", m}, {"cov", 0.8}, {"vad", nullptr}, {"q", nullptr}});
    }
    return frames.dump();
}

// The database once per process, under a private application-support folder.
struct Fixture {
    // Removed with the fixture, which is static, so the folder outlasts every batch.
    QTemporaryDir dir;
    std::vector<QString> uuids;

    Fixture()
    {
        // The folders must be set before the first `db()` call below opens the database.
        qputenv("VELSA_APP_SUPPORT_DIR", (dir.path() + "/support").toUtf8());
        qputenv("VELSA_DOCUMENTS_DIR", (dir.path() + "/documents").toUtf8());
        qputenv("VELSA_TEMP_DIR", (dir.path() + "/temp").toUtf8());
        SQLite::Database &db = *runOnLoop(AppDatabase::instance().db());
        // The fixed seed gives the same marker values on each run, so results stay comparable.
        std::mt19937 rng(7);
        // One transaction covers all 15000 inserts (three per check-in); without it each insert
        // would be committed by itself.
        SQLite::Transaction transaction(db);
        SQLite::Statement obs(db, "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, "
                                  "utc_offset_minutes, voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes, "
                                  "marker_ratings, frames, user_note, severity) VALUES ('Slept fine, busy day ahead', "
                                  "?, ?, ?, 60, '/clips/a.opus', ?, 48000, '{\"__session_fit\":1,\"energy\":2}', ?, "
                                  "'note', 2)");
        SQLite::Statement sig(db, "INSERT INTO voice_signals (observation_id, duration_ms, word_count, speech_ms, "
                                  "words_per_sec, pause_ratio, rms_mean, f0_mean_hz, hnr, extracted_at) VALUES "
                                  "(?, 60000, 140, 52000, 2.3, 0.13, 0.05, 182.5, 14.2, '2026-03-01T12:00:00.000Z')");
        SQLite::Statement lang(db, "INSERT INTO language_signals (observation_id, overall_sentiment, sleep_signal, "
                                   "energy_signal, extracted_at) VALUES (?, 'positive', 'good', 'high', "
                                   "'2026-03-01T12:00:00.000Z')");
        for (int i = 0; i < kCheckIns; ++i) {
            const std::string at = "2026-03-01T12:00:00.000Z";
            const std::string uuid = "c-" + std::to_string(i);
            obs.bind(1, at);
            obs.bind(2, at);
            obs.bind(3, uuid);
            obs.bind(4, at);
            obs.bind(5, framesText(rng));
            obs.exec();
            obs.reset();
            // Read before the two inserts below, which would replace the last row id with their
            // own.
            const auto id = db.getLastInsertRowid();
            sig.bind(1, id);
            sig.exec();
            sig.reset();
            lang.bind(1, id);
            lang.exec();
            lang.reset();
            uuids.push_back(QString::fromStdString(uuid));
        }
        transaction.commit();
    }
};

Fixture &fixture()
{
    // Built on the first call only, so repeated calls of the benchmark function do not seed again.
    static Fixture f;
    return f;
}

QCoro::Task<std::size_t> buildBatch(const std::vector<QString> &uuids, std::size_t offset)
{
    std::size_t bytes = 0;
    for (int i = 0; i < kBatch; ++i) {
        // With a stride of 23 the last step is 199 * 23 = 4577, below 5000, so no check-in occurs
        // twice in a batch. From offset 997, step 174 reaches index 4999 and step 175 wraps to 22.
        const QString &uuid = uuids[(offset + std::size_t(i) * 23) % uuids.size()];
        const auto doc = co_await SyncDto::buildObservationDoc(QStringLiteral("1.0.0"), uuid, QStringLiteral("other"),
                                                               QStringLiteral("2026-03-02T08:00:00.000Z"),
                                                               QStringLiteral("user-1"));
        if (doc) bytes += doc->size();
    }
    co_return bytes;
}

void BM_SyncBuild200Documents(benchmark::State &state)
{
    // Fetched before the timed loop, which keeps the seeding out of the measurement.
    Fixture &f = fixture();
    std::size_t offset = 0;
    long allocations = 0;
    for (auto _ : state) {
        // The difference also includes what `runOnLoop` and the coroutines allocate, spread over
        // the 200 documents.
        const long before = benchAllocations();
        benchmark::DoNotOptimize(runOnLoop(buildBatch(f.uuids, offset)));
        allocations += benchAllocations() - before;
        // 997 shares no factor with 5000, so the starting index repeats only after 5000 batches.
        offset += 997;
    }
    state.counters["documents_per_s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    state.counters["allocs_per_document"] = double(allocations) / (double(state.iterations()) * kBatch);
}
BENCHMARK(BM_SyncBuild200Documents)->Unit(benchmark::kMillisecond);

} // namespace
