// SPDX-License-Identifier: MIT
#include "devtools/checkin_seed.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "models/json_values.h"
#include "models/voice_signals.h"
#include "services/checkin/checkin_recorder.h"
#include "utils/audio/opus_codec.h"
#include "utils/files/app_files.h"
#include "utils/files/own_files.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <optional>

namespace {
// Turns a JSON document into stored check-ins in two passes. parseRow first checks the rows into
// SeedRow values and throws SeedError at the first bad one, before a clip is copied or a row
// saved. seedCheckIns then takes the rows in order: it copies the clip, fills a recording and
// saves it through CheckInRecorder with the clock pinned to the reported time. The offset, the
// ratings and the note are written afterwards, because they need the new row's id. Rows are saved
// one by one, so an error in this second pass leaves the earlier ones in place.
struct SeedRow {
    QDateTime reportedAt;
    std::optional<int> offsetMinutes;
    QString description;
    std::optional<QString> note;
    std::optional<Json> frames;
    std::optional<Json> voiceSignals;
    std::optional<Json> markerRatings;
    std::optional<QString> clipSource;
    std::optional<Json> qualification;
};

// The index counts from 0, so the first row is reported as "check-in 0".
[[noreturn]] void fail(size_t index, const std::string &message)
{
    throw SeedError("check-in " + std::to_string(index) + ": " + message);
}

// A value of the wrong kind is thrown again as a SeedError, so the message names the row and the
// key.
std::optional<QString> optionalText(const Json &row, const char *key, size_t index)
{
    try {
        return jsonOptionalTextField(row, key);
    } catch (const JsonKindError &) {
        fail(index, std::string("\"") + key + "\" must be a text");
    }
}

// An explicit null counts as absent. `array` picks the kind demanded: an array when true, an
// object when false.
std::optional<Json> optionalOf(const Json &row, const char *key, size_t index, bool array)
{
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return std::nullopt;
    if (array ? !it->is_array() : !it->is_object()) fail(index, std::string("\"") + key + "\" must be " + (array ? "an array" : "an object"));
    return *it;
}

SeedRow parseRow(const Json &row, size_t index, const QString &baseDir)
{
    if (!row.is_object()) fail(index, "must be an object");
    SeedRow seed;
    const auto reported = optionalText(row, "reported_at", index);
    // A missing time and one that does not parse both end as no instant, so they share one error.
    const auto instant = reported ? parseUtc(*reported) : std::nullopt;
    if (!instant) fail(index, "\"reported_at\" must be an ISO-8601 instant");
    seed.reportedAt = *instant;
    if (const auto it = row.find("utc_offset_minutes"); it != row.end() && !it->is_null()) {
        // Whole numbers only: 60 passes, 60.0 does not, and the limit is 1080 minutes either way.
        // The value is read as 64 bits for the test, since 4294967356 cut to an int would look
        // like 60.
        if (!it->is_number_integer() || std::abs(it->get<std::int64_t>()) > 18 * 60) fail(index, "\"utc_offset_minutes\" must be whole minutes within ±18 h");
        seed.offsetMinutes = it->get<int>();
    }
    seed.description = optionalText(row, "description", index).value_or(QString());
    seed.note = optionalText(row, "note", index);
    seed.frames = optionalOf(row, "frames", index, true);
    if (seed.frames) {
        for (const Json &frame : *seed.frames)
            if (!frame.is_object()) fail(index, "every frame must be an object");
    }
    seed.voiceSignals = optionalOf(row, "voice_signals", index, false);
    if (seed.voiceSignals) {
        // A trial conversion on a copy, its result dropped: it brings out bad features before
        // anything is written. The id is filled with 0 because no row exists yet.
        Json map = *seed.voiceSignals;
        map["observation_id"] = 0;
        try {
            (void)VoiceSignals::fromMap(map);
        } catch (const std::exception &e) {
            fail(index, std::string("\"voice_signals\": ") + e.what());
        }
    }
    seed.markerRatings = optionalOf(row, "marker_ratings", index, false);
    if (seed.markerRatings) {
        // Fractions are accepted here and cut to whole numbers when the ratings are written.
        for (const auto &[key, value] : seed.markerRatings->items())
            if (!value.is_number()) fail(index, "\"marker_ratings\" values must be numbers");
    }
    if (const auto clip = optionalText(row, "clip", index)) {
        const QString path = QDir(baseDir).absoluteFilePath(*clip);
        if (!QFileInfo(path).isFile()) fail(index, "clip not found: " + path.toStdString());
        seed.clipSource = path;
    }
    seed.qualification = optionalOf(row, "qualification", index, false);
    return seed;
}

// The clip under the recordings folder, named like a recorded one: ".opus" for the clip
// container, else ".wav".
QString copyClip(const QString &source, const QDateTime &reportedAt)
{
    const QString dir = ensureAppFolder(AppFolder::recordings);
    QFile head(source);
    // The first four bytes decide the suffix, not the source's name: clip container data in a file
    // called a.wav is stored as ".opus". A source that cannot be opened yields no bytes here.
    const QByteArray magic = head.open(QIODevice::ReadOnly) ? head.read(4) : QByteArray();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(magic.constData()), std::size_t(magic.size()));
    const QString suffix = looksLikeOpusContainer(bytes) ? QStringLiteral("opus") : QStringLiteral("wav");
    // The name carries the reported time in milliseconds. When the copy to conv_1000.wav returns
    // false, conv_1001.wav is tried next, so the number can run slightly ahead of the reported
    // time.
    for (std::int64_t stamp = reportedAt.toMSecsSinceEpoch();; ++stamp) {
        const QString target = dir + QStringLiteral("/conv_%1.%2").arg(stamp).arg(suffix);
        if (copyToNewFile(source, target)) return target;
    }
}

