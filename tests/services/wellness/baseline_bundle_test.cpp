// SPDX-License-Identifier: MIT
#include "services/wellness/baseline_bundle.h"
#include "support/json_printer.h"

#include "services/wellness/dimensions/scoring_fixtures.h"
#include "utils/text/time.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

namespace {
// Checks that a baseline bundle survives storage unchanged and is computed correctly from
// snapshots. Stored text is parsed to JSON, read into a bundle and, in the round trip, dumped
// again and compared as text. Malformed input must give no bundle at all, not a partly filled one.
// The compute test pins the clock before it builds a bundle, so that the expected time stamp is
// fixed.
std::string readFixture(const char *name)
{
    QFile file(QStringLiteral(VELSA_TEST_FIXTURES_DIR "/scoring/") + QString::fromLatin1(name));
    // ASSERT_TRUE cannot be used here, because it needs a function that returns void; a fixture
    // that does not open is recorded as a failure and the read still runs.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

TEST(BaselineBundleTest, FromJsonToJson_StoredFiles_RoundTripByteForByte)
{
    for (const char *name : {"baseline_bundle.json", "baseline_bundle_micros.json"}) {
        const std::string text = readFixture(name);
        const auto bundle = BaselineBundle::fromJson(*parseJson(text));
        ASSERT_TRUE(bundle) << name;
        // The comparison is on raw text, so a changed key order, another number of decimals or a
        // trailing newline in the fixture fails it.
        EXPECT_EQ(bundle->toJson().dump(), text) << name;
    }
}

TEST(BaselineBundleTest, FromJson_StoredFile_ReadsEveryField)
{
    const auto bundle = BaselineBundle::fromJson(*parseJson(readFixture("baseline_bundle.json")));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->snapshotCount, 14);
    EXPECT_EQ(bundle->baseline.snapshotCount, 14);
    // The three numbers are mean, sd and n. Here n is 12 of 14 snapshots, since a feature counts
    // only the snapshots that hold a finite value for it.
    EXPECT_EQ(bundle->baseline["rms_mean"], (FeatureBaseline{0.052, 0.0125, 12}));
    ASSERT_EQ(bundle->dimMeans.size(), 4u);
    EXPECT_EQ(bundle->dimMeans[1], (std::pair<std::string, double>{"stress", 0.4875}));
    // "computedAt" is local wall-clock time.
    const QDateTime local(QDate(2026, 3, 1), QTime(23, 30), Qt::LocalTime);
    EXPECT_EQ(bundle->computedAt, MicroInstant(std::chrono::milliseconds(local.toMSecsSinceEpoch())));

    const auto micros = BaselineBundle::fromJson(*parseJson(readFixture("baseline_bundle_micros.json")));
    ASSERT_TRUE(micros);
    // The remainder keeps the part below one second, 0.250125 s, which no time zone shifts; it
    // shows that digits finer than a millisecond are read.
    EXPECT_EQ(micros->computedAt.time_since_epoch().count() % 1000000, 250125);
}

TEST(BaselineBundleTest, FromJson_MalformedBundle_IsNone)
{
    // The texts cover absent fields, wrong JSON types and unusable times. February 30 has the
    // right form but is no real date, and a plain number is refused as a time.
    const char *texts[] = {
        R"({"dimMeans":{},"snapshotCount":1,"computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":[],"dimMeans":{},"snapshotCount":1,"computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":{"snapshotCount":"x"},"dimMeans":{},"snapshotCount":1,"computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":{},"dimMeans":{"energy":"high"},"snapshotCount":1,"computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":{},"dimMeans":[],"snapshotCount":1,"computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":{},"dimMeans":{},"snapshotCount":"1","computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":{},"dimMeans":{},"computedAt":"2026-03-01T23:30:00.000"})",
        R"({"baseline":{},"dimMeans":{},"snapshotCount":1,"computedAt":"yesterday"})",
        R"({"baseline":{},"dimMeans":{},"snapshotCount":1,"computedAt":"2026-02-30T23:30:00.000"})",
        R"({"baseline":{},"dimMeans":{},"snapshotCount":1,"computedAt":1772407800000})",
        R"("baseline")",
    };
    for (const char *text : texts) EXPECT_FALSE(BaselineBundle::fromJson(*parseJson(text)).has_value()) << text;
    // A set without "minSamples" is still a bundle; it reads as 3.
    const auto lenient = BaselineBundle::fromJson(
        *parseJson(R"({"baseline":{"byFeature":{}},"dimMeans":{},"snapshotCount":2.9,"computedAt":"2026-03-01T23:30:00.000Z"})"));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->baseline.minSamples, 3);
    // A fractional count is cut, not rounded: 2.9 reads as 2.
    EXPECT_EQ(lenient->snapshotCount, 2);
}

TEST(BaselineBundleTest, Compute_Snapshots_MeansInScoringOrderForScoredDimensionsOnly)
{
    Clock::setNowForTest(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime));
    // Arousal feeds energy, stress and fatigue; breath rate feeds breathing. Nothing else scores.
    std::vector<FeatureSnapshot> snapshots;
    // Both features move in step: 0.2, 0.5 and 0.8 give breath rates 12, 15 and 18, so each
    // feature has z-scores of −1, 0 and 1.
    for (const double v : {0.2, 0.5, 0.8})
        snapshots.push_back(givenSnapshot({{"breath_rate_per_min", 10 + 10 * v}, {"av_arousal", v}}));
    // This one raises the snapshot count to 4 but must stay out of the means; counted as zero, it
    // would pull 0.5 down to 0.375.
    snapshots.push_back(FeatureSnapshot{});
    const auto bundle = BaselineBundle::compute(snapshots);
    // The clock is released before the first assertion, because a failing ASSERT leaves the test
    // at once and would keep later tests at the pinned time.
    Clock::setNowForTest(std::nullopt);

    EXPECT_EQ(bundle.snapshotCount, 4);
    EXPECT_EQ(bundle.baseline.snapshotCount, 4);
    ASSERT_EQ(bundle.dimMeans.size(), 4u);
    const char *keys[] = {"energy", "stress", "fatigue", "breathing"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bundle.dimMeans[i].first, keys[i]);
        // z of −1, 0 and 1 give evidence 1/3, 1/2 and 2/3; the empty snapshot has no score.
        EXPECT_NEAR(bundle.dimMeans[i].second, 0.5, 1e-12) << keys[i];
    }
    EXPECT_EQ(formatLocalIsoMicros(bundle.computedAt), "2026-03-02T09:00:00.000");
    // Breath rate comes first because the snapshots list it first; sorted keys would start with
    // av_arousal.
    EXPECT_TRUE(bundle.toJson().dump().starts_with(R"({"baseline":{"byFeature":{"breath_rate_per_min":{"m":15.0,)"));
}
} // namespace
