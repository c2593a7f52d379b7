// SPDX-License-Identifier: MIT
// The clip-retention prune on a slow disk (an SD card, a network home): a first start over the
// long history of history_store.h (first Arg: 20 000 or 50 000 check-ins) with every clip past
// the retention, on an ext4 file system whose every write is synchronous ("-o sync"),
// loop-mounted from a sparse image under $TMPDIR. While `pruneAllClipsOlderThan` runs, the
// window keeps using the store: the Today list read every 250 ms and, with the second Arg 1, a
// note written every 2 s (a write on the loop's connection, which is itself slow on such a disk).
// Counters: maxStallMs (the loop's longest stall), stallsOver100Ms, stallsOver250Ms, pruneMs
// (the prune's whole time), pruned (rows cleared), uiReadMaxMs and uiWriteMaxMs (the longest
// Today read and note write during the prune, both on the loop), uiWriteAloneMs (the longest of
// three note writes before the prune: what a write costs on this disk by itself). Goal: no stall
// over 250 ms, and no statement of the window fails.
// Needs root (mkfs, mount); without it, or when the loop mount fails, it skips with the reason.
// The image is unmounted and removed at the end.
#include "history_store.h"
#include "loop_heartbeat.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "utils/async/compute_lane.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <SQLiteCpp/Database.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <exception>
#include <vector>

namespace {

using namespace history_store;

double msSince(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Runs a command; its exit status and, on failure, its output.
int run(const QString &program, const QStringList &args, QString *failure)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(600'000)) {
        *failure = program + QStringLiteral(" did not finish");
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *failure = program + u' ' + args.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return process.exitCode() == 0 ? -1 : process.exitCode();
    }
    return 0;
}

// An empty ext4 file system in a sparse 2 GB image under $TMPDIR, loop-mounted; writes become
// synchronous with `makeSynchronous` (the seeding before it is not what is measured).
class SyncDisk
{
public:
    SyncDisk()
    {
        if (geteuid() != 0) {
            error = QStringLiteral("needs root to loop-mount a synchronous file system");
            return;
        }
        _image = QDir::tempPath() + QStringLiteral("/velsa_prune_sync_%1.img").arg(QCoreApplication::applicationPid());
        _dir = _image.chopped(4);
        QDir().mkpath(_dir);
        if (run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("2G"), _image}, &error) != 0) return;
        if (run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), _image}, &error) != 0) return;
        if (run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), _image, _dir}, &error) != 0) return;
        _mounted = true;
    }
    ~SyncDisk()
    {
        QString ignored;
        if (_mounted && run(QStringLiteral("umount"), {_dir}, &ignored) != 0) run(QStringLiteral("umount"), {QStringLiteral("-l"), _dir}, &ignored);
        if (!_image.isEmpty()) QFile::remove(_image);
        if (!_dir.isEmpty()) QDir().rmdir(_dir);
    }
    SyncDisk(const SyncDisk &) = delete;
    SyncDisk &operator=(const SyncDisk &) = delete;

    bool ok() const { return _mounted && error.isEmpty(); }
    QString dir() const { return _dir; }
    bool makeSynchronous()
    {
        run(QStringLiteral("sync"), {}, &error);
        return run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,sync"), _dir}, &error) == 0;
    }

    QString error;

private:
    QString _image, _dir;
    bool _mounted = false;
};