// Goes by the hour alone, so 11:59 is morning, 12:00 afternoon and 20:59 evening; 21:00 to 04:59
// is left as night.
QString timeOfDay(const QDateTime &wall)
{
    const int hour = wall.time().hour();
    if (hour >= 5 && hour <= 11) return QStringLiteral("morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("afternoon");
    if (hour >= 17 && hour <= 20) return QStringLiteral("evening");
    return QStringLiteral("night");
}

// The capture's wall clock, when it was not this machine's local one; and ratings with keys
// other than the session fit, which the app itself never writes but restored rows carry.
QCoro::Task<> applySeedOnlyFields(std::int64_t id, const SeedRow &row)
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    const QString owner = co_await OwnerProfileService().ensureOwnerId();
    if (row.offsetMinutes) {
        // The offset is added to the UTC time itself, so date and hour read as on the capture's
        // clock. 23:30 UTC with an offset of 60 becomes 00:30: "night", with the next day as
        // event_date.
        const QDateTime wall = row.reportedAt.toUTC().addSecs(*row.offsetMinutes * 60);
        SQLite::Statement update(*db, "UPDATE health_observations SET utc_offset_minutes = ?, time_of_day = ?, event_date = ? "
                                      "WHERE id = ? AND owner_id = ?");
        update.bind(1, *row.offsetMinutes);
        update.bind(2, timeOfDay(wall).toStdString());
        update.bind(3, wall.date().toString(Qt::ISODate).toStdString());
        update.bind(4, id);
        update.bind(5, owner.toStdString());
        update.exec();
    }
    // A map holding just the session fit is left to setMarkerRating in seedCheckIns. Other maps,
    // an empty one included, are written here.
    if (row.markerRatings && !(row.markerRatings->size() == 1 && row.markerRatings->contains("__session_fit"))) {
        Json ratings = Json::object();
        // The cast cuts toward zero, so 2.7 is stored as 2.
        for (const auto &[key, value] : row.markerRatings->items()) ratings[key] = static_cast<std::int64_t>(value.get<double>());
        SQLite::Statement update(*db, "UPDATE health_observations SET marker_ratings = ? WHERE id = ? AND owner_id = ?");
        update.bind(1, ratings.empty() ? std::string() : ratings.dump());
        // Binding an index without a value sets NULL, which replaces the empty text bound just
        // before: an empty map is stored as NULL.
        if (ratings.empty()) update.bind(1);
        update.bind(2, id);
        update.bind(3, owner.toStdString());
        update.exec();
    }
}
} // namespace

