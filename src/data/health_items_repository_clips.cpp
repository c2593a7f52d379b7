// SPDX-License-Identifier: MIT
// ObservationsRepository: bookkeeping of clip files (upload, download, retention pruning, the
// clip lists of speaker enrolment).
#include "data/health_items_repository.h"

#include "data/app_database.h"
#include "data/health_items_repository_internal.h"
#include "data/owner_scope.h"
#include "data/sql_row.h"
#include "models/json_values.h"
#include "utils/files/app_files.h"
#include "utils/files/clip_location.h"
#include "data/owner_profile_service.h"
#include "utils/text/time.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace repository_detail;

namespace {

// The owner's stored clip paths by capture time, `order` "ASC" or "DESC", at most `limit`.
QCoro::Task<QStringList> ownerClipPaths(const char *order, std::int64_t limit)
{
    const OwnerScope owner = co_await openOwnerScope();
    const std::string sql = std::string("SELECT voice_clip_path FROM health_observations WHERE owner_id = ? "
                                        "AND voice_clip_path IS NOT NULL AND voice_clip_path != '' ORDER BY reported_at ") +
                            order + " LIMIT ?";
    SQLite::Statement query = owner.prepare(sql.c_str(), owner.ownerId, limit);
    QStringList paths;
    while (query.executeStep()) paths << QString::fromStdString(query.getColumn(0).getString());
    co_return paths;
}

QString textColumn(const SQLite::Statement &query, int index)
{
    return QString::fromStdString(query.getColumn(index).getString());
}

} // namespace

namespace repository_detail {

QCoro::Task<> removeClipFiles(QString storedPath)
{
    if (storedPath.isEmpty()) co_return;
    // Only the app's own files: a stored path elsewhere (the user's file) is left alone.
    if (const auto local = co_await resolveLocalClipPath(storedPath)) removeAppFile(*local);
    // The delete confirmation promises the recording is gone from the device: its decoded
    // playback copy goes too.
    // Same naming as the playback cache writer: "<clip file name without extension>.wav".
    removeAppFile(appFolderPath(AppFolder::playbackCache) + u'/' + QFileInfo(storedPath).completeBaseName() + QStringLiteral(".wav"));
}

} // namespace repository_detail

QCoro::Task<std::int64_t> HealthItemsRepository::countPendingVoiceUploads()
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement query = owner.prepare(
        "SELECT COUNT(*) AS n FROM health_observations WHERE owner_id = ? "
        "AND voice_clip_path IS NOT NULL AND voice_clip_uploaded_at IS NULL",
        owner.ownerId);
    if (!query.executeStep() || query.getColumn(0).isNull()) co_return 0;
    co_return query.getColumn(0).getInt64();
}

namespace {

constexpr std::int64_t kScanRangeRows = 500;

// The first `limit` rows by reported_at (ascending or descending) of a filter that no index
// serves, read in row-id ranges of kScanRangeRows with a turn of the loop between them, so a
// long history is never read in one go on the loop. `select` binds the owner (as "+owner_id",
// so that SQLite reads the id range rather than the owner's whole index in time order), then
// the range's first and last id, and selects reported_at first; `read` makes a row of its other columns.
// Rows written meanwhile beyond the last id seen wait for the next call.
template<typename Row, typename Read>
QCoro::Task<std::vector<Row>> firstInIdRanges(const OwnerScope &owner, const char *select, std::size_t limit, bool ascending, Read read)
{
    const std::int64_t lastId = owner.db->execAndGet("SELECT COALESCE(MAX(id), 0) FROM health_observations").getInt64();
    std::vector<std::pair<QString, Row>> best;
    for (std::int64_t first = 1; first <= lastId; first += kScanRangeRows) {
        if (first > 1) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        SQLite::Statement query = owner.prepare(select, owner.ownerId, first, first + kScanRangeRows - 1);
        while (query.executeStep()) best.emplace_back(textColumn(query, 0), read(query));
        // UTC texts of one format: their order is the time order. Ties keep the lower id first.
        std::stable_sort(best.begin(), best.end(), [ascending](const auto &a, const auto &b) {
            return ascending ? a.first < b.first : b.first < a.first;
        });
        if (best.size() > limit) best.resize(limit);
    }
    std::vector<Row> out;
    out.reserve(best.size());
    for (auto &[at, row] : best) out.push_back(std::move(row));
    co_return out;
}

} // namespace

