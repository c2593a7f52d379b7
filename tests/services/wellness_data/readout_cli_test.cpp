// SPDX-License-Identifier: MIT
// velsa-cli readout and trend over a small store written through the repository.
#include "services/wellness_data/readout_test_support.h"
#include "support/json_printer.h"

#include "utils/text/time.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
// One finished run of the tool. When standard output is not valid JSON, out is a null value, so
// failed commands are judged by the exit code and err.
struct CliRun {
    int exitCode;
    Json out;
    std::string err;
};

CliRun runCli(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
    // Blocks until the tool ends, for at most a minute. The exit code and the complete output are
    // only available after that.
    process.waitForFinished(60000);
    const std::string out = process.readAllStandardOutput().toStdString();
    return {process.exitCode(), parseJson(out).value_or(Json()), process.readAllStandardError().toStdString()};
}

class ReadoutCliTest : public ReadoutStoreTest
{
protected:
    // Five check-ins, one a day up to now; the newest carries session frames.
    void SetUp() override
    {
        ReadoutStoreTest::SetUp();
        // The tool runs as a separate process, where a clock set in this test has no effect. The
        // rows are therefore dated back from the real time and not from a fixed date.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const double arousal[] = {0.3, 0.5, 0.4, 0.7, 0.9};
        const double vowels[] = {1.0, 1.4, 0.8, 1.1, 0.6};
        // Counts the days down so that the oldest row is stored first. Index i runs the other way,
        // so ids[0] is four days old and ids[4] is from now.
        for (int k = 4; k >= 0; --k) {
            const std::string at = formatUtc(now.addDays(-k)).toStdString();
            const int i = 4 - k;
            const Json features = {{"av_arousal", arousal[i]}, {"vowel_space_area", vowels[i]}, {"words_per_sec", 2.0 + 0.2 * i}, {"pause_ratio", 0.1 + 0.02 * i}, {"breath_rate_per_min", 12.0 + i}};
            std::optional<std::string> frames;
            if (k == 0)
                frames = R"([{"t":10000,"m":{"energy":60,"stress":85},"cov":1.0,"vad":null,"q":null},)"
                         R"({"t":20000,"m":{"energy":70,"stress":95},"cov":0.8,"vad":null,"q":null}])";
            ids.push_back(givenCheckIn(at.c_str(), features, frames));
        }
        // Removes any test clock in this process, so that it agrees with the tool on the current
        // time.
        Clock::setNowForTest(std::nullopt);
    }

    std::vector<std::int64_t> ids; // oldest first
};

TEST_F(ReadoutCliTest, Readout_NewestCheckIn_GivesFrameGaugesChipsAndTheDeltaToThePrevious)
{
    const auto run = runCli({"readout", QString::number(ids[4])});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json &out = run.out;
    EXPECT_EQ(out["id"], ids[4]);
    EXPECT_EQ(out["previousId"], ids[3]);

    ASSERT_TRUE(out["gauges"].is_array());
    ASSERT_EQ(out["gauges"].size(), 2u);
    EXPECT_EQ(out["gauges"][0]["key"], "stress");
    // The mean of 85 and 95, divided by 100. The second frame's "cov" of 0.8 has no influence, as
    // weighting by it would give about 0.894. Energy at 0.65 is still inside the middle third and
    // so comes second.
    EXPECT_NEAR(out["gauges"][0]["value"].get<double>(), 0.9, 1e-12);
    EXPECT_EQ(out["gauges"][0]["band"], "up");
    EXPECT_EQ(out["gauges"][1]["key"], "energy");

    ASSERT_TRUE(out["chips"].is_array());
    EXPECT_GE(out["chips"].size(), 1u);
    EXPECT_LE(out["chips"].size(), 3u);

    const Json &delta = out["delta"];
    ASSERT_TRUE(delta.is_object()) << out.dump(2);
    EXPECT_EQ(delta["afterId"], ids[4]);
    EXPECT_EQ(delta["beforeId"], ids[3]);
    std::set<std::string> titles;
    // Checks the five-point split from the outside. Which dimensions land on which side is left
    // open, since only the rule matters here.
    for (const auto &d : delta["moved"]) {
        EXPECT_GE(std::abs(d["delta"].get<int>()), 5);
        titles.insert(d["title"]);
    }
    for (const auto &d : delta["steady"]) {
        EXPECT_LT(std::abs(d["delta"].get<int>()), 5);
        titles.insert(d["title"]);
    }
    // The set drops repeated titles, so equal sizes show that no dimension is listed twice or on
    // both sides.
    EXPECT_EQ(titles.size(), delta["moved"].size() + delta["steady"].size());
    EXPECT_FALSE(titles.empty());
}

