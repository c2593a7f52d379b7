// SPDX-License-Identifier: MIT
#include "data/health_items_repository.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTimeZone>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

// Reaches the private steps this file checks.
struct HealthItemsRepositoryTestPeer {
    static constexpr auto _timeOfDayFor = &HealthItemsRepository::_timeOfDayFor;
};

namespace {

class ObservationsRepositoryTest : public RepositoryTest
{
protected:
    HealthItemsRepository repo;

    std::int64_t givenCheckInWithUuid(const std::string &uuid)
    {
        GivenCheckIn row;
        row.uuid = uuid;
        return givenCheckIn(row);
    }

    void givenFeatureAndLanguageRows(std::int64_t id)
    {
        SQLite::Statement vs(db(), "INSERT INTO voice_signals (observation_id, duration_ms, word_count, speech_ms, "
                                   "extracted_at) VALUES (?, 1000, 0, 800, '2026-03-01T12:00:00.000Z')");
        vs.bind(1, id);
        vs.exec();
        SQLite::Statement ls(db(), "INSERT INTO language_signals (observation_id, overall_sentiment, extracted_at) "
                                   "VALUES (?, 'neutral', '2026-03-01T12:00:00.000Z')");
        ls.bind(1, id);
        ls.exec();
    }

    std::vector<std::int64_t> idsOf(const std::vector<HealthObservation> &list)
    {
        std::vector<std::int64_t> ids;
        for (const auto &o : list) ids.push_back(o.id);
        return ids;
    }
};

Json outboxEntry(const Json &row, const char *op)
{
    return Json{{"uuid", row["uuid"]}, {"op", op}};
}

std::vector<Json> withoutTimes(std::vector<Json> rows)
{
    for (auto &r : rows) r.erase("queued_at");
    return rows;
}

} // namespace

TEST_F(ObservationsRepositoryTest, SaveCheckIn_NoClip_StoresNoteRowAndQueuesUpsert)
{
    // GIVEN a zone 5h30 east of UTC and a pinned moment of saving
    ScopedTimeZone zone("Asia/Kolkata");
    givenNow("2026-03-01T03:45:10.250Z");

    // WHEN a check-in is saved without a clip
    const std::int64_t id = runTask(repo.saveCheckIn(CheckInRows{})).id;

    // THEN the row carries the system's fixed values and the capture's local context
    const Json row = rowOf(id);
    EXPECT_EQ(row["owner_id"], ownerId().toStdString());
    EXPECT_EQ(row["type"], "note");
    EXPECT_EQ(row["description"], "");
    EXPECT_EQ(row["enrichment_status"], "done");
    EXPECT_EQ(row["reported_at"], "2026-03-01T03:45:10.250Z");
    EXPECT_EQ(row["extracted_at"], "2026-03-01T03:45:10.250Z");
    EXPECT_EQ(row["utc_offset_minutes"], 330);
    EXPECT_EQ(row["time_of_day"], "morning");
    EXPECT_EQ(row["event_date"], "2026-03-01");
    EXPECT_TRUE(row["voice_clip_path"].is_null());
    EXPECT_TRUE(row["frames"].is_null());
    EXPECT_EQ(countRows("voice_signals"), 0);
    const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(QString::fromStdString(row["uuid"].get<std::string>())).hasMatch()) << row["uuid"];
    // AND exactly one upsert is queued for it
    EXPECT_EQ(withoutTimes(outbox()), std::vector<Json>{outboxEntry(row, "upsert")});
}

TEST_F(ObservationsRepositoryTest, SaveCheckIn_AfterLocalMidnight_UsesLocalDateAndClipPath)
{
    // GIVEN 19:00 UTC, which is 00:30 of the next day in the local zone
    ScopedTimeZone zone("Asia/Kolkata");
    givenNow("2026-03-01T19:00:00.000Z");

    // WHEN a check-in is saved with a clip
    const std::int64_t id =
        runTask(repo.saveCheckIn(CheckInRows{.description = QStringLiteral("hello"), .clipPath = QStringLiteral("/x/clip.opus")})).id;

    // THEN date and bucket follow the local wall clock
    const Json row = rowOf(id);
    EXPECT_EQ(row["event_date"], "2026-03-02");
    EXPECT_EQ(row["time_of_day"], "night");
    EXPECT_EQ(row["voice_clip_path"], "/x/clip.opus");
    EXPECT_EQ(row["description"], "hello");
}

