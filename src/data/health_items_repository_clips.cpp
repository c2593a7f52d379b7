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
#include "utils/async/compute_lane.h"
#include "utils/text/time.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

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

constexpr std::size_t kPruneBatchRows = 200;

struct PruneRow {
    std::int64_t id = 0;
    QString path;
};

// The one place the retention prune deletes a clip file: true when the file is gone. A file
// outside the app's folders is not the app's to delete: its row keeps the path.
bool deletePrunedClipFile(const QString &localPath)
{
    const AppFileRemoval removal = removeAppFile(localPath);
    return removal == AppFileRemoval::removed || removal == AppFileRemoval::missing;
}

// Off the loop: resolves and deletes each row's file; the ids whose file is gone (or was
// never there), in the rows' order. A file that could not be deleted keeps its row's path, so
// a later run tries again.
std::vector<std::int64_t> deletePrunedClipFiles(const std::vector<PruneRow> &rows, const QString &documentsDir)
{
    std::vector<std::int64_t> cleared;
    cleared.reserve(rows.size());
    for (const PruneRow &row : rows) {
        if (const auto local = localClipFile(row.path, documentsDir); local && !deletePrunedClipFile(*local)) continue;
        cleared.push_back(row.id);
    }
    return cleared;
}

} // namespace

QCoro::Task<std::int64_t> HealthItemsRepository::_pruneClipsOlderThan(std::chrono::milliseconds age, bool uploadedOnly)
{
    const OwnerScope owner = co_await openOwnerScope();
    const QString cutoff = formatUtc(Clock::now().toUTC().addMSecs(-age.count()));
    const QString documentsDir = documentsDirForClips();

    // In batches by row id, each one short on the loop: select (at most kScanRangeRows ids
    // read), delete the files on the compute lane, then clear the batch's paths in one
    // transaction (one sync to disk per batch, not per clip). Nothing waits inside a
    // transaction. "+" keeps SQLite on the id range rather than the owner's index by time.
    std::string select = "SELECT id, voice_clip_path FROM health_observations WHERE +owner_id = ? "
                         "AND voice_clip_path IS NOT NULL AND voice_clip_path != '' AND +reported_at < ? AND id > ? AND id <= ?";
    if (uploadedOnly) select += " AND voice_clip_uploaded_at IS NOT NULL";
    select += " ORDER BY id LIMIT " + std::to_string(kPruneBatchRows);
    const char *clear = uploadedOnly ? "UPDATE health_observations SET voice_clip_path = NULL, voice_clip_pruned_at = ? "
                                       "WHERE id = ? AND owner_id = ?"
                                     : "UPDATE health_observations SET voice_clip_path = NULL "
                                       "WHERE id = ? AND owner_id = ?";
    const std::int64_t lastId = owner.db->execAndGet("SELECT COALESCE(MAX(id), 0) FROM health_observations").getInt64();
    std::optional<QString> runAt;  // one time for the whole run
    std::int64_t cleared = 0;
    for (std::int64_t after = 0; after < lastId;) {
        const std::int64_t upto = std::min(after + kScanRangeRows, lastId);
        std::vector<PruneRow> rows;
        {
            SQLite::Statement query = owner.prepare(select.c_str(), owner.ownerId, cutoff, after, upto);
            while (query.executeStep()) rows.push_back(PruneRow{query.getColumn(0).getInt64(), textColumn(query, 1)});
        }
        after = rows.size() == kPruneBatchRows ? rows.back().id : upto;
        if (rows.empty()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            continue;
        }
        if (!runAt) runAt = nowUtcText();
        const std::vector<std::int64_t> gone =
            co_await ComputeLane::instance().run([rows = std::move(rows), documentsDir] { return deletePrunedClipFiles(rows, documentsDir); });
        if (gone.empty()) continue;
        SQLite::Transaction transaction(*owner.db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement update(*owner.db, clear);
        for (const std::int64_t id : gone) {
            int index = 1;
            if (uploadedOnly) bindText(update, index++, *runAt);
            update.bind(index++, id);
            bindText(update, index, owner.ownerId);
            update.exec();
            update.reset();
        }
        transaction.commit();
        cleared += static_cast<std::int64_t>(gone.size());
    }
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
