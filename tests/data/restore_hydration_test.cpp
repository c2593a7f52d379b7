// SPDX-License-Identifier: MIT
#include "data/health_items_repository.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"

#include <QFile>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class RestoreHydrationTest : public RepositoryTest
{
protected:
    HealthItemsRepository repo;

    void SetUp() override
    {
        RepositoryTest::SetUp();
        givenNow("2026-06-01T12:00:00.000Z");
    }

    // A live cloud document as the sync document builder writes it.
    static Json givenDocument(const std::string &uuid)
    {
        return Json::parse(R"({
            "_id": ")" + uuid +
                           R"(",
            "user_id": "user-1", "app_version": "1.0.0", "platform": "other",
            "deleted_at": null,
            "created_at": "2026-03-01T08:15:02.120Z",
            "updated_at": "2026-03-02T09:00:00.000Z",
            "utc_offset_minutes": -300,
            "transcript": "felt okay",
            "user_note": "long day",
            "extraction": {"type": "note", "time_of_day": "morning", "event_date": "2026-03-01",
                           "enrichment_status": "done",
                           "language": {"overall_sentiment": "positive", "exercise_mentioned": 1,
                                        "extracted_at": "2026-03-01T08:15:02.120Z"}},
            "signals": {"duration_ms": 4000, "word_count": 0, "speech_ms": 3000, "hnr": 12.5,
                        "pause_count": 2, "extracted_at": "2026-03-01T08:15:02.120Z"},
            "voice_clip": {"s3_key": "observations/user-1/x.opus", "duration_ms": 4000, "bytes": 5120,
                           "uploaded_at": "2026-03-01T08:20:00.000Z"},
            "frames": [{"t": 0, "markers": {"stress": 40}}, {"t": 10000}],
            "marker_ratings": {"__session_fit": 1},
            "markers": [{"name": "Stress", "value": 0.4, "baseline": {"mean": 0.5}}]
        })");
    }

    static Json givenTombstone(const std::string &uuid)
    {
        return Json{{"_id", uuid}, {"deleted_at", "2026-05-01T00:00:00.000Z"}, {"created_at", "2026-03-01T08:15:02.120Z"}, {"updated_at", "2026-05-01T00:00:00.000Z"}, {"transcript", nullptr}, {"extraction", Json::object()}, {"signals", Json::object()}, {"voice_clip", nullptr}};
    }

    HydrationResult hydratePage(std::vector<Json> documents) { return runTask(repo.hydrateObservations(std::move(documents))); }
    std::int64_t hydrate(std::vector<Json> documents) { return hydratePage(std::move(documents)).written; }

    Json rowByUuid(const std::string &uuid)
    {
        SQLite::Statement q(db(), "SELECT id FROM health_observations WHERE uuid = ?");
        q.bind(1, uuid);
        return q.executeStep() ? rowOf(q.getColumn(0).getInt64()) : Json();
    }

    Json languageOf(std::int64_t id)
    {
        SQLite::Statement q(db(), "SELECT * FROM language_signals WHERE observation_id = ?");
        q.bind(1, id);
        if (!q.executeStep()) return Json();
        Json row = Json::object();
        for (int i = 0; i < q.getColumnCount(); ++i)
            row[q.getColumnName(i)] = q.getColumn(i).isInteger() ? Json(q.getColumn(i).getInt64())
                                      : q.getColumn(i).isNull()  ? Json()
                                                                 : Json(q.getColumn(i).getString());
        return row;
    }
};

} // namespace