TEST(TimeOfDayTest, TimeOfDayFor_HourBoundaries_GiveBuckets)
{
    const struct {
        int hour;
        const char *bucket;
    } cases[] = {{0, "night"}, {4, "night"}, {5, "morning"}, {11, "morning"}, {12, "afternoon"}, {16, "afternoon"}, {17, "evening"}, {20, "evening"}, {21, "night"}, {23, "night"}};
    for (const auto &c : cases) {
        const QDateTime at(QDate(2026, 3, 1), QTime(c.hour, 30));
        EXPECT_EQ(HealthItemsRepositoryTestPeer::_timeOfDayFor(at), QLatin1String(c.bucket)) << c.hour;
    }
}

TEST_F(ObservationsRepositoryTest, SetObservationNote_TrimmedOrBlank_StoresTextOrNullAndQueues)
{
    const struct {
        const char *note;
        Json stored;
    } cases[] = {{"  slept badly \n", "slept badly"}, {"   ", nullptr}, {"", nullptr}};
    for (const auto &c : cases) {
        // GIVEN a stored check-in with a UUID
        const std::string uuid = std::string("note-") + c.note;
        const std::int64_t id = givenCheckInWithUuid(uuid);

        // WHEN the note is written
        runTask(repo.setObservationNote(id, QString::fromUtf8(c.note)));

        // THEN it is trimmed (blank becomes NULL) and the check-in is queued
        EXPECT_EQ(rowOf(id)["user_note"], c.stored) << c.note;
        bool queued = false;
        for (const Json &r : outbox()) queued |= r["uuid"] == uuid && r["op"] == "upsert";
        EXPECT_TRUE(queued) << c.note;
    }
}

TEST_F(ObservationsRepositoryTest, SetMarkerRating_StoredRatings_MergesAndQueues)
{
    const struct {
        std::optional<std::string> stored;
        std::optional<int> answer;
        Json expected;  // JSON text of the column, or null
    } cases[] = {
        {std::nullopt, 1, R"({"__session_fit":1})"},
        {R"({"__session_fit":1})", std::nullopt, nullptr},
        {R"({"other":2.7,"__session_fit":0})", -1, R"({"__session_fit":-1,"other":2})"},
        {R"({"other":"text"})", 0, R"({"__session_fit":0})"},
        {"{oops", 0, R"({"__session_fit":0})"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // GIVEN a check-in with stored ratings
        GivenCheckIn given;
        given.uuid = "rating-" + std::to_string(n++);
        given.markerRatings = c.stored;
        const std::int64_t id = givenCheckIn(given);

        // WHEN the session-fit answer is set or withdrawn
        runTask(repo.setMarkerRating(id, c.answer));

        // THEN other numeric keys survive, an empty object stores NULL, and the row is queued
        EXPECT_EQ(rowOf(id)["marker_ratings"], c.expected) << c.stored.value_or("NULL");
        bool queued = false;
        for (const Json &r : outbox()) queued |= r["uuid"] == *given.uuid;
        EXPECT_TRUE(queued);
    }
}

// Another connection (a lane job's, another process's) takes the write lock just before an
// edit queues its check-in: the queueing waits for the lock rather than failing.
TEST_F(ObservationsRepositoryTest, Edits_AnotherWriterTakesTheLockBeforeTheQueue_WaitAndQueue)
{
    const struct {
        const char *name;
        std::function<QCoro::Task<>(HealthItemsRepository &, std::int64_t)> edit;
    } cases[] = {
        {"note", [](HealthItemsRepository &r, std::int64_t id) { return r.setObservationNote(id, QStringLiteral("n")); }},
        {"rating", [](HealthItemsRepository &r, std::int64_t id) { return r.setMarkerRating(id, 1); }},
        {"uploaded", [](HealthItemsRepository &r, std::int64_t id) { return r.markVoiceClipUploaded(id, 10); }},
    };
    for (const auto &c : cases) {
        const std::string uuid = std::string("locked-") + c.name;
        const std::int64_t id = givenCheckInWithUuid(uuid);
        // At the queueing statement's start (before it takes any lock), another writer takes the
        // write lock and holds it for a moment.
        std::thread other;
        QSemaphore locked;
        auto onStatement = [&other, &locked](const char *sql) {
            if (other.joinable() || std::string_view(sql).find("INTO sync_outbox") == std::string_view::npos) return;
            other = std::thread([&locked] {
                SQLite::Database writer(AppDatabase::fileName(), SQLite::OPEN_READWRITE);
                writer.setBusyTimeout(AppDatabase::kBusyTimeoutMs);
                writer.exec("BEGIN IMMEDIATE");
                locked.release();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                writer.exec("COMMIT");
            });
            locked.acquire();
        };
        using OnStatement = decltype(onStatement);
        sqlite3_trace_v2(
            db().getHandle(), SQLITE_TRACE_STMT,
            [](unsigned, void *hook, void *stmt, void *) {
                (*static_cast<OnStatement *>(hook))(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt)));
                return 0;
            },
            &onStatement);

        EXPECT_NO_THROW(runTask(c.edit(repo, id))) << c.name;
        sqlite3_trace_v2(db().getHandle(), 0, nullptr, nullptr);
        ASSERT_TRUE(other.joinable()) << c.name;
        other.join();
        bool queued = false;
        for (const Json &r : outbox()) queued |= r["uuid"] == uuid;
        EXPECT_TRUE(queued) << c.name;
    }
}

