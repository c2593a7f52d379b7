// SPDX-License-Identifier: MIT
// ObservationsRepository: writing and reading check-ins.
#include "data/health_items_repository.h"

#include "data/app_database.h"
#include "data/checkins_dated_ahead.h"
#include "data/health_items_repository_internal.h"
#include "data/owner_scope.h"
#include "data/sql_row.h"
#include "data/stored_frames.h"
#include "models/json_values.h"
#include "models/record_type_error.h"
#include "data/owner_profile_service.h"
#include "data/store_error.h"
#include "data/sync_outbox.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/text/time.h"
#include "utils/text/uuid.h"

#include <QCoroTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <stdexcept>

namespace repository_detail {

// Writes, edits, deletes and reads check-ins in health_observations. saveCheckIn builds a new one
// in a single transaction from the helpers that take an open scope: row, voice signals, frames,
// qualification and sync entry. Later edits each run one owner-filtered update, and note and
// rating changes then queue an upsert through _enqueueByLocalId. Lists are turned into models by
// observationsFromRows, while bulk reads by id go through readCheckInsById, which works in batches
// and lets the loop run between them.
std::vector<HealthObservation> observationsFromRows(SQLite::Statement &query)
{
    std::vector<HealthObservation> out;
    while (query.executeStep()) {
        const Json row = readRow(query);
        // Only RecordTypeError is absorbed here; another exception leaves the function and the
        // rows gathered so far are lost with it.
        try {
            out.push_back(HealthObservation::fromMap(row));
        } catch (const RecordTypeError &e) {
            logWarning("⚠️", "db", QStringLiteral("check-in row id=%1 left out of the list: %2").arg(QString::fromStdString(jsonField(row, "id").dump()), QString::fromUtf8(e.what())));
        }
    }
    return out;
}

QString nowUtcText()
{
    return formatUtc(Clock::now());
}

// `select` is pasted into the SQL and a WHERE clause is appended to it, so it must be fixed text
// that ends after the table name. An empty `ids` runs no statement and opens no scope.
QCoro::Task<> readCheckInsById(std::vector<std::int64_t> ids, std::string select, std::function<void(SQLite::Statement &)> read)
{
    // std::unique removes only neighbouring duplicates, so the sort must come first: 7, 3, 7
    // becomes 3, 7. It also keeps the ids rising from one batch to the next.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // 40 ids make three statements, of 16, 16 and 8 ids.
    for (std::size_t first = 0; first < ids.size(); first += kRowsPerListStatement) {
        if (first > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // Opened afresh each time: the store may have been closed during the turn of the loop.
        const OwnerScope owner = co_await openOwnerScope();
        const std::size_t count = std::min(kRowsPerListStatement, ids.size() - first);
        // "+" keeps SQLite on the row ids rather than the owner's whole index.
        std::string sql = select + " WHERE +owner_id = ? AND id IN (?";
        // The text already holds the first "?", and a batch has at least one id, so the loop adds
        // count - 1 more.
        for (std::size_t i = 1; i < count; ++i) sql += ", ?";
        sql += ") ORDER BY id";
        SQLite::Statement query(*owner.db, sql);
        bindText(query, 1, owner.ownerId);
        // SQLite numbers parameters from 1 and the owner takes that one, so the ids start at 2.
        for (std::size_t i = 0; i < count; ++i) query.bind(static_cast<int>(i) + 2, ids[first + i]);
        while (query.executeStep()) read(query);
    }
}

} // namespace repository_detail

using namespace repository_detail;

namespace {

// The same columns as kListedColumns without the two reset ones; frames are left out here too.
constexpr const char *kTodayColumns =
    "id, type, description, severity, duration, triggers, body_location, symptom_kind, trigger_kind, "
    "time_of_day, event_date, voice_clip_path, reported_at, utc_offset_minutes, extracted_at, "
    "marker_ratings, user_note";
// Every column HealthObservation::fromMap reads or checks: a list of check-ins leaves out their
// frames, which for long check-ins are most of a row (500 of them are tens of MB to copy).
constexpr const char *kListedColumns =
    "id, type, description, severity, duration, triggers, body_location, symptom_kind, trigger_kind, "
    "time_of_day, event_date, voice_clip_path, reported_at, utc_offset_minutes, extracted_at, "
    "marker_ratings, user_note, reset_exercise_id, reset_completed_at";

// Month and day are padded to two digits, so 5 March 2024 gives "2024-03-05".
QString eventDateText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Expects local time and looks at the hour alone: 11:59 is still morning, 16:59 afternoon and
// 20:59 evening, while 21:00 to 4:59 is night.
QString timeOfDayFor(const QDateTime &localTime)
{
    const int hour = localTime.time().hour();
    if (hour >= 5 && hour <= 11) return QStringLiteral("morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("afternoon");
    if (hour >= 17 && hour <= 20) return QStringLiteral("evening");
    return QStringLiteral("night");
}

// `now` minus a duration, as stored UTC text (the lower bound of a time window).
QString utcTextBefore(const QDateTime &now, std::chrono::milliseconds span)
{
    return formatUtc(now.toUTC().addMSecs(-span.count()));
}

} // namespace

QString HealthItemsRepository::_timeOfDayFor(const QDateTime &localTime)
{
    return timeOfDayFor(localTime);
}

SavedCheckInRow repository_detail::insertObservationRow(const OwnerScope &owner, const QString &transcript,
                                                        const std::optional<QString> &clipPath)
{
    // One clock reading feeds every time column, so the event date, time of day and offset
    // describe the same moment as reported_at even when midnight passes during the save.
    const QDateTime now = Clock::now();
    const QDateTime local = now.toLocalTime();
    const QString nowText = formatUtc(now);
    const QString uuid = newUuidV4();

    SQLite::Statement insert = owner.prepare(
        "INSERT INTO health_observations (owner_id, type, description, time_of_day, "
        "event_date, voice_clip_path, reported_at, utc_offset_minutes, extracted_at, "
        "enrichment_status, uuid) VALUES (?, 'note', ?, ?, ?, ?, ?, ?, ?, 'done', ?)",
        owner.ownerId, transcript, timeOfDayFor(local), eventDateText(local.date()), clipPath, nowText,
        localUtcOffsetMinutes(now), nowText, uuid);
    insert.exec();
    // The row id must be read before another insert on this connection replaces it, as the voice
    // signals row would.
    return SavedCheckInRow{owner.db->getLastInsertRowid(), uuid};
}

// Takes its columns from the keys of toMap(), so each key must name a column of voice_signals. A
// row that conflicts on a unique key is replaced.
void repository_detail::writeVoiceSignalsRow(SQLite::Database &db, const VoiceSignals &signals)
{
    const Json row = signals.toMap();
    std::string columns, placeholders;
    for (const auto &[key, value] : row.items()) {
        if (!columns.empty()) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += quoteIdentifier(key);
        placeholders += "?";
    }
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO voice_signals (" + columns + ") VALUES (" + placeholders + ")");
    int index = 1;
    // Walks the same unchanged object as the loop above, so the values line up with their columns.
    for (const auto &[key, value] : row.items()) bindJson(insert, index++, value);
    insert.exec();
}

void repository_detail::writeObservationFrames(const OwnerScope &owner, std::int64_t id, const QString &framesJson)
{
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET frames = ? WHERE id = ? AND owner_id = ?",
        framesJson, id, owner.ownerId);
    update.exec();
}

// Stores everything or nothing: a failure after BEGIN rolls all the parts back and is rethrown as
// a StoreError. The row goes in first because the other parts need its id or uuid.
QCoro::Task<SavedCheckInRow> HealthItemsRepository::saveCheckIn(CheckInRows rows)
{
    const OwnerScope owner = co_await openOwnerScope();
    // From here to the commit nothing waits: the one connection is shared by every coroutine
    // on the loop, and a transaction held across a wait would take in (and roll back) their
    // statements too.
    SQLite::Database &db = *owner.db;
    try {
        // IMMEDIATE takes the write lock now, so a busy database is reported before anything is
        // written. This failure has its own handler because there is no transaction to roll back
        // yet.
        db.exec("BEGIN IMMEDIATE");
    } catch (const SQLite::Exception &e) {
        throw StoreError(storeFailureOf(e, &db), e.what());
    }
    try {
        const SavedCheckInRow saved = insertObservationRow(owner, rows.description, rows.clipPath);
        if (rows.signals) {
            // Works on a copy whose observationId is replaced with the new row's id, whatever the
            // caller had put there.
            VoiceSignals signals = *rows.signals;
            signals.observationId = saved.id;
            writeVoiceSignalsRow(db, signals);
        }
        if (rows.framesJson) writeObservationFrames(owner, saved.id, *rows.framesJson);
        if (rows.qualification) {
            // The callback runs inside the open transaction with the earlier qualifications of the
            // same day. If it returns nothing the column stays NULL; if it throws, the whole save
            // is undone.
            if (const auto qualification = rows.qualification(previousInterventionQualifications(owner, saved.id)))
                writeInterventionQualification(owner, saved.id, *qualification);
        }
        // Queued in the same transaction, so the sync entry is stored exactly when the check-in
        // is.
        SyncOutbox::enqueueOn(db, saved.uuid, SyncOp::upsert);
        db.exec("COMMIT");
        co_return saved;
    } catch (...) {
        // The kind is read before the rollback, which makes calls of its own.
        const StoreFailure failure = [&] {
            // Rethrows the exception being handled to sort it by type; this works only because the
            // lambda is called inside the catch block.
            try {
                throw;
            } catch (const SQLite::Exception &e) {
                return storeFailureOf(e, &db);
            } catch (...) {
                return storeFailureOf(std::current_exception());
            }
        }();
        const std::string message = describeError(std::current_exception());
        try {
            db.exec("ROLLBACK");
        } catch (const SQLite::Exception &) {
            // A failed commit of a full disk may have rolled back already.
        }
        throw StoreError(failure, message);
    }
}

// Returns without queueing when the row is gone or its uuid is not text.
QCoro::Task<> HealthItemsRepository::_enqueueByLocalId(std::int64_t id)
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    SQLite::Statement query(*db, "SELECT uuid FROM health_observations WHERE id = ? LIMIT 1");
    query.bind(1, id);
    if (!query.executeStep() || !query.getColumn(0).isText()) co_return;
    const QString uuid = QString::fromStdString(query.getColumn(0).getString());
    // The read ends before the write: a connection that still reads gets no wait for another
    // connection's write lock (a lane job's, another process's), SQLite answers busy at once.
    query.reset();
    co_await SyncOutbox::enqueueUpsert(uuid);
}