TEST_F(ReadoutCliTest, ReadoutAndTrend_OldestCheckIn_AgreeOnItsScore)
{
    const auto readout = runCli({"readout", QString::number(ids[0])});
    ASSERT_EQ(readout.exitCode, 0) << readout.err;
    // The oldest check-in has nothing before it, so both fields are null and the command still
    // succeeds.
    EXPECT_TRUE(readout.out["previousId"].is_null());
    EXPECT_TRUE(readout.out["delta"].is_null());
    ASSERT_TRUE(readout.out["gauges"].is_array());
    ASSERT_EQ(readout.out["gauges"].size(), 7u); // from features: every dimension scored
    // Lies outside the 0 to 1 range of a level, so a missing stress gauge makes the comparison
    // with the trend fail.
    double stressGauge = -1;
    for (const auto &g : readout.out["gauges"]) {
        EXPECT_TRUE(g["band"].is_string()) << g.dump(); // five check-ins: a baseline reading
        if (g["key"] == "stress") stressGauge = g["value"].get<double>();
    }

    const auto trend = runCli({"trend", "stress"});
    ASSERT_EQ(trend.exitCode, 0) << trend.err;
    const Json &progression = trend.out["progression"];
    ASSERT_EQ(progression["points"].size(), 5u);
    // Two separate runs must score the same check-in alike. Points are ordered oldest first, so
    // the first belongs to ids[0] and the last matches the current score.
    EXPECT_NEAR(progression["points"][0]["value"].get<double>(), stressGauge, 1e-12);
    EXPECT_NEAR(progression["points"][4]["value"].get<double>(), trend.out["current"]["score"].get<double>(), 1e-12);
    EXPECT_EQ(progression["buckets"].size(), 5u);
    EXPECT_TRUE(progression["trend"].is_null()); // fewer than eight days
    EXPECT_EQ(progression["hasData"], true);

    const Json &cycle = trend.out["cycle"];
    EXPECT_EQ(cycle["cycle"], "day");
    ASSERT_EQ(cycle["buckets"].size(), 24u);
    // All check-ins share the time of day at which the test runs, so the filled hour varies.
    // Summing over all 24 buckets makes the check independent of it.
    int counted = 0;
    for (const auto &b : cycle["buckets"]) counted += b["count"].get<int>();
    EXPECT_EQ(counted, 5);
    EXPECT_TRUE(cycle["band"].is_object());
}

TEST_F(ReadoutCliTest, Trend_WeekCycle_HasSevenBuckets)
{
    // Without --cycle the command uses the day cycle, as the previous test shows, so the week has
    // to be requested.
    const auto run = runCli({"trend", "energy", "--cycle", "week"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out["cycle"]["cycle"], "week");
    EXPECT_EQ(run.out["cycle"]["buckets"].size(), 7u);
    EXPECT_EQ(run.out["current"]["title"], "Energy");
}

TEST_F(ReadoutCliTest, Commands_BadArguments_FailWithAMessage)
{
    // Each message is a fragment to look for in standard error, after the tool's own prefix. An id
    // that is not a number gets the usage text, while a well-formed id without a check-in gets its
    // own message.
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"trend", "breath"}, "Unknown dimension: breath"},
        {{"trend"}, "usage"},
        {{"trend", "stress", "--cycle", "year"}, "--cycle"},
        {{"readout", "99999"}, "no check-in with id 99999"},
        {{"readout", "x"}, "usage"},
    };
    for (const auto &c : cases) {
        const auto run = runCli(c.args);
        EXPECT_NE(run.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_NE(run.err.find(std::string("velsa-cli: ")), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}
} // namespace