TEST_F(ObservationsRepositoryTest, Edits_MissingRow_ChangeNothingAndQueueNothing)
{
    // GIVEN an empty store
    db();

    // WHEN the operations are given an id that does not exist
    runTask(repo.setMarkerRating(42, 1));
    runTask(repo.setObservationNote(42, QStringLiteral("note")));
    runTask(repo.deleteObservation(42));

    // THEN nothing is queued
    EXPECT_TRUE(outbox().empty());
}

TEST_F(ObservationsRepositoryTest, Updates_AnotherOwnersRow_LeaveItUnchanged)
{
    // GIVEN a row written under another owner id
    GivenCheckIn given;
    given.ownerId = "someone-else";
    given.uuid = "foreign";
    given.clipPath = givenClipFile(QStringLiteral("foreign.wav")).toStdString();
    const std::int64_t id = givenCheckIn(given);
    const Json before = rowOf(id);

    // WHEN this install edits and deletes it by row id
    runTask(repo.setObservationNote(id, QStringLiteral("mine")));
    runTask(repo.setMarkerRating(id, 1));
    runTask(repo.markVoiceClipDownloaded(id, QStringLiteral("/elsewhere.wav")));
    runTask(repo.deleteObservation(id));

    // THEN the row and its clip are untouched
    EXPECT_EQ(rowOf(id), before);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(*given.clipPath)));
    EXPECT_FALSE(runTask(repo.fetchObservationById(id)).has_value());
}

TEST_F(ObservationsRepositoryTest, SaveCheckIn_FramesAndFeatures_StoredAsGivenAndQueuedOnce)
{
    // GIVEN a check-in's frames text and feature row (its observation id left for the write)
    const QString frames = QStringLiteral(R"([{"t":0,"markers":{"stress":41.5}},{"t":10000}])");
    VoiceSignals signals{.observationId = 999, .durationMs = 4000, .wordCount = 0, .speechMs = 3000};
    signals.extractedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    signals.hnr = 9.25;
    signals.pauseCount = 3;

    // WHEN it is saved
    const std::int64_t id = runTask(repo.saveCheckIn(CheckInRows{.signals = signals, .framesJson = frames})).id;

    // THEN the frames text is kept as given, the feature row belongs to the new row, and the
    // cloud copy is queued once
    EXPECT_EQ(rowOf(id)["frames"], frames.toStdString());
    const Json vs = voiceSignalsOf(id);
    EXPECT_EQ(vs["hnr"], 9.25);
    EXPECT_EQ(vs["pause_count"], 3);
    EXPECT_EQ(vs["duration_ms"], 4000);
    EXPECT_TRUE(vs["f0_variability"].is_null());
    EXPECT_EQ(vs["extracted_at"], "2026-03-01T12:00:00.000Z");
    EXPECT_EQ(countRows("voice_signals"), 1);
    EXPECT_EQ(withoutTimes(outbox()), std::vector<Json>{outboxEntry(rowOf(id), "upsert")});
}

