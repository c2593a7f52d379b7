// SPDX-License-Identifier: MIT
#include "services/wellness/baselines/baseline_set.h"
#include "support/json_printer.h"

#include "services/wellness/dimensions/scoring_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Pins how the values of one feature become a baseline, how baselines are gathered over snapshots
// into a set, and how that set is written to JSON and read back. Two kinds of absence run through
// the tests: a key that is present without a baseline, and a key that is not there. A lookup gives
// none for both, but the size of the feature list tells them apart.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto none = std::nullopt;

TEST(BaselineSetTest, ComputeBaseline_Values_KeepFiniteOnesOnly)
{
    struct Case {
        const char *name;
        std::vector<std::optional<double>> values;
        // None is expected when fewer than three finite values remain: {1, 2, none} leaves two.
        std::optional<FeatureBaseline> expected;
    } cases[] = {
        {"none and NaN dropped", {1, 2, none, kNaN, 3}, FeatureBaseline{2, 1, 3}},
        {"infinities dropped", {kInf, 1, 2, -kInf, 3}, FeatureBaseline{2, 1, 3}},
        {"too few", {1, 2, none}, none},
        {"empty", {}, none},
        {"equal values have no spread", {0.1, 0.1, 0.1}, FeatureBaseline{0.3000000000000000444 / 3, 0, 3}},
        {"equal thirds", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3}, FeatureBaseline{(4.0 / 3) / 4, 0, 4}},
        {"sample sd", {2, 4, 4, 4, 5, 5, 7, 9}, FeatureBaseline{5, std::sqrt(32.0 / 7), 8}},
    };
    for (const auto &c : cases) {
        const auto got = computeBaseline(c.values);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        // The assertion above already showed that both sides agree, so here none was expected as
        // well.
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->mean, c.expected->mean) << c.name;
        // The spread divides by n − 1. The eight values of the last row have mean 5 and squared
        // deviations that add up to 32, so sd is the root of 32/7, about 2.14; dividing by 8 would
        // give 2.
        EXPECT_DOUBLE_EQ(got->sd, c.expected->sd) << c.name;
        // A zero spread has to be exact, because featureZ withholds a z-score only at sd 0. Three
        // times 0.1 has a mean slightly above 0.1, and that residue must not turn into a tiny
        // spread.
        if (c.expected->sd == 0) EXPECT_EQ(got->sd, 0.0) << c.name << ": exactly 0";
        EXPECT_EQ(got->n, c.expected->n) << c.name;
    }
}

TEST(BaselineSetTest, FromSnapshots_FewOrNoSnapshots_CountsThemWithoutBaselines)
{
    const auto empty = BaselineSet::fromSnapshots({});
    EXPECT_TRUE(empty.byFeature.empty());
    EXPECT_EQ(empty.snapshotCount, 0);
    EXPECT_EQ(empty.minSamples, 3);

    // The second check-in has no feature row: it still counts, with every feature none.
    const std::vector<FeatureSnapshot> two{FeatureSnapshot::fromJoinedRow({{"cpp", 1.0}}),
                                           FeatureSnapshot::fromJoinedRow({{"id", 4}})};
    const auto set = BaselineSet::fromSnapshots(two);
    EXPECT_EQ(set.snapshotCount, 2);
    // The extra key is the derived speech fragmentation feature, which joins the stored ones.
    EXPECT_EQ(set.byFeature.size(), kStoredFeatureKeys.size() + 1);
    for (const auto &[key, baseline] : set.byFeature) EXPECT_EQ(baseline, std::nullopt) << key;
}

