// SPDX-License-Identifier: MIT
// The check-in recorder over a real database: a whole check-in in one write, nothing of it when
// any part of the write fails (the clip deleted too), the steps a caller leaves out, and
// another coroutine's statements kept out of the save's transaction.
#include "services/checkin/checkin_recorder.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"
#include "data/log_change_bus.h"
#include "utils/async/async.h"

#include <QFile>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace {

// Five minutes and more with stress far above the usual range: qualifies "stress".
std::vector<Json> stressedFrames()
{
    // The entries keep their order, and a test reads the stored JSON back and compares it with a
    // second call of this function, so the result must stay the same from call to call.
    std::vector<Json> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(Json{{"t", i * 10000}, {"m", {{"stress", 95}}}, {"cov", 1.0}, {"vad", 1.0}, {"q", 1.0}});
    return frames;
}

// The 182.5 has an exact binary value, so it can be compared with plain equality after its trip
// through the database.
VoiceSignals someSignals()
{
    VoiceSignals signals;
    signals.durationMs = 360000;
    signals.speechMs = 300000;
    signals.f0MeanHz = 182.5;
    signals.extractedAt = QDateTime::fromString(QStringLiteral("2026-03-01T08:30:00Z"), Qt::ISODate);
    return signals;
}

// Each dependency of the recorder writes a line into journal instead of doing work, so one list
// comparison checks which steps ran, with which id, and in which order. An empty journal means
// that nothing was announced.
class CheckInRecorderTest : public RepositoryTest
{
protected:
    QStringList journal;
    LogChangeBus bus;

    CheckInRecorderDeps deps()
    {
        // Each call adds one more connection to the same bus. After two calls a single change
        // would write "notify" twice, so a test that compares the exact journal must call deps()
        // once; the tests that loop expect an empty journal.
        QObject::connect(&bus, &LogChangeBus::changed, [this] { journal << QStringLiteral("notify"); });
        CheckInRecorderDeps d;
        d.changeBus = &bus;
        d.fireIntervention = [this](QString, std::int64_t id, std::optional<QString> reset) -> QCoro::Task<> {
            journal << QStringLiteral("fireIntervention %1 %2").arg(id).arg(reset.value_or(QStringLiteral("none")));
            co_return;
        };
        d.refreshBaselines = [this] { journal << QStringLiteral("refreshBaselines"); };
        d.savedAction = [this](std::int64_t id) { journal << QStringLiteral("saved %1").arg(id); };
        // The event's properties go into the journal as dumped JSON, so tests compare their exact
        // text. The tier is not recorded.
        d.track = [this](const QString &event, Json props, AnalyticsTier) { journal << event + u' ' + QString::fromStdString(props.dump()); };
        return d;
    }

    // The features are a function that returns a task, not a finished value, so a test can put in
    // one that waits and hold the save at that point.
    CheckInRecording recording(const QString &clip)
    {
        CheckInRecording r;
        r.clipPath = clip;
        r.durationMs = 360000;
        r.frames = stressedFrames();
        r.features = []() -> QCoro::Task<std::optional<VoiceSignals>> { co_return someSignals(); };
        return r;
    }

    std::int64_t count(const char *sql) { return db().execAndGet(sql).getInt64(); }
};

} // namespace

// The journal is compared as a whole, so the order counts too: the intervention comes first, then
// the change notice, the baselines, the saved action and the analytics event. The 360000 ms of the
// recording appear there as 360.0 seconds.
TEST_F(CheckInRecorderTest, Save_WholeCheckIn_RowFeaturesFramesQualificationAndOutboxThenAnnounced)
{
    givenNow("2026-03-01T08:30:00.000Z");
    const QString clip = givenClipFile(QStringLiteral("conv_1.opus"));

    const CheckInSaveResult result = runTask(CheckInRecorder(deps()).save(recording(clip)));

    ASSERT_TRUE(result.saved());
    const Json row = rowOf(result.id);
    EXPECT_EQ(row["voice_clip_path"], clip.toStdString());
    EXPECT_EQ(row["uuid"], result.uuid.toStdString());
    // A recording without a description is stored with empty text, not NULL.
    EXPECT_EQ(row["description"], "");
    EXPECT_EQ(parseJson(row["frames"].get<std::string>()), Json(stressedFrames()));
    // Frames and qualification are JSON held in text columns, so they are parsed before they are
    // compared; key order and spacing then don't matter.
    const Json qualification = *parseJson(row["intervention_qualification"].get<std::string>());
    EXPECT_EQ(qualification["duration_ms"], 360000);
    EXPECT_EQ(qualification["qualified_markers"], Json::array({"stress"}));
    EXPECT_EQ(voiceSignalsOf(result.id)["f0_mean_hz"], 182.5);
    EXPECT_EQ(voiceSignalsOf(result.id)["observation_id"], result.id);
    // This must be an ASSERT, since the next lines index the first entry.
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0]["uuid"], result.uuid.toStdString());
    EXPECT_EQ(outbox()[0]["op"], "upsert");
    const QString id = QString::number(result.id);
    EXPECT_EQ(journal, (QStringList{"fireIntervention " + id + " ext", "notify", "refreshBaselines", "saved " + id,
                                    R"(log_created {"duration_seconds":360.0,"has_voice_clip":true})"}));
}

