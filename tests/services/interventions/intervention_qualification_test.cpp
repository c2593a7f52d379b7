// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_qualification.h"
#include "services/interventions/intervention_qualification_internal.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks how a session's frames become one scored entry per marker and a list of qualified
// markers. Most tests call qualifyIntervention with a duration, frames on a 0 to 100 scale and
// earlier qualifications, then compare the JSON it returns with results worked by hand. The last
// two tests call the inner steps directly on samples scaled to 0 to 1, which pins the trend, the
// tail and the excess apart from the final score. The helpers build frames for a single marker, so
// a case is described by its values alone.
std::vector<Json> givenFrames(const char *key, const std::vector<double> &values)
{
    std::vector<Json> frames;
    for (std::size_t i = 0; i < values.size(); ++i)
        frames.push_back(Json{{"t", std::int64_t(i) * 1000}, {"m", {{key, values[i]}}}});
    return frames;
}

std::vector<double> repeated(double value, int n) { return std::vector<double>(std::size_t(n), value); }

std::vector<double> concat(std::vector<double> a, const std::vector<double> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Just the path that carry-over reads from an earlier qualification: markers, then the marker's
// key, then "qualified".
const Json kQualifiedStress = {{"markers", {{"stress", {{"qualified", true}}}}}};
const Json kUnqualifiedStress = {{"markers", {{"stress", {{"qualified", false}}}}}};

struct Expected {
    std::int64_t sampleCount;
    // The expected scores follow 0.2 × trend + 0.4 × last 20 + 0.3 × out of range + 0.1 ×
    // carry-over. Rising 50..95 gives 0.2 + 0.31 + 0.18 = 0.69.
    double overallTrend, last20, outOfRange, carryover, score;
    bool recovered, qualified;
};

// Doubles are compared exactly, so the rounding is tested as well: an unrounded 0.03125 would not
// equal the expected 0.0313.
void expectEntry(const Json &entry, const Expected &e)
{
    EXPECT_EQ(entry["sample_count"], e.sampleCount);
    EXPECT_EQ(entry["overall_trend"].get<double>(), e.overallTrend);
    EXPECT_EQ(entry["last_20_score"].get<double>(), e.last20);
    EXPECT_EQ(entry["out_of_range_percentage"].get<double>(), e.outOfRange);
    EXPECT_EQ(entry["carryover"].get<double>(), e.carryover);
    EXPECT_EQ(entry["qualification_score"].get<double>(), e.score);
    EXPECT_EQ(entry["recovered"], e.recovered);
    EXPECT_EQ(entry["qualified"], e.qualified);
}

} // namespace