TEST_F(RestoreHydrationTest, HydrateObservations_NewDocument_InsertsCheckInWithFeatureAndLanguageRows)
{
    // WHEN a document with an unknown UUID is applied
    const auto written = hydrate({givenDocument("new-1")});

    // THEN one check-in is written for this install's owner, without a clip path
    EXPECT_EQ(written, 1);
    const Json row = rowByUuid("new-1");
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["owner_id"], ownerId().toStdString());
    EXPECT_EQ(row["type"], "note");
    EXPECT_EQ(row["description"], "felt okay");
    EXPECT_EQ(row["reported_at"], "2026-03-01T08:15:02.120Z");
    EXPECT_EQ(row["extracted_at"], "2026-03-01T08:15:02.120Z");
    EXPECT_EQ(row["utc_offset_minutes"], -300);
    EXPECT_EQ(row["time_of_day"], "morning");
    EXPECT_EQ(row["event_date"], "2026-03-01");
    EXPECT_EQ(row["enrichment_status"], "done");
    EXPECT_EQ(row["user_note"], "long day");
    EXPECT_EQ(row["voice_clip_uploaded_at"], "2026-03-01T08:20:00.000Z");
    EXPECT_EQ(row["voice_clip_bytes"], 5120);
    EXPECT_TRUE(row["voice_clip_path"].is_null());
    EXPECT_TRUE(row["severity"].is_null());
    EXPECT_EQ(Json::parse(row["frames"].get<std::string>()), givenDocument("x")["frames"]);
    EXPECT_EQ(Json::parse(row["marker_ratings"].get<std::string>()), (Json{{"__session_fit", 1}}));
    // AND its feature and language rows, keyed by the new row id
    const std::int64_t id = row["id"];
    EXPECT_EQ(voiceSignalsOf(id)["hnr"], 12.5);
    EXPECT_EQ(voiceSignalsOf(id)["pause_count"], 2);
    EXPECT_EQ(languageOf(id)["overall_sentiment"], "positive");
    // AND nothing is queued, while the bulk clip download picks the clip up
    EXPECT_TRUE(outbox().empty());
    const auto downloads = runTask(repo.pendingVoiceDownloads());
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].uuid, QStringLiteral("new-1"));
}

TEST_F(RestoreHydrationTest, HydrateObservations_SparseDocuments_FallBackToDefaults)
{
    // GIVEN documents without signals, extraction, capture times or offset
    Json onlyUpdated = {{"_id", "upd"}, {"updated_at", "2026-04-01T10:00:00.000Z"}, {"transcript", "t"}};
    Json noTimes = {{"_id", "none"}, {"frames", R"([{"t":5}])"}};

    // WHEN they are applied
    EXPECT_EQ(hydrate({onlyUpdated, noTimes, Json::object(), Json{{"_id", ""}}}), 2);

    // THEN the capture time falls back to "updated_at", then to the restore time
    EXPECT_EQ(rowByUuid("upd")["reported_at"], "2026-04-01T10:00:00.000Z");
    EXPECT_EQ(rowByUuid("none")["reported_at"], "2026-06-01T12:00:00.000Z");
    EXPECT_EQ(rowByUuid("none")["description"], "");
    EXPECT_TRUE(rowByUuid("none")["utc_offset_minutes"].is_null());
    // AND frames given as text are stored as they are; no feature row is made
    EXPECT_EQ(rowByUuid("none")["frames"], R"([{"t":5}])");
    EXPECT_EQ(countRows("voice_signals"), 0);
    EXPECT_EQ(countRows("health_observations"), 2);
}

TEST_F(RestoreHydrationTest, HydrateObservations_Tombstones_DeleteKnownRowsAndTheirClips)
{
    // GIVEN a local check-in with a clip file
    const QString clip = givenClipFile(QStringLiteral("conv_1772355000000.opus"));
    givenCheckIn({.ownerId = "another-install", .uuid = "doomed", .clipPath = clip.toStdString()});

    // WHEN a page holds a tombstone of an unknown UUID, the known one's tombstone, then its live document
    const auto written = hydrate({givenTombstone("unknown"), givenTombstone("doomed"), givenDocument("doomed")});

    // THEN the unknown tombstone is not counted, the known row (of any owner) and its clip are
    // deleted, and the live document inserts it anew
    EXPECT_EQ(written, 2);
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_EQ(rowByUuid("doomed")["owner_id"], ownerId().toStdString());
    EXPECT_EQ(countRows("health_observations"), 1);
}