QCoro::Task<std::vector<std::int64_t>> seedCheckIns(Json document, QString baseDir)
{
    // An object without "checkins" is kept as it is and then fails the array test below.
    const Json rows = document.is_object() && document.contains("checkins") ? document["checkins"] : document;
    if (!rows.is_array()) throw SeedError("the seed file must hold an array of check-ins or {\"checkins\": [...]}");
    std::vector<SeedRow> parsed;
    for (size_t i = 0; i < rows.size(); ++i) parsed.push_back(parseRow(rows[i], i, baseDir));

    HealthItemsRepository repository;
    CheckInRecorderDeps recorderDeps;
    recorderDeps.repository = repository;
    CheckInRecorder recorder(recorderDeps);
    std::vector<std::int64_t> ids;
    for (const SeedRow &row : parsed) {
        const std::optional<QString> clip = row.clipSource ? std::optional(copyClip(*row.clipSource, row.reportedAt)) : std::nullopt;
        CheckInRecording recording;
        recording.description = row.description;
        recording.clipPath = clip;
        if (row.frames) recording.frames.assign(row.frames->begin(), row.frames->end());
        if (row.voiceSignals) {
            Json map = *row.voiceSignals;
            map["observation_id"] = 0;
            VoiceSignals signals = VoiceSignals::fromMap(map);
            // Features without their own time of extraction are dated to the check-in they belong
            // to.
            if (!map.contains("extracted_at")) signals.extractedAt = row.reportedAt;
            // The recording takes its features from a coroutine; this one has them ready and
            // returns a copy without waiting.
            recording.features = [signals]() -> QCoro::Task<std::optional<VoiceSignals>> { co_return std::optional<VoiceSignals>(signals); };
        }
        // A seed has no session: its qualification is the one given (or none), and it tells
        // nobody, as no check-in was just made.
        CheckInSaveSteps steps;
        steps.qualification = row.qualification ? CheckInSaveSteps::Qualification::given : CheckInSaveSteps::Qualification::none;
        if (row.qualification) steps.givenQualification = *row.qualification;
        steps.notifyIntervention = false;
        steps.announce = false;
        // The check-in is stamped "now": pin it to the reported time for this row.
        const auto pinned = Clock::pinnedForTest();
        Clock::setNowForTest(row.reportedAt);
        CheckInSaveResult saved;
        try {
            saved = co_await recorder.save(std::move(recording), steps);
        } catch (...) {
            Clock::setNowForTest(pinned);
            throw;
        }
        Clock::setNowForTest(pinned);
        // A save can also fail by returning its error. Throwing it here gives the caller one kind
        // of failure and keeps the steps below from using an id that was never stored.
        if (!saved.saved()) std::rethrow_exception(saved.error);
        const std::int64_t id = saved.id;
        co_await applySeedOnlyFields(id, row);
        // The exact opposite of the test in applySeedOnlyFields, so a given map is written by one
        // of the two and not by both.
        if (row.markerRatings && row.markerRatings->size() == 1 && row.markerRatings->contains("__session_fit"))
            co_await repository.setMarkerRating(id, static_cast<int>((*row.markerRatings)["__session_fit"].get<double>()));
        if (row.note) co_await repository.setObservationNote(id, *row.note);
        ids.push_back(id);
    }
    co_return ids;
}