QCoro::Task<std::vector<PendingVoiceUpload>> HealthItemsRepository::pendingVoiceUploads()
{
    const OwnerScope owner = co_await openOwnerScope();
    co_return co_await firstInIdRanges<PendingVoiceUpload>(
        owner,
        "SELECT reported_at, id, uuid, voice_clip_path FROM health_observations WHERE +owner_id = ? "
        "AND id BETWEEN ? AND ? AND voice_clip_path IS NOT NULL AND voice_clip_uploaded_at IS NULL "
        "AND uuid IS NOT NULL AND uuid != '' ORDER BY reported_at ASC LIMIT 20",
        20, true, [](SQLite::Statement &query) {
            return PendingVoiceUpload{query.getColumn(1).getInt64(), textColumn(query, 2), textColumn(query, 3)};
        });
}

QCoro::Task<> HealthItemsRepository::markVoiceClipUploaded(std::int64_t id, std::int64_t bytes)
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET voice_clip_uploaded_at = ?, voice_clip_bytes = ? "
        "WHERE id = ? AND owner_id = ?",
        nowUtcText(), bytes, id, owner.ownerId);
    update.exec();
    co_await _enqueueByLocalId(id);
}

QCoro::Task<std::vector<PendingVoiceDownload>> HealthItemsRepository::pendingVoiceDownloads()
{
    const OwnerScope owner = co_await openOwnerScope();
    co_return co_await firstInIdRanges<PendingVoiceDownload>(
        owner,
        "SELECT reported_at, id, uuid FROM health_observations WHERE +owner_id = ? AND id BETWEEN ? AND ? "
        "AND voice_clip_uploaded_at IS NOT NULL AND voice_clip_path IS NULL "
        "AND voice_clip_pruned_at IS NULL AND uuid IS NOT NULL AND uuid != '' "
        "AND (voice_clip_bytes IS NULL OR voice_clip_bytes != 0) "
        "ORDER BY reported_at DESC LIMIT 100",
        100, false, [](SQLite::Statement &query) { return PendingVoiceDownload{query.getColumn(1).getInt64(), textColumn(query, 2)}; });
}

QCoro::Task<std::optional<PendingVoiceDownload>> HealthItemsRepository::offloadedVoiceClip(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement query = owner.prepare(
        "SELECT id, uuid FROM health_observations WHERE id = ? AND owner_id = ? "
        "AND voice_clip_uploaded_at IS NOT NULL "
        "AND (voice_clip_path IS NULL OR voice_clip_path = '') "
        "AND (voice_clip_bytes IS NULL OR voice_clip_bytes != 0) "
        "AND uuid IS NOT NULL AND uuid != '' LIMIT 1",
        id, owner.ownerId);
    if (!query.executeStep()) co_return std::nullopt;
    co_return PendingVoiceDownload{query.getColumn(0).getInt64(), textColumn(query, 1)};
}

QCoro::Task<> HealthItemsRepository::markVoiceClipDownloaded(std::int64_t id, QString localPath)
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET voice_clip_path = ?, voice_clip_pruned_at = NULL "
        "WHERE id = ? AND owner_id = ?",
        localPath, id, owner.ownerId);
    update.exec();
}

QCoro::Task<std::int64_t> HealthItemsRepository::pruneAllClipsOlderThan(std::chrono::milliseconds age)
{
    co_return co_await _pruneClipsOlderThan(age, false);
}

QCoro::Task<std::int64_t> HealthItemsRepository::pruneUploadedClipsOlderThan(std::chrono::milliseconds age)
{
    co_return co_await _pruneClipsOlderThan(age, true);
}