TEST_F(RestoreHydrationTest, HydrateObservations_KnownUuid_FillsOnlyEmptyFields)
{
    const struct {
        const char *name;
        GivenCheckIn local;
        std::int64_t expectedCount;
        Json expectedFrames, expectedRatings, expectedNote;
    } cases[] = {
        {"frames and note kept, empty ratings filled",
         {.uuid = "k1", .frames = R"([{"t":1}])", .userNote = "mine"},
         1,
         R"([{"t":1}])",
         R"({"__session_fit":1})",
         "mine"},
        {"nothing empty",
         {.uuid = "k2", .frames = R"([{"t":1}])", .markerRatings = R"({"__session_fit":0})", .userNote = "mine"},
         0,
         R"([{"t":1}])",
         R"({"__session_fit":0})",
         "mine"},
        {"empty texts filled",
         {.uuid = "k3", .frames = "", .markerRatings = "", .userNote = ""},
         1,
         R"([{"t":0,"markers":{"stress":40}},{"t":10000}])",
         R"({"__session_fit":1})",
         "long day"},
    };
    for (const auto &c : cases) {
        // GIVEN a local row with that UUID
        const std::int64_t id = givenCheckIn(c.local);

        // WHEN its cloud document arrives
        const auto written = hydrate({givenDocument(*c.local.uuid)});

        // THEN only the empty fields are filled, and the document counts only when it filled one
        EXPECT_EQ(written, c.expectedCount) << c.name;
        const Json row = rowOf(id);
        EXPECT_EQ(row["frames"], c.expectedFrames) << c.name;
        EXPECT_EQ(row["marker_ratings"], c.expectedRatings) << c.name;
        EXPECT_EQ(row["user_note"], c.expectedNote) << c.name;
        EXPECT_EQ(row["description"], "") << "the description is never restored over a local row";
    }
}

TEST_F(RestoreHydrationTest, HydrateObservations_KnownUuidWithTextFrames_DoesNotFillFrames)
{
    const std::int64_t id = givenCheckIn({.uuid = "k", .markerRatings = R"({"a":1})", .userNote = "n"});
    Json document = givenDocument("k");
    document["frames"] = R"([{"t":1}])";
    EXPECT_EQ(hydrate({document}), 0);
    EXPECT_TRUE(rowOf(id)["frames"].is_null());
}

TEST_F(RestoreHydrationTest, HydrateObservations_SignalsKeyTryingToInjectSql_SkipsFeatureRowOnly)
{
    // GIVEN a document whose signals name a column that does not exist, built to break out of
    // the statement, and a document whose language row holds a column from an older schema
    Json injected = givenDocument("inject");
    injected["signals"]["hnr\") VALUES (1, 2); DROP TABLE sync_outbox; --"] = 1;
    Json oldLanguage = givenDocument("old-lang");
    oldLanguage["extraction"]["language"]["mood_words"] = "tired";

    // WHEN they are applied
    testing::internal::CaptureStderr();
    const auto written = hydrate({injected, oldLanguage});
    const std::string log = testing::internal::GetCapturedStderr();

    // THEN both check-ins are inserted and counted; the offending rows are skipped with a log line
    EXPECT_EQ(written, 2);
    const std::int64_t injectedId = rowByUuid("inject")["id"];
    const std::int64_t oldId = rowByUuid("old-lang")["id"];
    EXPECT_TRUE(voiceSignalsOf(injectedId).is_null());
    EXPECT_FALSE(languageOf(injectedId).is_null());
    EXPECT_FALSE(voiceSignalsOf(oldId).is_null());
    EXPECT_TRUE(languageOf(oldId).is_null());
    EXPECT_NE(log.find("🔄 [restore] voice_signals skipped uuid=inject: "), std::string::npos) << log;
    EXPECT_NE(log.find("🔄 [restore] language_signals skipped uuid=old-lang: "), std::string::npos) << log;
    // AND the database is intact
    EXPECT_EQ(countRows("sync_outbox"), 0);
}

TEST_F(RestoreHydrationTest, HydrateObservations_UpgradedLanguageTable_AcceptsItsExtraColumns)
{
    // GIVEN a file whose language table has a column a fresh schema lacks
    db().exec("ALTER TABLE language_signals ADD COLUMN mood_words TEXT");
    Json document = givenDocument("upgraded");
    document["extraction"]["language"]["mood_words"] = "tired";

    // WHEN / THEN the language row is written with it
    EXPECT_EQ(hydrate({document}), 1);
    EXPECT_EQ(languageOf(rowByUuid("upgraded")["id"])["mood_words"], "tired");
}

