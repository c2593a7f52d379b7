// SPDX-License-Identifier: MIT
// Backfill and previews through the real repository over a temporary database.
#include "services/interventions/intervention_backfill_service.h"
#include "services/interventions/intervention_previews.h"
#include "models/session_qualification_input.h"
#include "utils/text/formatting.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"

#include <QProcess>
#include <algorithm>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ten frames 40 s apart (a 6-minute session) with the given stress values.
std::string stressFrames(const std::vector<int> &stress)
{
    Json frames = Json::array();
    // The session's length is its largest frame time: ten values end at 9 × 40000 = 360000 ms,
    // above the 300000 needed to be eligible, while three end at 80000.
    for (std::size_t i = 0; i < stress.size(); ++i)
        frames.push_back(Json{{"t", std::int64_t(i) * 40000}, {"m", {{"stress", stress[i]}, {"energy", 50}}}, {"cov", 1.0}});
    return frames.dump();
}

// Scores 0.58 and so qualifies without any carry-over.
const std::vector<int> kHighStress(10, 90);
// The last fifth is back in range, so this scores 0.24 alone and 0.307 with 0.67 carried over. It
// stays unqualified, yet the carry-over shows in the score.
const std::vector<int> kHighThenSettled = {90, 90, 90, 90, 90, 90, 90, 90, 60, 60};

class InterventionStoreTest : public RepositoryTest
{
protected:
    HealthItemsRepository repo;

    // An offset of 0 makes the capture time UTC; nullopt stores the row without an offset.
    std::int64_t givenSession(const char *reportedAt, const std::vector<int> &stress, std::optional<std::int64_t> offset = 0)
    {
        GivenCheckIn row;
        row.reportedAt = reportedAt;
        row.frames = stressFrames(stress);
        row.utcOffsetMinutes = offset;
        return givenCheckIn(row);
    }

    Json storedQualification(std::int64_t id)
    {
        const Json text = rowOf(id)["intervention_qualification"];
        // A column that is not set and a text that does not parse both come back as JSON null.
        return text.is_string() ? parseJson(text.get<std::string>()).value_or(Json()) : Json();
    }
};

} // namespace

TEST_F(InterventionStoreTest, Backfill_SameDayCheckIns_OldestFirstWithCarryOverAndNeverAgain)
{
    // GIVEN two unqualified check-ins of one day, one 16 days old, and one already qualified
    givenNow("2026-03-20T18:00:00.000Z");
    const auto old = givenSession("2026-03-04T09:00:00.000Z", kHighStress);
    GivenCheckIn done;
    done.reportedAt = "2026-03-20T08:00:00.000Z";
    done.frames = stressFrames(kHighStress);
    // A text the backfill would never produce, so any rewrite of this row shows. It names no
    // markers and therefore adds no carry-over to the later rows of that day.
    done.qualification = R"({"kept":true})";
    const auto stored = givenCheckIn(done);
    const auto earlier = givenSession("2026-03-20T09:00:00.000Z", kHighStress);
    const auto later = givenSession("2026-03-20T11:00:00.000Z", kHighThenSettled);

    // WHEN the backfill runs twice
    const auto first = runTask(InterventionBackfillService(repo).run());
    // A new service object runs here, so the knowledge that nothing is left to do must come from
    // the database.
    const auto second = runTask(InterventionBackfillService(repo).run());

    // THEN the two recent ones were qualified, the later one carrying the earlier one's stress
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(storedQualification(earlier)["qualified_markers"], Json::array({"stress"}));
    EXPECT_EQ(storedQualification(earlier)["duration_ms"], 360000);
    const Json laterStress = storedQualification(later)["markers"]["stress"];
    // 0.67 is the weight of the newest earlier check-in. It can appear only if the 09:00 row was
    // qualified before the 11:00 one: 0.24 + 0.1 × 0.67 = 0.307.
    EXPECT_EQ(laterStress["carryover"].get<double>(), 0.67);
    EXPECT_EQ(laterStress["qualification_score"].get<double>(), 0.307);
    // Sixteen days back is beyond what the backfill reaches, so the row stays unqualified although
    // its frames would qualify.
    EXPECT_TRUE(rowOf(old)["intervention_qualification"].is_null());
    EXPECT_EQ(rowOf(stored)["intervention_qualification"], R"({"kept":true})");
}

