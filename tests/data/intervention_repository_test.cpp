// SPDX-License-Identifier: MIT
#include "data/health_items_repository.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"

#include <gtest/gtest.h>

namespace {

// Exercises how the repository stores and reads the qualification and action status of a check-in,
// and how it picks rows for two queries: earlier qualifications of the same local day, and recent
// check-ins still lacking one. Tests plant rows directly with chosen timestamps, offsets and JSON
// text, then run the repository's asynchronous calls to completion and compare results. Insertion
// order matters, since row ids take part in deciding what counts as earlier.
class InterventionRepositoryTest : public RepositoryTest
{
protected:
    HealthItemsRepository repo;

    // A null qualification leaves the field unset, which is how the tests make an unqualified
    // check-in. The text is stored as given, so callers pass valid JSON when the row should count.
    std::int64_t givenQualified(const char *reportedAt, std::optional<std::int64_t> offset, const char *qualification)
    {
        GivenCheckIn row;
        row.reportedAt = reportedAt;
        row.utcOffsetMinutes = offset;
        if (qualification) row.qualification = qualification;
        return givenCheckIn(row);
    }

    // Builds the expected result in the order given, so callers list levels newest first.
    static std::vector<Json> levels(std::initializer_list<int> values)
    {
        std::vector<Json> out;
        for (int v : values) out.push_back(Json{{"level", v}});
        return out;
    }
};

} // namespace

TEST_F(InterventionRepositoryTest, FetchPrevious_SameCaptureDayAtPositiveOffset_NewestTwoEarlierQualifiedRows)
{
    // GIVEN check-ins captured at UTC+5:30: the local day of 2026-03-02 runs from 18:30 UTC on 03-01
    givenQualified("2026-03-01T18:29:00.000Z", 330, R"({"level":0})");   // previous local day
    // 18:30 UTC plus 330 minutes is 00:00 on 03-02, so the window includes its first instant. This
    // row qualifies as well and is missing from the result just because two newer ones fill it.
    givenQualified("2026-03-01T18:30:00.000Z", 330, R"({"level":1})");   // first minute of the day
    givenQualified("2026-03-01T19:00:00.000Z", 330, R"({"level":2})");
    givenQualified("2026-03-01T19:30:00.000Z", 330, nullptr);            // not qualified: skipped
    givenQualified("2026-03-01T19:45:00.000Z", 330, R"({"level":3})");
    // 01:30 local time on 03-02. It has no qualification itself; it serves as the reference point
    // for day, offset and row id.
    const auto current = givenQualified("2026-03-01T20:00:00.000Z", 330, nullptr);
    // Reported ten minutes before the current check-in but inserted after it, so time alone would
    // wrongly let it in.
    givenQualified("2026-03-01T19:50:00.000Z", 330, R"({"level":9})");   // later row id: not earlier
    givenQualified("2026-03-02T18:30:00.000Z", 330, R"({"level":8})");   // next local day

    // WHEN the earlier qualifications of the 20:00 UTC check-in are asked for
    const auto previous = runTask(repo.fetchPreviousInterventionQualifications(current));

    // THEN the two newest qualified objects of its local day come back, newest first
    EXPECT_EQ(previous, levels({3, 2}));
}

TEST_F(InterventionRepositoryTest, FetchPrevious_Window_StartsAtLocalMidnightOfCaptureOffset)
{
    const struct {
        const char *name;
        // When present, the offset decides the day even though the process zone says otherwise:
        // 330 with zone UTC still starts the day at 18:30 UTC. With -300 it starts at 05:00 UTC,
        // and 04:00 UTC on 03-03 still belongs to 03-02.
        std::optional<std::int64_t> offset;
        // Decides the day where no offset is stored. New York is four hours behind UTC in July, so
        // local midnight is 04:00 UTC and the row at 03:59 falls on the day before.
        const char *zone;
        std::vector<const char *> earlier;  // reported_at of earlier qualified rows, level = index
        const char *current;
        std::vector<int> expected;
    } cases[] = {
        {"positive offset", 330, "UTC", {"2026-03-01T18:29:59.999Z", "2026-03-01T18:30:00.000Z", "2026-03-01T19:00:00.000Z"}, "2026-03-01T20:00:00.000Z", {2, 1}},
        {"negative offset", -300, "UTC", {"2026-03-02T04:59:00.000Z", "2026-03-02T05:00:00.000Z", "2026-03-02T06:00:00.000Z"}, "2026-03-03T04:00:00.000Z", {2, 1}},
        {"no stored offset uses the zone", std::nullopt, "America/New_York", {"2026-07-02T03:59:00.000Z", "2026-07-02T04:00:00.000Z"}, "2026-07-02T12:00:00.000Z", {1}},
    };
    for (const auto &c : cases) {
        ScopedTimeZone zone(c.zone);
        // Starts each case on an empty store; rows left from the previous case could otherwise
        // fall into this one's window.
        runTask(AppDatabase::instance().closeAndDelete());
        // Counts up with the inserted rows, so the level in a result tells which entry of the
        // earlier list it came from.
        int level = 0;
        for (const char *at : c.earlier)
            givenQualified(at, c.offset, Json{{"level", level++}}.dump().c_str());
        const auto current = givenQualified(c.current, c.offset, nullptr);

        std::vector<Json> expected;
        for (int l : c.expected) expected.push_back(Json{{"level", l}});
        EXPECT_EQ(runTask(repo.fetchPreviousInterventionQualifications(current)), expected) << c.name;
    }
}