TEST_F(RestoreHydrationTest, HydrateObservations_ValueOfWrongKind_SkipsThatDocumentOnly)
{
    const struct {
        const char *name;
        Json::json_pointer path;
        Json value;
    } cases[] = {
        {"severity as text", Json::json_pointer("/extraction/severity"), "high"},
        {"severity as a float", Json::json_pointer("/extraction/severity"), 2.5},
        {"type as number", Json::json_pointer("/extraction/type"), 5},
        {"duration as number", Json::json_pointer("/extraction/duration"), 3},
        {"enrichment as object", Json::json_pointer("/extraction/enrichment_status"), Json::object()},
        {"transcript as object", Json::json_pointer("/transcript"), Json{{"a", 1}}},
        {"note as number", Json::json_pointer("/user_note"), 7},
        {"feature as text", Json::json_pointer("/signals/hnr"), "loud"},
        {"feature as bool", Json::json_pointer("/signals/rms_mean"), true},
        {"integer feature as float", Json::json_pointer("/signals/duration_ms"), 4000.5},
        {"clip bytes as text", Json::json_pointer("/voice_clip/bytes"), "big"},
        {"language text as number", Json::json_pointer("/extraction/language/overall_sentiment"), 1},
        {"created_at as number", Json::json_pointer("/created_at"), 1700000000},
        {"updated_at as array", Json::json_pointer("/updated_at"), Json::array()},
    };
    for (const auto &c : cases) {
        // GIVEN a page with a malformed document followed by a good one
        const std::string badId = std::string("bad ") + c.name;
        const std::string goodId = std::string("good ") + c.name;
        Json bad = givenDocument(badId);
        if (c.path.to_string() == "/updated_at") bad.erase("created_at");
        bad[c.path] = c.value;

        // WHEN the page is applied
        testing::internal::CaptureStderr();
        const auto written = hydrate({bad, givenDocument(goodId)});
        const std::string log = testing::internal::GetCapturedStderr();

        // THEN only the good document is written, and the bad one is logged as a failed insert
        EXPECT_EQ(written, 1) << c.name;
        EXPECT_TRUE(rowByUuid(badId).is_null()) << c.name;
        EXPECT_FALSE(rowByUuid(goodId).is_null()) << c.name;
        EXPECT_NE(log.find("🔄 [restore] obs insert failed uuid=" + badId + ": "), std::string::npos) << log;
    }
    // AND the lists read every stored row
    EXPECT_EQ(runTask(repo.fetchObservationsSince({.since = std::chrono::days(365)})).size(), std::size(cases));
}

TEST_F(RestoreHydrationTest, HydrateObservations_MalformedIdOrNonObject_SkipsOnlyThatDocument)
{
    // GIVEN a page whose first documents are malformed
    Json numericId = givenDocument("x");
    numericId["_id"] = 42;

    // WHEN it is applied
    const auto written = hydrate({numericId, Json("not a document"), Json::array(), givenDocument("fine")});

    // THEN the pull moves on past them
    EXPECT_EQ(written, 1);
    EXPECT_EQ(countRows("health_observations"), 1);
    EXPECT_FALSE(rowByUuid("fine").is_null());
}