TEST_F(InterventionStoreTest, Backfill_StoredText_CompactInKeyOrder)
{
    givenNow("2026-03-20T18:00:00.000Z");
    const auto id = givenSession("2026-03-20T09:00:00.000Z", kHighStress);

    runTask(InterventionBackfillService(repo).run());

    // The entry of a marker without samples; "%s" is a placeholder that emptyEntry replaces with
    // the polarity.
    const std::string empty = R"({"polarity":"%s","sample_count":0,"overall_trend":0.0,"last_20_score":0.0,)"
                              R"("out_of_range_percentage":0.0,"carryover":0.0,"qualification_score":0.0,"recovered":false,"qualified":false})";
    auto emptyEntry = [&](const char *polarity) {
        std::string entry = empty;
        entry.replace(entry.find("%s"), 2, polarity);
        return entry;
    };
    const std::string expected =
        R"({"qualification_version":1,"eligible":true,"duration_ms":360000,"qualified_markers":["stress"],"markers":{)"
        R"("stress":{"polarity":"up","sample_count":10,"overall_trend":0.0,"last_20_score":0.7,"out_of_range_percentage":1.0,)"
        R"("carryover":0.0,"qualification_score":0.58,"recovered":false,"qualified":true},)"
        R"("fatigue":)" +
        emptyEntry("up") + R"(,"confidence":)" + emptyEntry("down") + R"(,"breathing":)" + emptyEntry("down") + "}}";
    // Compared as raw text, because parsing would hide the key order, the spacing and whether a
    // zero is written 0.0 or 0.
    EXPECT_EQ(rowOf(id)["intervention_qualification"], expected);
}

TEST_F(InterventionStoreTest, Backfill_StoreFails_EndsTheRunKeepingWhatWasStored)
{
    givenNow("2026-03-20T18:00:00.000Z");
    const auto first = givenSession("2026-03-20T07:00:00.000Z", kHighStress);
    const auto failing = givenSession("2026-03-20T08:00:00.000Z", kHighStress);
    const auto last = givenSession("2026-03-20T09:00:00.000Z", kHighStress);
    // The trigger refuses the update of the middle row only. As the run goes from oldest to
    // newest, one row comes before the failure and one after it.
    db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF intervention_qualification ON health_observations "
              "WHEN NEW.id = " +
              std::to_string(failing) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_ANY_THROW(runTask(InterventionBackfillService(repo).run()));

    // The first row keeps its result, so the rows must not share one transaction that the failure
    // would roll back.
    EXPECT_FALSE(rowOf(first)["intervention_qualification"].is_null());
    EXPECT_TRUE(rowOf(failing)["intervention_qualification"].is_null());
    // Still null: the run ends at the failure instead of skipping to the next row.
    EXPECT_TRUE(rowOf(last)["intervention_qualification"].is_null());
}

