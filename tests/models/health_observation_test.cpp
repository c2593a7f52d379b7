// SPDX-License-Identifier: MIT
#include "models/health_observation.h"
#include "models/record_type_error.h"
#include "models/session_qualification_input.h"
#include "utils/text/time.h"
#include "support/json_printer.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <utility>

// Reaches the private steps this file checks.
struct HealthObservationTestPeer {
    // Taking this address needs access to a private member, so the struct stays outside the
    // unnamed namespace, where HealthObservation can name it.
    static constexpr auto _parseMarkerRatings = &HealthObservation::_parseMarkerRatings;
};

namespace {

// Pins the clock for the fromMap tests, because a row without a readable reported_at takes the
// current time and the tests compare that with kNow for equality.
class HealthObservationTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setNowForTest(kNow); }
    void TearDown() override { Clock::setNowForTest(std::nullopt); }

    const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
};

Json givenRow()
{
    // Returns a fresh row on each call, so a test can overwrite one key without touching other
    // cases. The marker_ratings value is itself JSON text inside the row, as the parser expects
    // text there and not a nested object.
    return Json{{"id", 3},
                {"description", "hello"},
                {"voice_clip_path", "/Users/a/Documents/recordings/c.opus"},
                {"reported_at", "2026-03-01T08:15:02.120Z"},
                {"utc_offset_minutes", -300},
                {"marker_ratings", R"({"__session_fit":-1})"},
                {"user_note", "note"},
                {"severity", nullptr},
                {"type", "note"}};
}

} // namespace

TEST_F(HealthObservationTest, FromMap_FullRow_ReadsEveryField)
{
    const HealthObservation o = HealthObservation::fromMap(givenRow());
    EXPECT_EQ(o.id, 3);
    EXPECT_EQ(o.description, QStringLiteral("hello"));
    EXPECT_EQ(o.voiceClipPath, QStringLiteral("/Users/a/Documents/recordings/c.opus"));
    EXPECT_EQ(o.reportedAt, QDateTime(QDate(2026, 3, 1), QTime(8, 15, 2, 120), QTimeZone::utc()));
    EXPECT_EQ(o.reportedAt.offsetFromUtc(), 0);
    // Two QDateTime values are equal when they name the same instant, whatever their zones, and on
    // a machine set to UTC a local time has offset 0 as well. This check is the one that tells a
    // UTC value from a local one in that case.
    EXPECT_NE(o.reportedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(o.utcOffsetMinutes, -300);
    EXPECT_EQ(o.markerRatings, (QMap<QString, int>{{QStringLiteral("__session_fit"), -1}}));
    EXPECT_EQ(o.userNote, QStringLiteral("note"));
}

TEST_F(HealthObservationTest, FromMap_SparseRow_Defaults)
{
    // An id and a null description are enough for a record. Absent optional columns become
    // nullopt, while the description becomes an empty text and the ratings an empty map.
    const HealthObservation o = HealthObservation::fromMap(Json{{"id", 1}, {"description", nullptr}});
    EXPECT_EQ(o.description, QString());
    EXPECT_EQ(o.voiceClipPath, std::nullopt);
    EXPECT_EQ(o.utcOffsetMinutes, std::nullopt);
    EXPECT_EQ(o.userNote, std::nullopt);
    EXPECT_TRUE(o.markerRatings.isEmpty());
    EXPECT_EQ(o.reportedAt, kNow);
}

TEST_F(HealthObservationTest, FromMap_ReportedAtForms_ParsedOrNow)
{
    // Digits beyond milliseconds are cut, so .120456 becomes 120 ms, and text without Z is local
    // time. The number 42 falls back to the clock here, although wrong kinds in the columns of the
    // next test throw.
    const struct {
        Json text;
        QDateTime expected;
    } cases[] = {
        {"2026-03-01T08:15:02.120Z", QDateTime(QDate(2026, 3, 1), QTime(8, 15, 2, 120), QTimeZone::utc())},
        {"2026-03-01T08:15:02.120456Z", QDateTime(QDate(2026, 3, 1), QTime(8, 15, 2, 120), QTimeZone::utc())},
        {"2026-03-01T08:15:02.000", QDateTime(QDate(2026, 3, 1), QTime(8, 15, 2), Qt::LocalTime)},
        {"yesterday", kNow},
        {nullptr, kNow},
        {42, kNow},
    };
    for (const auto &c : cases) {
        Json row = givenRow();
        row["reported_at"] = c.text;
        EXPECT_EQ(HealthObservation::fromMap(row).reportedAt, c.expected) << c.text;
    }
}

TEST_F(HealthObservationTest, FromMap_WrongKinds_Throw)
{
    const struct {
        const char *key;
        // A whole number written as 3.0 is still refused for id, since its JSON kind is floating
        // point and no silent conversion is made.
        Json value;
    } cases[] = {{"id", nullptr}, {"id", "3"}, {"id", 3.0}, {"severity", "high"}, {"severity", 2.5}, {"type", 1}, {"duration", 5}, {"event_date", Json::array()}, {"extracted_at", 1}, {"reset_exercise_id", true}, {"reset_completed_at", 1}, {"time_of_day", 0}};
    for (const auto &c : cases) {
        Json row = givenRow();
        // Changes or adds a single key in an otherwise valid row, so the exception can come from
        // that key alone.
        row[c.key] = c.value;
        EXPECT_THROW(HealthObservation::fromMap(row), RecordTypeError) << c.key << " = " << c.value;
    }
}

TEST(MarkerRatingsTest, ParseMarkerRatings_StoredTexts_NumericEntriesTruncated)
{
    // Fractions are cut towards zero, so -1.9 gives -1 where rounding down would give -2. Entries
    // that are text, null or boolean are dropped, as is 1e300, which no int can hold. Broken JSON
    // or an array gives an empty map instead of an exception.
    const struct {
        Json stored;
        QMap<QString, int> expected;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"{oops", {}},
        {"[1,2]", {}},
        {R"({"__session_fit":-1})", {{QStringLiteral("__session_fit"), -1}}},
        {R"({"a":1.9,"b":-1.9,"c":"text","d":null,"e":true})", {{QStringLiteral("a"), 1}, {QStringLiteral("b"), -1}}},
        {R"({"huge":1e300})", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HealthObservationTestPeer::_parseMarkerRatings(c.stored), c.expected) << c.stored;
}

TEST(SessionQualificationInputTest, SessionDurationMs_Frames_LargestTruncatedTime)
{
    // The duration is the largest t with its fraction cut: 1500.9 and -3 give 1500. Frames without
    // a numeric t are skipped, and if none has one the result is 0.
    const struct {
        const char *frames;
        std::int64_t expected;
    } cases[] = {{R"([{"t":0},{"t":10000},{"t":20000}])", 20000},
                 {R"([{"x":1},{"t":null}])", 0},
                 {"[]", 0},
                 {R"([{"t":1500.9},{"t":-3}])", 1500}};
    for (const auto &c : cases) {
        const std::vector<Json> frames = Json::parse(c.frames).get<std::vector<Json>>();
        EXPECT_EQ(sessionDurationMs(frames), c.expected) << c.frames;
    }
}