namespace {

// Rows a batch reads and clears at most.
constexpr std::size_t kPruneBatchRows = 200;
// The first batch's rows, before the disk's pace is known.
constexpr std::size_t kPruneFirstBatchRows = 8;
// A batch's write transaction is sized to take about this long at the last batch's pace: while
// it runs, a write on the loop's connection waits for it, and a read waits for its commit.
constexpr std::chrono::milliseconds kPruneWriteBudget{100};
// A job that finds nothing to prune hands the lane back after about this long.
constexpr std::chrono::milliseconds kPruneScanBudget{20};

std::function<void()> g_pruneWriteHook;

// What every batch of one run shares.
struct PruneRun {
    QString ownerId;
    QString cutoff;
    QString documentsDir;
    std::optional<QString> prunedAt;  // the uploaded-only form's time of the run
    std::string select;
    std::string clear;
    std::function<void()> beforeWrite;
};

struct PruneRow {
    std::int64_t id = 0;
    std::string storedPath;  // as stored: the clear matches it
};

// One batch's outcome.
struct PruneStep {
    std::int64_t lastId = 0;  // the highest row id when the run began
    std::int64_t after = 0;   // rows up to this id are done
    std::int64_t cleared = 0;
    std::size_t written = 0;  // rows the transaction wrote, or found changed meanwhile
    bool cutShort = false;    // committed early for the loop: not the disk's pace for a batch
    std::chrono::nanoseconds writeTime{0};
};

// The one place the retention prune deletes a clip file: true when the file is gone. A file
// outside the app's folders is not the app's to delete: its row keeps the path.
bool deletePrunedClipFile(const QString &localPath)
{
    const AppFileRemoval removal = removeAppFile(localPath);
    return removal == AppFileRemoval::removed || removal == AppFileRemoval::missing;
}

// Resolves and deletes each row's file; the rows whose file is gone (or was never there), in
// order. A file that could not be deleted keeps its row's path, so a later run tries again.
std::vector<PruneRow> deletePrunedClipFiles(std::vector<PruneRow> rows, const QString &documentsDir)
{
    std::erase_if(rows, [&documentsDir](const PruneRow &row) {
        const auto local = localClipFile(QString::fromStdString(row.storedPath), documentsDir);
        return local && !deletePrunedClipFile(*local);
    });
    return rows;
}

// One batch on the lane's own connection: the next rows past the cutoff after `after` (reading
// id ranges of kScanRangeRows until some are found), their files deleted, then their paths
// cleared in one transaction (one sync to disk per batch, not per clip), which commits early
// when a statement on the loop waits for the lock meanwhile. The files go first: a
// kill before the rows are written leaves paths whose files are gone, which the next run
// clears. A row only loses the path that was read: one the loop's connection changed or
// deleted meanwhile is left as it now is, and not counted.
PruneStep pruneBatch(SQLite::Database &db, const PruneRun &run, std::int64_t after, std::optional<std::int64_t> lastId, std::size_t limit)
{
    PruneStep step;
    step.lastId = lastId ? *lastId : db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM health_observations").getInt64();
    step.after = after;
    std::vector<PruneRow> rows;
    const auto scanStart = std::chrono::steady_clock::now();
    while (rows.empty() && step.after < step.lastId && std::chrono::steady_clock::now() - scanStart < kPruneScanBudget) {
        const std::int64_t upto = std::min(step.after + kScanRangeRows, step.lastId);
        SQLite::Statement query(db, run.select);
        bindText(query, 1, run.ownerId);
        bindText(query, 2, run.cutoff);
        query.bind(3, step.after);
        query.bind(4, upto);
        query.bind(5, static_cast<std::int64_t>(limit));
        while (query.executeStep()) rows.push_back(PruneRow{query.getColumn(0).getInt64(), query.getColumn(1).getString()});
        step.after = rows.size() == limit ? rows.back().id : upto;
    }
    if (rows.empty()) return step;
    const std::vector<PruneRow> gone = deletePrunedClipFiles(std::move(rows), run.documentsDir);
    if (gone.empty()) return step;
    AppDatabase::takeLoopWaitsForLock();  // a wait before this transaction was not for it
    if (run.beforeWrite) run.beforeWrite();

    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto writeStart = std::chrono::steady_clock::now();  // the lock is held from here
    SQLite::Statement update(db, run.clear);
    for (const PruneRow &row : gone) {
        int index = 1;
        if (run.prunedAt) bindText(update, index++, *run.prunedAt);
        update.bind(index++, row.id);
        bindText(update, index++, run.ownerId);
        update.bind(index, row.storedPath);
        step.cleared += update.exec();
        update.reset();
        ++step.written;
        // The loop waits for the lock: what is written goes now; the rest of the batch (its
        // files gone already) is cleared by the next one.
        if (step.written < gone.size() && AppDatabase::takeLoopWaitsForLock()) {
            step.cutShort = true;
            break;
        }
    }
    transaction.commit();
    if (step.cutShort) step.after = gone[step.written - 1].id;
    step.writeTime = std::chrono::steady_clock::now() - writeStart;
    return step;
}

// The next batch's rows: as many as fit in the write budget at the last batch's pace, at most
// twice the last limit (one quick commit is not yet the disk's pace).
std::size_t nextBatchRows(std::size_t limit, const PruneStep &step)
{
    const double perRow = static_cast<double>(step.writeTime.count()) / static_cast<double>(step.written);
    const double budget = static_cast<double>(std::chrono::nanoseconds(kPruneWriteBudget).count());
    const double fits = perRow > 0 ? budget / perRow : static_cast<double>(kPruneBatchRows);
    const std::size_t most = std::min(kPruneBatchRows, 2 * limit);
    return static_cast<std::size_t>(std::clamp(fits, 1.0, static_cast<double>(most)));
}

} // namespace