TEST_F(InterventionStoreTest, Previews_PickTheRowByCaptureHourInTheGivenOrder)
{
    // Pins the machine's zone, which decides the hour for a check-in stored without an offset.
    ScopedTimeZone zone("UTC");
    // This pair gets a different exercise from 14:00 on, so the suggestion shows which hour was
    // used.
    const char *fatigueAndBreathing = R"({"qualified_markers":["fatigue","breathing"]})";
    // 12:30 UTC is 14:30 at +2:00, 11:30 at −1:00 and 12:30 on this machine
    GivenCheckIn east{.reportedAt = "2026-03-02T12:30:00.000Z", .frames = stressFrames({50, 50, 50}), .utcOffsetMinutes = 120, .qualification = fatigueAndBreathing};
    // The rows are copies that differ in their offset alone, so a different suggestion can come
    // only from the capture hour.
    GivenCheckIn west = east;
    west.utcOffsetMinutes = -60;
    GivenCheckIn local = east;
    local.utcOffsetMinutes.reset();
    GivenCheckIn bare{.reportedAt = "2026-03-02T12:30:00.000Z"};
    const auto eastId = givenCheckIn(east), westId = givenCheckIn(west), localId = givenCheckIn(local), bareId = givenCheckIn(bare);
    // Set on one row only, so a status handed to the wrong check-in would show in the checks
    // below.
    runTask(repo.setInterventionActionStatus(westId, QStringLiteral("completed")));

    // The offsets passed here have to match those of the stored rows, or the expected hours no
    // longer hold.
    auto observation = [](std::int64_t id, std::optional<int> offset) {
        HealthObservation o;
        o.id = id;
        o.reportedAt = QDateTime::fromString(QStringLiteral("2026-03-02T12:30:00.000Z"), Qt::ISODateWithMs);
        o.utcOffsetMinutes = offset;
        return o;
    };
    // The order asked for differs from the order of insertion, so a result sorted by id would
    // fail.
    const auto previews = runTask(loadInterventionPreviews(
        repo, {observation(westId, -60), observation(bareId, std::nullopt), observation(eastId, 120), observation(localId, std::nullopt)}));

    ASSERT_EQ(previews.size(), 4u);
    EXPECT_EQ(previews[0].first, westId);
    EXPECT_EQ(previews[0].second.recommendation->id, "coherent");
    EXPECT_EQ(previews[0].second.actionStatus, QStringLiteral("completed"));
    // Three frames 40 s apart end at 80000 ms. The preview reports the length even of a session
    // too short to qualify.
    EXPECT_EQ(previews[0].second.durationMs, 80000);
    EXPECT_EQ(previews[1].first, bareId);
    // A check-in with nothing stored still gets its place in the result, with a default preview.
    EXPECT_EQ(previews[1].second, InterventionPreview{});
    EXPECT_EQ(previews[2].first, eastId);
    EXPECT_EQ(previews[2].second.recommendation->id, "nsdr");
    EXPECT_EQ(previews[2].second.actionStatus, std::nullopt);
    EXPECT_EQ(previews[3].first, localId);
    EXPECT_EQ(previews[3].second.recommendation->id, "coherent");
}

// A long list's previews (its rows read a few at a time, the frames decoded off the loop) are
// those each check-in's own reads give, another owner's check-in and an unknown id reading as
// nothing stored.
TEST_F(InterventionStoreTest, Previews_LongList_AsEachCheckInsOwnReadsGiveThem)
{
    // Absent, unparsable, partly usable and wrongly shaped frames. In the third, the text time is
    // passed over and 5000 is the largest.
    const char *frames[] = {nullptr, "not json", R"([{"t":5000},{"t":"x"},{"t":2500.9}])", "[1, 2]"};
    // Three kinds here against four above: the cycles fall out of step, so within twelve rows
    // every kind of qualification meets every kind of frames.
    const char *qualifications[] = {R"({"qualified_markers":["fatigue","breathing"]})", "{oops", nullptr};
    std::vector<HealthObservation> observations;
    for (int i = 0; i < 40; ++i) {
        // The last digit runs from 0 to 9, giving 10:30 to 19:30 UTC and, an hour ahead, 11:30 to
        // 20:30 local time, on both sides of the 14:00 change.
        GivenCheckIn row{.reportedAt = "2026-03-02T1" + std::to_string(i % 10) + ":30:00.000Z", .utcOffsetMinutes = 60};
        if (frames[i % 4]) row.frames = frames[i % 4];
        else if (i % 8 == 4) row.frames = stressFrames(kHighStress);
        if (qualifications[i % 3]) row.qualification = qualifications[i % 3];
        HealthObservation o;
        o.id = givenCheckIn(row);
        o.reportedAt = QDateTime::fromString(QString::fromStdString(row.reportedAt), Qt::ISODateWithMs);
        o.utcOffsetMinutes = 60;
        if (i % 5 == 0) runTask(repo.setInterventionActionStatus(o.id, QString::fromLatin1(i % 2 ? "dismissed" : "completed")));
        observations.push_back(o);
    }
    HealthObservation other;
    // This row has valid frames and a valid qualification, so data read across owners would show
    // as a preview that is not empty.
    other.id = givenCheckIn({.ownerId = "someone-else", .frames = stressFrames(kHighStress), .qualification = qualifications[0]});
    HealthObservation unknown;
    unknown.id = 99999;
    // Placed among the user's own check-ins, so a gap in the rows that come back must not shift
    // the previews after it.
    observations.insert(observations.begin() + 7, other);
    observations.push_back(unknown);
    // Ids now run mostly downwards, so the order of the result cannot simply be that of the table.
    // The first check-in ends up last and the third one third from the end.
    std::reverse(observations.begin(), observations.end());

    InterventionPreviewMap expected;
    // Each expected preview is built from single reads, in the order of the request, so the final
    // comparison covers both values and order.
    for (const HealthObservation &o : observations) {
        InterventionPreview preview;
        preview.durationMs = sessionDurationMs(runTask(repo.getObservationFrames(o.id)));
        preview.recommendation = recommendationFor(runTask(repo.getInterventionQualification(o.id)), atCapture(o.reportedAt, o.utcOffsetMinutes));
        preview.actionStatus = runTask(repo.getInterventionActionStatus(o.id));
        expected.emplace_back(o.id, preview);
    }
    const auto previews = runTask(loadInterventionPreviews(repo, observations));

    EXPECT_EQ(previews, expected);
    const auto otherPreview = std::find_if(previews.begin(), previews.end(), [&](const auto &p) { return p.first == other.id; });
    ASSERT_NE(otherPreview, previews.end());
    EXPECT_EQ(otherPreview->second, InterventionPreview{});
    EXPECT_EQ(previews.back().second.durationMs, 0) << "the first check-in has no frames";
    EXPECT_EQ(previews[previews.size() - 3].second.durationMs, 5000) << "the third one's largest time";
}