// Sets both reset columns in one statement; unlike the note and the rating, this change is not
// queued for sync.
QCoro::Task<> HealthItemsRepository::setResetContext(std::int64_t id, QString exerciseId, QString completedAt)
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET reset_exercise_id = ?, reset_completed_at = ? "
        "WHERE id = ? AND owner_id = ?",
        exerciseId, completedAt, id, owner.ownerId);
    update.exec();
}

QCoro::Task<> HealthItemsRepository::setObservationNote(std::int64_t id, QString note)
{
    const OwnerScope owner = co_await openOwnerScope();
    const QString trimmed = note.trimmed();
    // A note of nothing but spaces is stored as NULL, which clears an earlier one.
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET user_note = ? WHERE id = ? AND owner_id = ?",
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), id, owner.ownerId);
    update.exec();
    co_await _enqueueByLocalId(id);
}

// Sets or, without an answer, removes the "__session_fit" entry and keeps the other ratings that
// _parseMarkerRatings returned.
QCoro::Task<> HealthItemsRepository::setMarkerRating(std::int64_t id, std::optional<int> answer)
{
    static const QString kSessionFit = QStringLiteral("__session_fit");
    const OwnerScope owner = co_await openOwnerScope();

    // Nothing waits between this read and the update below, so no other coroutine on the loop can
    // change the ratings in between and have its change overwritten.
    const std::optional<Json> current = owner.checkInColumn(id, "marker_ratings");
    if (!current) co_return;
    QMap<QString, int> ratings = HealthObservation::_parseMarkerRatings(*current);

    if (answer) {
        ratings.insert(kSessionFit, *answer);
    } else {
        ratings.remove(kSessionFit);
    }
    std::optional<QString> stored;
    // When the last entry is removed the column becomes NULL rather than "{}", and a later restore
    // can fill it, since restore fills only null or empty text.
    if (!ratings.isEmpty()) {
        Json object = Json::object();
        for (auto it = ratings.cbegin(); it != ratings.cend(); ++it) object[it.key().toStdString()] = it.value();
        stored = QString::fromStdString(encodeJson(object));
    }

    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET marker_ratings = ? WHERE id = ? AND owner_id = ?",
        stored, id, owner.ownerId);
    update.exec();
    co_await _enqueueByLocalId(id);
}