void HealthItemsRepository::setPruneWriteHookForTest(std::function<void()> hook)
{
    g_pruneWriteHook = std::move(hook);
}

QCoro::Task<std::int64_t> HealthItemsRepository::_pruneClipsOlderThan(std::chrono::milliseconds age, bool uploadedOnly)
{
    const OwnerScope owner = co_await openOwnerScope();
    auto run = std::make_shared<PruneRun>();
    run->ownerId = owner.ownerId;
    run->cutoff = formatUtc(Clock::now().toUTC().addMSecs(-age.count()));
    run->documentsDir = documentsDirForClips();
    if (uploadedOnly) run->prunedAt = nowUtcText();  // one time for the whole run
    run->beforeWrite = g_pruneWriteHook;
    // "+" keeps SQLite on the id range rather than the owner's index by time.
    run->select = "SELECT id, voice_clip_path FROM health_observations WHERE +owner_id = ? "
                  "AND voice_clip_path IS NOT NULL AND voice_clip_path != '' AND +reported_at < ? AND id > ? AND id <= ?";
    if (uploadedOnly) run->select += " AND voice_clip_uploaded_at IS NOT NULL";
    run->select += " ORDER BY id LIMIT ?";
    run->clear = uploadedOnly ? "UPDATE health_observations SET voice_clip_path = NULL, voice_clip_pruned_at = ? "
                                "WHERE id = ? AND owner_id = ? AND voice_clip_path = ?"
                              : "UPDATE health_observations SET voice_clip_path = NULL "
                                "WHERE id = ? AND owner_id = ? AND voice_clip_path = ?";

    // Every statement on the lane, in batches each short enough that the loop's connection
    // never waits long for the file's lock; the loop only awaits one batch after the other.
    std::optional<std::int64_t> lastId;
    std::int64_t after = 0, cleared = 0;
    std::size_t limit = kPruneFirstBatchRows;
    do {
        const PruneStep step = co_await AppDatabase::instance().runOnLane(
            [run, after, lastId, limit](SQLite::Database &db) { return pruneBatch(db, *run, after, lastId, limit); });
        lastId = step.lastId;
        after = step.after;
        cleared += step.cleared;
        if (step.written > 0 && !step.cutShort) limit = nextBatchRows(limit, step);
    } while (after < *lastId);
    co_return cleared;
}

QCoro::Task<QStringList> HealthItemsRepository::fetchRecentClipPaths()
{
    co_return co_await ownerClipPaths("DESC", 8);
}

QCoro::Task<QStringList> HealthItemsRepository::fetchEarliestClipPaths(std::int64_t n)
{
    co_return co_await ownerClipPaths("ASC", n);
}