// Each document of a page that is left out, or stored without a part of the wrong kind, is
// counted once and named in one line; the rest of the page is stored as it came.
TEST_F(RestoreHydrationTest, HydrateObservations_DocumentsLeftOutOrCut_CountedAndNamedOnceEach)
{
    const struct {
        const char *name;
        Json::json_pointer path;
        Json value;
        bool stored;  // cut, else left out
        std::string says;  // the line naming it, after "🔄 [restore] ", with "@" for its id
    } cases[] = {
        {"deletion time as a number", Json::json_pointer("/deleted_at"), 7, false,
         "document skipped uuid=@: \"deleted_at\" must be text or null, got number"},
        {"transcript as an object", Json::json_pointer("/transcript"), Json{{"text", "t"}}, false,
         "obs insert failed uuid=@: \"transcript\" must be text, got object"},
        {"ratings as a list", Json::json_pointer("/marker_ratings"), Json::array({1}), true,
         "\"marker_ratings\" dropped uuid=@: must be an object, got array"},
        {"a rating as text", Json::json_pointer("/marker_ratings/mood"), "low", true,
         "\"marker_ratings.mood\" dropped uuid=@: must be a number, got string"},
        {"clip block as text", Json::json_pointer("/voice_clip"), "observations/x.opus", true,
         "\"voice_clip\" dropped uuid=@: must be an object, got string"},
        {"extraction as text", Json::json_pointer("/extraction"), "note", true,
         "\"extraction\" dropped uuid=@: must be an object, got string"},
        {"signals as a number", Json::json_pointer("/signals"), 3, true, "\"signals\" dropped uuid=@: must be an object, got number"},
        {"offset as text", Json::json_pointer("/utc_offset_minutes"), "-300", true,
         "\"utc_offset_minutes\" dropped uuid=@: must be an integer, got string"},
        {"frames as an object", Json::json_pointer("/frames"), Json{{"t", 1}}, true,
         "\"frames\" dropped uuid=@: must be a list, got object"},
    };
    // GIVEN a known check-in that the document with the deletion time of the wrong kind names
    givenCheckIn({.uuid = "bad 0", .userNote = "mine"});
    // AND a page of one bad document per case, one with two bad parts, and a good one
    std::vector<Json> page;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Json bad = givenDocument("bad " + std::to_string(i));
        bad[cases[i].path] = cases[i].value;
        page.push_back(bad);
    }
    Json twice = givenDocument("twice");
    twice["marker_ratings"] = "fit";
    twice["signals"]["no_such_feature"] = 1;
    page.push_back(twice);
    page.push_back(givenDocument("good"));

    // WHEN it is applied
    testing::internal::CaptureStderr();
    const HydrationResult result = hydratePage(page);
    const std::string log = testing::internal::GetCapturedStderr();

    // THEN every document is counted once, and named in one line
    EXPECT_EQ(result.written, 9);
    EXPECT_EQ(result.leftOut, 2);
    EXPECT_EQ(result.cut, 8);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string id = "bad " + std::to_string(i);
        std::string line = "🔄 [restore] " + cases[i].says;
        line.replace(line.find('@'), 1, id);
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n"
                                                     << log;
        EXPECT_EQ(log.find("uuid=" + id), log.rfind("uuid=" + id)) << "named once\n"
                                                                   << log;
        EXPECT_EQ(rowByUuid(id).is_null(), !cases[i].stored && i != 0);
    }
    EXPECT_NE(log.find("🔄 [restore] \"marker_ratings\" dropped uuid=twice: must be an object, got string; voice_signals skipped: "
                       "no such column: no_such_feature\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("uuid=good"), std::string::npos) << log;
    // AND a deletion time of the wrong kind deletes nothing
    EXPECT_EQ(rowByUuid("bad 0")["user_note"], "mine");
    // AND the cut ones keep the rest of themselves
    EXPECT_TRUE(rowByUuid("bad 2")["marker_ratings"].is_null());
    EXPECT_EQ(Json::parse(rowByUuid("bad 3")["marker_ratings"].get<std::string>()), (Json{{"__session_fit", 1}}));
    EXPECT_TRUE(rowByUuid("bad 4")["voice_clip_uploaded_at"].is_null());
    EXPECT_EQ(rowByUuid("bad 4")["description"], "felt okay");
    EXPECT_TRUE(rowByUuid("bad 5")["time_of_day"].is_null());
    EXPECT_TRUE(languageOf(rowByUuid("bad 5")["id"]).is_null());
    EXPECT_TRUE(voiceSignalsOf(rowByUuid("bad 6")["id"]).is_null());
    EXPECT_TRUE(rowByUuid("bad 7")["utc_offset_minutes"].is_null());
    EXPECT_TRUE(rowByUuid("bad 8")["frames"].is_null());
    EXPECT_EQ(voiceSignalsOf(rowByUuid("good")["id"])["hnr"], 12.5);

    // WHEN the same page comes again
    testing::internal::CaptureStderr();
    const HydrationResult again = hydratePage(page);
    const std::string secondLog = testing::internal::GetCapturedStderr();

    // THEN nothing is written twice; the left-out ones, and the cut ones whose part would fill
    // a gap of their stored row (ratings, frames), are named again
    EXPECT_EQ(again.written, 0);
    EXPECT_EQ(again.leftOut, 2);
    EXPECT_EQ(again.cut, 3);
    EXPECT_NE(secondLog.find("🔄 [restore] \"marker_ratings\" dropped uuid=bad 2: must be an object, got array"), std::string::npos)
        << secondLog;
    EXPECT_EQ(countRows("health_observations"), 10);
}

TEST_F(RestoreHydrationTest, HydrateObservations_EmptyPage_WritesNothing)
{
    EXPECT_EQ(hydrate({}), 0);
}

namespace {
// Counts the transactions the connection commits while it lives.
struct CommitCounter {
    explicit CommitCounter(SQLite::Database &db) : _db(db)
    {
        sqlite3_commit_hook(_db.getHandle(), [](void *count) { return ++*static_cast<int *>(count), 0; }, &commits);
    }
    ~CommitCounter() { sqlite3_commit_hook(_db.getHandle(), nullptr, nullptr); }
    int commits = 0;

private:
    SQLite::Database &_db;
};
} // namespace

// A page is one transaction; a document the store refuses is left out and the rest of the page
// is kept, in that one commit.
TEST_F(RestoreHydrationTest, HydrateObservations_PageWithRefusedDocument_OneCommitAndOnlyThatDocumentSkipped)
{
    // GIVEN a store that refuses one check-in, and a known check-in to be deleted
    db().exec("CREATE TRIGGER refuse_one BEFORE INSERT ON health_observations WHEN NEW.uuid = 'refused' "
              "BEGIN SELECT RAISE(ABORT, 'refused by the store'); END");
    givenCheckIn({.uuid = "gone"});
    CommitCounter counter(db());

    // WHEN a page of five documents is applied
    const auto written = hydrate({givenDocument("first"), givenDocument("refused"), givenTombstone("gone"),
                                  givenDocument("last"), givenTombstone("unknown")});

    // THEN the refused one (and the unknown tombstone) is not counted, everything else is
    // stored, and the page took one commit
    EXPECT_EQ(written, 3);
    EXPECT_EQ(counter.commits, 1);
    EXPECT_TRUE(rowByUuid("refused").is_null());
    EXPECT_TRUE(rowByUuid("gone").is_null());
    EXPECT_FALSE(rowByUuid("first").is_null());
    EXPECT_EQ(voiceSignalsOf(rowByUuid("last")["id"].get<std::int64_t>())["hnr"], 12.5);
    EXPECT_EQ(countRows("voice_signals"), 2);
    EXPECT_TRUE(sqlite3_get_autocommit(db().getHandle()));
}

// An error that ends the page reaches the caller; the documents before it stay, the failing
// one leaves nothing of itself, and no transaction is left open.
TEST_F(RestoreHydrationTest, HydrateObservations_DatabaseErrorMidPage_EarlierDocumentsStayAndTheErrorReachesTheCaller)
{
    // GIVEN a known check-in whose deletion the store refuses
    givenCheckIn({.uuid = "stuck"});
    db().exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON health_observations WHEN OLD.uuid = 'stuck' "
              "BEGIN SELECT RAISE(ABORT, 'refused by the store'); END");

    // WHEN a page deletes it between two new documents
    EXPECT_ANY_THROW(hydrate({givenDocument("before"), givenTombstone("stuck"), givenDocument("after")}));

    // THEN the document before the error is stored, the rest of the page is not
    EXPECT_FALSE(rowByUuid("before").is_null());
    EXPECT_FALSE(rowByUuid("stuck").is_null());
    EXPECT_TRUE(rowByUuid("after").is_null());
    EXPECT_TRUE(sqlite3_get_autocommit(db().getHandle()));
    // AND the next page goes on normally
    EXPECT_EQ(hydrate({givenDocument("after")}), 1);
}
