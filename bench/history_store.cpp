// SPDX-License-Identifier: MIT
#include "history_store.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "services/realtime/session_frame.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness/dimensions/dimension_table.h"
#include "utils/text/time.h"
#include "utils/text/uuid.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace history_store {

namespace {
// With a step of 10 000 in "t", these 20 frames run from 0 to 190 000.
constexpr int kFrames = 20;
const auto kKeys = keysIn(kDashboardOrder);
} // namespace

// The numbers come from the caller's generator, which moves on with each draw. seededStore passes
// one generator through its whole loop, so successive check-ins get different frames.
Json framesOf(Rng &rng)
{
    Json frames = Json::array();
    for (int f = 0; f < kFrames; ++f) {
        Json m = Json::object();
        // A remainder of 0 gives 20 and one of 59 gives 79, so these marks are whole numbers,
        // unlike the fractions in sessionFramesOf.
        for (std::string_view key : kKeys) m[std::string(key)] = 20 + static_cast<int>(rng.next() % 60);
        frames.push_back(Json{{"t", f * 10000}, {"m", m}, {"cov", 0.8}});
    }
    return frames;
}

// `count` frames as a session stores them, one each 10 s.
Json sessionFramesOf(Rng &rng, int count)
{
    // A count of 0 leaves this an empty array, not null.
    Json frames = Json::array();
    for (int f = 0; f < count; ++f) {
        std::vector<std::pair<std::string, double>> markers;
        for (std::string_view key : kKeys) markers.emplace_back(std::string(key), rng.uniform(0.15, 0.85));
        const AvResult affect(rng.uniform(0.3, 0.7), rng.uniform(0.3, 0.7), rng.uniform(0.3, 0.7));
        // The index is widened before the multiplication, so the product is formed in 64 bits:
        // frame 269 of 270 lands at 2 690 000.
        frames.push_back(SessionFrame::make(std::int64_t(f) * 10000, markers, rng.uniform(0.5, 1.0), affect));
    }
    return frames;
}

// seededStore uses the keys as column names of voice_signals, so a key added here needs a column
// of that name and a numeric value. The extraction time stays out because both callers add it
// themselves; as a key here it would be named twice in seededStore's INSERT.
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

// The time of the k-th newest check-in, counting from 0. With five a day, the hours back within a
// day are 2, 5, 8, 11 and 14. For k = 7 that is 7 / 5 = 1 day and 2 + 3 * 2 = 8 hours before now.
// Times strictly fall as k grows, so no two check-ins share one.
QDateTime capturedAt(const QDateTime &now, int k)
{
    return now.addDays(-(k / kPerDay)).addSecs(-3600 * (2 + 3 * (k % kPerDay)));
}

