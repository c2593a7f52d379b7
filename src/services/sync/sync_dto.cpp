// SPDX-License-Identifier: MIT
#include "services/sync/sync_dto.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/sql_row.h"
#include "data/stored_frames.h"
#include "models/json_values.h"
#include "services/wellness_data/log_marker_snapshot_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <limits>

namespace {

// buildObservationDoc copies these under the same names into "extraction", inserting them in this
// order. A column that is missing or NULL gets no key at all.
constexpr const char *kExtractionColumns[] = {"type", "severity", "duration", "triggers",
                                              "body_location", "symptom_kind", "trigger_kind", "time_of_day",
                                              "event_date", "enrichment_status"};

// Also guards the reads that follow: operator[] on a const Json object is undefined for a missing
// key, so a column is tested here before `row[...]` is used.
bool present(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && !it->is_null();
}

// The one row of `table` whose `column` equals the value, or null.
Json rowWhere(SQLite::Database &db, const char *sql, const Json &value)
{
    SQLite::Statement query(db, sql);
    bindJson(query, 1, value);
    if (!query.executeStep()) return nullptr;
    return readRow(query);
}

// Null until the upload time is stored, so a clip that exists only locally is not announced. The
// key is built from the two ids; the local path decides only the extension. User "u1", UUID "a2"
// and a path ending in ".OPUS" give "observations/u1/a2.opus"; no path or another ending gives
// ".wav".
Json voiceClipOf(const Json &row, const Json &signals, const QString &userId, const QString &uuid)
{
    if (!present(row, "voice_clip_uploaded_at")) return nullptr;
    std::string extension = "wav";
    if (const auto path = jsonTextField(row, "voice_clip_path")) {
        if (path->toLower().endsWith(QLatin1String(".opus"))) extension = "opus";
    }
    Json clip = Json::object();
    clip["s3_key"] = "observations/" + userId.toStdString() + "/" + uuid.toStdString() + "." + extension;
    // `signals` has been through _stripJoinKey, so a NULL duration is already gone and `contains`
    // is enough. An unknown duration leaves the key out, while an unknown size is sent as 0.
    if (signals.is_object() && signals.contains("duration_ms")) clip["duration_ms"] = signals["duration_ms"];
    clip["bytes"] = present(row, "voice_clip_bytes") ? row["voice_clip_bytes"] : Json(0);
    clip["uploaded_at"] = row["voice_clip_uploaded_at"];
    return clip;
}

} // namespace

// The null that rowWhere returns for no match becomes {}, so a check-in without voice signals
// still gets an object under "signals".
Json SyncDto::_stripJoinKey(const Json &row)
{
    Json out = Json::object();
    if (!row.is_object()) return out;
    for (const auto &[key, value] : row.items())
        if (key != "observation_id" && !value.is_null()) out[key] = value;
    return out;
}

// Entries are judged one by one: a string, boolean, null or out-of-range number is passed over and
// the others are kept.
MarkerRatings SyncDto::_parseRatings(const std::optional<std::string> &text)
{
    MarkerRatings ratings;
    if (!text || text->empty()) return ratings;
    const auto decoded = parseJson(*text);
    if (!decoded || !decoded->is_object()) return ratings;
    for (const auto &[key, value] : decoded->items()) {
        if (value.is_number_integer()) {
            // is_number_integer is also true for unsigned values. One above the int64 maximum
            // would turn negative in the conversion below, so it is dropped.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                continue;
            ratings.emplace_back(key, value.get<std::int64_t>());
        } else if (value.is_number_float()) {
            // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
            const double truncated = std::trunc(value.get<double>());
            // Beyond int64 a value cannot be a rating: dropped rather than overflowed.
            if (!std::isfinite(truncated) || truncated < -9.2e18 || truncated > 9.2e18) continue;
            // The cast is defined because 9.2e18 lies a little below 2^63 (about 9.223e18). The
            // int64 maximum itself has no exact double and would round up to 2^63, which no longer
            // fits.
            ratings.emplace_back(key, static_cast<std::int64_t>(truncated));
        }
    }
    return ratings;
}

// The ratings come by value because they are read after a suspension, when a caller's temporary
// could be gone.
QCoro::Task<Json> SyncDto::_buildMarkers(std::int64_t observationId, MarkerRatings ratings, const Json *frames)
{
    // Frames the caller decoded are read in place; without gauges from them the snapshot comes
    // from the stored features, as the snapshot service does.
    std::optional<LogMarkerSnapshot> snapshot;
    if (frames && frames->is_array()) snapshot = LogMarkerSnapshotService::_fromFrames(frames->get_ref<const Json::array_t &>());
    if (!snapshot) {
        const LogMarkerSnapshotService service{HealthItemsRepository{}};
        if (frames) snapshot = co_await service.read(observationId, std::vector<Json>{});
        else snapshot = co_await service.read(observationId);
    }
    Json markers = Json::object();
    if (!snapshot) co_return markers;
    for (const MarkerGaugeData &gauge : snapshot->gauges) {
        Json marker = Json::object();
        marker["name"] = gauge.name;
        marker["value"] = gauge.value;
        // The same constant for every gauge; it is not calculated from earlier check-ins.
        marker["baseline"] = Json{{"mean", 0.5}};
        // The first rating with the gauge's key is attached. A rating without a matching gauge
        // does not show up here, but buildObservationDoc still sends it under "marker_ratings".
        for (const auto &[key, rating] : ratings) {
            if (key == gauge.key) {
                marker["rating"] = rating;
                break;
            }
        }
        markers[gauge.key] = std::move(marker);
    }
    co_return markers;
}