// The uuid and clip path are read before the delete because they are needed once the row is gone.
// An id the owner does not have ends the call with nothing deleted or queued.
QCoro::Task<> HealthItemsRepository::deleteObservation(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();

    SQLite::Statement query = owner.prepare(
        "SELECT uuid, voice_clip_path FROM health_observations WHERE id = ? AND owner_id = ? LIMIT 1",
        id, owner.ownerId);
    if (!query.executeStep()) co_return;
    const Json row = readRow(query);
    // Ends the read before the delete, for the reason given in _enqueueByLocalId.
    query.reset();

    SQLite::Statement remove = owner.prepare(
        "DELETE FROM health_observations WHERE id = ? AND owner_id = ?",
        id, owner.ownerId);
    remove.exec();

    // The file goes after the row, so a stop between the two leaves an unused file rather than a
    // check-in without its clip.
    if (const auto path = jsonText(jsonField(row, "voice_clip_path")); path && !path->isEmpty())
        co_await removeClipFiles(*path);
    if (const auto uuid = jsonText(jsonField(row, "uuid")); uuid && !uuid->isEmpty())
        co_await SyncOutbox::enqueueDelete(*uuid);
}

QCoro::Task<std::vector<HealthObservation>> HealthItemsRepository::fetchTodayObservations()
{
    const OwnerScope owner = co_await openOwnerScope();
    // Today ends at the next local midnight: a check-in dated later (a wrong clock) is not today's.
    const QDate today = localDate(Clock::now());
    SQLite::Statement query(*owner.db, std::string("SELECT ") + kTodayColumns +
                                           " FROM health_observations WHERE owner_id = ? AND reported_at >= ? AND reported_at < ? "
                                           "ORDER BY reported_at DESC");
    bindText(query, 1, owner.ownerId);
    // Both bounds are starts of local dates rather than one start plus 24 hours, so a day on which
    // the clocks change is covered in full.
    bindText(query, 2, formatUtc(localStartOfDay(today)));
    bindText(query, 3, formatUtc(localStartOfDay(today.addDays(1))));
    co_return observationsFromRows(query);
}