// Whatever part of the one write fails, nothing of the check-in stays (the row, its features,
// frames, qualification, outbox row) and the clip goes with it.
TEST_F(CheckInRecorderTest, Save_AnyPartOfTheWriteFails_NothingStoredAndClipDeleted)
{
    // Each entry completes a CREATE TRIGGER statement and picks one point of the write to break.
    // The two UPDATE OF triggers fire only when those columns are set by an update of an existing
    // row. If the save put them into its INSERT instead, nothing would fail and these rounds would
    // report a stored check-in.
    const char *const failing[] = {
        "BEFORE INSERT ON voice_signals",
        "BEFORE UPDATE OF frames ON health_observations",
        "BEFORE UPDATE OF intervention_qualification ON health_observations",
        "BEFORE INSERT ON sync_outbox",
    };
    for (const char *when : failing) {
        SCOPED_TRACE(when);
        journal.clear();
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
        // open, with its earlier changes in place. The empty tables below therefore show that the
        // save rolled back the rest itself.
        db().exec(std::string("CREATE TRIGGER fail_save ") + when + " BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
        // The clip is made anew in each round, because the failed save of the round before deleted
        // it.
        const QString clip = givenClipFile(QStringLiteral("conv_2.opus"));

        const CheckInSaveResult result = runTask(CheckInRecorder(deps()).save(recording(clip)));

        // The trigger goes before the next round, which creates one by the same name.
        db().exec("DROP TRIGGER fail_save");
        EXPECT_EQ(result.outcome, CheckInSaveOutcome::failed);
        EXPECT_EQ(result.failure(), StoreFailure::other);
        EXPECT_EQ(count("SELECT COUNT(*) FROM health_observations"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM voice_signals"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
        EXPECT_FALSE(QFile::exists(clip)) << "a clip without its row";
        EXPECT_EQ(journal, QStringList{}) << "nothing announced";
    }
}

// The one connection is shared by every coroutine on the loop: what another one writes while the
// features are computed is its own, and stays when the save then fails.
TEST_F(CheckInRecorderTest, Save_AnotherCoroutineWritesMeanwhile_ItsWriteSurvivesAFailedSave)
{
    GivenCheckIn earlier;
    earlier.uuid = "earlier-uuid";
    const std::int64_t earlierId = givenCheckIn(earlier);
    // The trigger spares the earlier check-in, so the note written below can be queued while the
    // new check-in's outbox row fails.
    db().exec("CREATE TRIGGER fail_save BEFORE INSERT ON sync_outbox WHEN NEW.uuid <> 'earlier-uuid' "
              "BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
    Waiters computing;
    CheckInRecording r = recording(givenClipFile(QStringLiteral("conv_3.opus")));
    // The save stays suspended here until wakeAll(), which gives the test a moment in the middle
    // of it to write on the same connection.
    r.features = [&computing]() -> QCoro::Task<std::optional<VoiceSignals>> {
        co_await computing.wait();
        co_return someSignals();
    };
    std::optional<CheckInSaveResult> result;
    // The lambda captures nothing and takes all it needs as parameters. The closure is gone at the
    // end of this statement while its coroutine is still suspended; parameters live in the
    // coroutine's frame, captures would not.
    spawn([](CheckInRecorder recorder, CheckInRecording rec, std::optional<CheckInSaveResult> *out) -> QCoro::Task<> {
        *out = co_await recorder.save(std::move(rec));
    }(CheckInRecorder(deps()), std::move(r), &result),
          "test-save");

    // Had the save opened its transaction before waiting for the features, this write would have
    // landed inside it and been rolled back with it.
    runTask(HealthItemsRepository().setObservationNote(earlierId, QStringLiteral("written meanwhile")));
    computing.wakeAll();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));

    EXPECT_FALSE(result->saved());
    EXPECT_EQ(rowOf(earlierId)["user_note"], "written meanwhile");
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0]["uuid"], "earlier-uuid");
    // The one row left is the earlier check-in.
    EXPECT_EQ(count("SELECT COUNT(*) FROM health_observations"), 1);
}