void BM_PruneOnSyncDisk(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const bool withWrites = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        SyncDisk disk;
        if (!disk.ok()) {
            state.SkipWithError(disk.error.toUtf8().constData());
            break;
        }
        seededStore(n);  // made on the ordinary disk, once
        const QString home = disk.dir() + QStringLiteral("/home");
        QDir().mkpath(home);
        copyStoreInto(n, home, true);
        runOnLoop(OwnerProfileService().ensureOwnerId());
        const std::int64_t newest = runOnLoop(AppDatabase::instance().db())->execAndGet("SELECT MAX(id) FROM health_observations").getInt64();
        if (!disk.makeSynchronous()) {
            AppDatabase::instance().close();
            state.SkipWithError(disk.error.toUtf8().constData());
            break;
        }
        HealthItemsRepository repo;
        double writeAlone = 0;
        for (int k = 0; withWrites && k < 3; ++k) {
            QElapsedTimer t;
            t.start();
            runOnLoop([](HealthItemsRepository repo, std::int64_t id, int k) -> QCoro::Task<bool> {
                co_await repo.setObservationNote(id, QStringLiteral("before %1").arg(k));
                co_return true;
            }(repo, newest, k));
            writeAlone = std::max(writeAlone, msSince(t));
        }
        state.ResumeTiming();

        Heartbeat heartbeat;
        double readMax = 0, writeMax = 0;
        bool writing = false;
        int notes = 0;
        QString failure;  // the first statement of the window or the prune that failed
        std::vector<QCoro::Task<>> window;
        QTimer reads, writes;
        QObject::connect(&reads, &QTimer::timeout, [&] {
            window.push_back([](HealthItemsRepository repo, double *worst, QString *failed) -> QCoro::Task<> {
                QElapsedTimer t;
                t.start();
                try {
                    co_await repo.fetchTodayObservations();
                } catch (const std::exception &e) {
                    if (failed->isEmpty()) *failed = QStringLiteral("Today read: ") + QString::fromUtf8(e.what());
                }
                *worst = std::max(*worst, msSince(t));
            }(repo, &readMax, &failure));
        });
        QObject::connect(&writes, &QTimer::timeout, [&] {
            if (writing) return;
            writing = true;
            window.push_back([](HealthItemsRepository repo, std::int64_t id, int k, double *worst, bool *busy, QString *failed) -> QCoro::Task<> {
                QElapsedTimer t;
                t.start();
                try {
                    co_await repo.setObservationNote(id, QStringLiteral("note %1").arg(k));
                } catch (const std::exception &e) {
                    if (failed->isEmpty()) *failed = QStringLiteral("note write: ") + QString::fromUtf8(e.what());
                }
                *worst = std::max(*worst, msSince(t));
                *busy = false;
            }(repo, newest, ++notes, &writeMax, &writing, &failure));
        });
        reads.start(250);
        if (withWrites) writes.start(2000);

        bool done = false;
        std::int64_t pruned = 0;
        QElapsedTimer total;
        total.start();
        auto prune = [](HealthItemsRepository repo, std::int64_t *count, bool *finished, QString *failed) -> QCoro::Task<> {
            try {
                *count = co_await repo.pruneAllClipsOlderThan(std::chrono::hours(1));
            } catch (const std::exception &e) {
                if (failed->isEmpty()) *failed = QStringLiteral("prune: ") + QString::fromUtf8(e.what());
            }
            *finished = true;
        }(repo, &pruned, &done, &failure);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double pruneMs = msSince(total);
        reads.stop();
        writes.stop();
        pumpUntil([&] { return !writing; });
        ComputeLane::instance().drain();

        state.counters["maxStallMs"] = heartbeat.maxStallMs();
        state.counters["stallsOver100Ms"] = heartbeat.stallsOver100Ms();
        state.counters["stallsOver250Ms"] = heartbeat.stallsOver250Ms();
        state.counters["pruneMs"] = pruneMs;
        state.counters["pruned"] = static_cast<double>(pruned);
        state.counters["uiReadMaxMs"] = readMax;
        if (withWrites) {
            state.counters["uiWriteMaxMs"] = writeMax;
            state.counters["uiWriteAloneMs"] = writeAlone;
        }
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toUtf8().constData());
        } else if (pruned != n) {
            state.SkipWithError("not every clip was pruned");
        }

        state.PauseTiming();
        AppDatabase::instance().close();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_PruneOnSyncDisk)->ArgsProduct({{20000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