TEST_F(ObservationsRepositoryTest, SetResetContext_LocalTime_StoredAsPassed)
{
    const std::int64_t id = givenCheckInWithUuid("reset");
    runTask(repo.setResetContext(id, QStringLiteral("box_breathing"), QStringLiteral("2026-03-01T21:04:05.120")));
    const Json row = rowOf(id);
    EXPECT_EQ(row["reset_exercise_id"], "box_breathing");
    EXPECT_EQ(row["reset_completed_at"], "2026-03-01T21:04:05.120");
}

TEST_F(ObservationsRepositoryTest, DeleteObservation_WithClip_CascadesRemovesFilesAndQueuesDelete)
{
    // GIVEN a check-in with feature and language rows, a clip file and its decoded playback copy
    GivenCheckIn given;
    given.uuid = "gone-uuid";
    given.clipPath = givenClipFile(QStringLiteral("conv_1700000000000.opus")).toStdString();
    const std::int64_t id = givenCheckIn(given);
    givenFeatureAndLanguageRows(id);
    const QString cacheDir = AppPaths::tempDir() + QStringLiteral("/opus_playback_cache");
    QDir().mkpath(cacheDir);
    const QString cached = cacheDir + QStringLiteral("/conv_1700000000000.wav");
    QFile(cached).open(QIODevice::WriteOnly);

    // WHEN it is deleted
    runTask(repo.deleteObservation(id));

    // THEN the row, its dependants, the clip and the cached copy are gone, and a tombstone is queued
    EXPECT_TRUE(rowOf(id).is_null());
    EXPECT_EQ(countRows("voice_signals"), 0);
    EXPECT_EQ(countRows("language_signals"), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(*given.clipPath)));
    EXPECT_FALSE(QFile::exists(cached));
    EXPECT_EQ(withoutTimes(outbox()), (std::vector<Json>{Json{{"uuid", "gone-uuid"}, {"op", "delete"}}}));
}

TEST_F(ObservationsRepositoryTest, FetchTodayObservations_JustAfterLocalMidnight_ReturnsOnlyTodaysOwnRows)
{
    // GIVEN 00:01 local time (UTC+5:30), so today began at 18:30 UTC
    ScopedTimeZone zone("Asia/Kolkata");
    givenNow("2026-03-01T18:31:00.000Z");
    auto given = [&](const char *at, std::optional<std::string> owner = std::nullopt, std::optional<std::int64_t> offset = std::nullopt) {
        GivenCheckIn row;
        row.reportedAt = at;
        row.ownerId = std::move(owner);
        row.utcOffsetMinutes = offset;
        return givenCheckIn(row);
    };
    given("2026-03-01T18:29:59.999Z");                       // yesterday evening
    const auto atMidnight = given("2026-03-01T18:30:00.000Z", std::nullopt, -300);
    const auto later = given("2026-03-01T18:30:30.000Z");
    given("2026-03-01T18:30:40.000Z", "someone-else");        // another owner

    // WHEN today's list is read
    const auto today = runTask(repo.fetchTodayObservations());

    // THEN it holds the owner's rows since local midnight, newest first, with their stored offset
    EXPECT_EQ(idsOf(today), (std::vector<std::int64_t>{later, atMidnight}));
    ASSERT_EQ(today.size(), 2u);
    EXPECT_EQ(today[1].utcOffsetMinutes, -300);
    EXPECT_EQ(today[0].utcOffsetMinutes, std::nullopt);
    EXPECT_EQ(today[1].reportedAt, QDateTime(QDate(2026, 3, 1), QTime(18, 30), QTimeZone::utc()));
}