TEST_F(CheckInRecorderTest, Save_StepsLeftOut_GivenQualificationStoredAndNothingAnnounced)
{
    struct Case {
        const char *name;
        CheckInSaveSteps::Qualification qualification;
        std::optional<Json> stored;
    };
    const Json given{{"qualification_version", 1}, {"qualified_markers", Json::array({"fatigue"})}};
    for (const Case &c : {Case{"given", CheckInSaveSteps::Qualification::given, given},
                          Case{"none", CheckInSaveSteps::Qualification::none, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        journal.clear();
        CheckInSaveSteps steps;
        steps.qualification = c.qualification;
        // The "none" case has nothing to hand over and expects NULL in the column.
        if (c.stored) steps.givenQualification = *c.stored;
        // The journal stays empty only with both switches off: one covers the intervention, the
        // other the announcements.
        steps.notifyIntervention = false;
        steps.announce = false;
        CheckInRecording r = recording(givenClipFile(QStringLiteral("conv_4.opus")));
        r.frames.clear();

        const CheckInSaveResult result = runTask(CheckInRecorder(deps()).save(std::move(r), steps));

        ASSERT_TRUE(result.saved());
        const Json row = rowOf(result.id);
        EXPECT_TRUE(row["frames"].is_null()) << "an empty frame list stores none";
        if (c.stored) {
            EXPECT_EQ(parseJson(row["intervention_qualification"].get<std::string>()), *c.stored);
        } else {
            EXPECT_TRUE(row["intervention_qualification"].is_null());
        }
        // Leaving out the other steps doesn't leave out the features; they are stored in both
        // cases.
        EXPECT_FALSE(voiceSignalsOf(result.id).is_null());
        EXPECT_TRUE(journal.isEmpty()) << journal.join(u'|').toStdString();
    }
}

// A store that cannot grow (a full disk under the application-support folder) and a damaged
// store file: nothing saved, the clip deleted, and the result says which.
TEST_F(CheckInRecorderTest, Save_StoreFullOrDamaged_FailsWithItsKind)
{
    {
        // Every page the file holds is taken: the row's frames need new ones.
        const std::int64_t pages = db().execAndGet("PRAGMA page_count").getInt64();
        // With the limit at the present size the file can't grow, so a write that needs a new page
        // fails with SQLite's "full" error.
        db().exec("PRAGMA max_page_count = " + std::to_string(pages));
        CheckInRecording r = recording(givenClipFile(QStringLiteral("conv_5.opus")));
        // With the six it already has, the recording now carries 406 frames, too much text for the
        // free space in existing pages.
        for (int i = 0; i < 400; ++i) r.frames.push_back(stressedFrames()[0]);
        // The recording is passed as a copy, not moved, because its clip path is read again below.
        const CheckInSaveResult result = runTask(CheckInRecorder(deps()).save(r));
        EXPECT_EQ(result.outcome, CheckInSaveOutcome::failed);
        EXPECT_EQ(result.failure(), StoreFailure::noSpace);
        EXPECT_FALSE(QFile::exists(*r.clipPath));
        EXPECT_EQ(count("SELECT COUNT(*) FROM health_observations"), 0);
    }
    {
        // The store is closed before its file is replaced, so the save has to open the planted
        // bytes anew. They don't begin with SQLite's header, so they can't be read as a database.
        runTask(AppDatabase::instance().closeAndDelete());
        QFile store(AppDatabase::path());
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(QByteArray(8192, '\x5a'));
        store.close();
        CheckInRecording r = recording(givenClipFile(QStringLiteral("conv_6.opus")));
        const CheckInSaveResult result = runTask(CheckInRecorder(deps()).save(r));
        EXPECT_EQ(result.outcome, CheckInSaveOutcome::failed);
        EXPECT_EQ(result.failure(), StoreFailure::damaged);
        EXPECT_FALSE(QFile::exists(*r.clipPath));
        // The planted file is removed so that nothing later opens it as the store.
        QFile::remove(AppDatabase::path());
    }
}