TEST(QualifyIntervention, HandWorkedSessions_GiveTheStoredMarkerEntry)
{
    // As stress, the last two values, 90 and 95, have excesses 0.7 and 0.85, mean 0.775. The six
    // values from 70 up lie above two thirds, which gives the share 0.6.
    const std::vector<double> rising = {50, 55, 60, 65, 70, 75, 80, 85, 90, 95};
    // Each value is 100 minus its partner in the rising list, so a marker that is bad when low
    // must get the same numbers.
    const std::vector<double> falling = {50, 45, 40, 35, 30, 25, 20, 15, 10, 5};
    // 1/32 is 0.03125 exactly, even in binary, so four decimals is a true tie: it must go up to
    // 0.0313, where rounding half to even would give 0.0312. The 70 sits in the middle, outside
    // both the first quarter and the tail, so trend and last 20 stay 0.
    const std::vector<double> tie = concat(concat(repeated(50, 10), {70}), repeated(50, 21)); // 1 of 32 out
    const struct {
        const char *name;
        std::int64_t durationMs;
        const char *key;
        std::vector<double> values;
        // Newest first. A qualified marker in the first object adds 0.67 and in the second 0.33;
        // later objects add nothing.
        std::vector<Json> previous;
        Expected expected;
    } cases[] = {
        {"too short keeps the count only", 299999, "stress", repeated(90, 10), {kQualifiedStress}, {10, 0, 0, 0, 0, 0, false, false}},
        {"steady 80: share high, score under 0.5", 300000, "stress", repeated(80, 10), {}, {10, 0, 0.4, 1.0, 0, 0.46, false, false}},
        {"steady 90 qualifies", 300000, "stress", repeated(90, 10), {}, {10, 0, 0.7, 1.0, 0, 0.58, false, true}},
        {"rising 50..95", 300000, "stress", rising, {}, {10, 1.0, 0.775, 0.6, 0, 0.69, false, true}},
        {"falling confidence mirrors rising stress", 300000, "confidence", falling, {}, {10, 1.0, 0.775, 0.6, 0, 0.69, false, true}},
        {"falling stress is good news", 300000, "stress", falling, {}, {10, 0, 0, 0, 0, 0, true, false}},
        {"ends back in range", 300000, "stress", concat(repeated(90, 8), {60, 60}), {}, {10, 0, 0, 0.8, 0, 0.24, false, false}},
        {"carry-over from the newest earlier", 300000, "stress", concat(repeated(90, 8), {60, 60}), {kQualifiedStress}, {10, 0, 0, 0.8, 0.67, 0.307, false, false}},
        {"carry-over from both earlier", 300000, "stress", repeated(80, 10), {kQualifiedStress, kQualifiedStress}, {10, 0, 0.4, 1.0, 1.0, 0.56, false, true}},
        {"carry-over from the older only", 300000, "stress", repeated(80, 10), {kUnqualifiedStress, kQualifiedStress}, {10, 0, 0.4, 1.0, 0.33, 0.493, false, false}},
        {"a third earlier object is not read", 300000, "stress", repeated(80, 10), {kUnqualifiedStress, kUnqualifiedStress, kQualifiedStress}, {10, 0, 0.4, 1.0, 0, 0.46, false, false}},
        {"one sample is its own tail", 300000, "stress", {90}, {}, {1, 0, 0.7, 1.0, 0, 0.58, false, true}},
        {"four samples: tail of one", 300000, "breathing", {50, 50, 50, 0}, {}, {4, 1.0, 1.0, 0.25, 0, 0.675, false, true}},
        {"stress 67 is out of range", 300000, "stress", {67}, {}, {1, 0, 0.01, 1.0, 0, 0.304, false, false}},
        {"stress 66 is in range", 300000, "stress", {66}, {}, {1, 0, 0, 0, 0, 0, true, false}},
        {"breathing 33 is out of range", 300000, "breathing", {33}, {}, {1, 0, 0.01, 1.0, 0, 0.304, false, false}},
        {"breathing 34 is in range", 300000, "breathing", {34}, {}, {1, 0, 0, 0, 0, 0, true, false}},
        {"share 1/32 is an exact tie", 300000, "stress", tie, {}, {32, 0, 0, 0.0313, 0, 0.0094, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json q = qualifyIntervention(c.durationMs, givenFrames(c.key, c.values), c.previous);
        // The limit is inclusive: 300000 ms is eligible and 299999 is not. A session that is too
        // short still reports its sample count, but every figure is 0, carry-over included.
        EXPECT_EQ(q["eligible"], c.durationMs >= 300000);
        EXPECT_EQ(q["duration_ms"], c.durationMs);
        expectEntry(q["markers"][c.key], c.expected);
        const Json expectedList = c.expected.qualified ? Json::array({c.key}) : Json::array();
        EXPECT_EQ(q["qualified_markers"], expectedList);
    }
}

TEST(QualifyIntervention, Markers_AllFourInOrderWithPolarity_QualifiedListInMarkerOrder)
{
    // GIVEN frames that keep every marker in its bad band, breathing listed first
    std::vector<Json> frames(10, Json{{"t", 0}, {"m", {{"breathing", 5}, {"energy", 99}, {"confidence", 5}, {"fatigue", 95}, {"stress", 95}}}});

    // The frames all have time 0, so the length can come only from the argument. Energy is present
    // in them but is not one of the four markers and must get no entry.
    const Json q = qualifyIntervention(600000, frames, {});

    EXPECT_EQ(q["qualified_markers"], Json::array({"stress", "fatigue", "confidence", "breathing"}));
    std::vector<std::string> keys, polarities;
    // Keys and polarities are collected into lists because the order of the entries is checked
    // too, not just their presence.
    for (const auto &[key, entry] : q["markers"].items()) {
        keys.push_back(key);
        polarities.push_back(entry["polarity"].get<std::string>());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"stress", "fatigue", "confidence", "breathing"}));
    EXPECT_EQ(polarities, (std::vector<std::string>{"up", "up", "down", "down"}));
}

TEST(QualifyIntervention, MalformedFrames_AreSkippedAndNumbersOfBothKindsCount)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite value is dropped, while a finite one beyond the scale is clamped and counted.
    const std::vector<Json> frames = {
        Json(42), Json("frame"), Json::array({1, 2}), Json(nullptr),
        Json{{"t", 1}},                          // no "m"
        Json{{"m", "stress"}},                   // "m" not an object
        Json{{"m", {{"stress", true}}}},         // a boolean is not a number
        Json{{"m", {{"stress", "90"}}}},
        Json{{"m", {{"stress", nullptr}}}},
        Json{{"m", {{"stress", nan}}}},
        Json{{"m", {{"stress", inf}}}},
        Json{{"m", {{"energy", 90}}}},           // another marker only
        Json{{"m", {{"stress", 90}}}},           // integer
        Json{{"m", {{"stress", 90.0}}}},         // real
        Json{{"m", {{"stress", 250}}}},          // clamped to 1
        Json{{"m", {{"stress", -40}}}},          // clamped to 0
    };
    // Of the 16 frames only the last four give a stress sample. Counting the bad ones as zero
    // would change both the sample count and the share.
    const Json q = qualifyIntervention(300000, frames, {});
    EXPECT_EQ(q["markers"]["stress"]["sample_count"], 4);
    // excesses 0.7, 0.7, 1, 0: three out of four
    EXPECT_EQ(q["markers"]["stress"]["out_of_range_percentage"].get<double>(), 0.75);
    EXPECT_EQ(q["markers"]["fatigue"]["sample_count"], 0);
}