TEST_F(InterventionRepositoryTest, FetchPrevious_MissingOrUnparsableRow_Empty)
{
    // Without a readable time there is no local day to search, and the answer is an empty list
    // rather than an error, as for an id that does not exist.
    const auto unparsable = givenCheckIn({.reportedAt = "yesterday"});
    EXPECT_TRUE(runTask(repo.fetchPreviousInterventionQualifications(unparsable)).empty());
    EXPECT_TRUE(runTask(repo.fetchPreviousInterventionQualifications(999)).empty());
}

TEST_F(InterventionRepositoryTest, Qualification_RoundTripAndUndecodable_MapOrNone)
{
    // GIVEN a check-in qualified through the repository, and stored values that are not objects
    const auto id = givenCheckIn({});
    const Json qualification = {{"version", 1}, {"level", 2}, {"reasons", {"stress_up"}}};
    runTask(repo.setInterventionQualification(id, qualification));
    EXPECT_EQ(runTask(repo.getInterventionQualification(id)), qualification);
    // Saving a qualification must not queue the check-in for sync.
    EXPECT_TRUE(outbox().empty());

    // Valid JSON of the wrong kind, empty text and broken text all read as no qualification, so a
    // caller need not tell damaged values from absent ones.
    for (const char *stored : {"[1]", "null", "", "{broken", "3"}) {
        const auto other = givenCheckIn({.qualification = stored});
        EXPECT_EQ(runTask(repo.getInterventionQualification(other)), std::nullopt) << stored;
    }
    EXPECT_EQ(runTask(repo.getInterventionQualification(999)), std::nullopt);
    // AND another owner's row is neither read nor written
    const auto foreign = givenCheckIn({.ownerId = "someone-else", .qualification = R"({"level":1})"});
    EXPECT_EQ(runTask(repo.getInterventionQualification(foreign)), std::nullopt);
    // Completes without an error although nothing is written; the stored text checked below is the
    // proof.
    runTask(repo.setInterventionQualification(foreign, qualification));
    EXPECT_EQ(rowOf(foreign)["intervention_qualification"], R"({"level":1})");
}

TEST_F(InterventionRepositoryTest, SetInterventionActionStatus_Twice_KeepsLastStatusAndTime)
{
    const auto id = givenCheckIn({});
    givenNow("2026-03-01T10:00:00.000Z");
    runTask(repo.setInterventionActionStatus(id, QStringLiteral("dismissed")));
    // The second moment has a part below one second, which the stored time must keep. Status and
    // time are replaced together, so the time belongs to the last status.
    givenNow("2026-03-01T10:05:00.500Z");
    runTask(repo.setInterventionActionStatus(id, QStringLiteral("completed")));

    EXPECT_EQ(runTask(repo.getInterventionActionStatus(id)), QStringLiteral("completed"));
    EXPECT_EQ(rowOf(id)["intervention_action_at"], "2026-03-01T10:05:00.500Z");
    EXPECT_EQ(runTask(repo.getInterventionActionStatus(999)), std::nullopt);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(InterventionRepositoryTest, FetchRecentUnqualifiedSessionInputs_Rows_DecodableUnqualifiedOfFifteenDays)
{
    // GIVEN check-ins around the 15-day cutoff with frames in several states
    givenNow("2026-03-20T12:00:00.000Z");
    const auto framed = givenCheckIn({.reportedAt = "2026-03-10T00:00:00.000Z",
                                      .frames = R"([{"t":0},{"t":10000.9},"x",{"t":20000},{"u":1}])"});
    // Inserted after the framed row but reported earlier, so its first place in the result shows
    // ordering by time, not by row id. An empty list counts as decodable.
    const auto emptyArray = givenCheckIn({.reportedAt = "2026-03-06T00:00:00.000Z", .frames = "[]"});
    givenCheckIn({.reportedAt = "2026-03-04T00:00:00.000Z", .frames = "[{\"t\":1}]"});           // too old
    givenCheckIn({.reportedAt = "2026-03-11T00:00:00.000Z", .frames = "{broken"});                // undecodable
    givenCheckIn({.reportedAt = "2026-03-12T00:00:00.000Z", .frames = "{\"t\":1}"});              // not a list
    givenCheckIn({.reportedAt = "2026-03-13T00:00:00.000Z"});                                     // no frames
    // An empty object is already a qualification, so the row is not offered again.
    givenCheckIn({.reportedAt = "2026-03-14T00:00:00.000Z", .frames = "[]", .qualification = "{}"}); // qualified
    givenCheckIn({.reportedAt = "2026-03-15T00:00:00.000Z", .ownerId = "someone-else", .frames = "[]"});

    // WHEN the backfill asks for its inputs
    const auto inputs = runTask(repo.fetchRecentUnqualifiedSessionInputs());

    // THEN it gets the decodable, unqualified check-ins of the window, oldest first
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].id, emptyArray);
    EXPECT_TRUE(inputs[0].frames.empty());
    EXPECT_EQ(inputs[0].durationMs, 0);
    EXPECT_EQ(inputs[1].id, framed);
    // The bare string is dropped, while the object without t still counts as a frame.
    EXPECT_EQ(inputs[1].frames.size(), 4u);
    // The duration comes from the frames' t values: 20000 is the last one present and also the
    // highest. With no frames it is 0.
    EXPECT_EQ(inputs[1].durationMs, 20000);
}