TEST(BaselineSetTest, FromSnapshots_KeysOfDifferentSnapshots_UnionInFirstSeenOrder)
{
    const std::vector<FeatureSnapshot> snapshots{givenSnapshot({{"b", 1.0}, {"a", 2.0}}),
                                                 givenSnapshot({{"c", 5.0}, {"a", 4.0}}),
                                                 givenSnapshot({{"a", 6.0}, {"b", 3.0}}),
                                                 givenSnapshot({{"b", 5.0}})};
    const auto set = BaselineSet::fromSnapshots(snapshots);
    ASSERT_EQ(set.byFeature.size(), 3u);
    EXPECT_EQ(set.byFeature[0].first, "b");
    EXPECT_EQ(set.byFeature[1].first, "a");
    EXPECT_EQ(set.byFeature[2].first, "c");
    // b has the values 1, 3 and 5 and a has 2, 4 and 6, taken from different snapshots. A snapshot
    // that lacks a key adds nothing to that key's n.
    EXPECT_EQ(set["b"], (FeatureBaseline{3, 2, 3}));
    EXPECT_EQ(set["a"], (FeatureBaseline{4, 2, 3}));
    // c was seen once, too seldom for a baseline, yet it keeps its place in the list.
    EXPECT_EQ(set["c"], std::nullopt);
    // An unknown key can be looked up too and also gives none.
    EXPECT_EQ(set["d"], std::nullopt);
    EXPECT_EQ(set.snapshotCount, 4);
}

TEST(BaselineSetTest, ToJson_FeaturesWithoutBaseline_AreOmittedAndReadBackAbsent)
{
    BaselineSet set;
    set.byFeature = {{"cpp", FeatureBaseline{12.5, 1.25, 4}}, {"hnr", none}, {"rms_mean", FeatureBaseline{0.5, 0.0, 3}}};
    set.snapshotCount = 5;

    const Json json = set.toJson();
    // The exact text fixes the field order and the form of whole numbers, such as 0.0 for a zero
    // spread.
    EXPECT_EQ(json.dump(), R"({"byFeature":{"cpp":{"m":12.5,"s":1.25,"n":4},"rms_mean":{"m":0.5,"s":0.0,"n":3}},)"
                           R"("snapshotCount":5,"minSamples":3})");
    const auto back = BaselineSet::fromJson(json);
    ASSERT_TRUE(back);
    // The set had three entries and comes back with two, so a reader must not rely on the list to
    // learn which features were seen.
    EXPECT_EQ(back->byFeature.size(), 2u);
    EXPECT_EQ((*back)["hnr"], none);
    EXPECT_EQ(back->toJson().dump(), json.dump());
}

TEST(BaselineSetTest, FromJson_Variants_DefaultOrSkipOrFail)
{
    struct Case {
        const char *text;
        bool ok;
        // These defaults are what a text without the field must read as; rows that expect failure
        // never reach them.
        std::int64_t snapshotCount = 0, minSamples = 3;
        std::size_t features = 0;
    } cases[] = {
        {R"({"byFeature":{"cpp":{"m":1,"s":2,"n":3}},"snapshotCount":4})", true, 4, 3, 1},
        {R"({"byFeature":{},"minSamples":5})", true, 0, 5, 0},
        {R"({"byFeature":{"cpp":{"m":1,"s":2,"n":3.9},"hnr":7,"x":[1]},"snapshotCount":6.7})", true, 6, 3, 1},
        {R"({"byFeature":[1,2],"snapshotCount":1})", true, 1, 3, 0},
        {R"({"snapshotCount":"4"})", false},
        {R"({"minSamples":true})", false},
        {R"({"byFeature":{"cpp":{"m":1,"s":"2","n":3}}})", false},
        {R"({"byFeature":{"cpp":{"m":1,"n":3}}})", false},
        {R"([1])", false},
    };
    // Entries that are not objects, such as 7 or [1], are skipped, and a byFeature that is an
    // array reads as empty. An entry that is an object but has a missing or non-numeric "s" fails
    // the whole set, as does a text or boolean in a count field.
    for (const auto &c : cases) {
        const auto set = BaselineSet::fromJson(*parseJson(c.text));
        ASSERT_EQ(set.has_value(), c.ok) << c.text;
        if (!set) continue;
        EXPECT_EQ(set->snapshotCount, c.snapshotCount) << c.text;
        EXPECT_EQ(set->minSamples, c.minSamples) << c.text;
        EXPECT_EQ(set->byFeature.size(), c.features) << c.text;
    }
    // The table compares only the number of features, so the cut of n from 3.9 to 3 is checked
    // here.
    EXPECT_EQ(BaselineSet::fromJson(*parseJson(R"({"byFeature":{"cpp":{"m":1,"s":2,"n":3.9}}})"))->byFeature[0].second->n, 3);
}
} // namespace