TEST(QualifyIntervention, EarlierObjectsOfAnyShape_CountAsNotQualified)
{
    // Only a boolean true at markers, stress, "qualified" counts. The number 1, the text "true"
    // and the separate list of qualified markers do not.
    const std::vector<Json> shapes = {
        Json(nullptr),
        Json(7),
        Json("qualified"),
        Json::array({kQualifiedStress}),
        Json{{"markers", Json::array({"stress"})}},
        Json{{"markers", {{"stress", true}}}},
        Json{{"markers", {{"stress", {{"qualified", 1}}}}}},
        Json{{"markers", {{"stress", {{"qualified", "true"}}}}}},
        Json{{"qualified_markers", {"stress"}}},
    };
    for (const Json &shape : shapes) {
        SCOPED_TRACE(shape.dump());
        // The same shape fills both earlier places, so a wrong match in either would show as 0.33
        // or 0.67.
        const Json q = qualifyIntervention(300000, givenFrames("stress", repeated(80, 10)), {shape, shape});
        EXPECT_EQ(q["markers"]["stress"]["carryover"].get<double>(), 0.0);
    }
}

TEST(QualifyIntervention, EmptyFramesWhenEligible_FourEmptyEntries)
{
    // The session is long enough, so this covers missing samples rather than a short call. The
    // earlier qualified stress must not carry over to a marker with no samples.
    const Json q = qualifyIntervention(900000, {}, {kQualifiedStress});
    EXPECT_EQ(q["qualification_version"], 1);
    EXPECT_EQ(q["qualified_markers"], Json::array());
    ASSERT_EQ(q["markers"].size(), 4u);
    for (const auto &[key, entry] : q["markers"].items()) {
        SCOPED_TRACE(key);
        expectEntry(entry, {0, 0, 0, 0, 0, 0, false, false});
        // The comparison above treats 0 and 0.0 as equal, so the type is checked apart: a zero
        // score must still be stored as a real number.
        EXPECT_TRUE(entry["qualification_score"].is_number_float());
    }
}

// The drift is the mean of the last quarter minus the mean of the first, a quarter being rounded
// up to whole samples. With two samples, 0.5 and 0.6, each quarter is one sample and 0.1 × 6 gives
// 0.6.
TEST(QualificationSteps, TrendScore_DriftInTheBadDirectionTimesSixClamped)
{
    using namespace qualification;
    const struct {
        std::vector<double> samples;
        Polarity polarity;
        double trend;
    } cases[] = {
        {{}, Polarity::up, 0},
        {{0.9}, Polarity::up, 0},
        {{0.5, 0.6}, Polarity::up, 0.6},
        {{0.6, 0.5}, Polarity::down, 0.6},
        {{0.6, 0.5}, Polarity::up, 0},            // good direction
        {{0.2, 0.9}, Polarity::up, 1},            // clamps
        {{0.5, 0.6, 0.5, 0.6, 0.5, 0.6}, Polarity::up, 0}, // quarters of two: equal means
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.55, 0.6, 0.55}, Polarity::up, 0.45}, // quarters of two: (0.575 − 0.5) × 6
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.samples));
        // This step returns an unrounded value, so 0.1 × 6 may miss 0.6 by a last digit; hence the
        // tolerance.
        EXPECT_NEAR(trendScore(c.samples, c.polarity), c.trend, 1e-12);
    }
}

TEST(QualificationSteps, TailAndExcess_Bounds)
{
    using namespace qualification;
    const std::vector<double> values(11, 0.5);
    // The tail is a fifth of the samples, rounded up: 5 give 1, 6 give 2 and 11 give 3. No samples
    // give an empty tail.
    const std::pair<std::size_t, std::size_t> tails[] = {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}};
    for (const auto &[n, k] : tails)
        EXPECT_EQ(tailOf(std::span<const double>(values).first(n)).size(), k) << n;

    // The edge of the band itself has no excess. From there it grows evenly to 1 at the end of the
    // scale, so 0.9 gives (0.9 − 2/3) × 3 = 0.7.
    EXPECT_EQ(excessOf(2.0 / 3.0, Polarity::up), 0.0);
    EXPECT_EQ(excessOf(1.0, Polarity::up), 1.0);
    EXPECT_EQ(excessOf(1.0 / 3.0, Polarity::down), 0.0);
    EXPECT_EQ(excessOf(0.0, Polarity::down), 1.0);
    // A value far on the good side gives 0, not a negative excess that would pull an average down.
    EXPECT_EQ(excessOf(0.9, Polarity::down), 0.0);
}