TEST_F(InterventionStoreTest, Previews_DatabaseError_FailsTheWholeLoad)
{
    const auto id = givenSession("2026-03-02T12:30:00.000Z", kHighStress);
    // Without the table the read itself fails. That has to throw, unlike an unknown id, which just
    // gives an empty preview.
    db().exec("DROP TABLE health_observations");
    HealthObservation o;
    o.id = id;
    EXPECT_ANY_THROW(runTask(loadInterventionPreviews(repo, {o})));
}

TEST_F(InterventionStoreTest, Cli_BackfillThenPreviewsOfTheSameStore)
{
    // GIVEN a check-in of an hour ago with high stress frames, in the store the CLI opens too
    const std::string hourAgo = formatUtc(QDateTime::currentDateTimeUtc().addSecs(-3600)).toStdString();
    // Dated from the real clock, since the CLI is a process of its own and takes the time from the
    // machine.
    const auto id = givenSession(hourAgo.c_str(), kHighStress, std::nullopt);
    // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failure it
    // hands back whatever parses, or JSON null, and the caller's comparison fails as well.
    auto cli = [](const QStringList &args) {
        QProcess process;
        process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return parseJson(process.readAllStandardOutput().toStdString()).value_or(Json());
    };

    // WHEN the backfill runs twice, then the previews are asked for
    EXPECT_EQ(cli({"interventions", "backfill"}), (Json{{"qualified", 1}}));
    // Zero on the second run shows that the first process left its result in the database file.
    EXPECT_EQ(cli({"interventions", "backfill"}), (Json{{"qualified", 0}}));
    const Json previews = cli({"interventions", "previews", QString::number(id)});

    // THEN the check-in's card suggests the extended exhale
    ASSERT_EQ(previews.size(), 1u) << previews.dump();
    EXPECT_EQ(previews[0]["id"], id);
    EXPECT_EQ(previews[0]["duration_ms"], 360000);
    // Stress alone leads to this exercise at any hour, so the result does not depend on when the
    // test is run.
    EXPECT_EQ(previews[0]["recommendation"]["reset_exercise_id"], "ext");
    EXPECT_EQ(previews[0]["recommendation"]["action_label"], "Start an extended exhale");
    EXPECT_TRUE(previews[0]["action_status"].is_null());
}
