// SPDX-License-Identifier: MIT
#include "models/feature_snapshot.h"
#include "support/json_printer.h"

#include "utils/text/time.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>
#include <stdexcept>

namespace {
// Checks how FeatureSnapshot::fromJoinedRow turns one JSON row into an ordered list of feature
// values, an observation id and a report time. Every test builds its rows by hand, passes them
// through that one function and looks at the result or the exception. The clock is pinned to kNow
// before each test and released after it, so a fallback to the current time can be compared
// exactly instead of within a tolerance.
class FeatureSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setNowForTest(kNow); }
    void TearDown() override { Clock::setNowForTest(std::nullopt); }

    const QDateTime kNow{QDate(2026, 3, 2), QTime(8, 15), QTimeZone::utc()};
    MicroInstant nowMicros() const { return MicroInstant(std::chrono::milliseconds(kNow.toMSecsSinceEpoch())); }
};

TEST_F(FeatureSnapshotTest, FromJoinedRow_FullRow_KeepsStoredKeysThenFragmentation)
{
    // Mixes the accepted shapes in one row: fraction, integer, null and numeric text. The 3 pauses
    // over 12 words give the 0.25 expected for speech_fragmentation.
    Json row = {{"id", 7}, {"reported_at", "2026-03-01T23:30:00.000Z"}, {"rms_mean", 0.25}, {"pause_count", 3}, {"hnr", nullptr}, {"cpp", "12.5"}, {"word_count", 12}};
    const auto snapshot = FeatureSnapshot::fromJoinedRow(row);

    // The derived value takes one place after the stored keys. A wrong size ends the test here,
    // before the loop below could index past the end.
    ASSERT_EQ(snapshot.features.size(), kStoredFeatureKeys.size() + 1);
    for (std::size_t i = 0; i < kStoredFeatureKeys.size(); ++i) EXPECT_EQ(snapshot.features[i].first, kStoredFeatureKeys[i]);
    EXPECT_EQ(snapshot.features.back().first, "speech_fragmentation");
    EXPECT_EQ(snapshot["rms_mean"], 0.25);
    EXPECT_EQ(snapshot["pause_count"], 3.0);
    EXPECT_EQ(snapshot["cpp"], 12.5); // numeric text is read as a number
    EXPECT_EQ(snapshot["hnr"], std::nullopt);
    EXPECT_EQ(snapshot["zcr_mean"], std::nullopt); // missing column
    EXPECT_EQ(snapshot["word_count"], std::nullopt); // not a feature
    EXPECT_EQ(snapshot["speech_fragmentation"], 0.25);
    EXPECT_EQ(snapshot.observationId, 7);
    const QDateTime expected(QDate(2026, 3, 1), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(snapshot.reportedAt, MicroInstant(std::chrono::milliseconds(expected.toMSecsSinceEpoch())));
}

TEST_F(FeatureSnapshotTest, FromJoinedRow_WordAndPauseCounts_GiveFragmentationOnlyWithWords)
{
    // 2 pauses over 4 words give 0.5. Zero, negative or null words leave no usable divisor, and
    // null pauses leave nothing to divide, so the result is nullopt and not an error.
    struct Case {
        Json words, pauses;
        std::optional<double> expected;
    } cases[] = {
        {Json(4), Json(2), 0.5},
        {Json(0), Json(2), std::nullopt}, // the check-in pipeline stores 0 words
        {Json(nullptr), Json(2), std::nullopt},
        {Json(4), Json(nullptr), std::nullopt},
        {Json(-1), Json(2), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto snapshot = FeatureSnapshot::fromJoinedRow({{"word_count", c.words}, {"pause_count", c.pauses}});
        EXPECT_EQ(snapshot["speech_fragmentation"], c.expected) << c.words << "/" << c.pauses;
    }
}

TEST_F(FeatureSnapshotTest, FromJoinedRow_IdsAndTimes_FallBackWhenMissing)
{
    // When both ids are present, id wins over observation_id, and with neither the id is 0.
    // Unreadable or null time text falls back to the clock.
    struct Case {
        Json row;
        std::int64_t id;
        bool datedNow;
    } cases[] = {
        {{{"id", 5}, {"observation_id", 9}}, 5, true},
        {{{"observation_id", 9}}, 9, true},
        {{{"id", nullptr}}, 0, true},
        {{{"reported_at", "not a time"}}, 0, true},
        {{{"reported_at", nullptr}}, 0, true},
        {{{"reported_at", "2026-03-01T10:00:00.000Z"}}, 0, false},
    };
    for (const auto &c : cases) {
        const auto snapshot = FeatureSnapshot::fromJoinedRow(c.row);
        EXPECT_EQ(snapshot.observationId, c.id) << c.row.dump();
        // Comparing two booleans lets one line check both outcomes: the dated row must differ from
        // the pinned time, the others must equal it.
        EXPECT_EQ(snapshot.reportedAt == nowMicros(), c.datedNow) << c.row.dump();
    }
}

TEST_F(FeatureSnapshotTest, FromJoinedRow_MalformedRow_Throws)
{
    // Wrong kinds are refused, unlike null or missing values: text that is no number, a boolean
    // feature, a numeric time, a text or fractional id, and a row that is not an object.
    const Json rows[] = {
        {{"cpp", "twelve"}},
        {{"cpp", true}},
        {{"reported_at", 20260301}},
        {{"id", "7"}},
        {{"observation_id", 1.5}},
        Json::array(),
    };
    for (const auto &row : rows) EXPECT_THROW(FeatureSnapshot::fromJoinedRow(row), std::invalid_argument) << row.dump();
}

TEST_F(FeatureSnapshotTest, FromJoinedRow_LocalTimeText_IsLocalWallClock)
{
    const auto snapshot = FeatureSnapshot::fromJoinedRow({{"reported_at", "2026-03-01T10:00:00.000"}});
    // Text without a trailing Z is read in the machine's own zone, so the expected value is built
    // in that zone too and holds wherever the test runs.
    const QDateTime local(QDate(2026, 3, 1), QTime(10, 0), Qt::LocalTime);
    EXPECT_EQ(snapshot.reportedAt, MicroInstant(std::chrono::milliseconds(local.toMSecsSinceEpoch())));
}
} // namespace