// Returns the folder of the store with n check-ins, seeding it on first use. Its times count back
// from the run that seeded it, so a later run finds them older; BM_HistoryListLoad therefore takes
// its "now" from the newest row. When it does seed, it leaves the environment pointing at the
// seeded folder, and copyStoreInto sets the variables again afterwards.
QString seededStore(int n)
{
    const QString root = QDir::tempPath() + QStringLiteral("/velsa_history_bench/%1").arg(n);
    if (QFile::exists(root + QStringLiteral("/ready"))) return root;
    // A folder without the marker is left from a seeding that did not finish, so it is dropped
    // whole rather than continued.
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/support"));
    QDir().mkpath(root + QStringLiteral("/documents/recordings"));
    {
        // The block closes the file, and so flushes it, before the database work starts. The id is
        // the same kOwner that each row is bound to.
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
        // One transaction spares a commit per row. The inner scope ends the transaction and the
        // row statement before the holder is closed.
        SQLite::Transaction tx(db);
        SQLite::Statement row(db, "INSERT INTO health_observations (owner_id, type, description, time_of_day, event_date, "
                                  "voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes, reported_at, utc_offset_minutes, "
                                  "extracted_at, enrichment_status, uuid, frames) VALUES (?, 'note', '', 'morning', ?, ?, ?, 1536, ?, 60, ?, 'done', ?, ?)");
        Rng rng;
        const QByteArray clip(1536, '\x11');
        const QDateTime now = Clock::now().toUTC();
        // Oldest first, so row ids rise with the check-in times.
        for (int k = n - 1; k >= 0; --k) {
            const QDateTime at = capturedAt(now, k);
            const std::string text = formatUtc(at).toStdString();
            // The file name is the check-in's time in milliseconds, unique because capturedAt
            // never repeats a time. The path is absolute, which is why copyStoreInto has to
            // rewrite it.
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
            // Read before the voice_signals insert below, which would replace the last row id with
            // its own.
            const std::int64_t id = db.getLastInsertRowid();
            Json signals = signalsOf(rng);
            // Two fixed columns come first, so the signal values are bound from index 3. With the
            // 16 keys of signalsOf the last index is 18. Both loops walk the same unchanged
            // object, so names and values stay in step.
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
    // Written last, after the commit and the close, so the marker only ever stands beside a
    // finished store.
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
    // The target folder must already exist: cp then puts the copy inside it as "support" instead
    // of giving the copy the target's name.
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/support"), root});
    {
        SQLite::Database db((root + QStringLiteral("/support/quorvane_poc.db")).toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        // 90 days back from the lists' "now", 2 h after the newest check-in.
        const QDateTime newest = *parseUtc(QString::fromStdString(db.execAndGet("SELECT max(reported_at) FROM health_observations").getString()));
        SQLite::Statement recent(db, "SELECT id FROM health_observations WHERE reported_at >= ?");
        // The times are compared as text, so the bound has to come from formatUtc like the stored
        // ones. The newest check-in is 2 h before the seeding time, so the bound is 90 days before
        // that time: k = 449 (89 days 14 h) is in, k = 450 (90 days 2 h) is out, and a store of
        // 1000 gets 450 rows rewritten.
        recent.bind(1, formatUtc(newest.addSecs(2 * 3600).addDays(-90)).toStdString());
        // The ids are gathered first, so no row is updated while the select is still stepping
        // through the table.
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

// Seeding or copying comes first, then the environment, then the reset of the process-wide
// objects, so that whatever they held of an earlier store is dropped before the next use.
void copyStoreInto(int n, const QString &root, bool withClips, int sessionFrames)
{
    const QString from = sessionFrames > 0 ? seededStoreWithLongFrames(n, sessionFrames) : seededStore(n);
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/support"), root});
    if (withClips) QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/documents"), root});
    QDir().mkpath(root + QStringLiteral("/documents"));
    QDir().mkpath(root + QStringLiteral("/temp"));
    // The stored clip paths name the seeded store's folder: point the rows at the copy.
    if (withClips) {
        SQLite::Database db((root + QStringLiteral("/support/quorvane_poc.db")).toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(db, "UPDATE health_observations SET voice_clip_path = replace(voice_clip_path, ?, ?)");
        update.bind(1, from.toStdString());
        update.bind(2, root.toStdString());
        update.exec();
    }
    // Set only after the seeding calls above, since seededStore may have pointed the first two
    // variables at its own folder.
    qputenv("VELSA_APP_SUPPORT_DIR", (root + QStringLiteral("/support")).toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", (root + QStringLiteral("/documents")).toUtf8());
    qputenv("VELSA_TEMP_DIR", (root + QStringLiteral("/temp")).toUtf8());
    AppDatabase::instance().close();
    OwnerProfileService::resetForTest();
    BaselineCacheService::instance().forget();
}

// The environment and the shared instances belong to the whole process, so only one copy can be in
// use at a time.
StoreCopy::StoreCopy(int n, bool withClips, int sessionFrames)
{
    copyStoreInto(n, dir.path(), withClips, sessionFrames);
}

// The body runs before the members are destroyed, so the database is closed while dir still
// exists.
StoreCopy::~StoreCopy()
{
    AppDatabase::instance().close();
    BaselineCacheService::instance().forget();
}

} // namespace history_store