// Returns the newest check-ins of the window, at most args.limit. A row that cannot be read still
// counts towards the limit, so the list may be shorter.
QCoro::Task<std::vector<HealthObservation>> HealthItemsRepository::fetchObservationsSince(ObservationsSince args)
{
    const OwnerScope owner = co_await openOwnerScope();
    // The same `now` sets both ends of the window and the check for rows dated ahead, so the three
    // agree.
    const QDateTime now = Clock::now();
    noteCheckInsDatedAhead(*owner.db, owner.ownerId, now);
    const std::string sql = std::string("SELECT ") + kListedColumns +
                            " FROM health_observations WHERE owner_id = ? AND reported_at >= ? AND reported_at <= ? "
                            "ORDER BY reported_at DESC LIMIT ?";
    SQLite::Statement query = owner.prepare(sql.c_str(), owner.ownerId, utcTextBefore(now, args.since),
                                            latestListedReportedAt(now), args.limit);
    co_return observationsFromRows(query);
}

// Reads every column, frames included. No value means either that the owner has no such row or
// that the row could not be read.
QCoro::Task<std::optional<HealthObservation>> HealthItemsRepository::fetchObservationById(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement query = owner.prepare(
        "SELECT * FROM health_observations WHERE id = ? AND owner_id = ? LIMIT 1",
        id, owner.ownerId);
    auto rows = observationsFromRows(query);
    if (rows.empty()) co_return std::nullopt;
    co_return std::move(rows.front());
}

// A missing row and frames that do not decode both give an empty list.
QCoro::Task<std::vector<Json>> HealthItemsRepository::getObservationFrames(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();
    const std::optional<Json> stored = owner.checkInColumn(id, "frames");
    if (!stored) co_return std::vector<Json>{};
    co_return decodeStoredFrames(*stored).value_or(std::vector<Json>{});
}

QCoro::Task<std::vector<StoredFramesOf>> HealthItemsRepository::fetchStoredFrames(std::vector<std::int64_t> ids)
{
    std::vector<StoredFramesOf> rows;
    // The callback holds a reference to `rows`, which stays valid because the read is awaited here
    // before the method returns.
    co_await readCheckInsById(std::move(ids), "SELECT id, frames FROM health_observations", [&rows](SQLite::Statement &query) {
        Json row = readRow(query);
        rows.push_back({row["id"].get<std::int64_t>(), std::move(row["frames"])});
    });
    co_return rows;
}

QCoro::Task<std::vector<FeatureSnapshot>> HealthItemsRepository::fetchRecentFeatureSnapshots(SnapshotQuery query)
{
    co_return co_await FeatureSnapshotReader().fetchRecentFeatureSnapshots(query);
}