TEST_F(ObservationsRepositoryTest, FetchObservationsSince_WindowAndLimit_NewestOwnRowsOnly)
{
    // GIVEN rows 91, 89 and 1 days old, and a recent row of another owner
    givenNow("2026-06-01T12:00:00.000Z");
    auto given = [&](const char *at, std::optional<std::string> owner = std::nullopt) {
        GivenCheckIn row;
        row.reportedAt = at;
        row.ownerId = std::move(owner);
        return givenCheckIn(row);
    };
    given("2026-03-02T12:00:00.000Z");
    const auto old = given("2026-03-04T12:00:00.000Z");
    const auto recent = given("2026-05-31T12:00:00.000Z");
    given("2026-05-31T13:00:00.000Z", "someone-else");

    // WHEN / THEN the default window keeps 90 days, newest first; a limit keeps the newest
    EXPECT_EQ(idsOf(runTask(repo.fetchObservationsSince())), (std::vector<std::int64_t>{recent, old}));
    EXPECT_EQ(idsOf(runTask(repo.fetchObservationsSince({.limit = 1}))), std::vector<std::int64_t>{recent});
    EXPECT_EQ(idsOf(runTask(repo.fetchObservationsSince({.since = std::chrono::days(14)}))),
              std::vector<std::int64_t>{recent});
}

// A check-in saved under a clock a year ahead stays in the store but out of the archive and the
// baselines until now comes within a day of it; it is named in the log once, however many reads
// meet it.
TEST_F(ObservationsRepositoryTest, WindowReads_CheckInDatedMoreThanADayAhead_LeftOutKeptNamedOnce)
{
    givenNow("2026-06-01T12:00:00.000Z");
    const auto given = [&](const char *at) { return givenCheckIn({.reportedAt = at, .uuid = std::string("u-") + at}); };
    const auto recent = given("2026-05-31T12:00:00.000Z");
    const auto soon = given("2026-06-02T12:00:00.000Z");      // exactly a day ahead
    const auto ahead = given("2027-06-01T12:00:00.000Z");     // a year ahead
    const auto justAhead = given("2026-06-02T12:00:00.001Z");

    testing::internal::CaptureStderr();
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(idsOf(runTask(repo.fetchObservationsSince())), (std::vector<std::int64_t>{soon, recent}));
        std::vector<std::int64_t> baseline;
        for (const FeatureSnapshot &s : runTask(repo.fetchRecentFeatureSnapshots())) baseline.push_back(s.observationId);
        EXPECT_EQ(baseline, (std::vector<std::int64_t>{soon, recent}));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(runTask(repo.fetchObservationById(ahead))) << "kept";
    const auto line = log.find("dated more than a day after now");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.find("dated more than a day after now", line + 1), std::string::npos) << "once: " << log;
    const std::string named = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(named.find(std::to_string(ahead) + " at 2027-06-01T12:00:00.000Z"), std::string::npos) << named;
    EXPECT_NE(named.find(std::to_string(justAhead) + " at 2026-06-02T12:00:00.001Z"), std::string::npos) << named;
    EXPECT_EQ(named.find(" " + std::to_string(soon) + " at"), std::string::npos) << named;

    // Once now is within the day, it is listed again.
    givenNow("2027-06-01T00:00:00.000Z");
    EXPECT_EQ(idsOf(runTask(repo.fetchObservationsSince())), (std::vector<std::int64_t>{ahead}));
}

TEST_F(ObservationsRepositoryTest, Reads_MalformedStoredJson_ReadAsEmpty)
{
    // GIVEN rows whose frames and ratings texts are broken or of the wrong shape
    givenNow("2026-03-01T12:30:00.000Z");
    const struct {
        const char *frames;
        const char *ratings;
        std::size_t frameCount;
    } cases[] = {{"not json", "{oops", 0}, {"[1, {}]", "[1,2]", 1}, {"{\"t\":1}", "\"text\"", 0}, {"", "", 0}};
    for (const auto &c : cases) {
        GivenCheckIn given;
        given.frames = c.frames;
        given.markerRatings = c.ratings;
        const std::int64_t id = givenCheckIn(given);

        // WHEN they are read
        const auto frames = runTask(repo.getObservationFrames(id));
        const auto observation = runTask(repo.fetchObservationById(id));

        // THEN the frames are the array's objects only, and the ratings are empty
        EXPECT_EQ(frames.size(), c.frameCount) << c.frames;
        if (c.frameCount == 1) EXPECT_EQ(frames[0], Json::object());
        ASSERT_TRUE(observation.has_value());
        EXPECT_TRUE(observation->markerRatings.isEmpty()) << c.ratings;
    }
}