// Reads the check-in by UUID, then its side tables by the local row id, and assembles the document
// from them. The text parameters are values, so they stay valid across the suspensions.
QCoro::Task<std::optional<Json>> SyncDto::buildObservationDoc(std::optional<QString> appVersion, QString uuid,
                                                              std::optional<QString> platform, QString queuedAt,
                                                              QString userId)
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    const Json row = rowWhere(*db, "SELECT * FROM health_observations WHERE uuid = ? LIMIT 1", uuid.toStdString());
    // The sync pass takes this empty result as "deleted since it was queued" and sends a tombstone
    // instead.
    if (row.is_null()) co_return std::nullopt;
    const Json id = row["id"];
    const Json signalsRow = rowWhere(*db, "SELECT * FROM voice_signals WHERE observation_id = ? LIMIT 1", id);
    const Json languageRow = rowWhere(*db, "SELECT * FROM language_signals WHERE observation_id = ? LIMIT 1", id);

    Json extraction = Json::object();
    for (const char *column : kExtractionColumns)
        if (present(row, column)) extraction[column] = row[column];
    if (!languageRow.is_null()) extraction["language"] = _stripJoinKey(languageRow);

    // Ratings are stored as JSON text; a column of another kind counts as no ratings.
    const Json &storedRatings = jsonField(row, "marker_ratings");
    const MarkerRatings ratings =
        _parseRatings(storedRatings.is_string() ? std::optional(storedRatings.get<std::string>()) : std::nullopt);
    std::optional<Json> frames = decodeStoredFramesList(jsonField(row, "frames"));

    Json doc = Json::object();
    doc["_id"] = uuid.toStdString();
    doc["user_id"] = userId.toStdString();
    // The queue time stands in when the check-in has no report time of its own. "updated_at" is
    // the queue time in either case.
    doc["created_at"] = present(row, "reported_at") ? row["reported_at"] : Json(queuedAt.toStdString());
    if (present(row, "utc_offset_minutes")) doc["utc_offset_minutes"] = row["utc_offset_minutes"];
    doc["updated_at"] = queuedAt.toStdString();
    // An explicit null marks a live document; buildTombstone puts a time here.
    doc["deleted_at"] = nullptr;
    doc["transcript"] = present(row, "description") ? row["description"] : Json("");
    if (present(row, "user_note")) doc["user_note"] = row["user_note"];
    if (appVersion) doc["app_version"] = appVersion->toStdString();
    if (platform) doc["platform"] = platform->toStdString();
    doc["extraction"] = std::move(extraction);
    Json signals = _stripJoinKey(signalsRow);
    // Copied, not moved, because voiceClipOf still reads the duration from `signals` below.
    doc["signals"] = signals;
    // The frames just decoded serve the snapshot too (none decoded reads as no frames).
    static const Json kNoFrames = Json::array();
    // This must run before `frames` is moved into the document: the task reads the list through a
    // pointer and would find it emptied. kNoFrames is static, so its pointer outlives the task
    // too.
    doc["markers"] = co_await _buildMarkers(id.get<std::int64_t>(), ratings, frames ? &*frames : &kNoFrames);
    doc["voice_clip"] = voiceClipOf(row, signals, userId, uuid);
    if (frames) doc["frames"] = std::move(*frames);
    // Without ratings the key is left out, not sent as an empty object.
    if (!ratings.empty()) {
        Json out = Json::object();
        for (const auto &[key, rating] : ratings) out[key] = rating;
        doc["marker_ratings"] = std::move(out);
    }
    co_return doc;
}

// Needs no row, so it also works for a check-in that is already gone. All three times are
// therefore the queue time, and the transcript is null where a live document without text has "".
Json SyncDto::buildTombstone(const std::optional<QString> &appVersion, const QString &uuid,
                             const std::optional<QString> &platform, const QString &queuedAt, const QString &userId)
{
    const std::string at = queuedAt.toStdString();
    Json doc = Json::object();
    doc["_id"] = uuid.toStdString();
    doc["user_id"] = userId.toStdString();
    doc["created_at"] = at;
    doc["updated_at"] = at;
    doc["deleted_at"] = at;
    doc["transcript"] = nullptr;
    if (appVersion) doc["app_version"] = appVersion->toStdString();
    if (platform) doc["platform"] = platform->toStdString();
    doc["extraction"] = Json::object();
    doc["signals"] = Json::object();
    doc["markers"] = Json::object();
    doc["voice_clip"] = nullptr;
    return doc;
}