// The archive's list reads without the frames, yet its records are those the whole row gives,
// and a row whose columns are of the wrong kind is still left out.
TEST_F(ObservationsRepositoryTest, FetchObservationsSince_FullRows_ReadAsTheWholeRowReads)
{
    givenNow("2026-03-01T12:30:00.000Z");
    const auto full = givenCheckIn({.clipPath = "recordings/a.opus",
                                    .frames = R"([{"t":1000,"m":{"energy":50}}])",
                                    .markerRatings = R"({"__session_fit":1})",
                                    .userNote = "slept badly",
                                    .utcOffsetMinutes = 90,
                                    .description = "a transcript"});
    runTask(repo.setResetContext(full, QStringLiteral("box"), QStringLiteral("2026-03-01T12:10:00")));
    const auto corrupt = givenCheckIn({.reportedAt = "2026-03-01T11:00:00.000Z"});
    db().exec("UPDATE health_observations SET reset_exercise_id = X'07' WHERE id = " + std::to_string(corrupt));

    const auto listed = runTask(repo.fetchObservationsSince());
    const auto whole = runTask(repo.fetchObservationById(full));

    ASSERT_EQ(idsOf(listed), std::vector<std::int64_t>{full});
    ASSERT_TRUE(whole);
    EXPECT_EQ(listed[0].description, whole->description);
    EXPECT_EQ(listed[0].voiceClipPath, whole->voiceClipPath);
    EXPECT_EQ(listed[0].reportedAt, whole->reportedAt);
    EXPECT_EQ(listed[0].utcOffsetMinutes, whole->utcOffsetMinutes);
    EXPECT_EQ(listed[0].markerRatings, whole->markerRatings);
    EXPECT_EQ(listed[0].userNote, whole->userNote);
    EXPECT_EQ(listed[0].userNote, QStringLiteral("slept badly"));
    EXPECT_FALSE(runTask(repo.fetchObservationById(corrupt))) << "the whole row is left out too";
}

// A list's frames in few statements: the owner's rows once each, in id order, as stored, with
// the loop turning between statements.
TEST_F(ObservationsRepositoryTest, FetchStoredFrames_ManyIds_OwnRowsOnceInIdOrderWhileTheLoopTurns)
{
    // GIVEN 40 check-ins with frames (more than two statements' worth), one without and one of
    // another owner, in a store already open
    std::vector<std::int64_t> own;
    for (int i = 0; i < 40; ++i) own.push_back(givenCheckIn({.frames = R"([{"t":)" + std::to_string(i) + "}]"}));
    const auto bare = givenCheckIn({});
    const auto other = givenCheckIn({.ownerId = "someone-else", .frames = "[]"});
    runTask(repo.fetchStoredFrames({bare}));

    // WHEN they are asked for newest first, one twice, with an id of no check-in
    std::vector<std::int64_t> asked(own.rbegin(), own.rend());
    asked.insert(asked.end(), {own[3], bare, other, 99999, own[3]});
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start();
    const auto rows = runTask(repo.fetchStoredFrames(asked));
    ticker.stop();

    // THEN
    ASSERT_EQ(rows.size(), 41u);
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(rows[i].id, own[i]);
        EXPECT_EQ(rows[i].stored, R"([{"t":)" + std::to_string(i) + "}]");
    }
    EXPECT_EQ(rows[40].id, bare);
    EXPECT_TRUE(rows[40].stored.is_null());
    EXPECT_GT(turns, 0);
    EXPECT_TRUE(runTask(repo.fetchStoredFrames({})).empty());
}

TEST_F(ObservationsRepositoryTest, FetchTodayObservations_CorruptRow_LeftOutOthersStillListed)
{
    // GIVEN two check-ins of today, one with text planted in its integer severity column
    givenNow("2026-03-01T12:30:00.000Z");
    ScopedTimeZone zone("UTC");
    const auto good = givenCheckIn({});
    const auto corrupt = givenCheckIn({.reportedAt = "2026-03-01T12:10:00.000Z"});
    db().exec("UPDATE health_observations SET severity = 'high' WHERE id = " + std::to_string(corrupt));

    // WHEN today's list is read
    const auto today = runTask(repo.fetchTodayObservations());

    // THEN the readable row is listed and the corrupt one stays stored
    EXPECT_EQ(idsOf(today), std::vector<std::int64_t>{good});
    EXPECT_EQ(rowOf(corrupt)["severity"], "high");
}
